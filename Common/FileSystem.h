// Qel::FileSystem: the abstract interface to the operating system's files
// and directories, the record of an open file, the registry of open files
// and the error codes shared by the file system and the bundles.
#pragma once
#include "Common/SeekOrigin.h"
#include "Common/ThreadSync.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qel
{
class Bundle;

// Open flags, kept completed in FileHandle::flags.
enum : unsigned int
{
    OPEN_READ = 0x01,
    OPEN_WRITE = 0x02,
    OPEN_SHARE_READ = 0x04,
    OPEN_SHARE_WRITE = 0x08,
    // Fails when the file exists, unless OPEN_TRUNCATE is set too.
    OPEN_CREATE = 0x10,
    OPEN_TRUNCATE = 0x20,
    // Creates missing parent directories first.
    OPEN_CREATE_PATH = 0x40,
};

// Search kinds; bit flags for GetDirectoryContents.
enum : int
{
    FIND_FILE = 1,
    FIND_DIRECTORY = 2,
    FIND_FILE_DIRECTORY = 3,
};

// Error codes of every file operation (file system and bundles).
// -11 to -16 are not assigned.
enum : int
{
    FS_ERROR_NONE = 0,
    FS_ERROR_WRONG_PARAMETERS = -1,
    FS_ERROR_CANCELED = -2,
    FS_ERROR_PATH_TOO_LONG = -3,
    FS_ERROR_MEDIA_REMOVED = -4,
    FS_ERROR_WRONG_MEDIA = -5,
    FS_ERROR_NOT_SUPPORTED = -6,
    FS_ERROR_BUNDLE_NOT_LOADED = -7,
    FS_ERROR_BUNDLE_CORRUPTED = -8,
    FS_ERROR_BUNDLE_IN_USE = -9,
    FS_ERROR_FILE_DUPLICATED = -10,
    FS_ERROR_NOT_FOUND = -17,
    FS_ERROR_ALREADY_EXISTS = -18,
    FS_ERROR_CANNOT_RENAME = -19,
    FS_ERROR_DIRECTORY_NOT_EMPTY = -20,
    FS_ERROR_SHARING_VIOLATION = -21,
    FS_ERROR_ACCESS_DENIED = -22,
    FS_ERROR_DATA_CRC = -23,
    FS_ERROR_UNKNOWN = -24,
};

// The record behind every open file, of the OS file system and of the
// bundles. Callers hold it as an opaque pointer.
struct FileHandle
{
    int64_t size = 0;
    int64_t position = 0;
    unsigned int flags = 0;         // completed open flags
    void* osHandle = nullptr;       // the OS file; null for files inside a bundle
    void* bundleData = nullptr;     // the bundle's own record of the file; null for OS files
    Bundle* bundle = nullptr;       // owner, set by the bundle system; null for OS files
    FileHandle* previous = nullptr; // bucket links of the registry
    FileHandle* next = nullptr;
};

// The set of open handles: 256 doubly linked buckets, newest first, under a
// fast mutex. Broken links are assertion failures.
class FileHandleRegistry
{
public:
    enum
    {
        BUCKET_COUNT = 256
    };

    FileHandleRegistry();
    ~FileHandleRegistry();
    FileHandleRegistry(const FileHandleRegistry&) = delete;
    FileHandleRegistry& operator=(const FileHandleRegistry&) = delete;

    void Add(FileHandle* handle);
    // Whether the pointer is a registered handle; safe on any pointer.
    bool Contains(const void* pointer) const;
    void Remove(FileHandle* handle);
    // Enumeration in bucket order: null gives the first handle, else the
    // one after `previous`; null at the end.
    FileHandle* GetNext(const FileHandle* previous) const;

    static unsigned int GetBucketIndex(const void* pointer);

private:
    std::unique_ptr<Mutex> mutex;
    FileHandle* buckets[BUCKET_COUNT] = {};
};

class FileSystem
{
public:
    // Called by the application to learn of a media failure; returns bool
    // and receives the context word given with it.
    typedef bool (*MediaErrorCallback)(void* context);

    static FileSystem* GetInstance();

    virtual int GetLastError();
    // The text of the calling thread's last error; an unassigned code is an
    // assertion failure.
    virtual std::string GetErrorString();
    virtual int GetMediaStatus(int media);
    virtual bool PathExists(const std::string& path, int kind) = 0;
    // Names relative to `path`, a directory's contents right after its own
    // entry. A missing directory: false with FS_ERROR_NOT_FOUND.
    virtual bool GetDirectoryContents(std::vector<std::string>& out, const std::string& path, int kind,
                                      bool recursive);
    virtual int64_t GetFileSize(FileHandle* handle) = 0;
    // -1 on failure.
    virtual int64_t GetFileSizeByPath(const std::string& path) = 0;
    // Null on failure.
    virtual FileHandle* OpenFile(const std::string& path, unsigned int flags) = 0;
    // Null is ignored.
    virtual void CloseFile(FileHandle* handle) = 0;
    // origin: a SeekOrigin. New position, -1 on failure.
    virtual int64_t SeekFile(FileHandle* handle, int64_t offset, int origin) = 0;
    virtual bool IsFileAtEof(FileHandle* handle);
    virtual bool SetEndOfFile(FileHandle* handle) = 0;
    // Bytes read or written, -1 on failure.
    virtual int ReadFile(FileHandle* handle, void* buffer, int count) = 0;
    virtual int WriteFile(FileHandle* handle, const void* buffer, int count) = 0;
    // Returns once what was written to the file is on the storage device.
    // False with the error recorded.
    virtual bool FlushFile(FileHandle* handle) = 0;
    virtual bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) = 0;
    virtual bool Rename(const std::string& from, const std::string& to) = 0;
    virtual bool CreateDirectory(const std::string& path, bool recursive) = 0;
    virtual bool RemoveDirectory(const std::string& path, bool recursive) = 0;
    virtual bool DeleteFile(const std::string& path) = 0;
    // Ends in '/'.
    virtual std::string GetCurrentDirectory() = 0;
    virtual bool SetCurrentDirectory(const std::string& path) = 0;
    // The executable's directory, ending in '/'.
    virtual std::string GetBinaryDirectory() = 0;
    virtual void SetLastError(int code);
    // Records that a file would grow past what it may hold, as a write past
    // the operating system's limit does (FS_ERROR_UNKNOWN here).
    virtual void SetFileTooLargeError();
    virtual std::string GetOSErrorDescription();
    // The worker of GetDirectoryContents.
    virtual bool FindFiles(std::vector<std::string>& out, const std::string& root,
                           const std::string& relative, int kind, bool recursive) = 0;
    virtual ~FileSystem();
    // Moves the file `from` over `to` in one step, so that readers see the
    // old file or the new one, never neither; a directory or a read-only
    // file at `to` is not replaced. False with the error recorded.
    virtual bool ReplaceFile(const std::string& from, const std::string& to) = 0;

    void SetMediaErrorCallback(MediaErrorCallback callback, void* context);
    MediaErrorCallback GetMediaErrorCallback() const { return mediaErrorCallback; }
    void* GetMediaErrorContext() const { return mediaErrorContext; }

    // Closes every handle still registered; returns how many.
    int CloseAllFiles();

    // OPEN_TRUNCATE or OPEN_CREATE_PATH add read, write and create; else
    // OPEN_CREATE adds read and write; else read is the default.
    static unsigned int CompleteAccessFlags(unsigned int flags);
    // CompleteAccessFlags; a read-only set also gets OPEN_SHARE_READ.
    static unsigned int CompleteOpenFlags(unsigned int flags);
    // The fixed text of an error code; null for a code without one.
    static const char* GetErrorText(int code);

    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

protected:
    FileSystem();

    // Serialises the operations on open handles (recursive).
    std::unique_ptr<CriticalSection> lock;
    FileHandleRegistry openFiles;
    ThreadVar<int> lastError;
    MediaErrorCallback mediaErrorCallback = nullptr;
    void* mediaErrorContext = nullptr;
};
} // namespace Qel
