/*
 * Gives every bundle its shared state and fallback behaviour: the root path, a lock, and the
 * registry of files it opened itself. It also provides generic versions of the optional
 * operations. Replacing files is refused here, commit is just a close, and importing copies an OS
 * file through the concrete bundle's own OpenFile, WriteFile and CloseFile.
 */
#include "Common/Bundle.h"
#include "Common/Diagnostics.h"
#include "Common/ThreadSync.h"
#include <climits>
#include <memory>

namespace Qel
{
Bundle::Bundle(const std::string& bundlePath) : path(bundlePath), lock(Detail::CreateCriticalSection()) {}

Bundle::~Bundle() = default;

bool Bundle::IsFileAtEof(FileHandle* handle)
{
    // A position past the size also counts as end of file.
    return handle->position >= handle->size;
}

int Bundle::CloseAllFiles()
{
    Detail::ScopedLock guard(lock.get());
    int closed = 0;
    // Always restart from the first handle: closing unlinks the current one.
    while (FileHandle* handle = openFiles.GetNext(nullptr))
    {
        CloseFile(handle);
        ++closed;
    }
    // The count covers only files in this bundle's own registry, not handles that live elsewhere.
    return closed;
}

bool Bundle::HasOpenFiles() const
{
    // Reads the registry without taking the lock.
    return openFiles.GetNext(nullptr) != nullptr;
}

bool Bundle::CanReplaceFiles()
{
    return false;
}

bool Bundle::ReplaceFile(const std::string&, const std::string&)
{
    FileSystem::GetInstance()->SetLastError(FS_ERROR_NOT_SUPPORTED);
    return false;
}

void Bundle::RemoveStaleSaveTemporaries(const std::string&) {}

bool Bundle::CommitFile(FileHandle* handle)
{
    CloseFile(handle);
    return true;
}

bool Bundle::ImportFile(const std::string& osPath, const std::string& bundlePath)
{
    FileSystem* fileSystem = FileSystem::GetInstance();
    FileHandle* source = fileSystem->OpenFile(osPath, OPEN_READ);
    if (!source)
        return false;

    // Sizes beyond what one read and one write can carry are refused, never
    // truncated.
    const int64_t size = fileSystem->GetFileSize(source);
    // A negative size is the file system's failure result. Either way the source is closed before
    // returning, so no OS handle leaks.
    if (size < 0 || size > INT_MAX)
    {
        fileSystem->CloseFile(source);
        fileSystem->SetLastError(FS_ERROR_NOT_SUPPORTED);
        return false;
    }
    const int count = static_cast<int>(size);
    std::unique_ptr<unsigned char[]> data;
    // An empty file skips the allocation and the read, yet still truncates or creates the target
    // below.
    if (count > 0)
    {
        data.reset(new unsigned char[count]);
        // A short read fails the import before the target is opened, so an existing bundle file is
        // left intact.
        if (fileSystem->ReadFile(source, data.get(), count) != count)
        {
            fileSystem->CloseFile(source);
            return false;
        }
    }
    fileSystem->CloseFile(source);

    FileHandle* target = OpenFile(bundlePath, OPEN_TRUNCATE);
    if (!target)
        return false;
    const int written = count > 0 ? WriteFile(target, data.get(), count) : 0;
    CloseFile(target);
    // A partial write still closes the target but reports failure.
    return written == count;
}
} // namespace Qel
