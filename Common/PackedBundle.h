// Qel::PackedBundle: a bundle whose files live in one package file
// ("contents.dat"). Layout, all numbers u32 little-endian:
//   header (20 bytes): signature 0xECEDDECE, version 1, directoryOffset,
//                      two reserved words
//   file data, back to back
//   at directoryOffset: entry count N, N entries of 16 bytes sorted by
//                       name (case-insensitive for ASCII), pool size P,
//                       P bytes of NUL-terminated names
// A writable package keeps a valid directory on disk at every moment: new
// data goes where no directory (on disk or in memory) and no open reader
// points, and each file closed after writing is committed: a new directory
// behind the data, synced, then the header's directory offset, synced (a
// file whose write or commit failed keeps its old content, and its close
// says so). A
// package that holds much more than its live data has files moved down into
// free room, committed the same way. Only one file may be open for writing
// at a time.
//
// Commit: the new directory is written behind the data (or behind the old directory, when it does not fit
// before it), synced (FileSystem::FlushFile, FlushFileBuffers in the stand-in), then the header's directory
// offset is rewritten and synced, and what lies behind the new directory is cut. A kill, a script error or
// a panic at any moment leaves the old files or the new ones; bytes of an unfinished save are ignored and
// reused. A new package holds an empty directory from its creation; the directory is written at unmount
// only when directories were made since.
//
// A file whose write failed (a full disk, the file-size limit, or the package's own 4 GiB limit, which
// WriteFile refuses before writing: FileSystem::SetFileTooLargeError) is not committed, nor one whose
// commit failed (its data fitted, the directory behind it did not): it keeps its old content, a new one is
// not made, the bytes written go back to the package, and Bundle::CommitFile (the close SaveStringToFile
// uses) returns false, so the save fails with "Disk is full" or "File is too large"
// (Win32::FileSystem::GetErrorString; both stay code -24).
//
// Space comes back by moving: after a commit, while the package is larger than twice its live bytes (files,
// header, directory) and 32 KiB, files are moved, highest first, into the lowest free room below them that
// they fit in (Common/PackageSpace), and each round is committed before the room it frees is used. A
// package so stays within twice its live data and 64 KiB between saves; during a save, and after a kill in
// the middle of one or of its moves, it can be larger (nearly four times that bound was seen), and the next
// commit brings it back. A save costs the same in a package of 40,000 files as in one of 100, bar writing
// the larger directory; finding a file's entry is a binary search. A directory out of name order, or with
// two entries of one name offset, is refused at mount ("Bundle is corrupted"), so a damaged package cannot
// make a save slower than its mount.
//
// Tests: test_bundles (tests/core/PackedBundle_test.cpp: snapshots of a mounted package, the growth bound,
// a failed write, damaged packages refused also for writing, the free-space map); test_e2e
// (tests/e2e/SaveFaults_test.cpp: saves past the file-size limit into a folder and into a package, and 40
// saves into a package on a 64 KiB tmpfs of the run's own mount namespace, made as root or in a user
// namespace, skipped where neither can be had); test_package_e2e (tests/e2e/PackageSaves_test.cpp: the real
// brisko killed with SIGKILL during saves, and ended by a script error and by a panic after a save). Fuzz:
// fuzz_packed_bundle. Benchmark: bench_bundle (BM_SaveIntoPackageOf: a save into 40,000 files beside the
// same save into 100, in CPU time).
#pragma once
#include "Common/Bundle.h"
#include "Common/PackageSpace.h"
#include <cstdint>
#include <vector>

namespace Qel
{
class PackedBundle : public Bundle
{
public:
    enum : uint32_t
    {
        SIGNATURE = 0xECEDDECE,
        HEADER_SIZE = 20,
        ENTRY_SIZE = 16,
        ENTRY_DIRECTORY = 1,
        // Files, and the package itself, end at or before this offset.
        MAX_OFFSET = 0xFFFFFFFF,
    };

    struct Header
    {
        uint32_t signature;
        uint32_t version;
        uint32_t directoryOffset;
        uint32_t reserved1;
        uint32_t reserved2;
    };

