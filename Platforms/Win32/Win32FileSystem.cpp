/*
 * Implements the engine's file system over the Win32 file API. Open files are kept in a registry,
 * and each handle caches its position and size, which seeks, reads and writes keep in step with
 * the OS. Every failing OS call goes through RecordOSError, which stores both the engine code and
 * the raw Windows code; errors the engine sets itself clear the raw one. Calls on an open handle
 * take the file system's lock and panic on a handle not in the registry. Recursive listing
 * alternates between FindFiles and ListDirectory and keeps a per-thread chain of directory
 * identities so that links back up the tree are not followed.
 */
#include "Platforms/Win32/Win32FileSystem.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Common/Path.h"
#include "Common/SubSystemSingleton.h"
#include <algorithm>
#include <limits>

namespace Qel
{
FileSystem* FileSystem::GetInstance()
{
    return SubSystemSingleton<FileSystem, Win32::FileSystem>::GetInstance();
}

namespace Win32
{
namespace
{
// Panics unless the handle is one of the open files, naming the operation.
void CheckOpen(const FileHandleRegistry& openFiles, FileHandle* handle, const char* operation, int line)
{
    // The line is the caller's, for the panic report.
    if (!openFiles.Contains(handle))
        QEL_PANIC_AT(line, std::string("Qel::Win32::FileSystem.") + operation +
                               "(): file handle is wrong or file is not opened");
}

// Leaves the calling thread's Windows error as it was.
HANDLE OpenForQuery(const std::string& path)
{
    // Zero access needs no read or write rights, and FILE_FLAG_BACKUP_SEMANTICS lets a directory
    // be opened; without FILE_FLAG_OPEN_REPARSE_POINT the open follows links to their target.
    return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool TargetExists(const std::string& path)
{
    // The thread's error is saved and restored so that a probe never overwrites the error a caller
    // is about to record.
    DWORD saved = ::GetLastError();
    HANDLE handle = OpenForQuery(path);
    bool exists = true;
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    else
    {
        // Only the not-found codes mean absent: access denied or a sharing violation still counts
        // as existing.
        DWORD error = ::GetLastError();
        // Something that cannot be opened still exists.
        exists =
            error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_INVALID_NAME;
    }
    ::SetLastError(saved);
    return exists;
}

// Which directory a path names, after links: volume and file index.
struct DirectoryId
{
    // The volume serial and the 64-bit file index together name one file or directory, by whatever
    // path it is reached.
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
    bool operator==(const DirectoryId& other) const
    {
        return volume == other.volume && indexHigh == other.indexHigh && indexLow == other.indexLow;
    }
};

bool GetDirectoryId(const std::string& path, DirectoryId& id)
{
    DWORD saved = ::GetLastError();
    HANDLE handle = OpenForQuery(path);
    BY_HANDLE_FILE_INFORMATION info;
    // info is read only when known is true.
    bool known = handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    ::SetLastError(saved);
    if (known)
        id = DirectoryId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return known;
}

// The directories a recursive listing on this thread is inside: those above
// its root and those it went down through. A link back to any of them would
// list forever, so it is listed but not entered.
thread_local std::vector<DirectoryId>* listingChain = nullptr;
} // namespace

FileSystem::FileSystem() : lastOSError(0) {}

FileSystem::~FileSystem()
{
    // Every handle still open is closed and counted; a nonzero count only warns.
    int closed = CloseAllFiles();
    if (closed > 0)
        Warning(Sprintf("%d file(s) were closed automatically at program termination (OS FS)\n", closed));
}

// Any Windows code not listed becomes FS_ERROR_UNKNOWN; its raw value is still kept for
// GetErrorString and GetOSErrorDescription.
int FileSystem::MapOSError(DWORD error)
{
    switch (error)
    {
    case ERROR_SUCCESS:
        return FS_ERROR_NONE;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return FS_ERROR_NOT_FOUND;
    case ERROR_ACCESS_DENIED:
        return FS_ERROR_ACCESS_DENIED;
    case ERROR_CRC:
        return FS_ERROR_DATA_CRC;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return FS_ERROR_SHARING_VIOLATION;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return FS_ERROR_ALREADY_EXISTS;
    case ERROR_DIR_NOT_EMPTY:
        return FS_ERROR_DIRECTORY_NOT_EMPTY;
    default:
        return FS_ERROR_UNKNOWN;
    }
}

void FileSystem::RecordOSError()
{
    DWORD error = ::GetLastError();
    lastError.Set(MapOSError(error));
    lastOSError.Set(error);
}

std::string FileSystem::GetErrorString()
{
    // Only unknown engine errors get a more specific text from the raw code: ERROR_DISK_FULL maps
    // to FS_ERROR_UNKNOWN but reads as "Disk is full".
    if (lastError.Get() == FS_ERROR_UNKNOWN)
    {
        switch (lastOSError.Get())
        {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "Disk is full";
        case ERROR_FILE_TOO_LARGE:
            return "File is too large";
        // A name past what the file system takes (255 bytes a name on Linux).
        case ERROR_FILENAME_EXCED_RANGE:
            return GetErrorText(FS_ERROR_PATH_TOO_LONG);
        default:
            break;
        }
    }
    return Qel::FileSystem::GetErrorString();
}

void FileSystem::SetLastError(int code)
{
    Qel::FileSystem::SetLastError(code);
    // An error the engine sets has no OS cause, so the raw code is cleared and
    // GetOSErrorDescription then returns an empty string.
    lastOSError.Set(0);
}

void FileSystem::SetFileTooLargeError()
{
    // Records the too-large case as if Windows had reported it, so its text comes from
    // GetErrorString's raw-code branch.
    lastError.Set(MapOSError(ERROR_FILE_TOO_LARGE));
    lastOSError.Set(ERROR_FILE_TOO_LARGE);
}

bool FileSystem::PathExists(const std::string& path, int kind)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    // A link exists only when what it points to does.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !TargetExists(path))
        return false;
    // The directory bit is the entry's own attribute, a link's included.
    bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (kind == FIND_FILE)
        return !directory;
    if (kind == FIND_DIRECTORY)
        return directory;
    // Any other kind, such as FIND_FILE_DIRECTORY, accepts both.
    return true;
}

int64_t FileSystem::GetFileSize(FileHandle* handle)
{
    QEL_ASSERT_MSG(openFiles.Contains(handle), "Qel::Win32::FileSystem.GetFileSize(): invalid file handle");
    // The cached size, kept current by writes, seeks past the end and SetEndOfFile; the OS is not
    // asked.
    return handle->size;
}

int64_t FileSystem::GetFileSizeByPath(const std::string& path)
{
    // Sharing read and write lets the size be read while another handle has the file open for
    // writing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        RecordOSError();
        return -1;
    }
    LARGE_INTEGER size;
    BOOL ok = GetFileSizeEx(file, &size);
    if (!ok)
        RecordOSError();
    CloseHandle(file);
    // -1 on either failure, with the error recorded.
    return ok ? size.QuadPart : -1;
}

FileHandle* FileSystem::OpenFile(const std::string& path, unsigned int flags)
{
    flags = CompleteOpenFlags(flags);
    if (flags & OPEN_CREATE_PATH)
    {
        // A bare file name has the current directory as its parent, which exists.
        std::string parent = ExtractBranch(path);
        // A parent that exists as anything is left alone; otherwise the whole chain of directories
        // is created, and if that fails no file is opened.
        if (!parent.empty() && !PathExists(parent, FIND_FILE_DIRECTORY) && !CreateDirectory(parent, true))
            return nullptr;
    }

    FileHandle* handle = new FileHandle;
    handle->flags = flags;

    DWORD access = 0;
    if (flags & OPEN_READ)
        access |= GENERIC_READ;
    if (flags & OPEN_WRITE)
        access |= GENERIC_WRITE;
    DWORD share = 0;
    if (flags & OPEN_SHARE_READ)
        share |= FILE_SHARE_READ;
    if (flags & OPEN_SHARE_WRITE)
        share |= FILE_SHARE_WRITE;
    DWORD disposition = OPEN_EXISTING;
    if (flags & OPEN_CREATE)
        disposition = (flags & OPEN_TRUNCATE) ? CREATE_ALWAYS : CREATE_NEW;

    HANDLE file =
        CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        RecordOSError();
        delete handle;
        return nullptr;
    }
    handle->osHandle = file;
    // A file made by CREATE_NEW or CREATE_ALWAYS starts empty, so its size is not read.
    if (!(flags & OPEN_CREATE))
    {
        LARGE_INTEGER size;
        if (!GetFileSizeEx(file, &size))
        {
            RecordOSError();
            CloseHandle(file);
            delete handle;
            return nullptr;
        }
        handle->size = size.QuadPart;
    }
    // The handle is registered only here, so each failure path above deletes it unregistered.
    openFiles.Add(handle);
    return handle;
}

