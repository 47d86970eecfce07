// File part of the Windows API stand-in: files, directories, listings, the
// current directory, code-page conversion and system error texts, over POSIX.
//
// Differences from Windows worth knowing:
// - '\' in a path is taken as a separator, as on Windows. Names are found
//   without regard to case, as on Windows: a path that exists as given is
//   used as it is; else each component is the directory's entry of that name
//   in any case (ASCII letters only), the first in byte order where several
//   differ only in case. Directory listings are cached and read again when
//   the directory changes. New names keep the case they are given.
// - Sharing modes are kept as Windows keeps them, by every open of the same
//   file (device and inode, by any path or link), within the process, and
//   between processes for opens that may write the file (FilesSharing.h);
//   an open that empties the file counts as a writer. DeleteFileA and MoveFileA do not
//   ask for delete access: they succeed on files open elsewhere.
// - Overlapped (asynchronous) I/O is not supported: a non-null OVERLAPPED
//   fails with ERROR_INVALID_PARAMETER.
// - Attributes: a directory has FILE_ATTRIBUTE_DIRECTORY, a regular file
//   FILE_ATTRIBUTE_ARCHIVE, either gets FILE_ATTRIBUTE_READONLY when its
//   owner may not write it. A symbolic link has the directory bit of its
//   target, FILE_ATTRIBUTE_REPARSE_POINT and never FILE_ATTRIBUTE_READONLY.
//   Linux has no hidden or system attribute.
// - The system code page (CP_ACP) is UTF-8, extended so that any byte
//   sequence converts to UTF-16 and back unchanged (see MultiByteToWideChar).
// - errno becomes the Windows error of the same meaning: ENOENT 2 (3 when
//   the parent directory is missing too), ENOTDIR 3, EACCES, EPERM, EISDIR
//   and EROFS 5, EEXIST 80 (files) or 183 (directories, MoveFileA),
//   ENOTEMPTY 145.
//
// FilesHandles.cpp: CreateFileA opens without blocking and refuses anything but regular files, and
// directories for queries under FILE_FLAG_BACKUP_SEMANTICS; GetFileInformationByHandle gives volume and
// file index. FilesText.cpp escapes bytes outside UTF-8 as U+DC80..U+DCFF, so any name survives UTF-16.
// Names in any case: FilesCase.cpp (FilesInternal.h); sharing modes: FilesSharing.cpp (FilesSharing.h).
// Tests: tests/winapi/Files_test.cpp.
#pragma once
#include "Platforms/Linux/WinApi/WinTypes.h"
#include <cstdarg>

// ---- errors ----
#ifndef ERROR_FILE_NOT_FOUND
#define ERROR_FILE_NOT_FOUND 2L
#endif
#ifndef ERROR_PATH_NOT_FOUND
#define ERROR_PATH_NOT_FOUND 3L
#endif
#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5L
#endif
#ifndef ERROR_ALREADY_EXISTS
#define ERROR_ALREADY_EXISTS 183L
#endif
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_CRC 23L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_FILE_EXISTS 80L
#define ERROR_HANDLE_DISK_FULL 39L
#define ERROR_DISK_FULL 112L
#define ERROR_INVALID_NAME 123L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_FILE_TOO_LARGE 223L
#define ERROR_DIRECTORY 267L
#define ERROR_MR_MID_NOT_FOUND 317L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_GEN_FAILURE 31L

// ---- attributes ----
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
// Only FILE_ATTRIBUTE_READONLY has an effect: set, it removes every write
// permission; clear, it gives the owner write permission back.
BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);

// ---- open files ----
#define GENERIC_READ 0x80000000
#define GENERIC_WRITE 0x40000000
#define GENERIC_EXECUTE 0x20000000
#define GENERIC_ALL 0x10000000
#define FILE_READ_DATA 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_APPEND_DATA 0x0004
#define FILE_EXECUTE 0x0020
#define DELETE 0x00010000L
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000

typedef struct _OVERLAPPED
{
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

// Only regular files open, and directories for queries (no write access, no
// creation) under FILE_FLAG_BACKUP_SEMANTICS; anything else (a FIFO, a
// device, a socket, or a directory otherwise) fails with ERROR_ACCESS_DENIED
// and is never waited for. CREATE_NEW on an existing file
// fails with ERROR_FILE_EXISTS; CREATE_ALWAYS and OPEN_ALWAYS succeed on one
// and set ERROR_ALREADY_EXISTS. Write access to a read-only file is
// ERROR_ACCESS_DENIED. A new file with FILE_ATTRIBUTE_READONLY is read-only.
// The handle is closed by CloseHandle.
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);