    struct Entry
    {
        uint32_t flags;      // bit 0: a directory
        uint32_t dataOffset; // absolute; 0 for a directory
        uint32_t size;       // 0 for a directory
        uint32_t nameOffset; // into the name pool
    };

    // Opens the package (panics when it does not open, its header is short
    // or wrong, or its directory is damaged: "Bundle is corrupted", -8).
    // `flags` are open flags; write flags make the bundle writable, and
    // OPEN_CREATE or OPEN_TRUNCATE start a new package.
    PackedBundle(const std::string& path, unsigned int flags);
    // Closes the files still open, writes the directory when writable and
    // changed since it was last written, and closes the package.
    ~PackedBundle() override;

    bool PathExists(const std::string& path, int kind) override;
    // Appends to `out` (not emptied); always true.
    bool GetDirectoryContents(std::vector<std::string>& out, const std::string& path, int kind,
                              bool recursive) override;
    int64_t GetFileSize(FileHandle* handle) override;
    int64_t GetFileSizeByPath(const std::string& path) override;
    FileHandle* OpenFile(const std::string& path, unsigned int flags) override;
    void CloseFile(FileHandle* handle) override;
    // CloseFile; false, with the error recorded, when a write into the file
    // or its commit failed: the file then keeps its old content.
    bool CommitFile(FileHandle* handle) override;
    int64_t SeekFile(FileHandle* handle, int64_t offset, int origin) override;
    bool SetEndOfFile(FileHandle* handle) override;
    int ReadFile(FileHandle* handle, void* buffer, int count) override;
    int WriteFile(FileHandle* handle, const void* buffer, int count) override;
    bool CreateDirectory(const std::string& path, bool recursive) override;
    // Not supported: panics.
    bool RemoveDirectory(const std::string& path, bool recursive) override;
    bool DeleteFile(const std::string& path) override;

    // The name order of the directory: ASCII letters folded to lower case,
    // unsigned bytes, a prefix first. Negative, 0 or positive.
    static int CompareNames(const char* a, const char* b);
    // The normalised path without trailing '/'; "" is the root.
    static std::string MakeKey(const std::string& path);

    const Header& GetHeader() const { return header; }
    bool IsWritable() const;

private:
    bool FindEntry(const std::string& key, Entry& entry) const;
    uint32_t AddName(const std::string& name);
    // The index of the entry of this name offset (found), or where an entry
    // of its name goes.
    size_t EntryIndex(uint32_t nameOffset, bool& found) const;
    void InsertEntry(const Entry& entry);
    void ReadDirectory();
    void ReadNamePool();
    void ValidateDirectory(int64_t packageSize);
    [[noreturn]] void Refuse(const char* message, int line);
    // Commits the directory in memory (false when it could not), then moves
    // files down while the package is wasteful.
    bool Flush();
    bool WriteDirectory();
    void GiveBackTail();
    bool WriteHeader(uint32_t directoryOffset);
    std::vector<unsigned char> EncodeDirectory() const;
    int64_t DirectorySize() const;
    int64_t DirectoryPlace(int64_t directorySize) const;
    bool IsWasteful() const;
    bool MoveDown();
    // Calls visit(offset, size) for every range that may not be written
    // over: the header, both directories, the files of both and of the
    // open handles.
    template <class Visit> void VisitTaken(Visit visit) const;
    PackageSpace TakenSpace() const;
    int64_t TakenEnd() const;
    const char* NameOf(const Entry& entry) const;
    FileHandle* CheckHandle(FileHandle* handle, const char* message, int line) const;
    static bool Writes(unsigned int flags);

    Header header = {};
    std::vector<char> namePool;
    std::vector<Entry> entries;
    // The directory on disk, at header.directoryOffset up to committedEnd.
    std::vector<Entry> committed;
    int64_t committedEnd = 0;
    bool changed = false;
    // Of the one file open for writing: whether a write into it failed, and
    // whether its open made its entry.
    bool writerFailed = false;
    bool writerCreated = false;
    FileHandle* file = nullptr;
    unsigned int openFlags;
};
} // namespace Qel