void FileSystem::CloseFile(FileHandle* handle)
{
    // Closing null does nothing and takes neither the lock nor the registry check.
    if (!handle)
        return;
    Detail::ScopedLock guard(lock.get());
    CheckOpen(openFiles, handle, "CloseFile", __LINE__);
    // Taken out of the registry under the lock, so any later call with this handle panics in
    // CheckOpen.
    openFiles.Remove(handle);
    CloseHandle(handle->osHandle);
    delete handle;
}

int64_t FileSystem::SeekFile(FileHandle* handle, int64_t offset, int origin)
{
    Detail::ScopedLock guard(lock.get());
    CheckOpen(openFiles, handle, "SeekFile", __LINE__);
    // A query of the current position needs no OS call.
    if (origin == SEEK_ORIGIN_CURRENT && offset == 0)
        return handle->position;

    int64_t base = origin == SEEK_ORIGIN_CURRENT ? handle->position
                   : origin == SEEK_ORIGIN_END   ? handle->size
                                                 : 0;
    int64_t target;
    // An overflowing target, such as the end of a 100-byte file plus INT64_MAX, fails with
    // FS_ERROR_WRONG_PARAMETERS and leaves the position unchanged.
    if (__builtin_add_overflow(base, offset, &target))
    {
        SetLastError(FS_ERROR_WRONG_PARAMETERS);
        return -1;
    }

    // Seeking past the end grows the file with zeros up to the target, leaving position and size
    // equal at the new end.
    if (target > handle->size)
    {
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        LARGE_INTEGER end;
        // The OS end is read again first, in case it is past the cached size.
        if (!SetFilePointerEx(handle->osHandle, zero, &end, FILE_END))
        {
            RecordOSError();
            return -1;
        }
        handle->position = handle->size = end.QuadPart;
        int64_t gap = target - handle->position;
        if (gap > 0)
        {
            // One zero buffer of at most GROW_BUFFER_SIZE bytes is written repeatedly: a gap of
            // two and a half buffers takes three writes.
            std::vector<char> zeros(static_cast<size_t>(std::min<int64_t>(gap, GROW_BUFFER_SIZE)), 0);
            while (gap > 0)
            {
                DWORD piece = static_cast<DWORD>(std::min<int64_t>(gap, GROW_BUFFER_SIZE));
                DWORD written = 0;
                BOOL ok = ::WriteFile(handle->osHandle, zeros.data(), piece, &written, nullptr);
                // Written bytes count even on failure, so the cached position and size match what
                // reached the file.
                handle->position += written;
                handle->size += written;
                gap -= written;
                if (!ok || written != piece)
                {
                    // A short write that reports no error is recorded as a full disk.
                    if (ok)
                        ::SetLastError(ERROR_DISK_FULL);
                    RecordOSError();
                    break;
                }
            }
        }
        // After a partial growth the file keeps what was written, and -1 is returned.
        return gap > 0 ? -1 : handle->position;
    }

    // A target before the start is clamped to zero instead of failing.
    if (target < 0)
        target = 0;
    LARGE_INTEGER distance;
    distance.QuadPart = target;
    LARGE_INTEGER moved;
    // A move that lands anywhere but the target counts as a failure.
    if (!SetFilePointerEx(handle->osHandle, distance, &moved, FILE_BEGIN) || moved.QuadPart != target)
    {
        RecordOSError();
        return -1;
    }
    handle->position = target;
    return target;
}

