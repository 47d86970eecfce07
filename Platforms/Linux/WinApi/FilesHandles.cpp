// Open files of the stand-in: CreateFileA and the operations on its handles.
#include "Platforms/Linux/WinApi/FilesInternal.h"
#include "Platforms/Linux/WinApi/FilesSharing.h"
#include "Platforms/Linux/WinApi/KernelInternal.h"
#include "Platforms/Linux/WinApi/Posix.h"
#include "Platforms/Linux/WinApi/KernelObject.h"
#include "Platforms/Linux/WinApi/WinApi.h"
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace WinApiStandIn::Files;

namespace
{
// Holds the descriptor for the object's whole life together with its share claim. The protected
// destructor closes the descriptor through the claim, so the object is destroyed by releasing
// references, not by delete.
class FileObject : public WinApiStandIn::KernelObject
{
public:
    explicit FileObject(int descriptor) : fd(descriptor) {}
    const int fd;
    WinApiStandIn::Files::ShareClaim share;

protected:
    ~FileObject() override { share.CloseWith(fd); }
};

// Empties the file open on `fd`, also when the handle may not write.
bool Truncate(int fd, bool writable)
{
    // A handle that may write empties the file directly.
    if (writable)
        return ftruncate(fd, 0) == 0;
    // Otherwise the same open file is opened again for writing through its /proc/self/fd entry.
    // This succeeds only if the process itself may write the file. It happens for CREATE_ALWAYS
    // with read access only.
    char self[64];
    std::snprintf(self, sizeof(self), "/proc/self/fd/%d", fd);
    const WinApiStandIn::FileDescriptor writer(WinApiStandIn::RetryOnInterrupt(
        [&] { return open(self, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); }));
    return writer.Get() >= 0 && ftruncate(writer.Get(), 0) == 0;
}

DWORD AttributesOf(const struct stat& info, bool isLink)
{
    // Everything that is not a directory counts as ARCHIVE. Read-only comes from the mode bits
    // through IsReadOnlyMode.
    DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (IsReadOnlyMode(info.st_mode))
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (isLink)
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes;
}

// The descriptor behind a file handle, or -1 with ERROR_INVALID_HANDLE.
WinApiStandIn::KernelObject::Ref<FileObject> GetFile(HANDLE handle)
{
    return WinApiStandIn::KernelObject::FromHandle<FileObject>(handle);
}
} // namespace

namespace WinApiStandIn
{
namespace Files
{
DWORD GetAttributes(const std::string& path)
{
    struct stat link;
    // lstat first, so a link whose target is gone still has attributes.
    if (lstat(path.c_str(), &link) != 0)
    {
        SetErrorFromErrno(errno, path);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (!S_ISLNK(link.st_mode))
        return AttributesOf(link, false);
    // A link takes the directory bit of its target but is never read-only
    // itself, so that clearing the attribute never touches the target.
    struct stat target;
    // If the target cannot be stat'd, the link's own mode is used, giving ARCHIVE with
    // REPARSE_POINT.
    const struct stat& kind = stat(path.c_str(), &target) == 0 ? target : link;
    return AttributesOf(kind, true) & ~FILE_ATTRIBUTE_READONLY;
}
} // namespace Files
} // namespace WinApiStandIn

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName)
{
    return GetAttributes(ToHostPath(lpFileName));
}

BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes)
{
    std::string path = ToHostPath(lpFileName);
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
    {
        SetErrorFromErrno(errno, path);
        return FALSE;
    }
    // Only the read-only attribute is applied. Setting it on 0644 gives 0444, and clearing it on
    // 0444 gives 0644 because only the owner's write bit returns. chmod is skipped when nothing
    // changes.
    mode_t mode = info.st_mode & 07777;
    if (dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (mode != (info.st_mode & 07777) && chmod(path.c_str(), mode) != 0)
    {
        SetErrorFromErrno(errno, path);
        return FALSE;
    }
    return TRUE;
}

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE)
{
    std::string path = ToHostPath(lpFileName);
    // Generic rights or the listed low bits decide read and write. Access without any of them
    // still opens read-only.
    bool read = (dwDesiredAccess & (GENERIC_READ | GENERIC_ALL | 0x0001)) != 0;
    bool write = (dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL | 0x0002 | 0x0004)) != 0;
    int flags = O_CLOEXEC;
    flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (dwCreationDisposition)
    {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    // Emptying a file needs write access, so TRUNCATE_EXISTING without it is an invalid parameter.
    case TRUNCATE_EXISTING:
        if (!write)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    // Opening a directory needs FILE_FLAG_BACKUP_SEMANTICS and gives a handle
    // for queries only. Anything that is neither a regular file nor such a
    // directory (a FIFO, a device, a socket) is refused before it could block.
    const bool directoryWanted =
        (dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0 && !write && !(flags & (O_CREAT | O_TRUNC));
    // Applied twice: to the name before opening and to the opened descriptor after.
    auto acceptable = [&](const struct stat& info)
    { return S_ISREG(info.st_mode) || (directoryWanted && S_ISDIR(info.st_mode)); };
    struct stat before;
    // stat follows links, so a link is judged by its target.
    bool existed = stat(path.c_str(), &before) == 0;
    if (existed)
    {
        // Whatever the name holds, a new file cannot be made there.
        if (dwCreationDisposition == CREATE_NEW)
        {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        if (!acceptable(before))
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // Read-only means read-only, also for a privileged user.
        if ((write || (flags & O_TRUNC)) && IsReadOnlyMode(before.st_mode))
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }
    // Used only when the file is created. A 0444 file made here is still writable through this
    // open, since the mode limits later opens only.
    mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    // The other opens of the file are asked before anything is emptied.
    const bool truncate = (flags & O_TRUNC) != 0;
    // O_TRUNC is held back until the share claim has succeeded, so a refused open leaves the
    // contents. O_NONBLOCK keeps an open from blocking if a FIFO replaced the name after the stat.
    // It is cleared below once fstat shows the kind.
    const int fd = WinApiStandIn::RetryOnInterrupt(
        [&] { return open(path.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY, mode); });
    if (fd < 0)
    {
        SetErrorFromErrno(errno, path);
        return INVALID_HANDLE_VALUE;
    }
    // The entry may have been replaced since it was looked at.
    struct stat info;
    // The descriptor's own fstat decides, whatever the earlier stat saw.
    if (fstat(fd, &info) != 0 || !acceptable(info))
    {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Each failure below calls Release, which destroys the object and closes fd through its
    // destructor.
    FileObject* file = new FileObject(fd);
    // An open that empties the file is a writer to the other opens, as on Windows.
    if (!file->share.Claim(fd, truncate ? dwDesiredAccess | FILE_WRITE_DATA : dwDesiredAccess, dwShareMode))
    {
        // Saved across Release so the caller sees the claim's error.
        const DWORD error = GetLastError();
        file->Release();
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    if (truncate && !Truncate(fd, write))
    {
        const int error = errno;
        file->Release();
        SetErrorFromErrno(error, path);
        return INVALID_HANDLE_VALUE;
    }
    // CREATE_ALWAYS and OPEN_ALWAYS on an existing name still succeed but leave
    // ERROR_ALREADY_EXISTS. Everything else leaves ERROR_SUCCESS.
    bool reportsExisting =
        existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return file->ToHandle();
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize)
{
    auto file = GetFile(hFile);
    if (!file)
        return FALSE;
    struct stat info;
    // A null output pointer is reported as ERROR_INVALID_PARAMETER. Otherwise the error comes from
    // fstat's errno.
    if (!lpFileSize || fstat(file->fd, &info) != 0)
    {
        SetLastError(lpFileSize ? WinApiStandIn::WinErrorFromErrno(errno) : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpFileSize->QuadPart = info.st_size;
    return TRUE;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation)
{
    auto file = GetFile(hFile);
    if (!file)
        return FALSE;
    struct stat info;
    if (!lpFileInformation || fstat(file->fd, &info) != 0)
    {
        SetLastError(lpFileInformation ? WinApiStandIn::WinErrorFromErrno(errno) : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BY_HANDLE_FILE_INFORMATION result = {};
    // fstat describes what is open, so REPARSE_POINT is not set here.
    result.dwFileAttributes = AttributesOf(info, false);
    result.ftCreationTime = WinApiStandIn::ToAbsoluteFileTime(info.st_ctim);
    result.ftLastAccessTime = WinApiStandIn::ToAbsoluteFileTime(info.st_atim);
    result.ftLastWriteTime = WinApiStandIn::ToAbsoluteFileTime(info.st_mtim);
    const uint64_t device = info.st_dev;
    // Folds the 64-bit device number into 32 bits by XORing its halves. Device 0x100000002 gives
    // 0x3.
    result.dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
    if (!S_ISDIR(info.st_mode))
    {
        result.nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(info.st_size) >> 32);
        result.nFileSizeLow = static_cast<DWORD>(info.st_size);
    }
    result.nNumberOfLinks = static_cast<DWORD>(info.st_nlink);
    // The inode is split into halves as the file index. Together with the volume serial, it tells
    // whether two handles name one file.
    result.nFileIndexHigh = static_cast<DWORD>(static_cast<uint64_t>(info.st_ino) >> 32);
    result.nFileIndexLow = static_cast<DWORD>(info.st_ino);
    *lpFileInformation = result;
    return TRUE;
}

BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                             DWORD dwMoveMethod)
{
    auto file = GetFile(hFile);
    if (!file)
        return FALSE;
    int whence;
    switch (dwMoveMethod)
    {
    case FILE_BEGIN:
        whence = SEEK_SET;
        break;
    case FILE_CURRENT:
        whence = SEEK_CUR;
        break;
    case FILE_END:
        whence = SEEK_END;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A resulting offset below zero makes lseek fail with EINVAL, reported as ERROR_NEGATIVE_SEEK.
    off_t result = lseek(file->fd, liDistanceToMove.QuadPart, whence);
    if (result < 0)
    {
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : WinApiStandIn::WinErrorFromErrno(errno));
        return FALSE;
    }
    if (lpNewFilePointer)
        lpNewFilePointer->QuadPart = result;
    return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE hFile)
{
    auto file = GetFile(hFile);
    if (!file)
        return FALSE;
    // Cuts the file at the current position, or extends it with zeros if the position lies past
    // the end.
    off_t position = lseek(file->fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->fd, position) != 0)
    {
        // A handle without write access cannot change the file.
        SetLastError(errno == EBADF || errno == EINVAL ? ERROR_ACCESS_DENIED
                                                       : WinApiStandIn::WinErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile)
{
    auto file = GetFile(hFile);
    if (!file)
        return FALSE;
    // Waits until the file's data has reached the device.
    if (fsync(file->fd) != 0)
    {
        SetLastError(WinApiStandIn::WinErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped)
{
    // Zeroed first so the count is 0 on each early failure.
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = 0;
    auto file = GetFile(hFile);
    if (!file)
        return FALSE;
    // Overlapped I/O is refused. A null buffer is allowed only for zero bytes.
    if (lpOverlapped || (!lpBuffer && nNumberOfBytesToRead > 0))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD done = 0;
    // Reads until the full count or end of file. At end of file TRUE comes back with fewer bytes,
    // and a request of zero makes no read call.
    while (done < nNumberOfBytesToRead)
    {
        const ssize_t n = WinApiStandIn::RetryOnInterrupt(
            [&] { return read(file->fd, static_cast<char*>(lpBuffer) + done, nNumberOfBytesToRead - done); });
        if (n < 0)
        {
            // Bytes read before the failure are still reported.
            if (lpNumberOfBytesRead)
                *lpNumberOfBytesRead = done;
            // A handle opened without read access.
            SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : WinApiStandIn::WinErrorFromErrno(errno));
            return FALSE;
        }
        if (n == 0)
            break;
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = done;
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped)
{
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = 0;
    auto file = GetFile(hFile);
    if (!file)
        return FALSE;
    if (lpOverlapped || (!lpBuffer && nNumberOfBytesToWrite > 0))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD done = 0;
    while (done < nNumberOfBytesToWrite)
    {
        const ssize_t n = WinApiStandIn::RetryOnInterrupt(
            [&] {
                return write(file->fd, static_cast<const char*>(lpBuffer) + done,
                             nNumberOfBytesToWrite - done);
            });
        // A write of 0 bytes is taken as a full disk so the loop cannot spin. EBADF below means
        // the handle lacks write access.
        if (n <= 0)
        {
            if (lpNumberOfBytesWritten)
                *lpNumberOfBytesWritten = done;
            int error = n < 0 ? errno : ENOSPC;
            SetLastError(error == EBADF ? ERROR_ACCESS_DENIED : WinApiStandIn::WinErrorFromErrno(error));
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = done;
    return TRUE;
}
