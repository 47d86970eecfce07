// Sharing modes of the stand-in's open files, as Windows applies them.
//
// An open that asks for read, write or delete access (FILE_READ_DATA or
// FILE_EXECUTE, FILE_WRITE_DATA or FILE_APPEND_DATA, DELETE; GENERIC_* count
// as their parts) takes part; one that asks for none of them (a query) does
// not; CreateFileA adds write access for an open that empties the file. It
// is refused with ERROR_SHARING_VIOLATION when another open of the
// same file, by any path or link (the same device and inode), does not share
// what it asks for, or has what it does not share.
//
// Within the process a table of the open files decides, exactly. Between
// processes an open that may write the file holds write locks (of its open
// file description) on bytes far beyond any file's data that say what it has
// and what it denies, and every open looks for the opposing ones: locks end
// with the process, however it ends, and never stand in the way of reading
// or writing. Only a descriptor open for writing takes a write lock, so a
// user who may only read a file can make no open of it fail; and so an open
// that does not write the file keeps out the opens of its own process only.
// Two processes opening one file in modes that exclude each other at the
// same instant may both be refused; two whose modes agree never are. A child
// of fork() holds the opens it inherits, as the parent does. A file whose
// file system keeps no such locks is guarded within the process only.
//
// CreateFileA and CopyFileA's own opens take part; the modes are checked before anything is truncated, and
// the file system reports a conflict as -21. The locks lie on one slot per thing had or denied of a region
// of bytes at 2^62 and up. So a package mounted for writing (read and write access, no sharing) refuses a
// second mount, for reading or writing, in this game or another; a package mounted for reading refuses a
// writer in the same game only. A user who may only read can still hold read locks over the regions, so
// that a writer cannot take its slot and is then guarded within its process only (it opens all the same).
// DeleteFileA and MoveFileA ask for no delete access, so plain saves (a temporary renamed over the file)
// work beside readers.
//
// Tests: tests/winapi/FileSharing_test.cpp (Windows' rules in a table, within the process and against a
// forked holder; another user's read locks over every claim byte), tests/winapi/FileSharingThreads_test.cpp
// (program test_winapi_threads, label tsan: opens and closes on three threads),
// tests/core/FileSystem_test.cpp (open flags as sharing modes, -21), tests/e2e/PackageSharing_test.cpp.
// Benchmark: bench_file_open (bench/FileOpenBench.cpp): CreateFileA and CloseHandle for reading, alone and
// beside another reader, against a plain open and close.
#pragma once
#include "Platforms/Linux/WinApi/WinTypes.h"
#include <sys/types.h>

namespace WinApiStandIn
{
namespace Files
{
class ShareClaim
{
public:
    ShareClaim() = default;
    ShareClaim(const ShareClaim&) = delete;
    ShareClaim& operator=(const ShareClaim&) = delete;
    ~ShareClaim() { Release(); }

    // Claims `access` to the file open on `fd`, sharing `share` (FILE_SHARE_*)
    // with the file's other opens. False, with ERROR_SHARING_VIOLATION as the
    // last error, when they exclude each other; true without a claim for an
    // open that takes no part.
    bool Claim(int fd, DWORD access, DWORD share);

    // Gives the claim up and closes `fd` in one step, so that no other open
    // of this process sees one without the other. Returns what close returned,
    // errno with it.
    int CloseWith(int fd);

private:
    void Release();
    // Under the table's lock.
    void Forget();

    bool claimed = false;
    dev_t device = 0;
    ino_t inode = 0;
    unsigned char kinds = 0;
    // A descriptor of its own for the locks when the file's may not write:
    // an open that empties the file without asking to write.
    int lockFd = -1;
};
} // namespace Files
} // namespace WinApiStandIn
