/*
 * Keeps one profile file per company, product and version under the shared application-data
 * folder. The checks, loads and saves rebuild the path from the variables and confirm its folders
 * are private before touching the file, then record their outcome through SetLastError and return
 * it. Reads take the whole file and pass it to Detail::IsProfileValid. Loads then strip the
 * header, while saves write header and data to a fresh temporary that is renamed over the profile.
 * SaveProfile records the profile size first, and CheckFreeSpace compares that size against free
 * disk space.
 */
#include "Platforms/Win32/Win32ProfileSystem.h"
#include "Common/CoreUtils.h"
#include "Common/Crc32.h"
#include "Common/Diagnostics.h"
#include "Common/FileSystem.h"
#include "Common/MemoryStream.h"
#include "Common/Path.h"
#include "Common/SaveTemporaries.h"
#include "Common/SubSystemSingleton.h"
#include "Common/VarManager.h"
#include "Platforms/Win32/WinApi.h"
#include <climits>
#include <string>
#include <vector>

namespace Qel
{
ProfileSystem* ProfileSystem::GetInstance()
{
    return SubSystemSingleton<ProfileSystem, Win32::ProfileSystem>::GetInstance();
}

namespace Win32
{
namespace
{
const int commonAppDataFolder = 35;

int ClampSize(int64_t size)
{
    // A size of 3,000,000,000 bytes is reported as INT_MAX, 2,147,483,647.
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}
} // namespace

ProfileSystem::ProfileSystem() : enabled(false)
{
    char buffer[MAX_PATH];
    if (SHGetSpecialFolderPathA(nullptr, buffer, commonAppDataFolder, TRUE))
    {
        enabled = true;
        // Without the folder the system stays disabled, and the checks, loads and saves report no
        // data, no blocks or no access.
        folder = std::string(buffer) + "/";
    }
}

ProfileSystem::~ProfileSystem() = default;

bool ProfileSystem::RebuildPath()
{
    VarManager* vars = VarManager::GetInstance();
    const std::string inside = vars->GetAsString("CompanyName") + "/" + vars->GetAsString("ProductName") +
                               "/Profile_" + vars->GetAsString("ProductVersion") + ".dat";
    // The names choose a place inside the folder, never one outside it.
    if (HasParentComponent(inside))
    {
        path.clear();
        return false;
    }
    path = folder + inside;
    return true;
}

bool ProfileSystem::IsPlacePrivate()
{
    // The folders from the application-data folder down to the profile's own are checked; an empty
    // reason means private.
    const std::string why = WinApiStandIn::WhyNotPrivateBelow(folder, ExtractBranch(path));
    if (why.empty())
        return true;
    // A warning is given only for a reason that differs from the last one, so a repeated refusal
    // stays quiet.
    if (why != refused)
        Warning(Sprintf("The profile \"%s\" is neither read nor written: %s\n", path.c_str(), why.c_str()));
    refused = why;
    return false;
}

std::vector<unsigned char> ProfileSystem::ReadAll(FileHandle* file, int64_t size)
{
    FileSystem* files = FileSystem::GetInstance();
    std::vector<unsigned char> block(static_cast<size_t>(size));
    size_t done = 0;
    while (done < block.size())
    {
        int count = files->ReadFile(file, block.data() + done, static_cast<int>(block.size() - done));
        // A read of zero bytes or an error ends the loop, so a file shorter than its reported size
        // yields fewer bytes.
        if (count <= 0)
            break;
        done += static_cast<size_t>(count);
    }
    block.resize(done);
    return block;
}

std::string ProfileSystem::GetProfilePath()
{
    RebuildPath();
    return path;
}

int ProfileSystem::ReadProfile(std::vector<unsigned char>& block, int unopened)
{
    FileSystem* files = FileSystem::GetInstance();
    FileHandle* file = files->OpenFile(path, OPEN_READ);
    if (!file)
        return unopened;
    // The size is the one of the file read: another game's save may put a
    // new file in the place at any moment.
    const int64_t size = files->GetFileSize(file);
    if (size <= HEADER_SIZE || size > MAX_FILE_SIZE)
    {
        files->CloseFile(file);
        // A negative size means the size could not be read, which counts as no access; a size no
        // profile can have counts as corruption.
        return size < 0 ? PROFILE_NOACCESS : PROFILE_CORRUPTED;
    }
    // The file's size is recorded as the profile size for later free-space checks.
    SetProfileSize(ClampSize(size));
    block = ReadAll(file, size);
    files->CloseFile(file);
    return PROFILE_OK;
}

int ProfileSystem::CheckData()
{
    if (!enabled || !RebuildPath() || !IsPlacePrivate())
        return SetLastError(PROFILE_NODATA);
    // A missing file means no data, while one that exists but cannot be opened means no access.
    if (!FileSystem::GetInstance()->PathExists(path, FIND_FILE))
        return SetLastError(PROFILE_NODATA);
    std::vector<unsigned char> block;
    const int read = ReadProfile(block, PROFILE_NOACCESS);
    if (read != PROFILE_OK)
        return SetLastError(read);
    return SetLastError(Detail::IsProfileValid(block.data(), block.size(), false) ? PROFILE_OK
                                                                                  : PROFILE_CORRUPTED);
}

int ProfileSystem::CheckFreeSpace()
{
    if (!enabled)
        return SetLastError(PROFILE_NOBLOCKS);
    ULARGE_INTEGER available;
    std::string directory = FileSystem::GetInstance()->GetCurrentDirectory();
    if (GetDiskFreeSpaceExA(directory.c_str(), &available, nullptr, nullptr) &&
        available.QuadPart >= static_cast<ULONGLONG>(profileSize))
        return SetLastError(PROFILE_OK);
    return SetLastError(PROFILE_NOBLOCKS);
}

void ProfileSystem::DeleteProfile()
{
    if (!path.empty() && IsPlacePrivate())
        FileSystem::GetInstance()->DeleteFile(path);
}

int ProfileSystem::LoadProfile(MemoryStream& data)
{
    if (!enabled || !RebuildPath() || !IsPlacePrivate())
        return SetLastError(PROFILE_NODATA);
    std::vector<unsigned char> block;
    const int read = ReadProfile(block, PROFILE_NODATA);
    // When the file cannot be opened, the stream is left as it was; any other outcome empties it
    // first.
    if (read == PROFILE_NODATA)
        return SetLastError(read);
    data.Seek(0, SEEK_ORIGIN_BEGIN);
    data.SetSize(0);
    if (read != PROFILE_OK)
        return SetLastError(read);
    if (!Detail::IsProfileValid(block.data(), block.size(), true))
        return SetLastError(PROFILE_CORRUPTED);
    // Only the bytes after the header reach the stream, which is then rewound to its start for
    // reading.
    data.Write(block.data() + HEADER_SIZE, static_cast<int>(block.size() - HEADER_SIZE));
    data.Seek(0, SEEK_ORIGIN_BEGIN);
    return SetLastError(PROFILE_OK);
}

int ProfileSystem::SaveProfile(MemoryStream& data)
{
    QEL_ASSERT(data.GetSize() >= 1);
    const int length = data.GetSize();
    // The size is recorded before any check, so even a refused save sizes the next free-space
    // check.
    SetProfileSize(ClampSize(int64_t(length) + HEADER_SIZE));
    // A profile the loader would refuse must not replace a good one.
    if (!enabled || int64_t(length) + HEADER_SIZE > MAX_FILE_SIZE || !RebuildPath() || !IsPlacePrivate())
        return SetLastError(PROFILE_NOACCESS);
    // The company and product folders are the user's own; where they are
    // missing, nobody else may make them.
    SHCreateDirectoryExA(nullptr, ExtractBranch(path).c_str(), nullptr);

    // The old profile stays untouched until the new one is complete. Each
    // save writes a new temporary of its own, so that two games saving at
    // once never write into each other's, nor anyone through a link.
    FileSystem* files = FileSystem::GetInstance();
    std::vector<std::string> names;
    if (files->GetDirectoryContents(names, ExtractBranch(path), FIND_FILE, false))
        for (const std::string& name : FindStaleSaveTemporaries(names, ExtractFileFullName(path)))
            files->DeleteFile(ExtractBranch(path) + name);
    std::string temporary;
    FileHandle* file = CreateSaveTemporary(path, temporary,
                                           [files](const std::string& name)
                                           { return files->OpenFile(name, OPEN_WRITE | OPEN_CREATE); });
    if (!file)
        return SetLastError(PROFILE_NOACCESS);
    unsigned char header[HEADER_SIZE];
    Detail::MakeProfileHeader(data.GetData(), static_cast<uint32_t>(length), header);
    // Both writes must complete in full; the data write is skipped when the header write falls
    // short.
    const bool written = files->WriteFile(file, header, HEADER_SIZE) == HEADER_SIZE &&
                         files->WriteFile(file, data.GetData(), length) == length;
    files->CloseFile(file);
    // The rename replaces the profile in one step and does not return until the move is flushed to
    // disk.
    if (written &&
        MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return SetLastError(PROFILE_OK);
    // A failed write or rename removes the temporary and leaves the old profile as it was.
    files->DeleteFile(temporary);
    return SetLastError(PROFILE_NOACCESS);
}
} // namespace Win32
} // namespace Qel
