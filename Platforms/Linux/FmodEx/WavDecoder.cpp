// RIFF WAV: uncompressed 8- and 16-bit PCM, mono or stereo. Every chunk
// length is checked against the file; the data chunk is cut to what the
// file holds.
#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include "Common/ByteOrder.h"
#include <algorithm>
#include <cstring>

namespace FmodEx
{
namespace
{
using Qel::ReadLE16;
using Qel::ReadLE32;

// Decodes the PCM samples of a RIFF WAV file into signed 16-bit samples. It reads through the
// given FileReader and keeps it positioned on frame boundaries.
class WavDecoder : public Decoder
{
public:
    explicit WavDecoder(FileReader* file) : reader(file) {}

    // Walks the chunks after the 12-byte RIFF/WAVE header until it reaches the data chunk, which
    // must follow fmt. On success the reader is left at the first sample; running out of file
    // first gives false.
    bool Parse()
    {
        uint8_t riff[12];
        if (reader->Read(riff, 12) != 12 || std::memcmp(riff, "RIFF", 4) || std::memcmp(riff + 8, "WAVE", 4))
            return false;
        bool haveFormat = false;
        uint64_t at = 12;
        while (at + 8 <= reader->Size())
        {
            uint8_t head[8];
            if (!reader->Seek(at) || reader->Read(head, 8) != 8)
                return false;
            uint64_t chunk = ReadLE32(head + 4);
            uint64_t body = at + 8;
            if (!std::memcmp(head, "fmt ", 4))
            {
                uint8_t format[16];
                if (chunk < 16 || reader->Read(format, 16) != 16)
                    return false;
                uint16_t tag = ReadLE16(format);
                channels = ReadLE16(format + 2);
                // Clamped so that a rate beyond the int range stays large and fails the range
                // check, instead of turning negative.
                rate = static_cast<int>(std::min<uint32_t>(ReadLE32(format + 4), 0x7FFFFFFF));
                bits = ReadLE16(format + 14);
                // Only tag 1 passes, and the block align at offset 12 must equal one frame: 16-bit
                // stereo needs 2 * 16 / 8 = 4.
                if (tag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) ||
                    rate < 1000 || rate > 384000 || ReadLE16(format + 12) != channels * bits / 8)
                    return false;
                haveFormat = true;
            }
            else if (!std::memcmp(head, "data", 4))
            {
                if (!haveFormat)
                    return false;
                dataStart = body;
                // A data chunk claiming 1,000,000 bytes with only 400,000 left keeps 400,000
                // bytes, which is 100,000 frames at 4 bytes each.
                uint64_t bytes = std::min<uint64_t>(chunk, reader->Size() - body);
                length = bytes / (channels * bits / 8);
                exactLength = true;
                return reader->Seek(dataStart);
            }
            // Chunks are padded to even length: a 13-byte chunk is followed by one pad byte, so
            // the next header is at body + 14.
            at = body + chunk + (chunk & 1);
        }
        return false;
    }

    long Read(int16_t* out, long frames) override
    {
        uint64_t left = length - next;
        long want = static_cast<long>(std::min<uint64_t>(frames, left));
        if (want <= 0)
            return 0;
        size_t frameBytes = channels * bits / 8;
        size_t bytes = want * frameBytes;
        // Decode in place: 8-bit frames are widened from the back.
        uint8_t* raw = reinterpret_cast<uint8_t*>(out);
        size_t got = reader->Read(raw, bytes);
        long whole = static_cast<long>(got / frameBytes);
        if (whole == 0)
            return reader->Error() != FMOD_OK ? -1 : 0;
        long samples = whole * channels;
        // Widened backwards: output sample i occupies bytes 2i and 2i+1, never below i, so each
        // raw byte is read before it is overwritten. Byte 0 gives -32768 and 128 gives 0.
        if (bits == 8)
            for (long i = samples - 1; i >= 0; --i)
                out[i] = static_cast<int16_t>((raw[i] - 128) * 256);
        else
            for (long i = 0; i < samples; ++i)
                out[i] = static_cast<int16_t>(ReadLE16(raw + 2 * i));
        next += whole;
        // A partial frame was read, so the reader is moved back to the end of the last whole frame
        // to keep the next Read aligned.
        if (got % frameBytes)
            reader->Seek(dataStart + next * frameBytes);
        return whole;
    }

    // Seeking to frame == length is allowed and leaves nothing to read.
    bool Seek(uint64_t frame) override
    {
        if (frame > length)
            return false;
        next = frame;
        return reader->Seek(dataStart + frame * (channels * bits / 8));
    }

private:
    FileReader* reader;
    int bits = 0;
    // File offset of the first sample byte; next is the frame the next Read returns.
    uint64_t dataStart = 0;
    uint64_t next = 0;
};
} // namespace

// A decoder whose header fails to parse is deleted here, and the caller gets null.
Decoder* OpenWav(FileReader* reader)
{
    WavDecoder* decoder = New<WavDecoder>(reader);
    if (decoder && !decoder->Parse())
    {
        Delete(decoder);
        return nullptr;
    }
    return decoder;
}
} // namespace FmodEx
