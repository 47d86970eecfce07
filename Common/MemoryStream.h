// Qel::MemoryStream: a stream whose whole content lives in one heap block
// that grows geometrically (1024 bytes, then doubling, then 1 MiB steps).
#pragma once
#include "Common/Stream.h"
#include <string>

namespace Qel
{
class MemoryStream : public Stream
{
public:
    // Flag bits.
    enum : unsigned int
    {
        // Writing or seeking past the end grows the stream.
        FLAG_AUTO_RESIZE = 1,
        // The sized constructor zero-fills the initial content.
        FLAG_ZERO_INITIAL = 2,
        // Bytes added later by growth or SetSize are zero-filled.
        FLAG_ZERO_GROWTH = 4,
    };

    // `size` bytes (undefined unless FLAG_ZERO_INITIAL), position 0; the
    // capacity is the size plus 512 rounded up to 1024 (none for size 0).
    MemoryStream(int size, unsigned int flags);
    // A copy of `size` bytes, capacity exactly `size`.
    MemoryStream(const void* copyFrom, int size, unsigned int flags);
    ~MemoryStream() override;

    int GetSize() const override { return size; }
    void SetSize(int newSize) override;
    int GetPosition() const override { return position; }
    bool IsEndOfStream() const override { return position == size; }
    int Seek(int offset, int origin) override;
    int Read(void* buffer, int count, bool advance = true) override;
    bool ReadByte(unsigned char& byte) override;
    bool PeekByte(unsigned char& byte) override;
    char ReadChar() override;
    char PeekChar() override;
    void Write(const void* data, int count) override;
    void WriteByte(unsigned char byte) override;

    // The whole content, whatever the position.
    std::string GetDataAsString() const;
    // The block moves on growth: do not keep this across a write, a seek
    // past the end or SetSize.
    const unsigned char* GetData() const { return buffer; }
    int GetCapacity() const { return capacity; }
    unsigned int GetFlags() const { return flags; }

private:
    void Grow(long long minCapacity, long long zeroFillEnd);
    void Reallocate(int newCapacity);

    unsigned int flags;
    unsigned char* buffer = nullptr;
    int capacity = 0;
    int size = 0;
    int position = 0;
};
} // namespace Qel
