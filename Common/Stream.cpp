/*
 * Implements Stream's byte helpers and copies using only the virtual Read, Write, Seek, GetSize
 * and GetPosition, so a concrete stream needs to supply just those. Each copy goes through a heap
 * buffer of COPY_BUFFER_SIZE bytes, puts the source back at its starting position and panics on a
 * short read.
 */
#include "Common/Stream.h"
#include "Common/Diagnostics.h"
#include <algorithm>
#include <cstring>
#include <istream>
#include <memory>

namespace Qel
{
Stream::~Stream() = default;

bool Stream::IsEndOfStream() const
{
    return GetPosition() >= GetSize();
}

bool Stream::ReadByte(unsigned char& byte)
{
    return Read(&byte, 1, true) == 1;
}

bool Stream::PeekByte(unsigned char& byte)
{
    // advance = false leaves the position where it was.
    return Read(&byte, 1, false) == 1;
}

char Stream::ReadChar()
{
    unsigned char byte;
    // -1 on failure is indistinguishable from a 0xFF byte.
    return ReadByte(byte) ? static_cast<char>(byte) : static_cast<char>(-1);
}

char Stream::PeekChar()
{
    unsigned char byte;
    return PeekByte(byte) ? static_cast<char>(byte) : static_cast<char>(-1);
}

void Stream::WriteByte(unsigned char byte)
{
    Write(&byte, 1);
}

void Stream::Flush() {}

void Stream::WriteString(const char* text)
{
    // A null text writes nothing.
    if (text)
        Write(text, static_cast<int>(std::strlen(text)));
}

void Stream::WriteString(const std::string& text)
{
    Write(text.data(), static_cast<int>(text.size()));
}

void Stream::CopyFrom(Stream& source, int count, bool rewind)
{
    const int start = source.GetPosition();
    // Clamped to the bytes left: size 100, position 40 and count 1000 copy 60; a zero or negative
    // count copies nothing, but rewind still applies.
    count = std::min(count, source.GetSize() - start);
    if (count > 0)
    {
        std::unique_ptr<unsigned char[]> transfer(new unsigned char[COPY_BUFFER_SIZE]);
        while (count > 0)
        {
            const int chunk = std::min<int>(count, COPY_BUFFER_SIZE);
            if (source.Read(transfer.get(), chunk, true) != chunk)
            {
                transfer.reset();
                // The source is restored before the panic, as on success.
                source.Seek(start, SEEK_ORIGIN_BEGIN);
                if (rewind)
                    Seek(0, SEEK_ORIGIN_BEGIN);
                QEL_PANIC("Failed to copy data from stream");
            }
            Write(transfer.get(), chunk);
            count -= chunk;
        }
        transfer.reset();
        source.Seek(start, SEEK_ORIGIN_BEGIN);
    }
    if (rewind)
        Seek(0, SEEK_ORIGIN_BEGIN);
}

void Stream::CopyFrom(std::istream& source, int count, bool rewind)
{
    // -1 when the stream has already failed.
    const std::streamoff start = source.fail() ? -1 : static_cast<std::streamoff>(source.tellg());
    if (start < 0)
        QEL_PANIC("Failed to copy data from stream");
    // Seeks to the end to measure the remaining bytes, then back to start.
    source.seekg(0, std::ios::end);
    const std::streamoff end = source.fail() ? -1 : static_cast<std::streamoff>(source.tellg());
    source.seekg(start, std::ios::beg);
    if (source.fail() || end < 0)
        QEL_PANIC("Failed to copy data from stream");

    // Clamped in streamoff before narrowing, so a large stream cannot overflow the int.
    count = static_cast<int>(std::min<std::streamoff>(count, end - start));
    if (count > 0)
    {
        std::unique_ptr<char[]> transfer(new char[COPY_BUFFER_SIZE]);
        while (count > 0)
        {
            const int chunk = std::min<int>(count, COPY_BUFFER_SIZE);
            source.read(transfer.get(), chunk);
            if (source.fail())
            {
                transfer.reset();
                // Needed before seeking: seekg does nothing on a stream in a failed state.
                source.clear();
                source.seekg(start, std::ios::beg);
                if (rewind)
                    Seek(0, SEEK_ORIGIN_BEGIN);
                QEL_PANIC("Failed to copy data from stream");
            }
            Write(transfer.get(), chunk);
            count -= chunk;
        }
        transfer.reset();
        source.seekg(start, std::ios::beg);
    }
    if (rewind)
        Seek(0, SEEK_ORIGIN_BEGIN);
}
} // namespace Qel