bool FileSystem::SetEndOfFile(FileHandle* handle)
{
    Detail::ScopedLock guard(lock.get());
    CheckOpen(openFiles, handle, "SetEndOfFile", __LINE__);
    if (!::SetEndOfFile(handle->osHandle))
    {
        RecordOSError();
        return false;
    }
    // The file now ends at the current position, which becomes the size.
    handle->size = handle->position;
    return true;
}

bool FileSystem::FlushFile(FileHandle* handle)
{
    Detail::ScopedLock guard(lock.get());
    CheckOpen(openFiles, handle, "FlushFile", __LINE__);
    if (!::FlushFileBuffers(handle->osHandle))
    {
        RecordOSError();
        return false;
    }
    return true;
}

int FileSystem::ReadFile(FileHandle* handle, void* buffer, int count)
{
    // Bad parameters are rejected before the lock and the handle check.
    if (!buffer || count < 0)
    {
        SetLastError(FS_ERROR_WRONG_PARAMETERS);
        return -1;
    }
    Detail::ScopedLock guard(lock.get());
    CheckOpen(openFiles, handle, "ReadFile", __LINE__);
    DWORD read = 0;
    BOOL ok = ::ReadFile(handle->osHandle, buffer, static_cast<DWORD>(count), &read, nullptr);
    // The position advances by what was read even when the read fails; at the end of the file a
    // successful read returns 0.
    handle->position += read;
    if (!ok)
    {
        RecordOSError();
        return -1;
    }
    return static_cast<int>(read);
}

