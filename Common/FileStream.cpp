/*
 * Serves a file through one window of memory: buffer holds the bytes from bufferStart on,
 * bufferCount of them, and dirty marks that some are not yet written. A read or write is served
 * from the window when position falls inside it or right at its end. Otherwise the window is
 * flushed and then refilled at position, or bypassed for a request at least a buffer long. The OS
 * file's own position is moved by Synchronize only when the file is touched, so it may differ from
 * position between calls. Sizes and positions are 32-bit signed, and every failure of the bundle
 * system throws through StreamError.
 */
#include "Common/FileStream.h"
#include "Common/BundleSystem.h"
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace Qel
{
namespace
{
const int ReadBufferSize = 4096;
const int WriteBufferSize = 16384;
const int MinBufferSize = 512;
const int MaxBufferSize = 32768;
} // namespace

FileStream::FileStream(const std::string& streamPath, unsigned int mode) : path(streamPath)
{
    BundleSystem* bundles = BundleSystem::GetInstance();
    file = bundles->OpenFile(path, mode);
    if (!file)
        StreamError("Failed to create file stream");
    // A file of 2 GiB or more cannot be addressed by int positions, so it is closed again before
    // the panic and no open handle is left behind.
    if (file->size >= 2147483648LL)
    {
        bundles->CloseFile(file);
        file = nullptr;
        QEL_PANIC("Failed to create file stream: files over 2Gb are not supported");
    }
    // Only OPEN_WRITE without OPEN_READ gets the 16384-byte buffer; reading or reading and writing
    // gets 4096.
    bufferSize = (mode & 3) == 2 ? WriteBufferSize : ReadBufferSize;
    // Non-throwing global new: the program routes it to the memory manager.
    buffer = static_cast<unsigned char*>(::operator new(static_cast<size_t>(bufferSize), std::nothrow));
    // The file is closed on this failure too, as the destructor never runs for a constructor that
    // throws.
    if (!buffer)
    {
        bundles->CloseFile(file);
        file = nullptr;
        QEL_PANIC("Failed to create file stream: insufficient memory for file buffer");
    }
}

FileStream::~FileStream()
{
    // An exception may not leave a destructor: a failed last flush is
    // reported instead, and the file is closed all the same.
    try
    {
        Flush();
    }
    catch (const Exception::Generic& failure)
    {
        Error(std::string(failure.what()) + "\n");
    }
    ::operator delete(buffer);
    if (file)
        BundleSystem::GetInstance()->CloseFile(file);
}

// The message ends with the text of the calling thread's last file system error, so it is raised
// right after the operation that failed.
void FileStream::StreamError(const char* message) const
{
    // Thrown without the panic report, so that callers may catch it quietly.
    throw Exception::Panic(std::string(message) + " (\"" + path + "\"). " +
                           FileSystem::GetInstance()->GetErrorString());
}

bool FileStream::IsWritable() const
{
    return (file->flags & OPEN_WRITE) != 0;
}

int64_t FileStream::FileSize() const
{
    return file->size;
}

void FileStream::Synchronize(int streamPosition)
{
    // Seeks only when the OS file is elsewhere. A seek that lands on any other offset counts as a
    // failure.
    if (file->position != streamPosition &&
        BundleSystem::GetInstance()->SeekFile(file, streamPosition, SEEK_ORIGIN_BEGIN) != streamPosition)
        StreamError("Failed to synchronize FileStream position with file");
}

int FileStream::ReadFromFile(void* target, int count)
{
    const int read = BundleSystem::GetInstance()->ReadFile(file, target, count);
    // Zero bytes at the end of the file is a valid answer; only a negative count throws.
    if (read < 0)
        StreamError("Failed to read FileStream");
    return read;
}

// Positions are 32-bit signed: a write may not carry the stream past
// 2147483647 bytes, as a seek may not.
void FileStream::RefuseGrowthPast2Gb(int count) const
{
    if (static_cast<int64_t>(position) + count > INT_MAX)
        QEL_PANIC("FileStream does not support files over 2Gb");
}

void FileStream::DropBuffer()
{
    bufferStart = 0;
    bufferCount = 0;
}

void FileStream::Flush()
{
    // Nothing is written unless the window holds changes. dirty is cleared only after the whole
    // window was written, so after a failed flush the changes are still pending.
    if (!dirty)
        return;
    QEL_ASSERT(bufferCount > 0 && bufferStart <= FileSize());
    // The window goes back at its own start, wherever position is now.
    Synchronize(bufferStart);
    if (BundleSystem::GetInstance()->WriteFile(file, buffer, bufferCount) != bufferCount)
        StreamError("Failed to flush FileStream buffer");
    dirty = false;
}

int FileStream::Read(void* target, int size, bool advance)
{
    QEL_ASSERT_MSG(target != nullptr, "Qel::FileStream.Read(): buffer is NULL");
    if (size < 1)
        return 0;
    unsigned char* out = static_cast<unsigned char*>(target);
    int n;
    if (bufferCount > 0)
    {
        // The offset of position inside the window; it is negative when position lies before it.
        const int64_t off = static_cast<int64_t>(position) - bufferStart;
        if (off >= 0 && off + size <= bufferCount)
        {
            std::memcpy(out, buffer + off, static_cast<size_t>(size));
            if (advance)
                position += size;
            return size;
        }
        // Every other case reads the file, so pending changes are written out first.
        Flush();
        // Position lies inside the window or at its end, and the request fits the capacity, so the
        // window is extended by reading after its valid end. Example: capacity 4096, window
        // 0..1000, position 900, size 200: up to 3096 bytes are appended from 1000, and the 200
        // come from offset 900.
        if (off >= 0 && off <= bufferCount && off + size <= bufferSize)
        {
            const int64_t validEnd = static_cast<int64_t>(bufferStart) + bufferCount;
            if (validEnd < FileSize())
            {
                Synchronize(static_cast<int>(validEnd));
                bufferCount += ReadFromFile(buffer + bufferCount, bufferSize - bufferCount);
            }
            // Fewer than size come back when the file ends first, and possibly 0.
            n = std::min<int>(size, static_cast<int>(bufferCount - off));
            if (n > 0)
                std::memcpy(out, buffer + off, static_cast<size_t>(n));
            if (advance)
                position += n;
            return n;
        }
    }
    // A request at least a buffer long reads straight into the caller's memory, and the window is
    // not touched.
    if (size >= bufferSize)
    {
        Synchronize(position);
        const int read = ReadFromFile(out, size);
        if (advance)
            position += read;
        return read;
    }
    // Otherwise the window is refilled, starting at position.
    Synchronize(position);
    DropBuffer();
    const int read = ReadFromFile(buffer, bufferSize);
    bufferStart = position;
    bufferCount = read;
    n = std::min(size, read);
    if (n > 0)
        std::memcpy(out, buffer, static_cast<size_t>(n));
    if (advance)
        position += n;
    return n;
}

bool FileStream::PeekByte(unsigned char& byte)
{
    // The same cases as Read, for one byte and without advancing. A short read while the file
    // still has bytes counts as failure.
    if (bufferCount > 0)
    {
        const int64_t off = static_cast<int64_t>(position) - bufferStart;
        if (off >= 0 && off < bufferCount)
        {
            byte = buffer[off];
            return true;
        }
        Flush();
        if (off >= 0 && off <= bufferCount && off < bufferSize)
        {
            const int64_t validEnd = static_cast<int64_t>(bufferStart) + bufferCount;
            // The window already reaches the end of the file, so there is no byte to give.
            if (validEnd >= FileSize())
                return false;
            Synchronize(static_cast<int>(validEnd));
            const int read = ReadFromFile(buffer + bufferCount, bufferSize - bufferCount);
            if (read < 1)
                StreamError("Failed to read FileStream");
            bufferCount += read;
            if (off >= bufferCount)
                return false;
            byte = buffer[off];
            return true;
        }
    }
    if (position >= FileSize())
        return false;
    Synchronize(position);
    DropBuffer();
    const int read = ReadFromFile(buffer, bufferSize);
    if (read < 1)
        StreamError("Failed to read FileStream");
    bufferStart = position;
    bufferCount = read;
    byte = buffer[0];
    return true;
}

bool FileStream::ReadByte(unsigned char& byte)
{
    // Position advances only when a byte was there.
    if (!PeekByte(byte))
        return false;
    ++position;
    return true;
}

char FileStream::ReadChar()
{
    unsigned char byte;
    if (!PeekByte(byte))
        return -1;
    ++position;
    return static_cast<char>(byte);
}

char FileStream::PeekChar()
{
    unsigned char byte;
    return PeekByte(byte) ? static_cast<char>(byte) : static_cast<char>(-1);
}

void FileStream::Write(const void* data, int size)
{
    QEL_ASSERT_MSG(data != nullptr, "Qel::FileStream.Write(): buffer is NULL");
    QEL_ASSERT_MSG(IsWritable(), "Qel::FileStream.Write(): Trying to write data to read-only stream");
    if (size < 1)
        return;
    // Checked before anything is buffered, so a refused write changes nothing.
    RefuseGrowthPast2Gb(size);
    if (bufferCount > 0)
    {
        const int64_t off = static_cast<int64_t>(position) - bufferStart;
        // The bytes go into the window when they start inside it or at its end and stay within
        // capacity; the window grows to cover them. Example: window 0..100, position 50, size 100
        // gives bufferCount 150.
        if (off >= 0 && off <= bufferCount && off + size <= bufferSize)
        {
            std::memcpy(buffer + off, data, static_cast<size_t>(size));
            bufferCount = static_cast<int>(std::max<int64_t>(bufferCount, off + size));
            dirty = true;
            position += size;
            return;
        }
        Flush();
    }
    // A write shorter than the buffer starts a new window at position that holds only the written
    // bytes; the file is not read to fill it.
    if (size < bufferSize)
    {
        std::memcpy(buffer, data, static_cast<size_t>(size));
        bufferStart = position;
        bufferCount = size;
        dirty = true;
        position += size;
        return;
    }
    // The buffer (already flushed) may hold bytes this write replaces:
    // drop it so that no later read serves them.
    DropBuffer();
    // A write at least a buffer long goes straight to the file at position.
    Synchronize(position);
    if (BundleSystem::GetInstance()->WriteFile(file, data, size) != size)
        StreamError("Failed to write data to FileStream");
    position += size;
}

void FileStream::WriteByte(unsigned char byte)
{
    QEL_ASSERT_MSG(IsWritable(), "Qel::FileStream.WriteByte(): Trying to write data to read-only stream");
    RefuseGrowthPast2Gb(1);
    if (bufferCount > 0)
    {
        const int64_t off = static_cast<int64_t>(position) - bufferStart;
        // Appending at the window's end grows it by one byte; overwriting inside it keeps the
        // count.
        if (off >= 0 && off <= bufferCount && off < bufferSize)
        {
            buffer[off] = byte;
            if (off == bufferCount)
                ++bufferCount;
            ++position;
            dirty = true;
            return;
        }
        Flush();
    }
    buffer[0] = byte;
    bufferStart = position;
    bufferCount = 1;
    ++position;
    dirty = true;
}

int FileStream::GetSize() const
{
    // Unflushed writes may reach past the file's size, so the window's end counts too.
    return static_cast<int>(std::max<int64_t>(FileSize(), static_cast<int64_t>(bufferStart) + bufferCount));
}

bool FileStream::IsEndOfStream() const
{
    // Past the file's size, the stream ends only when position has also passed the buffered bytes.
    if (position < FileSize())
        return false;
    return position >= GetSize();
}

int FileStream::Seek(int offset, int origin)
{
    int64_t target = offset;
    // The target is computed in 64 bits, so position plus offset cannot overflow before the
    // checks. Example: size 100, Seek(-10, SEEK_ORIGIN_END) gives 90, and Seek(-200,
    // SEEK_ORIGIN_END) gives 0.
    if (origin == SEEK_ORIGIN_CURRENT)
        target += position;
    else if (origin == SEEK_ORIGIN_END)
        target += GetSize();

    if (target <= 0)
    {
        position = 0;
        return position;
    }
    if (target > INT_MAX)
        QEL_PANIC("FileStream does not support files over 2Gb");
    // Past the end of the file, a writable stream moves the OS file there as well, while a
    // read-only one stops at the end.
    if (target <= FileSize())
        position = static_cast<int>(target);
    else if (IsWritable())
    {
        Synchronize(static_cast<int>(target));
        position = static_cast<int>(target);
    }
    else
        position = static_cast<int>(FileSize());
    return position;
}

void FileStream::SetSize(int size)
{
    if (!IsWritable())
        QEL_PANIC("Qel::FileStream.SetSize(): failed to set FileStream size because it was created only for "
                  "reading");
    size = std::max(size, 0);
    // Flushed first, so that the size compared and set covers every buffered byte.
    Flush();
    if (size == FileSize())
        return;
    const bool shrinks = size < FileSize();
    // Moves the OS file to the new size; position is pulled back when it lay past it.
    Synchronize(size);
    position = std::min(position, size);
    // Shrinking cuts the file at the position just set. The window is dropped, since it may hold
    // bytes past the new end.
    if (shrinks)
    {
        DropBuffer();
        if (!BundleSystem::GetInstance()->SetEndOfFile(file))
            StreamError("Failed to set size of FileStream");
    }
}

void FileStream::SetBufferSize(unsigned int size)
{
    if (size == static_cast<unsigned int>(bufferSize))
        return;
    int capacity;
    if (size < static_cast<unsigned int>(bufferSize))
    {
        // The current window may not fit the smaller buffer, so it is written out and forgotten
        // first.
        Flush();
        DropBuffer();
        // The mask rounds down to a multiple of 512 in 512..32256. Example: 3000 gives 2560.
        capacity = size <= MinBufferSize ? MinBufferSize : static_cast<int>(size & 0x7E00);
    }
    else
        capacity = size >= MaxBufferSize ? MaxBufferSize : static_cast<int>(size & 0x7E00);
    // A request that rounds to the current size changes nothing.
    if (capacity == bufferSize)
        return;
    unsigned char* block =
        static_cast<unsigned char*>(::operator new(static_cast<size_t>(capacity), std::nothrow));
    // Without memory, the old buffer stays in use at its old size.
    if (!block)
        return;
    // Keeps the window's bytes when growing; after a shrink the window was already dropped.
    std::memcpy(block, buffer, static_cast<size_t>(std::min(capacity, bufferSize)));
    ::operator delete(buffer);
    buffer = block;
    bufferSize = capacity;
}
} // namespace Qel
