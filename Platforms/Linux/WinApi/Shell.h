// Shell part of the Windows API stand-in: special folders, directory trees,
// free disk space and replacing moves, over POSIX.
//
// Differences from Windows worth knowing:
// - The application-data folders (CSIDL_APPDATA, CSIDL_LOCAL_APPDATA and
//   CSIDL_COMMON_APPDATA) are all the user's own data folder:
//   $XDG_DATA_HOME when it is set to an absolute path, else
//   $HOME/.local/share (the home directory from the password database
//   when HOME is not set). There is no folder shared between users.
// - Directories the shell functions create are private to the user (0700).
//   Whether another user could change a folder below the data folder is
//   WinApiStandIn::WhyNotPrivateBelow (PrivateSteps.h).
// - Errors are the Windows numbers of the kernel part (ERROR_PATH_NOT_FOUND,
//   ERROR_ACCESS_DENIED, ERROR_ALREADY_EXISTS ...).
#pragma once
#include "Platforms/Linux/WinApi/PrivateSteps.h"
#include "Platforms/Linux/WinApi/WinTypes.h"

// ---- special folders ----
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_FLAG_CREATE 0x8000

// Writes the folder (at most MAX_PATH bytes with the terminator, no trailing
// '/') to lpszPath. With fCreate (or CSIDL_FLAG_CREATE in csidl) missing
// directories are created; without it a missing folder fails. An unknown
// folder id, a path too long for MAX_PATH or a failed creation gives FALSE.
BOOL WINAPI SHGetSpecialFolderPathA(HWND hwndOwner, LPSTR lpszPath, int csidl, BOOL fCreate);

// Creates the directory and every missing parent. Returns ERROR_SUCCESS, or
// ERROR_ALREADY_EXISTS when the directory was there already, or the error.
// The security attributes are ignored.
int WINAPI SHCreateDirectoryExA(HWND hwnd, LPCSTR pszPath, const SECURITY_ATTRIBUTES* psa);

// ---- disk space ----
// Bytes available to the caller, total bytes and free bytes of the volume
// that holds the directory (the current directory when it is null). Any
// of the outputs may be null.
BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes,
                                PULARGE_INTEGER lpTotalNumberOfFreeBytes);

// ---- replacing moves ----
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008

// Renames a file or directory. With MOVEFILE_REPLACE_EXISTING an existing
// file at the target is replaced in one step (readers see the old file or
// the new one, never neither); without it an existing target fails with
// ERROR_ALREADY_EXISTS. A directory or a read-only file (by its mode, as
// FILE_ATTRIBUTE_READONLY) is never replaced: ERROR_ACCESS_DENIED.
// MOVEFILE_WRITE_THROUGH returns only once the file
// and the rename are on the disk. Moving across file systems is not
// supported (ERROR_NOT_SAME_DEVICE), with or without MOVEFILE_COPY_ALLOWED.
BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);

// ---- opening documents ----
#define SE_ERR_FNF 2
#define SE_ERR_NOASSOC 31

// With the verb "open" (or none) hands the file or URL to the desktop's
// opener: `xdg-open` found along PATH, started with an argument vector (no
// shell reads the text), not waited for; its exit is reaped in the
// background. A name beginning with '-' is passed as "./name", so that it
// is never taken for an option. The owner window, parameters, directory and
// show command are ignored. Returns a value above 32 once the opener has
// started; SE_ERR_FNF for a null or empty file; SE_ERR_NOASSOC for another
// verb or when the opener cannot be started.
HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR lpDirectory, INT nShowCmd);
