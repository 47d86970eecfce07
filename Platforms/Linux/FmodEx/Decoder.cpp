#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include <cstring>

namespace FmodEx
{
FMOD_RESULT OpenDecoder(FileReader* reader, Decoder** decoder, bool measure, Format* format)
{
    uint8_t head[12] = {};
    size_t got = reader->Read(head, sizeof head);
    *decoder = nullptr;
    if (reader->Error() != FMOD_OK)
        return reader->Error();
    reader->Seek(0);
    Format found = Format::Unknown;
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
    return reader->Error() != FMOD_OK ? reader->Error() : FMOD_ERR_FORMAT;
}
} // namespace FmodEx