int FileSystem::WriteFile(FileHandle* handle, const void* buffer, int count)
{
    if (!buffer || count < 0)
    {
        SetLastError(FS_ERROR_WRONG_PARAMETERS);
        return -1;
    }
    Detail::ScopedLock guard(lock.get());
    CheckOpen(openFiles, handle, "WriteFile", __LINE__);
    DWORD written = 0;
    BOOL ok = ::WriteFile(handle->osHandle, buffer, static_cast<DWORD>(count), &written, nullptr);
    handle->position += written;
    // A write inside the file leaves the size as it is; one past the end grows it.
    if (handle->position > handle->size)
        handle->size = handle->position;
    if (!ok)
    {
        RecordOSError();
        return -1;
    }
    return static_cast<int>(written);
}

bool FileSystem::CopyFile(const std::string& from, const std::string& to, bool failIfExists)
{
    // With failIfExists, an existing target makes the copy fail with ERROR_FILE_EXISTS.
    if (!CopyFileA(from.c_str(), to.c_str(), failIfExists ? TRUE : FALSE))
    {
        RecordOSError();
        return false;
    }
    return true;
}

bool FileSystem::Rename(const std::string& from, const std::string& to)
{
    // MoveFileA fails when the target exists; ReplaceFile below overwrites it.
    if (!MoveFileA(from.c_str(), to.c_str()))
    {
        RecordOSError();
        return false;
    }
    return true;
}

bool FileSystem::ReplaceFile(const std::string& from, const std::string& to)
{
    // MOVEFILE_WRITE_THROUGH returns only once the move is on disk.
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        RecordOSError();
        return false;
    }
    return true;
}

bool FileSystem::CreateDirectory(const std::string& path, bool recursive)
{
    if (CreateDirectoryA(path.c_str(), nullptr))
        return true;
    DWORD error = ::GetLastError();
    // An existing entry of that name counts as success.
    if (error == ERROR_ALREADY_EXISTS)
        return true;
    // Recorded before any retry; a failing retry records its own error over it.
    RecordOSError();
    if (recursive && error == ERROR_PATH_NOT_FOUND)
    {
        std::string parent = ExtractBranch(path);
        // A parent no shorter than the path would recurse without end, so the recursion stops
        // there.
        if (!parent.empty() && parent.size() < path.size())
            return CreateDirectory(parent, true) && CreateDirectory(path, false);
    }
    return false;
}

bool FileSystem::RemoveDirectory(const std::string& path, bool recursive)
{
    // An empty directory goes at once; otherwise, when recursive, its contents are deleted first
    // and removal is tried again.
    if (RemoveDirectoryA(path.c_str()))
        return true;
    RecordOSError();
    if (!recursive)
        return false;

    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(GetNormalizedPath(path + "/*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    do
    {
        std::string name = entry.cFileName;
        // The dot entries name this directory and its parent and must be skipped.
        if (name == "." || name == "..")
            continue;
        std::string full = path + "/" + name;
        bool ok;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = RemoveDirectory(full, true);
        else
        {
            // Read-only files refuse DeleteFile, so their attributes are reset to archive first.
            if (entry.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM))
                SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_ARCHIVE);
            ok = DeleteFile(full);
        }
        // The first failure stops the whole removal; whatever was already deleted stays deleted.
        if (!ok)
        {
            FindClose(find);
            return false;
        }
    } while (FindNextFileA(find, &entry));

    // The loop ends when FindNextFileA fails, and only ERROR_NO_MORE_FILES or no error means the
    // listing was complete.
    DWORD error = ::GetLastError();
    if (error != ERROR_SUCCESS && error != ERROR_NO_MORE_FILES)
    {
        RecordOSError();
        FindClose(find);
        return false;
    }
    FindClose(find);
    if (!RemoveDirectoryA(path.c_str()))
    {
        RecordOSError();
        return false;
    }
    return true;
}

