// Qel::Win32::ProfileSystem: the profile file "<folder><company>/<product>/
// Profile_<version>.dat" under the application-data folder, the three names
// read from the variables CompanyName, ProductName and ProductVersion each
// time the path is built; names that would leave the folder ("..") give no
// profile. Saving writes a new temporary beside the profile (see
// Common/SaveTemporaries) and renames it over the old file, so an
// interrupted or failed save leaves the previous one in place, and a
// read-only profile (which the rename does not replace) is kept. A save
// first deletes the temporaries that killed saves of ended processes left.
// A profile in a folder another user owns or may write (the folder itself,
// the company's or the product's) is neither read nor written, with a
// warning saying why.
#pragma once
#include "Common/ProfileSystem.h"
#include <string>
#include <vector>

namespace Qel
{
struct FileHandle;

namespace Win32
{
class ProfileSystem : public Qel::ProfileSystem
{
public:
    // The single instance comes from GetInstance; separate instances serve
    // tests. Looks the application-data folder up (creating it).
    ProfileSystem();
    ~ProfileSystem() override;

    std::string GetProfilePath() override;
    int CheckData() override;
    int CheckFreeSpace() override;
    void DeleteProfile() override;
    int LoadProfile(MemoryStream& data) override;
    int SaveProfile(MemoryStream& data) override;

    bool IsEnabled() const { return enabled; }
    // The application-data folder followed by '/'; empty when not enabled.
    const std::string& GetFolder() const { return folder; }

private:
    // False, with the path emptied, when the names would leave the folder.
    bool RebuildPath();
    // Whether no other user can change the folders of `path` (a folder of
    // theirs, or one they may write, could lead a save to them or feed a
    // load); each new reason why not is said once.
    bool IsPlacePrivate();
    // Reads the file at `path` whole into `block`: PROFILE_OK, `unopened`
    // when it cannot be opened, PROFILE_CORRUPTED when its size cannot be
    // that of a profile.
    int ReadProfile(std::vector<unsigned char>& block, int unopened);
    // Reads up to `size` bytes of an open file; the bytes read.
    static std::vector<unsigned char> ReadAll(FileHandle* file, int64_t size);

    std::string folder;
    std::string path;
    std::string refused; // the last reason IsPlacePrivate gave
    bool enabled;
};
} // namespace Win32
} // namespace Qel
