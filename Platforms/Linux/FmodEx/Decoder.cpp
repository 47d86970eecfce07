/*
 * Builds sound decoders. In-memory 16-bit PCM is wrapped as a Decoder. A file is recognized from
 * its first 12 bytes, rewound, and handed to the WAV, Ogg Vorbis or MP3 opener.
 */
#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include <algorithm>
#include <cstring>

namespace FmodEx
{
namespace
{
class PcmDecoder : public Decoder
{
public:
    PcmDecoder(const int16_t* source, uint64_t frames, int layout, int frequency) : pcm(source)
    {
        length = frames;
        exactLength = true;
        channels = layout;
        rate = frequency;
    }

    long Read(int16_t* out, long frames) override
    {
        // Frames are interleaved, so frame next starts at sample next * channels. At the end take
        // is 0 and nothing is copied.
        long take = static_cast<long>(std::min<uint64_t>(static_cast<uint64_t>(frames), length - next));
        std::memcpy(out, pcm + next * channels, sizeof(int16_t) * take * channels);
        next += static_cast<uint64_t>(take);
        return take;
    }

    bool Seek(uint64_t frame) override
    {
        // Seeking to length itself is allowed and leaves Read returning 0.
        if (frame > length)
            return false;
        next = frame;
        return true;
    }

private:
    const int16_t* pcm;
    uint64_t next = 0;
};
} // namespace

Decoder* OpenPcm(const int16_t* frames, uint64_t length, int channels, int rate)
{
    return New<PcmDecoder>(frames, length, channels, rate);
}

FMOD_RESULT OpenDecoder(FileReader* reader, Decoder** decoder, bool measure, Format* format)
{
    uint8_t head[12] = {};
    size_t got = reader->Read(head, sizeof head);
    *decoder = nullptr;
    if (reader->Error() != FMOD_OK)
        return reader->Error();
    reader->Seek(0);
    Format found = Format::Unknown;
    // Checks run in order: RIFF with WAVE at offset 8, then OggS, then an ID3 tag or an MP3 frame
    // sync.
    if (got == 12 && !std::memcmp(head, "RIFF", 4) && !std::memcmp(head + 8, "WAVE", 4))
        found = Format::Wav, *decoder = OpenWav(reader);
    else if (got >= 4 && !std::memcmp(head, "OggS", 4))
        found = Format::Vorbis, *decoder = OpenVorbis(reader);
    else if ((got >= 3 && !std::memcmp(head, "ID3", 3)) ||
             (got >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0))
        found = Format::Mp3, *decoder = OpenMp3(reader, measure);
    if (format)
        *format = found;
    if (*decoder)
        return FMOD_OK;
    // When no decoder opened, a reader error outranks FMOD_ERR_FORMAT.
    return reader->Error() != FMOD_OK ? reader->Error() : FMOD_ERR_FORMAT;
}
} // namespace FmodEx