bool FileSystem::DeleteFile(const std::string& path)
{
    BOOL ok;
    if (path.size() >= MAX_PATH)
    {
        // Too long for the 8-bit call: through the wide full path.
        int length = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path.c_str(), -1, nullptr, 0);
        // The count includes the terminator; at least one element is allocated so that &wide[0]
        // exists even when the conversion returns 0.
        std::u16string wide(static_cast<size_t>(std::max(length, 1)), u'\0');
        MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path.c_str(), -1, &wide[0], length);
        DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
        // needed includes the terminator and a successful call returns the length without it, so
        // fullLength <= needed checks that the path fitted.
        std::u16string full(needed + 1, u'\0');
        DWORD fullLength = GetFullPathNameW(wide.c_str(), needed + 1, &full[0], nullptr);
        ok = fullLength > 0 && fullLength <= needed && DeleteFileW(full.c_str());
    }
    else
        ok = DeleteFileA(path.c_str());
    if (!ok)
    {
        RecordOSError();
        return false;
    }
    return true;
}

std::string FileSystem::GetCurrentDirectory()
{
    char buffer[512] = {};
    DWORD length = GetCurrentDirectoryA(sizeof(buffer), buffer);
    // A failure (the directory was deleted) must never read as the root.
    QEL_ASSERT_MSG(length > 0 && length < sizeof(buffer),
                   "Qel::Win32::FileSystem.GetCurrentDirectory(): size of buffer is insufficient");
    return GetNormalizedPath(std::string(buffer, length) + "/");
}

bool FileSystem::SetCurrentDirectory(const std::string& path)
{
    const int capacity = 1024;
    int length = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path.c_str(), -1, nullptr, 0);
    std::u16string wide(static_cast<size_t>(std::max(length, 1)), u'\0');
    MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path.c_str(), -1, &wide[0], length);
    WCHAR full[capacity] = {};
    DWORD fullLength = GetFullPathNameW(wide.c_str(), capacity, full, nullptr);
    // A path longer than the buffer, or one that reaches MAX_PATH with its terminator, fails as
    // FS_ERROR_PATH_TOO_LONG before the OS is asked: a full path of 259 characters is refused.
    if (fullLength >= capacity || fullLength + 1 >= MAX_PATH)
    {
        SetLastError(FS_ERROR_PATH_TOO_LONG);
        return false;
    }
    // GetFullPathNameW returns 0 on failure, and that error is recorded.
    if (fullLength == 0 || !SetCurrentDirectoryW(full))
    {
        RecordOSError();
        return false;
    }
    return true;
}

std::string FileSystem::GetBinaryDirectory()
{
    char buffer[512] = {};
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
    QEL_ASSERT_MSG(length < sizeof(buffer),
                   "Qel::Win32::FileSystem.GetBinaryDirectory(): size of buffer is insufficient");
    // The directory part of the executable's own path.
    return ExtractBranch(std::string(buffer, length));
}

std::string FileSystem::GetOSErrorDescription()
{
    unsigned int error = lastOSError.Get();
    // No raw OS error, for instance after an engine-set one, gives an empty description.
    if (error == 0)
        return std::string();
    char buffer[512] = {};
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr,
        error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof(buffer), nullptr);
    std::string text(buffer, length);
    // FORMAT_MESSAGE_MAX_WIDTH_MASK drops the message's line breaks; trailing spaces and full
    // stops are then trimmed, so "Access is denied. " becomes "OS[5]: Access is denied".
    while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return Sprintf("OS[%d]: %s", static_cast<int>(error), text.c_str());
}

int FileSystem::GetMediaStatus(int)
{
    return WinApiStandIn::GetSimulatedMediaStatus();
}

