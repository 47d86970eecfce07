// Qel::Stream: the byte stream every reader and writer of the engine works
// on. Sizes and positions are 32-bit signed: a stream never exceeds
// 2147483647 bytes. Copies between streams are shared by all streams.
#pragma once
#include "Common/SeekOrigin.h"
#include <iosfwd>
#include <string>

namespace Qel
{
class Stream
{
public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream();

    virtual int GetSize() const = 0;
    virtual void SetSize(int size) = 0;
    virtual int GetPosition() const = 0;
    virtual bool IsEndOfStream() const;
    // origin: a SeekOrigin; any other value counts from the beginning.
    // Returns the position.
    virtual int Seek(int offset, int origin) = 0;
    // Returns the number of bytes delivered; a short count at the end.
    virtual int Read(void* buffer, int size, bool advance = true) = 0;
    virtual bool ReadByte(unsigned char& byte);
    virtual bool PeekByte(unsigned char& byte);
    // -1 at the end, and for a byte 0xFF: use ReadByte/PeekByte to tell apart.
    virtual char ReadChar();
    virtual char PeekChar();
    virtual void Write(const void* data, int size) = 0;
    virtual void WriteByte(unsigned char byte);
    virtual void Flush();
    // Copy up to `count` bytes from the source's position into this stream
    // at its position; the source's position does not change. `rewind`
    // seeks this stream to 0 afterwards (and before the panic of a failed
    // read).
    virtual void CopyFrom(std::istream& source, int count, bool rewind);
    virtual void CopyFrom(Stream& source, int count, bool rewind);

    // The text's bytes without a terminator.
    void WriteString(const char* text);
    void WriteString(const std::string& text);

    // Size of the buffer through which copies between streams go.
    enum
    {
        COPY_BUFFER_SIZE = 32768
    };
};
} // namespace Qel
