// The file system as another game saving the same profile makes it look:
// whenever the profile is opened for reading, a whole new profile, larger
// than the last, has just been put in its place (written beside it and
// renamed over it, as a save does). While it lives it is the file system's
// single instance.
#pragma once
#include "Common/Crc32.h"
#include "Common/FileSystem.h"
#include "Common/SubSystemSingleton.h"
#include "Platforms/Win32/Win32FileSystem.h"
#include "tests/support/TestSupport.h"
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace QelTest
{
class SavedMeanwhile : public Qel::Win32::FileSystem
{
public:
    // Each save writes `payload` followed by blanks, more of them each time.
    SavedMeanwhile(const std::string& profilePath, const std::string& payload)
        : profile(profilePath), text(payload), replaced(Qel::FileSystem::GetInstance())
    {
        Instance() = this;
    }
    ~SavedMeanwhile() override { Instance() = replaced; }

    Qel::FileHandle* OpenFile(const std::string& path, unsigned int flags) override
    {
        if (path == profile && flags == Qel::OPEN_READ)
        {
            ++saves;
            const std::string content = text + std::string(size_t(saves) * 64, ' ');
            const std::string beside = profile + ".other";
            std::ofstream(beside, std::ios::binary | std::ios::trunc)
                << Le32(Qel::CalcCrc32(0, content.data(), static_cast<unsigned>(content.size())))
                << Le32(static_cast<uint32_t>(content.size())) << content;
            std::rename(beside.c_str(), profile.c_str());
        }
        return Qel::Win32::FileSystem::OpenFile(path, flags);
    }

    // How many saves were put in the place.
    int Saves() const { return saves; }

private:
    static Qel::FileSystem*& Instance()
    {
        return Qel::SubSystemSingleton<Qel::FileSystem, Qel::Win32::FileSystem>::instance;
    }

    const std::string profile;
    const std::string text;
    Qel::FileSystem* const replaced;
    int saves = 0;
};
} // namespace QelTest
