// Feeds arbitrary bytes as the profile file: checking and loading must
// agree with each other and never read past the file.
#include "Common/Diagnostics.h"
#include "Common/MemoryStream.h"
#include "Common/VarManager.h"
#include "Platforms/Win32/Win32ProfileSystem.h"
#include "tests/support/TestSupport.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Made once and never deleted, so the same profile system, reports and temporary directory serve
// every input.
Qel::Win32::ProfileSystem& Profile()
{
    static QelTest::ThrowingReports reports;
    static const QelTest::TemporaryDirectory directory("qel_fuzz_profile_");
    static Qel::Win32::ProfileSystem* profile = []
    {
        setenv("XDG_DATA_HOME", directory.Path().c_str(), 1);
        auto* made = new Qel::Win32::ProfileSystem();
        // Make the folders once through a save.
        Qel::MemoryStream seed(0, 1);
        seed.WriteString("seed");
        // A disabled system or a failed seed save aborts the whole fuzzing process, not just one
        // input.
        if (!made->IsEnabled() || made->SaveProfile(seed) != Qel::PROFILE_OK)
            std::abort();
        return made;
    }();
    return *profile;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Qel::Win32::ProfileSystem& profile = Profile();
    const std::string path = profile.GetProfilePath();
    // Each input replaces the whole profile file; with size zero the write is skipped and the file
    // is left empty.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);

    // The check runs before loading, and its verdict is compared only when loading succeeds.
    const int checked = profile.CheckData();
    Qel::MemoryStream loaded(0, 1);
    const int status = profile.LoadProfile(loaded);
    if (status == Qel::PROFILE_OK)
    {
        // A successful load must have passed the check and give exactly the bytes after an 8-byte
        // header, rewound to position 0; e.g. a 20-byte input must load the 12 bytes data[8..19].
        if (checked != Qel::PROFILE_OK || size <= 8 || loaded.GetSize() != static_cast<int>(size - 8) ||
            std::memcmp(loaded.GetData(), data + 8, size - 8) != 0 || loaded.GetPosition() != 0)
            std::abort();
    }
    else if (status != Qel::PROFILE_CORRUPTED || loaded.GetSize() != 0)
    {
        // Any failure other than PROFILE_CORRUPTED, or a corrupted result that still left bytes in
        // the stream, is a finding.
        std::abort();
    }
    return 0;
}