typedef struct _BY_HANDLE_FILE_INFORMATION
{
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

// The volume serial number is folded from the device number, the file index
// is the inode: together they tell whether two handles name one file.
BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation);
// A resulting position below 0 fails with ERROR_NEGATIVE_SEEK.
BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                             DWORD dwMoveMethod);
BOOL WINAPI SetEndOfFile(HANDLE hFile);
// Reading at the end succeeds with 0 bytes.
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped);
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
// Returns once what was written reaches the storage device (fsync).
BOOL WINAPI FlushFileBuffers(HANDLE hFile);

// ---- whole files and directories ----
// bFailIfExists: an existing target fails with ERROR_FILE_EXISTS. Copying a
// file onto itself fails with ERROR_SHARING_VIOLATION (it is never emptied).
BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
// Never overwrites: an existing target fails with ERROR_ALREADY_EXISTS.
// A file moves across file systems (copy, then delete); a directory does not
// (ERROR_NOT_SAME_DEVICE).
BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
// An existing path fails with ERROR_ALREADY_EXISTS, a missing parent with
// ERROR_PATH_NOT_FOUND.
BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// A symbolic link is removed itself, never followed. A directory that is not
// empty fails with ERROR_DIR_NOT_EMPTY, a file with ERROR_DIRECTORY.
BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName);
// A directory or a read-only file fails with ERROR_ACCESS_DENIED.
BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
BOOL WINAPI DeleteFileW(LPCWSTR lpFileName);

// ---- listings ----
typedef struct _WIN32_FIND_DATAA
{
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

// The last component of lpFileName is a pattern with '*' and '?', matched
// without regard to case ("*.*" matches every name). The entries are taken
// when the listing starts: "." and ".." first, then the names sorted without
// regard to case (byte order among names that differ only in case), so the
// order is the same on every machine. A missing directory fails with
// ERROR_PATH_NOT_FOUND, no match with ERROR_FILE_NOT_FOUND; after the last
// entry FindNextFileA fails with ERROR_NO_MORE_FILES.
HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindClose(HANDLE hFindFile);

// ---- current directory and full paths ----
// Results use '/' separators. Too small a buffer returns the size needed,
// terminator included, and writes nothing.
DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName);
BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName);
// Joins a relative path to the current directory and resolves "." and ".."
// without touching the file system.
DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart);

// ---- code pages ----
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
// CP_ACP, CP_OEMCP and CP_UTF8 are all UTF-8. A byte that is not part of
// valid UTF-8 becomes the lone surrogate U+DC00 plus the byte (U+DC80 to
// U+DCFF), which converts back to that byte, so any file name survives the
// trip through UTF-16; under MB_ERR_INVALID_CHARS such a byte fails with
// ERROR_NO_UNICODE_TRANSLATION. Other lone surrogates become U+FFFD.
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               BOOL* lpUsedDefaultChar);

// ---- system error texts ----
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF
#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
// Only FORMAT_MESSAGE_FROM_SYSTEM is supported (other sources fail with
// ERROR_INVALID_PARAMETER); inserts are never expanded. The text of a known
// error ends in "\r\n", or in a blank under FORMAT_MESSAGE_MAX_WIDTH_MASK.
// An unknown number fails with ERROR_MR_MID_NOT_FOUND; too small a buffer
// with ERROR_INSUFFICIENT_BUFFER. Returns the length written.
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPSTR lpBuffer, DWORD nSize, va_list* Arguments);

// ---- stand-in extras (not Windows) ----
namespace WinApiStandIn
{
// The Windows error of an errno value, as the file functions report it.
// EEXIST gives ERROR_FILE_EXISTS; callers that create directories or move
// report ERROR_ALREADY_EXISTS themselves.
DWORD WinErrorFromErrno(int error);
// Test hook: how many directory listings the lookup of names in any case
// has read so far in this process.
unsigned long CaseListingsRead();
} // namespace WinApiStandIn
