#include "Common/PlainBundle.h"
#include "Common/Path.h"

namespace Qel
{
PlainBundle::PlainBundle(const std::string& root) : Bundle(root) {}

PlainBundle::~PlainBundle() = default;

bool PlainBundle::MakePath(std::string& fullPath, const std::string& bundlePath) const
{
    const std::string normalized = GetNormalizedPath(bundlePath);
    // A bundle path may neither leave the root nor be relative to the
    // current directory; the normal form keeps such a path's leading
    // "./" or "..".
    if (normalized.size() >= 2 &&
        (normalized.compare(0, 2, "./") == 0 || normalized.compare(0, 2, "..") == 0))
        return false;
    fullPath = ConcatPaths(path, normalized);
    return true;
}

bool PlainBundle::PathExists(const std::string& bundlePath, int kind)
{
    std::string full;
    return MakePath(full, bundlePath) && FileSystem::GetInstance()->PathExists(full, kind);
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
    return FileSystem::GetInstance()->GetFileSize(handle);
}

int64_t PlainBundle::GetFileSizeByPath(const std::string& bundlePath)
{
    std::string full;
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
    return MakePath(fullFrom, from) && MakePath(fullTo, to) &&
           FileSystem::GetInstance()->ReplaceFile(fullFrom, fullTo);
}
} // namespace Qel
