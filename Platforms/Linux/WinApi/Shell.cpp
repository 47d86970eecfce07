/*
 * Implements Windows shell functions on POSIX calls. Failures go through ErrorFromErrno, and Fail
 * stores the Windows code and returns false. SHGetSpecialFolderPathA resolves every
 * application-data id to the user's data folder and can create it with CreateTree.
 * SHCreateDirectoryExA and MoveFileExA first map names through the Files helpers.
 * GetDiskFreeSpaceExA reads statvfs. ShellExecuteA starts xdg-open with posix_spawnp and reaps the
 * child in a detached thread.
 */
#include "Platforms/Linux/WinApi/Shell.h"
#include "Platforms/Linux/WinApi/FilesInternal.h"
#include "Platforms/Linux/WinApi/Kernel.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <csignal>
#include <spawn.h>
#include <string>
#include <strings.h>
#include <sys/wait.h>
#include <thread>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// posix_spawnp below passes this process's environment on to the opener.
extern char** environ;

namespace
{
// Windows errors these functions report, beside those of Kernel.h.
const DWORD errorNotSameDevice = 17;
const DWORD errorDiskFull = 112;
const DWORD errorDirNotEmpty = 145;
const DWORD errorFilenameTooLong = 206;
const DWORD errorGenFailure = 31;

// Any errno without a case, including unexpected ones, becomes errorGenFailure.
DWORD ErrorFromErrno(int error)
{
    switch (error)
    {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return errorDirNotEmpty;
    case EXDEV:
        return errorNotSameDevice;
    case ENOSPC:
    case EDQUOT:
        return errorDiskFull;
    case ENAMETOOLONG:
        return errorFilenameTooLong;
    default:
        return errorGenFailure;
    }
}

// Returns false so that a caller can write `return Fail(errno);`. The bool becomes FALSE as a
// BOOL.
bool Fail(int error)
{
    SetLastError(ErrorFromErrno(error));
    return false;
}

std::string Slashed(const char* path)
{
    // Only backslashes are changed, and the case of the path is left as given.
    std::string result(path);
    for (char& c : result)
    {
        if (c == '\\')
            c = '/';
    }
    return result;
}

bool IsDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p with mode 0700; `created` tells whether anything was made.
bool CreateTree(const std::string& path, bool& created)
{
    created = false;
    if (path.empty())
        return Fail(ENOENT);
    if (IsDirectory(path))
        return true;
    // Tries every prefix ending before a '/' and the full path. For "/a/b/c" these are "/a",
    // "/a/b" and "/a/b/c". A prefix ending in '/', as made by a doubled slash, is skipped.
    for (size_t i = 1; i <= path.size(); ++i)
    {
        if (i < path.size() && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        if (part.back() == '/')
            continue;
        // An existing component gives EEXIST, which is fine only if that component is a directory.
        if (mkdir(part.c_str(), 0700) == 0)
        {
            created = true;
            continue;
        }
        // errno is read straight after mkdir, before any other call could change it.
        if (errno != EEXIST)
            return Fail(errno);
        if (!IsDirectory(part))
            return Fail(ENOTDIR);
    }
    return true;
}

std::string UserDataFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require.
    if (dataHome && dataHome[0] == '/')
        return dataHome;
    const char* home = std::getenv("HOME");
    if (!home || !home[0])
    {
        // The password database is the fallback when HOME is unset or empty.
        struct passwd* entry = getpwuid(getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || !home[0])
        return std::string();
    std::string folder(home);
    if (folder.back() != '/')
        folder += '/';
    return folder + ".local/share";
}

bool SyncPath(const char* path, int flags)
{
    int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The descriptor is closed whether or not fsync succeeded. Only the result of fsync is
    // returned.
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}
} // namespace

BOOL WINAPI SHGetSpecialFolderPathA(HWND, LPSTR lpszPath, int csidl, BOOL fCreate)
{
    if (!lpszPath)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The flag in csidl has the same effect as fCreate and is removed before the id is compared.
    if (csidl & CSIDL_FLAG_CREATE)
        fCreate = TRUE;
    csidl &= ~CSIDL_FLAG_CREATE;
    if (csidl != CSIDL_APPDATA && csidl != CSIDL_LOCAL_APPDATA && csidl != CSIDL_COMMON_APPDATA)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string folder = UserDataFolder();
    // Trailing slashes are dropped, but a lone "/" is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty())
    {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The test is >= so that the terminator also fits within MAX_PATH bytes.
    if (folder.size() >= MAX_PATH)
    {
        SetLastError(errorFilenameTooLong);
        return FALSE;
    }
    if (fCreate)
    {
        bool created;
        // On failure, CreateTree has already set the last error.
        if (!CreateTree(folder, created))
            return FALSE;
    }
    else if (!IsDirectory(folder))
    {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The copy includes the terminator. The check above keeps it within MAX_PATH bytes.
    std::memcpy(lpszPath, folder.c_str(), folder.size() + 1);
    return TRUE;
}

int WINAPI SHCreateDirectoryExA(HWND, LPCSTR pszPath, const SECURITY_ATTRIBUTES*)
{
    if (!pszPath || !pszPath[0])
        return ERROR_PATH_NOT_FOUND;
    // Folders that exist are found in any case, as by every file function:
    // a profile under another spelling of its company's name is the one.
    std::string path = WinApiStandIn::Files::ToHostPath(pszPath);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    bool created;
    if (!CreateTree(path, created))
        return static_cast<int>(GetLastError());
    // A directory that was already there gives ERROR_ALREADY_EXISTS, which is also stored as the
    // last error.
    int result = created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
    SetLastError(result);
    return result;
}

BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes,
                                PULARGE_INTEGER lpTotalNumberOfFreeBytes)
{
    // A null or empty name measures the volume holding the current directory.
    std::string directory = lpDirectoryName && lpDirectoryName[0] ? Slashed(lpDirectoryName) : ".";
    struct statvfs info;
    if (statvfs(directory.c_str(), &info) != 0)
        return Fail(errno);
    // Block counts from statvfs are in units of f_frsize. f_bsize is used only when f_frsize is 0.
    const ULONGLONG unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    if (lpFreeBytesAvailableToCaller)
        lpFreeBytesAvailableToCaller->QuadPart = ULONGLONG(info.f_bavail) * unit;
    if (lpTotalNumberOfBytes)
        lpTotalNumberOfBytes->QuadPart = ULONGLONG(info.f_blocks) * unit;
    if (lpTotalNumberOfFreeBytes)
        lpTotalNumberOfFreeBytes->QuadPart = ULONGLONG(info.f_bfree) * unit;
    return TRUE;
}

BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags)
{
    if (!lpExistingFileName || !lpNewFileName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Both names are found in any case, as by every file function: a save
    // under another spelling replaces the one file.
    std::string from = WinApiStandIn::Files::ToHostPath(lpExistingFileName);
    std::string to = WinApiStandIn::Files::ToHostPath(lpNewFileName);
    // Equal host paths mean both names reach the same entry and may differ only in case.
    if (to == from)
    {
        // The same entry in another case: renamed to the case given.
        std::string given = WinApiStandIn::Files::ToUnixPath(lpNewFileName);
        std::string::size_type slash = given.find_last_of('/');
        to = slash == std::string::npos
                 ? given
                 : WinApiStandIn::Files::ResolveCase(given.substr(0, slash)) + given.substr(slash);
    }
    struct stat source;
    // lstat looks at a symbolic link itself, not at the file it points to.
    if (lstat(from.c_str(), &source) != 0)
        return Fail(errno);
    struct stat target;
    // A failed lstat is treated as a missing target.
    bool targetExists = lstat(to.c_str(), &target) == 0;
    if (targetExists && !(dwFlags & MOVEFILE_REPLACE_EXISTING))
    {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // Windows never replaces a directory, nor a read-only file.
    if (targetExists && (S_ISDIR(target.st_mode) ||
                         (S_ISREG(target.st_mode) && WinApiStandIn::Files::IsReadOnlyMode(target.st_mode))))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const bool writeThrough = (dwFlags & MOVEFILE_WRITE_THROUGH) != 0;
    // The source's data reaches the disk before the rename, so the new name never points at data
    // that is not yet written. Only regular files are synced.
    if (writeThrough && S_ISREG(source.st_mode) && !SyncPath(from.c_str(), O_RDONLY))
        return Fail(errno);
    // rename replaces the target in one step. Across file systems it fails with EXDEV, which is
    // reported as errorNotSameDevice.
    if (rename(from.c_str(), to.c_str()) != 0)
        return Fail(errno);
    if (writeThrough)
    {
        size_t slash = to.find_last_of('/');
        // The directory holding the new name is synced so that the rename itself is stored. A
        // failure there is not reported.
        std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : to.substr(0, slash));
        SyncPath(directory.c_str(), O_RDONLY | O_DIRECTORY);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR, LPCSTR, INT)
{
    if (!lpFile || !*lpFile)
        return reinterpret_cast<HINSTANCE>(SE_ERR_FNF);
    if (lpOperation && strcasecmp(lpOperation, "open") != 0)
        return reinterpret_cast<HINSTANCE>(SE_ERR_NOASSOC);
    // The "./" prefix keeps a name that starts with '-' from being read as an option.
    std::string file = lpFile[0] == '-' ? std::string("./") + lpFile : std::string(lpFile);
    char program[] = "xdg-open";
    // argv needs non-const char pointers. `file` stays alive until posix_spawnp has copied the
    // arguments.
    char* argv[] = {program, &file[0], nullptr};
    pid_t pid = 0;
    // The opener may write files as big as it likes: the game ignores SIGXFSZ.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    // Signals ignored in the parent stay ignored across exec, so SIGXFSZ is reset to its default
    // action in the child.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // posix_spawnp looks for the program along PATH.
    const int spawned = posix_spawnp(&pid, program, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return reinterpret_cast<HINSTANCE>(SE_ERR_NOASSOC);
    // Nobody waits for the opener, but its exit must not stay a zombie.
    std::thread(
        [pid]
        {
            int status = 0;
            // Retries only when interrupted by a signal. Any other error ends the thread.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        })
        .detach();
    // Any value above 32 means success to callers of this API.
    return reinterpret_cast<HINSTANCE>(42);
}
