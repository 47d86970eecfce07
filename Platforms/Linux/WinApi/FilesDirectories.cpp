// Whole files, directories and the current directory in the stand-in.
#include "Platforms/Linux/WinApi/FilesInternal.h"
#include "Platforms/Linux/WinApi/FilesSharing.h"
#include "Platforms/Linux/WinApi/Posix.h"
#include "Platforms/Linux/WinApi/WinApi.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace WinApiStandIn::Files;

namespace
{
// Adds close-on-exec to `flags` and repeats the open through RetryOnInterrupt. It returns the
// descriptor, or -1 with errno set by open.
int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
    return WinApiStandIn::RetryOnInterrupt([&] { return open(path, flags | O_CLOEXEC, mode); });
}

// Copies the bytes and the permissions of `from` to `to`. Sets the last
// error and returns false on failure.
bool CopyContents(const std::string& from, const std::string& to, bool failIfExists)
{
    // The descriptor stays with sourceFile until the SourceClosing guard below exists. From then
    // on, each return hands it to sourceShare.CloseWith instead.
    WinApiStandIn::FileDescriptor sourceFile(OpenRetrying(from.c_str(), O_RDONLY));
    const int source = sourceFile.Get();
    if (source < 0)
    {
        SetErrorFromErrno(errno, from);
        return false;
    }
    // As CopyFileA's own opens on Windows: the source shared for reading
    // only, the target not at all.
    ShareClaim sourceShare;
    if (!sourceShare.Claim(source, GENERIC_READ, FILE_SHARE_READ))
        return false;
    // Declared only after the claim has succeeded, so a refused claim never reaches CloseWith.
    // Each return after this point closes the source through its share claim.
    struct SourceClosing
    {
        ShareClaim& share;
        WinApiStandIn::FileDescriptor& file;
        ~SourceClosing() { share.CloseWith(file.Release()); }
    } closing{sourceShare, sourceFile};
    struct stat sourceInfo;
    // A directory cannot be copied as bytes, so it fails with ERROR_ACCESS_DENIED before the
    // target is touched.
    if (fstat(source, &sourceInfo) != 0 || S_ISDIR(sourceInfo.st_mode))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    struct stat targetInfo;
    if (stat(to.c_str(), &targetInfo) == 0)
    {
        if (failIfExists)
        {
            SetLastError(ERROR_FILE_EXISTS);
            return false;
        }
        // Emptying the target would destroy the source.
        if (targetInfo.st_dev == sourceInfo.st_dev && targetInfo.st_ino == sourceInfo.st_ino)
        {
            SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
        // Read-only is judged from the mode bits here rather than left to open, matching the
        // checks in CreateFileA and DeleteFileA.
        if (S_ISDIR(targetInfo.st_mode) || IsReadOnlyMode(targetInfo.st_mode))
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
    }
    // A new file gets the source's permission bits, reduced by the umask. O_EXCL makes
    // failIfExists fail even if the target appeared after the stat above. There is no O_TRUNC:
    // emptying waits until the target's share claim has succeeded, so a refused claim leaves an
    // existing target's bytes intact.
    int target =
        OpenRetrying(to.c_str(), O_WRONLY | O_CREAT | (failIfExists ? O_EXCL : 0), sourceInfo.st_mode & 0777);
    if (target < 0)
    {
        SetErrorFromErrno(errno, to);
        return false;
    }
    ShareClaim targetShare;
    // Share mode 0: no other open of the target may use it while the copy runs.
    if (!targetShare.Claim(target, GENERIC_WRITE, 0))
    {
        close(target);
        return false;
    }
    // Emptied only now, after the claim, so that a refused copy leaves the old contents.
    if (ftruncate(target, 0) != 0)
    {
        SetLastError(WinApiStandIn::WinErrorFromErrno(errno));
        targetShare.CloseWith(target);
        return false;
    }
    // Copies in 64 KiB chunks. A short write resumes from `done` until the whole chunk is out.
    std::vector<char> buffer(65536);
    int error = 0;
    for (;;)
    {
        const ssize_t n =
            WinApiStandIn::RetryOnInterrupt([&] { return read(source, buffer.data(), buffer.size()); });
        if (n < 0)
        {
            error = errno;
            break;
        }
        if (n == 0)
            break;
        ssize_t done = 0;
        while (done < n)
        {
            const ssize_t w = WinApiStandIn::RetryOnInterrupt(
                [&] { return write(target, buffer.data() + done, static_cast<size_t>(n - done)); });
            // A write of 0 bytes would loop forever, so it is taken as a full disk (ENOSPC).
            if (w <= 0)
            {
                error = w < 0 ? errno : ENOSPC;
                break;
            }
            done += w;
        }
        // Leaves the outer loop as well once the inner one failed.
        if (error)
            break;
    }
    // The full 07777 mask also carries the set-id and sticky bits, and this reaches an existing
    // target, which the open's mode never changes. It runs even after a failed copy.
    fchmod(target, sourceInfo.st_mode & 07777);
    // Closing can report a deferred write error. It is kept only if nothing failed before, so the
    // first error wins.
    if (targetShare.CloseWith(target) != 0 && !error)
        error = errno;
    if (error)
    {
        SetLastError(WinApiStandIn::WinErrorFromErrno(error));
        return false;
    }
    return true;
}
} // namespace

BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists)
{
    if (!lpExistingFileName || !lpNewFileName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Both names are resolved without regard to case before copying. Any nonzero BOOL counts as
    // true for bFailIfExists.
    if (!CopyContents(ToHostPath(lpExistingFileName), ToHostPath(lpNewFileName), bFailIfExists != FALSE))
        return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName)
{
    if (!lpExistingFileName || !lpNewFileName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string from = ToHostPath(lpExistingFileName);
    std::string to = ToHostPath(lpNewFileName);
    // Equal results mean the new name resolved to the source itself, differing at most in case.
    // The directory part is then resolved and the last name is kept exactly as given. For example,
    // "Data/SAVE.dat" over an existing "data/save.dat" gives "data" + "/SAVE.dat".
    if (to == from)
    {
        // The same entry in another case: renamed to the case given.
        std::string given = ToUnixPath(lpNewFileName);
        std::string::size_type slash = given.find_last_of('/');
        if (slash == std::string::npos)
            to = given;
        else
            to = ResolveCase(given.substr(0, slash)) + given.substr(slash);
    }
    // lstat, so a link is moved as itself and its own kind decides the cross-device case below.
    struct stat info;
    if (lstat(from.c_str(), &info) != 0)
    {
        SetErrorFromErrno(errno, from);
        return FALSE;
    }
    // RENAME_NOREPLACE: the check for an existing target and the move are one step.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return TRUE;
    int error = errno;
    // These errors mean the flag is not supported. The code falls back to checking for the target
    // first and then calling plain rename.
    if (error == EINVAL || error == ENOSYS)
    {
        // A file system without RENAME_NOREPLACE.
        struct stat existing;
        if (lstat(to.c_str(), &existing) == 0)
        {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        if (rename(from.c_str(), to.c_str()) == 0)
            return TRUE;
        error = errno;
    }
    // EEXIST comes from RENAME_NOREPLACE and ENOTEMPTY from renaming over a non-empty directory.
    // Both are reported as ERROR_ALREADY_EXISTS.
    if (error == EEXIST || error == ENOTEMPTY)
    {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // Across file systems only a regular file is moved. It is copied (refusing an existing
    // target), and the source is unlinked only after the copy succeeded.
    if (error == EXDEV && S_ISREG(info.st_mode))
    {
        if (!CopyContents(from, to, true))
        {
            // CopyContents reports an existing target as ERROR_FILE_EXISTS. It is turned into
            // ERROR_ALREADY_EXISTS so callers see the same error as on the other paths.
            if (GetLastError() == ERROR_FILE_EXISTS)
                SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        if (unlink(from.c_str()) != 0)
        {
            SetErrorFromErrno(errno, from);
            return FALSE;
        }
        return TRUE;
    }
    // The source was just found by lstat, so ENOENT is attributed to the target's path. Other
    // errors are attributed to the source.
    SetErrorFromErrno(error, error == ENOENT ? to : from);
    return FALSE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES)
{
    std::string path = ToHostPath(lpPathName);
    // 0777 is reduced by the umask.
    if (mkdir(path.c_str(), 0777) == 0)
        return TRUE;
    int error = errno;
    // EEXIST applies whatever kind of entry holds the name. ENOENT means a missing parent,
    // reported as path not found.
    if (error == EEXIST)
        SetLastError(ERROR_ALREADY_EXISTS);
    else if (error == ENOENT)
        SetLastError(ERROR_PATH_NOT_FOUND);
    else
        SetErrorFromErrno(error, path);
    return FALSE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName)
{
    std::string path = ToHostPath(lpPathName);
    struct stat info;
    // lstat, so a symbolic link is examined itself and not its target.
    if (lstat(path.c_str(), &info) != 0)
    {
        SetErrorFromErrno(errno, path);
        return FALSE;
    }
    if (S_ISLNK(info.st_mode))
    {
        // The link goes, whatever it points to.
        if (unlink(path.c_str()) != 0)
        {
            SetErrorFromErrno(errno, path);
            return FALSE;
        }
        return TRUE;
    }
    // A regular file or any other non-directory gets ERROR_DIRECTORY.
    if (!S_ISDIR(info.st_mode))
    {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (rmdir(path.c_str()) != 0)
    {
        int error = errno;
        // rmdir may report a non-empty directory as either EEXIST or ENOTEMPTY, and both become
        // ERROR_DIR_NOT_EMPTY.
        SetLastError(error == EEXIST || error == ENOTEMPTY ? ERROR_DIR_NOT_EMPTY
                                                           : WinApiStandIn::WinErrorFromErrno(error));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName)
{
    std::string path = ToHostPath(lpFileName);
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
    {
        SetErrorFromErrno(errno, path);
        return FALSE;
    }
    // unlink needs write access only to the directory, so a read-only file would otherwise go.
    // Links and other kinds are unlinked whatever their mode.
    if (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && IsReadOnlyMode(info.st_mode)))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(path.c_str()) != 0)
    {
        SetErrorFromErrno(errno, path);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName)
{
    // Converted to UTF-8, then handled by the narrow version, so case resolution and checks are
    // shared.
    std::string path = Utf16ToUtf8(lpFileName);
    return DeleteFileA(path.c_str());
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer)
{
    // Starts at 4096 bytes and doubles for as long as getcwd reports ERANGE.
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size()))
    {
        if (errno != ERANGE)
        {
            SetLastError(WinApiStandIn::WinErrorFromErrno(errno));
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::string directory = buffer.data();
    // If the buffer is too small or null, the size needed including the terminator is returned.
    // Otherwise the length without it is returned. For "/home/x", a 7-byte buffer returns 8, and
    // an 8-byte buffer returns 7 after copying.
    if (directory.size() + 1 > nBufferLength || !lpBuffer)
        return static_cast<DWORD>(directory.size() + 1);
    std::copy(directory.begin(), directory.end(), lpBuffer);
    lpBuffer[directory.size()] = '\0';
    return static_cast<DWORD>(directory.size());
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName)
{
    std::string path = ToHostPath(lpPathName);
    if (chdir(path.c_str()) != 0)
    {
        SetErrorFromErrno(errno, path);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName)
{
    std::string path = Utf16ToUtf8(lpPathName);
    return SetCurrentDirectoryA(path.c_str());
}

DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart)
{
    if (!lpFileName || !lpFileName[0])
    {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::string path = ToUnixPath(Utf16ToUtf8(lpFileName).c_str());
    // A relative name is prefixed with the current directory, using a 4096-byte buffer.
    if (path[0] != '/')
    {
        char directory[4096];
        if (!getcwd(directory, sizeof(directory)))
        {
            SetLastError(WinApiStandIn::WinErrorFromErrno(errno));
            return 0;
        }
        path = std::string(directory) + "/" + path;
    }
    // Lexical resolution, as Windows does it: ".." at the root stays at the root.
    std::vector<std::string> parts;
    size_t start = 0;
    // `<=` visits the part after the last slash too. Empty parts from doubled slashes are dropped,
    // as is ".". For example, "/a/b/../c/./d/" gives the parts a, c, d, and so "/a/c/d/". Nothing
    // is looked up on disk, not even case.
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..")
        {
            if (!parts.empty())
                parts.pop_back();
        }
        else if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    std::string full;
    for (const std::string& part : parts)
        full += "/" + part;
    // No parts left means the root, as in "/.." giving "/". A trailing slash in the input is kept.
    if (full.empty() || path.back() == '/')
        full += "/";
    bool valid = true;
    std::u16string wide = Utf8ToUtf16(full.data(), full.size(), valid);
    // Same size rule as GetCurrentDirectoryA, counted in UTF-16 units.
    if (wide.size() + 1 > nBufferLength || !lpBuffer)
        return static_cast<DWORD>(wide.size() + 1);
    std::copy(wide.begin(), wide.end(), lpBuffer);
    lpBuffer[wide.size()] = u'\0';
    // Points inside lpBuffer at the last name. For "/a/c/d", slash is 4 and it points at "d". It
    // is null when the result ends in '/', such as "/".
    if (lpFilePart)
    {
        size_t slash = wide.find_last_of(u'/');
        *lpFilePart = slash + 1 < wide.size() ? lpBuffer + slash + 1 : nullptr;
    }
    return static_cast<DWORD>(wide.size());
}
