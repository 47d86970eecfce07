// MPEG audio through libmpg123, reading through the file callbacks. The
// output layout is fixed at the first frame; the length comes from a scan
// of the whole file (exact for files with a gapless header).
#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include <mpg123.h>

namespace FmodEx
{
namespace
{
// Returns -1 only when nothing was read and the reader reports an error; a zero count otherwise
// means end of file.
ssize_t ReadForMpg123(void* source, void* buffer, size_t bytes)
{
    FileReader* reader = static_cast<FileReader*>(source);
    size_t got = reader->Read(buffer, bytes);
    return got == 0 && reader->Error() != FMOD_OK ? -1 : static_cast<ssize_t>(got);
}

off_t SeekForMpg123(void* source, off_t offset, int whence)
{
    FileReader* reader = static_cast<FileReader*>(source);
    // SEEK_END counts from the size: offset -128 on a 1000-byte file gives 872.
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? reader->Tell() : reader->Size();
    int64_t target = base + offset;
    if (target < 0 || !reader->Seek(static_cast<uint64_t>(target)))
        return -1;
    return static_cast<off_t>(target);
}

class Mp3Decoder : public Decoder
{
public:
    ~Mp3Decoder() override
    {
        if (handle)
        {
            mpg123_close(handle);
            mpg123_delete(handle);
        }
    }

    bool Open(FileReader* reader, bool measure)
    {
        // Runs once, on the first Open of any decoder.
        static const int initialised = mpg123_init();
        if (initialised != MPG123_OK)
            return false;
        handle = mpg123_new(nullptr, nullptr);
        if (!handle)
            return false;
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
        // The reader itself is the handle, so it must outlive the decoder.
        if (mpg123_replace_reader_handle(handle, ReadForMpg123, SeekForMpg123, nullptr) != MPG123_OK ||
            mpg123_open_handle(handle, reader) != MPG123_OK)
            return false;
        long frameRate = 0;
        int frameChannels = 0, encoding = 0;
        if (mpg123_getformat(handle, &frameRate, &frameChannels, &encoding) != MPG123_OK ||
            frameChannels < 1 || frameChannels > 2 || frameRate < 1000)
            return false;
        // Clearing all formats and then allowing one keeps the output at the first frame's rate
        // and channels in signed 16-bit.
        mpg123_format_none(handle);
        if (mpg123_format(handle, frameRate, frameChannels, MPG123_ENC_SIGNED_16) != MPG123_OK)
            return false;
        channels = frameChannels;
        rate = static_cast<int>(frameRate);
        // Without the scan, mpg123_length may be an estimate.
        if (measure && mpg123_scan(handle) != MPG123_OK)
            return false;
        off_t total = mpg123_length(handle);
        // An unknown length or an error code both give 0.
        length = total > 0 ? static_cast<uint64_t>(total) : 0;
        return true;
    }

    // Byte count is frames times channels times 2: 512 stereo frames ask for 2048 bytes. Up to
    // four calls that deliver nothing but report OK or a new format are retried; end of stream
    // gives 0, other errors -1.
    long Read(int16_t* out, long frames) override
    {
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            size_t done = 0;
            int result =
                mpg123_read(handle, reinterpret_cast<unsigned char*>(out), frames * channels * 2, &done);
            long got = static_cast<long>(done / (channels * 2));
            if (got > 0)
                return got;
            if (result == MPG123_DONE)
                return 0;
            if (result != MPG123_NEW_FORMAT && result != MPG123_OK)
                return -1;
        }
        return -1;
    }

    bool Seek(uint64_t frame) override
    {
        return mpg123_seek(handle, static_cast<off_t>(frame), SEEK_SET) >= 0;
    }

private:
    mpg123_handle* handle = nullptr;
};
} // namespace

// Returns null when allocation or Open fails; Delete runs the destructor, which closes the handle.
Decoder* OpenMp3(FileReader* reader, bool measure)
{
    Mp3Decoder* decoder = New<Mp3Decoder>();
    if (decoder && !decoder->Open(reader, measure))
    {
        Delete(decoder);
        return nullptr;
    }
    return decoder;
}
} // namespace FmodEx
