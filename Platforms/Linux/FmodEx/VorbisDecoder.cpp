// Ogg Vorbis through libvorbisfile, reading through the file callbacks.
// Every logical stream of a chained file must share one layout.
#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include <cerrno>
#include <cstdio>
#include <vorbis/vorbisfile.h>

namespace FmodEx
{
namespace
{
// Has fread's contract: returns whole items read. On a failed read errno is set to EIO, so
// libvorbisfile treats it as an error and not as the end of the file.
size_t ReadCallback(void* ptr, size_t size, size_t count, void* source)
{
    FileReader* reader = static_cast<FileReader*>(source);
    if (size == 0)
        return 0;
    size_t got = reader->Read(ptr, size * count);
    if (got == 0 && reader->Error() != FMOD_OK)
        errno = EIO;
    return got / size;
}

// SEEK_END counts from the reader's size; a target before the start fails with -1.
int SeekCallback(void* source, ogg_int64_t offset, int whence)
{
    FileReader* reader = static_cast<FileReader*>(source);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? reader->Tell() : reader->Size();
    int64_t target = base + offset;
    return target >= 0 && reader->Seek(static_cast<uint64_t>(target)) ? 0 : -1;
}

long TellCallback(void* source)
{
    return static_cast<long>(static_cast<FileReader*>(source)->Tell());
}

class VorbisDecoder : public Decoder
{
public:
    ~VorbisDecoder() override
    {
        if (opened)
            ov_clear(&file);
    }

    bool Open(FileReader* reader)
    {
        // With no close callback, ov_clear leaves the reader to its owner.
        ov_callbacks callbacks = {ReadCallback, SeekCallback, nullptr, TellCallback};
        if (ov_open_callbacks(reader, &file, nullptr, 0, callbacks) != 0)
            return false;
        // Set before the checks below, so the destructor clears a file rejected after this point.
        opened = true;
        vorbis_info* first = ov_info(&file, 0);
        // Only mono or stereo, from 1000 to 384000 Hz.
        if (!first || first->channels < 1 || first->channels > 2 || first->rate < 1000 ||
            first->rate > 384000)
            return false;
        // Every chained link must match the first in channels and rate.
        for (long link = 1; link < ov_streams(&file); ++link)
        {
            vorbis_info* info = ov_info(&file, link);
            if (!info || info->channels != first->channels || info->rate != first->rate)
                return false;
        }
        channels = first->channels;
        rate = static_cast<int>(first->rate);
        // -1 totals all links; an error or unknown total gives a length of 0.
        ogg_int64_t total = ov_pcm_total(&file, -1);
        length = total > 0 ? static_cast<uint64_t>(total) : 0;
        return true;
    }

    long Read(int16_t* out, long frames) override
    {
        for (;;)
        {
            int section = 0;
            // Little-endian, 16-bit, signed samples, at most frames frames.
            long bytes = ov_read(&file, reinterpret_cast<char*>(out), static_cast<int>(frames * channels * 2),
                                 0, 2, 1, &section);
            if (bytes == OV_HOLE)
                continue; // a gap in the data: decoding resumes after it
            if (bytes < 0)
                return -1;
            // Bytes to whole frames; 0 marks the end.
            return bytes / (channels * 2);
        }
    }

    bool Seek(uint64_t frame) override { return ov_pcm_seek(&file, static_cast<ogg_int64_t>(frame)) == 0; }

private:
    OggVorbis_File file{};
    bool opened = false;
};
} // namespace

// Returns null when allocation fails or the file is rejected.
Decoder* OpenVorbis(FileReader* reader)
{
    VorbisDecoder* decoder = New<VorbisDecoder>();
    if (decoder && !decoder->Open(reader))
    {
        Delete(decoder);
        return nullptr;
    }
    return decoder;
}
} // namespace FmodEx
