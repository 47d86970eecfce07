// Qel::Bundle: a source of files under one root, mounted in the bundle
// system: a directory (PlainBundle) or a package file (PackedBundle).
// Paths, flags, kinds and results are those of Qel::FileSystem.
#pragma once
#include "Common/FileSystem.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qel
{
class Bundle
{
public:
    explicit Bundle(const std::string& path);
    // Does not close files.
    virtual ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    virtual bool PathExists(const std::string& path, int kind) = 0;
    virtual bool GetDirectoryContents(std::vector<std::string>& out, const std::string& path, int kind,
                                      bool recursive) = 0;
    virtual int64_t GetFileSize(FileHandle* handle) = 0;
    // -1 on failure.
    virtual int64_t GetFileSizeByPath(const std::string& path) = 0;
    // Null on failure.
    virtual FileHandle* OpenFile(const std::string& path, unsigned int flags) = 0;
    virtual void CloseFile(FileHandle* handle) = 0;
    // origin: a SeekOrigin. New position, -1 on failure.
    virtual int64_t SeekFile(FileHandle* handle, int64_t offset, int origin) = 0;
    // position >= size; no lock, no test of the handle.
    virtual bool IsFileAtEof(FileHandle* handle);
    virtual bool SetEndOfFile(FileHandle* handle) = 0;
    // Bytes read or written, -1 on failure.
    virtual int ReadFile(FileHandle* handle, void* buffer, int count) = 0;
    virtual int WriteFile(FileHandle* handle, const void* buffer, int count) = 0;
    virtual bool CreateDirectory(const std::string& path, bool recursive) = 0;
    virtual bool RemoveDirectory(const std::string& path, bool recursive) = 0;
    virtual bool DeleteFile(const std::string& path) = 0;
    // Copies a file of the operating system into this bundle (opened here
    // with OPEN_TRUNCATE). Files over 2147483647 bytes are refused.
    virtual bool ImportFile(const std::string& osPath, const std::string& bundlePath);
    // Whether ReplaceFile works in this bundle; not in the base.
    virtual bool CanReplaceFiles();
    // Moves the file `from` over the file `to` in one step (readers see the
    // old file or the new one); a directory or a read-only file is not
    // replaced. The base cannot: false with FS_ERROR_NOT_SUPPORTED.
    virtual bool ReplaceFile(const std::string& from, const std::string& to);
    // Deletes the temporaries of saves of the file `path` that killed runs
    // left beside it, where ReplaceFile works; the base has none.
    virtual void RemoveStaleSaveTemporaries(const std::string& path);
    // Closes a file, and tells whether what was written to it is kept: false,
    // with the error recorded, when a bundle that commits its files could
    // not. The base closes it and keeps it. Null is kept.
    virtual bool CommitFile(FileHandle* handle);

    std::string GetPath() const { return path; }
    // Closes, under the lock, every file in openFiles; returns how many.
    int CloseAllFiles();
    // Whether any file created by this bundle itself is still open.
    bool HasOpenFiles() const;

protected:
    // The root from the mount call, normalised by the bundle system.
    std::string path;
    // Held by the concrete bundles during their operations (recursive).
    std::unique_ptr<CriticalSection> lock;
    // Files this bundle created itself (a packed bundle's files; a plain
    // bundle's files live in the file system's registry).
    FileHandleRegistry openFiles;
};
} // namespace Qel
