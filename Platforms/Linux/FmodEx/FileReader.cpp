// Files read through the system's file callbacks in aligned blocks, and the
// callbacks used when the caller installed none (plain POSIX files).
#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FmodEx
{
FileReader::~FileReader()
{
    // Only a reader whose open callback succeeded holds a handle, so a memory reader or a failed
    // Open never calls close.
    if (open && callbacks.close)
        callbacks.close(handle, userdata);
    Free(block);
}

FMOD_RESULT FileReader::Open(const FileCallbacks& files, const char* name)
{
    callbacks = files;
    // The block is allocated before the file is opened, so running out of memory returns before
    // any handle exists that would need closing.
    block = static_cast<uint8_t*>(Allocate(callbacks.blockAlign));
    if (!block)
        return FMOD_ERR_MEMORY;
    unsigned int fileSize = 0;
    FMOD_RESULT result = callbacks.open(name, 0, &fileSize, &handle, &userdata);
    if (result != FMOD_OK)
        return result;
    // This is set only after the open callback succeeded, which is what the destructor checks
    // before it calls close.
    open = true;
    size = fileSize;
    return FMOD_OK;
}

FMOD_RESULT FileReader::OpenMemory(const uint8_t* bytes, uint64_t count)
{
    memory = bytes;
    size = count;
    return FMOD_OK;
}

bool FileReader::LoadBlock(uint64_t start)
{
    // Seeks only when the file cursor is not already at `start`. For example, after a full
    // 2048-byte block at 0, filePosition is 2048, so LoadBlock(2048) reads on without a seek.
    if (filePosition != start)
    {
        FMOD_RESULT result = callbacks.seek(handle, static_cast<unsigned>(start), userdata);
        if (result != FMOD_OK)
        {
            // Keeps only the first error; later failures do not overwrite it.
            if (error == FMOD_OK)
                error = result;
            return false;
        }
        filePosition = start;
    }
    unsigned int got = 0;
    FMOD_RESULT result = callbacks.read(handle, block, callbacks.blockAlign, &got, userdata);
    // End of file is accepted because the last block of a file is usually short.
    if (result != FMOD_OK && result != FMOD_ERR_FILE_EOF)
    {
        if (error == FMOD_OK)
            error = result;
        blockFill = 0;
        return false;
    }
    blockStart = start;
    // Clamps in case a callback reports more bytes than the block holds.
    blockFill = std::min(got, callbacks.blockAlign);
    filePosition = start + blockFill;
    return blockFill > 0;
}

size_t FileReader::Read(void* destination, size_t bytes)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (memory)
    {
        // Memory path: this copies up to `size`. It relies on position never passing size, which
        // Seek enforces.
        size_t take = static_cast<size_t>(std::min<uint64_t>(bytes, size - position));
        std::memcpy(out, memory + position, take);
        position += take;
        return take;
    }
    size_t done = 0;
    // Once an error is stored, this and every later Read stop and return only what was already
    // copied.
    while (done < bytes && position < size && error == FMOD_OK)
    {
        if (position < blockStart || position >= blockStart + blockFill)
        {
            // Loads the aligned block that holds `position`. With blockAlign 2048 and position
            // 5000, it loads the block at 4096 and copies from offset 904.
            if (!LoadBlock(position - position % callbacks.blockAlign))
                break;
            // The file held fewer bytes than the size open reported, so the read stops instead of
            // loading the same block again.
            if (position >= blockStart + blockFill)
                break;
        }
        size_t offset = static_cast<size_t>(position - blockStart);
        size_t take = std::min<size_t>(bytes - done, blockFill - offset);
        // Bytes a block holds past the reported size are never returned.
        take = static_cast<size_t>(std::min<uint64_t>(take, size - position));
        std::memcpy(out + done, block + offset, take);
        done += take;
        position += take;
    }
    return done;
}

bool FileReader::Seek(uint64_t target)
{
    // Seeking to exactly `size` is allowed. No I/O happens here; the next Read loads the block it
    // needs.
    if (target > size)
        return false;
    position = target;
    return true;
}

// Rejects anything but regular files, and sizes that do not fit the callback's unsigned file size.
FMOD_RESULT DefaultOpen(const char* name, int, unsigned int* filesize, void** handle, void**)
{
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FMOD_ERR_FILE_NOTFOUND;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 0xFFFFFFFFll)
    {
        ::close(fd);
        return FMOD_ERR_FILE_BAD;
    }
    *filesize = static_cast<unsigned>(info.st_size);
    *handle = reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
    return FMOD_OK;
}

static int Descriptor(void* handle)
{
    // Reverses the +1 that DefaultOpen adds, which keeps descriptor 0 from becoming a null handle.
    return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1);
}

FMOD_RESULT DefaultClose(void* handle, void*)
{
    ::close(Descriptor(handle));
    return FMOD_OK;
}

FMOD_RESULT DefaultRead(void* handle, void* buffer, unsigned int sizebytes, unsigned int* bytesread, void*)
{
    size_t done = 0;
    // Repeats partial reads until the buffer is full or read returns 0 at end of file.
    while (done < sizebytes)
    {
        ssize_t got = ::read(Descriptor(handle), static_cast<char*>(buffer) + done, sizebytes - done);
        if (got < 0)
            return FMOD_ERR_FILE_BAD;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    *bytesread = static_cast<unsigned>(done);
    // A short count yields FMOD_ERR_FILE_EOF, which LoadBlock accepts as a final short block.
    return done < sizebytes ? FMOD_ERR_FILE_EOF : FMOD_OK;
}

FMOD_RESULT DefaultSeek(void* handle, unsigned int pos, void*)
{
    // lseek returns the new offset; any other result, such as -1, means the seek failed.
    return ::lseek(Descriptor(handle), pos, SEEK_SET) == static_cast<off_t>(pos) ? FMOD_OK
                                                                                 : FMOD_ERR_FILE_COULDNOTSEEK;
}
} // namespace FmodEx
