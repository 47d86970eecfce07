/*
 * Maps bundle paths onto a root directory and forwards each operation to the FileSystem singleton.
 * Every call that takes a path goes through MakePath, which refuses paths that leave the root or
 * depend on the current directory and records a parameter error; PathExists applies the same rule
 * silently. Calls on handles pass straight through. RemoveStaleSaveTemporaries caches, per folder,
 * the leftover save temporaries found on the first save there, and deletes a file's leftovers when
 * that file is saved, under the bundle's lock.
 */
#include "Common/PlainBundle.h"
#include "Common/CoreUtils.h"
#include "Common/Path.h"
#include "Common/PlatformServices.h"
#include "Common/SaveTemporaries.h"
#include "Common/ThreadSync.h"

namespace Qel
{
PlainBundle::PlainBundle(const std::string& root) : Bundle(root) {}

PlainBundle::~PlainBundle() = default;

bool PlainBundle::RefusesPath(const std::string& bundlePath)
{
    // Checking the normal form refuses "a/../../x", which reduces to "../x", but accepts "a/../x",
    // which becomes "x"; a first name beginning with two dots, such as "..x", is refused as well.
    const std::string normalized = GetNormalizedPath(bundlePath);
    // A bundle path may neither leave the root nor be relative to the
    // current directory; the normal form keeps such a path's leading
    // "./" or "..", and a ".." after a name that ends in dots.
    return (normalized.size() >= 2 &&
            (normalized.compare(0, 2, "./") == 0 || normalized.compare(0, 2, "..") == 0)) ||
           HasParentComponent(normalized);
}

bool PlainBundle::MakePath(std::string& fullPath, const std::string& bundlePath) const
{
    if (RefusesPath(bundlePath))
    {
        FileSystem::GetInstance()->SetLastError(FS_ERROR_WRONG_PARAMETERS);
        return false;
    }
    // The bundle path is normalized before the join, and ConcatPaths normalizes the joined result
    // again.
    fullPath = ConcatPaths(path, GetNormalizedPath(bundlePath));
    return true;
}

bool PlainBundle::PathExists(const std::string& bundlePath, int kind)
{
    // A question, not a failure: nothing is recorded.
    return !RefusesPath(bundlePath) &&
           FileSystem::GetInstance()->PathExists(ConcatPaths(path, GetNormalizedPath(bundlePath)), kind);
}

bool PlainBundle::GetDirectoryContents(std::vector<std::string>& out, const std::string& bundlePath, int kind,
                                       bool recursive)
{
    std::string full;
    return MakePath(full, bundlePath) &&
           FileSystem::GetInstance()->GetDirectoryContents(out, full, kind, recursive);
}

int64_t PlainBundle::GetFileSize(FileHandle* handle)
{
    // Calls on handles carry no path, so nothing is checked.
    return FileSystem::GetInstance()->GetFileSize(handle);
}

int64_t PlainBundle::GetFileSizeByPath(const std::string& bundlePath)
{
    std::string full;
    // A refused path gives 0 rather than the file system's failure value.
    if (!MakePath(full, bundlePath))
        return 0;
    return FileSystem::GetInstance()->GetFileSizeByPath(full);
}

FileHandle* PlainBundle::OpenFile(const std::string& bundlePath, unsigned int flags)
{
    std::string full;
    return MakePath(full, bundlePath) ? FileSystem::GetInstance()->OpenFile(full, flags) : nullptr;
}

void PlainBundle::CloseFile(FileHandle* handle)
{
    FileSystem::GetInstance()->CloseFile(handle);
}

int64_t PlainBundle::SeekFile(FileHandle* handle, int64_t offset, int origin)
{
    return FileSystem::GetInstance()->SeekFile(handle, offset, origin);
}

bool PlainBundle::SetEndOfFile(FileHandle* handle)
{
    return FileSystem::GetInstance()->SetEndOfFile(handle);
}

int PlainBundle::ReadFile(FileHandle* handle, void* buffer, int count)
{
    return FileSystem::GetInstance()->ReadFile(handle, buffer, count);
}

int PlainBundle::WriteFile(FileHandle* handle, const void* buffer, int count)
{
    return FileSystem::GetInstance()->WriteFile(handle, buffer, count);
}

bool PlainBundle::CreateDirectory(const std::string& bundlePath, bool recursive)
{
    std::string full;
    return MakePath(full, bundlePath) && FileSystem::GetInstance()->CreateDirectory(full, recursive);
}

bool PlainBundle::RemoveDirectory(const std::string& bundlePath, bool recursive)
{
    std::string full;
    return MakePath(full, bundlePath) && FileSystem::GetInstance()->RemoveDirectory(full, recursive);
}

bool PlainBundle::DeleteFile(const std::string& bundlePath)
{
    std::string full;
    return MakePath(full, bundlePath) && FileSystem::GetInstance()->DeleteFile(full);
}

bool PlainBundle::CanReplaceFiles()
{
    return true;
}

bool PlainBundle::ReplaceFile(const std::string& from, const std::string& to)
{
    std::string fullFrom, fullTo;
    // Both paths must pass, and the second is not made when the first fails.
    return MakePath(fullFrom, from) && MakePath(fullTo, to) &&
           FileSystem::GetInstance()->ReplaceFile(fullFrom, fullTo);
}

void PlainBundle::RemoveStaleSaveTemporaries(const std::string& bundlePath)
{
    // Serializes access to saveLeftovers among concurrent saves.
    Detail::ScopedLock guard(lock.get());
    const std::string branch = ExtractBranch(GetNormalizedPath(bundlePath));
    // Folders are keyed lower-cased, so saves into "Data/" and "data/" share one entry.
    auto left = saveLeftovers.find(ToLower(branch));
    if (left == saveLeftovers.end())
    {
        std::vector<std::string> names;
        // A failed listing caches nothing, so the next save into this folder lists it again.
        if (!GetDirectoryContents(names, branch, FIND_FILE, false))
            return;
        left = saveLeftovers.emplace(ToLower(branch), FindStaleSaveTemporaries(names, "")).first;
    }
    const std::string fileName = ExtractFileFullName(bundlePath);
    std::vector<std::string>& names = left->second;
    for (auto name = names.begin(); name != names.end();)
    {
        std::uint32_t id = 0;
        // IsSaveTemporaryOf decides whether the name belongs to this file, and yields the process
        // id the name carries.
        if (!IsSaveTemporaryOf(*name, fileName, id))
        {
            ++name;
            continue;
        }
        // Its process id may have been given to a new process since.
        if (!Detail::IsProcessRunning(id))
            DeleteFile(branch + *name);
        // A matching entry is forgotten whether or not it was deleted, so one whose process still
        // runs is not looked at again from this cache.
        name = names.erase(name);
    }
}
} // namespace Qel
