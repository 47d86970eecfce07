/*
 * Holds the parts of the file system shared by every platform: the registry of open handles, the
 * texts of the error codes, the completion of open flags and default answers for operations a
 * platform may leave alone. The registry folds a handle's address into one of 256 buckets and
 * chains handles through their own previous and next fields, so a handle can sit in one registry
 * at a time. The last error is kept per thread, so each thread reads its own. CloseAllFiles holds
 * the recursive lock while it closes.
 */
#include "Common/FileSystem.h"
#include "Common/Diagnostics.h"
#include "Common/MemoryManager.h"
#include "Common/ThreadSync.h"

namespace Qel
{
// ---- FileHandleRegistry ----

FileHandleRegistry::FileHandleRegistry() : mutex(Detail::CreateFastMutex()) {}

FileHandleRegistry::~FileHandleRegistry() = default;

unsigned int FileHandleRegistry::GetBucketIndex(const void* pointer)
{
    // The bucket of a 32-bit address; on 64 bits its low half.
    uint32_t p = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
    // Folds the address into 8 bits, leaving out its two lowest bits. Example: 0x12345678 gives x
    // = 0x1234 ^ 0x5678 = 0x444C, then 0x44 ^ 0x4C = bucket 8.
    uint32_t x = (p >> 16) ^ (p & 0xFFFC);
    return ((x >> 8) ^ (x & 0xFF)) & 0xFF;
}

void FileHandleRegistry::Add(FileHandle* handle)
{
    Detail::ScopedLock guard(mutex.get());
    FileHandle*& head = buckets[GetBucketIndex(handle)];
    // The head of a bucket never has a predecessor.
    QEL_ASSERT(head == nullptr || head->previous == nullptr);
    handle->previous = nullptr;
    // New handles go in at the head, so each bucket lists the newest first.
    handle->next = head;
    if (head)
        head->previous = handle;
    head = handle;
}

bool FileHandleRegistry::Contains(const void* pointer) const
{
    if (!pointer)
        return false;
    Detail::ScopedLock guard(mutex.get());
    // Only addresses are compared, and the given pointer itself is never read, so a foreign or
    // freed pointer just gives false.
    for (const FileHandle* entry = buckets[GetBucketIndex(pointer)]; entry; entry = entry->next)
        if (entry == pointer)
            return true;
    return false;
}

void FileHandleRegistry::Remove(FileHandle* handle)
{
    Detail::ScopedLock guard(mutex.get());
    FileHandle*& head = buckets[GetBucketIndex(handle)];
    // The handle must be registered. The predecessor or the bucket head is relinked first, then
    // the successor.
    if (handle->previous)
    {
        QEL_ASSERT(handle->previous->next == handle);
        handle->previous->next = handle->next;
    }
    else
    {
        QEL_ASSERT(head == handle);
        head = handle->next;
    }
    if (handle->next)
    {
        QEL_ASSERT(handle->next->previous == handle);
        handle->next->previous = handle->previous;
    }
    // Cleared links let the same record be added again later.
    handle->previous = nullptr;
    handle->next = nullptr;
}

FileHandle* FileHandleRegistry::GetNext(const FileHandle* previous) const
{
    Detail::ScopedLock guard(mutex.get());
    unsigned int bucket = 0;
    // The walk goes on in the same bucket, then in the next nonempty one. previous must still be
    // registered, or its links are stale.
    if (previous)
    {
        if (previous->next)
            return previous->next;
        bucket = GetBucketIndex(previous) + 1;
    }
    for (; bucket < BUCKET_COUNT; ++bucket)
        if (buckets[bucket])
            return buckets[bucket];
    return nullptr;
}

// ---- FileSystem ----

FileSystem::FileSystem() : lock(Detail::CreateCriticalSection()), lastError(0)
{
    // Made last, so that the reporter outlives the file system (a singleton's
    // destruction is registered only after its constructor returns).
    MemoryManager::EnsureLeakReporter();
}

FileSystem::~FileSystem() = default;

const char* FileSystem::GetErrorText(int code)
{
    static const char* const texts[] = {
        "No errors",
        "One or more parameters are wrong",
        "Operation was canceled",
        "Path is too long",
        "Media was removed",
        "Wrong media was inserted",
        "Function (operation) not supported",
        "Bundle not loaded",
        "Bundle is corrupted",
        "Bundle is still in use (some files are opened)",
        "File in bundle is duplicated and is in use now",
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        "File or directory not found",
        "File or directory already exists",
        "Can not rename/move file or directory",
        "Directory is not empty",
        "Sharing violation error",
        "Access denied",
        "Data (CRC) error",
        "Unknown system error",
    };
    // Codes from 0 down to FS_ERROR_UNKNOWN index the table by their negation. Example: -17 gives
    // entry 17, "File or directory not found". Codes -11 to -16 give null, as do positive codes.
    if (code > 0 || code < FS_ERROR_UNKNOWN)
        return nullptr;
    return texts[-code];
}

unsigned int FileSystem::CompleteAccessFlags(unsigned int flags)
{
    // Example: OPEN_CREATE_PATH alone also gets read, write and create. 0 becomes OPEN_READ, and
    // OPEN_WRITE alone is kept as it is.
    if (flags & (OPEN_TRUNCATE | OPEN_CREATE_PATH))
        flags |= OPEN_READ | OPEN_WRITE | OPEN_CREATE;
    else if (flags & OPEN_CREATE)
        flags |= OPEN_READ | OPEN_WRITE;
    else if (!(flags & (OPEN_READ | OPEN_WRITE)))
        flags |= OPEN_READ;
    return flags;
}

unsigned int FileSystem::CompleteOpenFlags(unsigned int flags)
{
    flags = CompleteAccessFlags(flags);
    // Only a read-only open lets others read the file too.
    if ((flags & (OPEN_READ | OPEN_WRITE)) == OPEN_READ)
        flags |= OPEN_SHARE_READ;
    return flags;
}

int FileSystem::GetLastError()
{
    return lastError.Get();
}

std::string FileSystem::GetErrorString()
{
    const char* text = GetErrorText(lastError.Get());
    // A code with no text here means something set an error outside the table.
    QEL_ASSERT(text != nullptr);
    return text;
}

int FileSystem::GetMediaStatus(int)
{
    return FS_ERROR_NONE;
}

bool FileSystem::GetDirectoryContents(std::vector<std::string>& out, const std::string& path, int kind,
                                      bool recursive)
{
    // The list is cleared first, so a failed lookup leaves it empty.
    out.clear();
    if (!PathExists(path, FIND_DIRECTORY))
    {
        SetLastError(FS_ERROR_NOT_FOUND);
        return false;
    }
    return FindFiles(out, path, "", kind, recursive);
}

bool FileSystem::IsFileAtEof(FileHandle* handle)
{
    QEL_ASSERT_MSG(openFiles.Contains(handle), "Qel::FileSystem.IsFileAtEof(): invalid file handle");
    // Judged from the handle's recorded position and size, without asking the operating system.
    return handle->position >= handle->size;
}

void FileSystem::SetLastError(int code)
{
    lastError.Set(code);
}

void FileSystem::SetFileTooLargeError()
{
    SetLastError(FS_ERROR_UNKNOWN);
}

std::string FileSystem::GetOSErrorDescription()
{
    return std::string();
}

void FileSystem::SetMediaErrorCallback(MediaErrorCallback callback, void* context)
{
    mediaErrorCallback = callback;
    mediaErrorContext = context;
}

int FileSystem::CloseAllFiles()
{
    Detail::ScopedLock guard(lock.get());
    int closed = 0;
    // Each pass takes the first handle still registered, which relies on CloseFile removing it.
    // The lock is recursive, so CloseFile may take it as well.
    while (FileHandle* handle = openFiles.GetNext(nullptr))
    {
        CloseFile(handle);
        ++closed;
    }
    return closed;
}
} // namespace Qel
