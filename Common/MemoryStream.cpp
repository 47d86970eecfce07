/*
 * Keeps the stream's content in one block from the global operator new, with position ≤ size ≤
 * capacity held as ints. Writes and seeks past the end grow the stream only with FLAG_AUTO_RESIZE:
 * Grow picks the capacity and Reallocate moves the content. Anything past INT_MAX panics. SetSize
 * instead makes the block exactly the new size.
 */
#include "Common/MemoryStream.h"
#include "Common/Diagnostics.h"
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace Qel
{
namespace
{
const char* const EndOfStreamText =
    "Failed to write data to MemoryStream: end of stream reached, and auto resize is not allowed";
// Sizes are 32-bit signed; growth past that is refused rather than wrapped.
const char* const TooLargeText = "MemoryStream does not support streams over 2Gb";
} // namespace

MemoryStream::MemoryStream(int initialSize, unsigned int streamFlags) : flags(streamFlags)
{
    if (initialSize <= 0)
        return;
    // For example, 100 gives 1635 masked to 1024, and 600 gives 2135, so 2048. Near INT_MAX the
    // sum leaves the int range, hence the long long and the clamp.
    const long long rounded = (static_cast<long long>(initialSize) + 1535) & ~1023LL;
    Reallocate(static_cast<int>(std::min<long long>(rounded, INT_MAX)));
    size = initialSize;
    if (flags & FLAG_ZERO_INITIAL)
        std::memset(buffer, 0, static_cast<size_t>(size));
}

MemoryStream::MemoryStream(const void* copyFrom, int copySize, unsigned int streamFlags) : flags(streamFlags)
{
    if (copySize <= 0)
        return;
    QEL_ASSERT_MSG(copyFrom != nullptr, "Qel::MemoryStream.MemoryStream(): copyFrom is NULL");
    Reallocate(copySize);
    std::memcpy(buffer, copyFrom, static_cast<size_t>(copySize));
    size = copySize;
}

MemoryStream::~MemoryStream()
{
    ::operator delete(buffer);
}

// Resizes the block to exactly newCapacity bytes, keeping the content;
// throws when no block can be had (the old one stays). Blocks come from
// the global new, which the program routes to the memory manager.
void MemoryStream::Reallocate(int newCapacity)
{
    if (newCapacity == capacity)
        return;
    unsigned char* block = nullptr;
    // Only min(size, newCapacity) bytes are copied, so shrinking cuts the content. A capacity of 0
    // or less leaves buffer null.
    if (newCapacity > 0)
    {
        block = static_cast<unsigned char*>(::operator new(static_cast<size_t>(newCapacity)));
        if (buffer)
            std::memcpy(block, buffer, static_cast<size_t>(std::min(size, newCapacity)));
    }
    ::operator delete(buffer);
    buffer = block;
    capacity = newCapacity;
}

void MemoryStream::Grow(long long minCapacity, long long zeroFillEnd)
{
    if (minCapacity > INT_MAX)
        QEL_PANIC(TooLargeText);
    long long candidate;
    // From a capacity of 0 or 300 the next is 1024, from 4096 it is 8192, and from 2 MiB it is 3
    // MiB. A larger minCapacity wins, such as 5000 for an empty stream.
    if (capacity < 512)
        candidate = 1024;
    else if (capacity >= 1048576)
        candidate = static_cast<long long>(capacity) + 1048576;
    else
        candidate = 2LL * capacity;
    candidate = std::min<long long>(candidate, INT_MAX);
    Reallocate(static_cast<int>(std::max(candidate, minCapacity)));
    // Only the gap from the old size to zeroFillEnd is cleared. Write passes 0 because it fills
    // those bytes itself.
    if ((flags & FLAG_ZERO_GROWTH) && zeroFillEnd > size)
        std::memset(buffer + size, 0, static_cast<size_t>(zeroFillEnd - size));
}

void MemoryStream::SetSize(int newSize)
{
    newSize = std::max(newSize, 0);
    // The block becomes exactly newSize, so shrinking returns memory, and a size of 0 or less
    // frees the buffer.
    if (newSize != capacity)
        Reallocate(newSize);
    if ((flags & FLAG_ZERO_GROWTH) && newSize > size)
        std::memset(buffer + size, 0, static_cast<size_t>(newSize - size));
    size = newSize;
    position = std::min(position, newSize);
}

int MemoryStream::Seek(int offset, int origin)
{
    // The long long keeps offset plus position or size from wrapping; with auto-resize, a target
    // past INT_MAX reaches Grow, which panics.
    long long target = offset;
    if (origin == SEEK_ORIGIN_CURRENT)
        target += position;
    else if (origin == SEEK_ORIGIN_END)
        target += size;

    if (target < 1)
        position = 0;
    else if (target <= size)
        position = static_cast<int>(target);
    else if (flags & FLAG_AUTO_RESIZE)
    {
        // For example, with size 10, capacity 1024 and position 5, Seek(20, current) sets size and
        // position to 25 without a new block.
        if (target > capacity)
            Grow(target, target);
        else if (flags & FLAG_ZERO_GROWTH)
            std::memset(buffer + size, 0, static_cast<size_t>(target - size));
        size = static_cast<int>(target);
        position = size;
    }
    else
        position = size;
    return position;
}

int MemoryStream::Read(void* target, int count, bool advance)
{
    if (count < 1)
        return 0;
    // At the end n is 0. Passing advance as false reads without moving, like a peek.
    const int n = std::min(count, size - position);
    if (n > 0)
        std::memcpy(target, buffer + position, static_cast<size_t>(n));
    if (advance)
        position += n;
    return n;
}

bool MemoryStream::ReadByte(unsigned char& byte)
{
    if (position >= size)
        return false;
    byte = buffer[position++];
    return true;
}

bool MemoryStream::PeekByte(unsigned char& byte)
{
    if (position >= size)
        return false;
    byte = buffer[position];
    return true;
}

char MemoryStream::ReadChar()
{
    if (position >= size)
        return -1;
    return static_cast<char>(buffer[position++]);
}

char MemoryStream::PeekChar()
{
    if (position >= size)
        return -1;
    return static_cast<char>(buffer[position]);
}

void MemoryStream::Write(const void* data, int count)
{
    if (count <= 0)
        return;
    // Without FLAG_AUTO_RESIZE, any write past size panics even when the capacity has room.
    const long long end = static_cast<long long>(position) + count;
    if (end > size)
    {
        if (!(flags & FLAG_AUTO_RESIZE))
            QEL_PANIC(EndOfStreamText);
        if (end > INT_MAX)
            QEL_PANIC(TooLargeText);
        if (end > capacity)
            Grow(end, 0);
        size = static_cast<int>(end);
    }
    QEL_ASSERT(size <= capacity);
    std::memcpy(buffer + position, data, static_cast<size_t>(count));
    position += count;
}

void MemoryStream::WriteByte(unsigned char byte)
{
    if (position >= size)
    {
        if (!(flags & FLAG_AUTO_RESIZE))
            QEL_PANIC(EndOfStreamText);
        // Position never exceeds size, so here it equals size and the new size is position + 1;
        // INT_MAX would overflow that.
        if (position == INT_MAX)
            QEL_PANIC(TooLargeText);
        if (size >= capacity)
            Grow(static_cast<long long>(position) + 1, 0);
        size = position + 1;
    }
    buffer[position++] = byte;
}

std::string MemoryStream::GetDataAsString() const
{
    // This avoids touching buffer, which may be null.
    if (size == 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
}
} // namespace Qel