bool FileSystem::FindFiles(std::vector<std::string>& out, const std::string& root,
                           const std::string& relative, int kind, bool recursive)
{
    // A flat listing needs no loop guard.
    if (!recursive)
        return ListDirectory(out, root, relative, kind, false);
    const std::string directory = GetNormalizedPath(Sprintf("%s/%s", root.c_str(), relative.c_str()));
    DirectoryId id;
    // An empty path means the current directory; when no id can be read, the directory is listed
    // but not guarded.
    const bool known = GetDirectoryId(directory.empty() ? "." : directory, id);

    // Owns the chain for the outermost call and takes this level off it again.
    struct ChainLevel
    {
        std::vector<DirectoryId> own;
        // The outermost call is the one that finds no chain on this thread.
        bool outermost = listingChain == nullptr;
        bool pushed = false;
        ~ChainLevel()
        {
            if (pushed)
                listingChain->pop_back();
            if (outermost)
                listingChain = nullptr;
        }
    } level;
    if (level.outermost)
    {
        const std::string full = GetFullPath(directory.empty() ? "." : directory);
        // Every ancestor of the root goes on the chain first, so a link inside the tree that
        // points up to one is not entered: for C:/a/b these are C: and C:/a.
        for (size_t slash = full.find('/'); slash != std::string::npos; slash = full.find('/', slash + 1))
        {
            DirectoryId above;
            if (GetDirectoryId(slash == 0 ? "/" : full.substr(0, slash), above))
                level.own.push_back(above);
        }
        listingChain = &level.own;
    }
    else if (known && std::find(listingChain->begin(), listingChain->end(), id) != listingChain->end())
        return true;
    if (known)
    {
        // Pushed before listing, so every descendant sees this directory as one it is inside.
        listingChain->push_back(id);
        level.pushed = true;
    }
    return ListDirectory(out, root, relative, kind, true);
}

bool FileSystem::ListDirectory(std::vector<std::string>& out, const std::string& root,
                               const std::string& relative, int kind, bool recursive)
{
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(
        GetNormalizedPath(Sprintf("%s/%s/*.*", root.c_str(), relative.c_str())).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
    {
        RecordOSError();
        return false;
    }
    do
    {
        // Hidden entries, files and directories alike, are skipped and never entered.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)
            continue;
        // Names are relative to root: relative "maps" and entry "a.txt" give "maps/a.txt".
        std::string name = relative.empty() ? std::string(entry.cFileName)
                                            : Sprintf("%s/%s", relative.c_str(), entry.cFileName);
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        {
            if (kind & FIND_FILE)
                out.push_back(name);
            continue;
        }
        if (std::string(entry.cFileName) == "." || std::string(entry.cFileName) == "..")
            continue;
        // When directories are not wanted and there is no recursion, a directory adds nothing.
        if (!(kind & FIND_DIRECTORY) && !recursive)
            continue;
        if (kind & FIND_DIRECTORY)
            out.push_back(name);
        // A nested listing's result is ignored, so an unreadable subdirectory does not fail the
        // whole listing, though its error is recorded.
        if (recursive)
            FindFiles(out, root, name, kind, true);
    } while (FindNextFileA(find, &entry));

    DWORD error = ::GetLastError();
    if (error != ERROR_SUCCESS && error != ERROR_NO_MORE_FILES)
    {
        RecordOSError();
        FindClose(find);
        return false;
    }
    FindClose(find);
    return true;
}

std::string FileSystem::MakeFullPath(const std::string& path, const std::string& currentDirectory)
{
    size_t separator = path.find_first_of("\\/");
    size_t drive = GetDrivePrefixLength(path);
    // A path whose first separator follows right after a drive prefix, such as C:/x, is already
    // absolute and is only normalized.
    if (separator != std::string::npos && drive != 0 && separator == drive)
        return GetNormalizedPath(path);
    if (separator == 0)
    {
        // Rooted without a drive: on the current directory's drive when it has one.
        size_t currentDrive = GetDrivePrefixLength(currentDirectory);
        // With current directory D:/game, the path /data gives D:/data.
        return GetNormalizedPath(currentDirectory.substr(0, currentDrive) + path);
    }
    // Any other path is joined to the current directory with a slash.
    return GetNormalizedPath(currentDirectory + "/" + path);
}

std::string FileSystem::GetFullPath(const std::string& path)
{
    size_t separator = path.find_first_of("\\/");
    size_t drive = GetDrivePrefixLength(path);
    // An absolute path skips the current-directory lookup.
    if (separator != std::string::npos && drive != 0 && separator == drive)
        return GetNormalizedPath(path);
    char buffer[512] = {};
    DWORD length = GetCurrentDirectoryA(sizeof(buffer), buffer);
    QEL_ASSERT_MSG(length > 0 && length < sizeof(buffer),
                   "Qel::Win32::FileSystem.GetFullPath(): size of buffer is insufficient");
    return MakeFullPath(path, std::string(buffer, length));
}
} // namespace Win32
} // namespace Qel
