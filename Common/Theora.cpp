/*
 * Decodes an Ogg Theora movie from an engine stream and converts its frames to 32-bit pixels. The
 * constructor reads pages until the chosen Theora stream's headers are complete, and makes the
 * decoder only for a usable layout and size. Each later DecodeNextFrame pulls a packet through
 * NextPacket, which pulls pages through ReadPage.
 */
#include "Common/Theora.h"
#include "Common/Diagnostics.h"
#include "Common/Stream.h"
#include <algorithm>
#include <cstring>

namespace Qel
{
namespace
{
const int READ_CHUNK = 4096;

// Saturates to a byte: 300 becomes 255 and -5 becomes 0.
uint32_t Clamp8(int32_t value)
{
    return uint32_t(std::min(255, std::max(0, value)));
}
} // namespace

TheoraDecoder::TheoraDecoder(Stream& source, uint32_t maxFrameSize) : stream(source)
{
    th_info_init(&info);
    th_comment_init(&comment);
    ogg_sync_init(&sync);
    Open(maxFrameSize);
}

TheoraDecoder::~TheoraDecoder()
{
    for (auto& entry : streams)
    {
        ogg_stream_clear(&entry.second->state);
        delete entry.second;
    }
    ogg_sync_clear(&sync);
    th_info_clear(&info);
    th_comment_clear(&comment);
    if (setup)
        th_setup_free(setup);
    if (decoder)
        th_decode_free(decoder);
}

bool TheoraDecoder::ReadPage(ogg_page& page)
{
    // At the end of the stream no read is tried; only a page still buffered in sync can come out.
    if (stream.IsEndOfStream())
        return ogg_sync_pageout(&sync, &page) == 1;
    if (ogg_sync_pageout(&sync, &page) == 1)
        return true;
    for (;;)
    {
        char* buffer = ogg_sync_buffer(&sync, READ_CHUNK);
        QEL_ASSERT_AT(173, buffer != nullptr, "ogg_sync_buffer");
        int count = stream.Read(buffer, READ_CHUNK);
        if (count > 0)
        {
            int result = ogg_sync_wrote(&sync, count);
            QEL_ASSERT_AT(186, result == 0, "ogg_sync_wrote");
        }
        if (ogg_sync_pageout(&sync, &page) == 1)
            return true;
        // Loops again only after a read that added bytes without completing a page, before the
        // stream's end.
        if (stream.IsEndOfStream() || count <= 0)
            return false;
    }
}

void TheoraDecoder::PageIn(ogg_page& page)
{
    auto found = streams.find(uint32_t(ogg_page_serialno(&page)));
    if (found != streams.end())
        ogg_stream_pagein(&found->second->state, &page);
}

// Runs once, from the constructor; every early return leaves decoder null, so IsOpen stays false.
void TheoraDecoder::Open(uint32_t maxFrameSize)
{
    ogg_page page;
    ogg_packet packet;
    while (!headersComplete)
    {
        if (!ReadPage(page))
            return;
        uint32_t serial = uint32_t(ogg_page_serialno(&page));
        // A beginning page opens a record for its serial; a repeated serial of a stream not chosen
        // replaces the old record and its buffered pages.
        if (ogg_page_bos(&page))
        {
            auto found = streams.find(serial);
            if (found != streams.end())
            {
                if (chosen == found->second)
                    return; // a second start of the chosen stream: damaged
                ogg_stream_clear(&found->second->state);
                delete found->second;
                streams.erase(found);
            }
            StreamRecord* record = new StreamRecord;
            record->serial = serial;
            ogg_stream_init(&record->state, int(serial));
            streams[serial] = record;
        }
        auto found = streams.find(serial);
        if (found == streams.end())
            continue;
        StreamRecord* record = found->second;
        if (ogg_stream_pagein(&record->state, &page) != 0)
            continue;
        for (;;)
        {
            int peeked = ogg_stream_packetpeek(&record->state, &packet);
            if (peeked != 1)
                break; // 0: needs more pages; -1: a gap, the packet is lost
            if (chosen && chosen != record)
            {
                ogg_stream_packetout(&record->state, &packet);
                continue;
            }
            int result = th_decode_headerin(&info, &comment, &setup, &packet);
            // A result of 0 is the chosen stream's first non-header packet; it was only peeked, so
            // it stays in the stream and NextPacket later delivers it as the first frame.
            if (result == 0 && chosen == record)
            {
                headersComplete = true;
                break;
            }
            // A positive result is a Theora header, which picks this stream; TH_ENOTFORMAT before
            // any choice only means the stream is not Theora.
            if (result > 0)
                chosen = record;
            else if (result != TH_ENOTFORMAT || chosen)
                return; // a damaged header: the movie stays closed
            ogg_stream_packetout(&record->state, &packet);
            if (!chosen)
                break; // another codec's stream: its later packets are not ours
        }
    }
    // ConvertFrame handles only 4:2:0 chroma. With the default limit of 4096, a width of 4096
    // fails the next check while 4095 passes.
    if (info.pixel_fmt != TH_PF_420 || info.frame_width == 0 || info.frame_height == 0)
        return;
    // The decoder allocates its frames at once, on the C heap: a header that
    // claims a huge frame would take gigabytes before any size check.
    if (info.frame_width >= maxFrameSize || info.frame_height >= maxFrameSize)
        return;
    decoder = th_decode_alloc(&info, setup);
    if (!decoder)
        return;
    int maxLevel = 0;
    QEL_ASSERT_AT(123, th_decode_ctl(decoder, TH_DECCTL_GET_PPLEVEL_MAX, &maxLevel, sizeof(maxLevel)) == 0,
                  "TH_DECCTL_GET_PPLEVEL_MAX");
    int level = 0;
    // Level 0 turns libtheora's post-processing off.
    QEL_ASSERT_AT(129, th_decode_ctl(decoder, TH_DECCTL_SET_PPLEVEL, &level, sizeof(level)) == 0,
                  "TH_DECCTL_SET_PPLEVEL");
}

// Only the chosen stream's packets come out; pages read meanwhile still reach their own records
// through PageIn.
bool TheoraDecoder::NextPacket(ogg_packet& packet)
{
    if (!chosen)
        return false;
    if (ogg_stream_packetout(&chosen->state, &packet) == 1)
        return true;
    ogg_page page;
    for (;;)
    {
        if (!ReadPage(page))
            return false;
        PageIn(page);
        if (ogg_stream_packetout(&chosen->state, &packet) == 1)
            return true;
    }
}

// False when closed, at the end of the data, or on a rejected packet; on true, GetFrame and
// GetFrameTime describe the new frame.
bool TheoraDecoder::DecodeNextFrame()
{
    if (!decoder)
        return false;
    ogg_packet packet;
    if (!NextPacket(packet))
        return false;
    // TH_DUPFRAME marks a packet that repeats the previous frame, so that frame is output again.
    int result = th_decode_packetin(decoder, &packet, &granulePosition);
    // A damaged packet ends the movie rather than the program.
    if (result != 0 && result != TH_DUPFRAME)
        return false;
    if (th_decode_ycbcr_out(decoder, frame) != 0)
        return false;
    return true;
}

double TheoraDecoder::GetFrameTime() const
{
    return decoder ? th_granule_time(decoder, granulePosition) : 0.0;
}

int32_t TheoraDecoder::FrameTimeToMilliseconds(double seconds)
{
    const double milliseconds = seconds * 1000.0;
    // Both tests are negated so NaN fails the first and gives INT32_MAX. For example 1.2345 s
    // gives 1234 ms after truncation, and 3,000,000 s, 3e9 ms, gives INT32_MAX.
    if (!(milliseconds < 2147483648.0))
        return INT32_MAX;
    if (!(milliseconds > -2147483649.0))
        return INT32_MIN;
    return int32_t(milliseconds);
}

const YuvToRgbTables& YuvToRgbTables::Get()
{
    // Built once, on the first call, in a local static. The products carry 13 fractional bits,
    // which the >> 13 in ConvertFrame removes.
    static const YuvToRgbTables tables = []
    {
        YuvToRgbTables t;
        for (int i = 0; i < 256; ++i)
        {
            // Luma 16 and chroma 128 give 0, so Y=16 with Cb=Cr=128 converts to black.
            t.luma[i] = int32_t((i - 16) * 9535.988);
            t.redCr[i] = int32_t((i - 128) * 13074.932);
            t.greenCb[i] = int32_t((i - 128) * 3203.572);
            t.greenCr[i] = int32_t((i - 128) * 6660.596);
            t.blueCb[i] = int32_t((i - 128) * 16531.956);
        }
        return t;
    }();
    return tables;
}

// Works in 2x2 blocks, since 4:2:0 gives one Cb and one Cr sample per block; pitch is in bytes,
// and each row of out needs width 4-byte pixels.
void ConvertFrame(const th_ycbcr_buffer& frame, const th_ycbcr_buffer* alpha, int width, int height,
                  uint8_t* out, int pitch)
{
    const YuvToRgbTables& t = YuvToRgbTables::Get();
    // The decoder's planes may be smaller than asked only on damaged input.
    width = std::min(width, frame[0].width);
    height = std::min(height, frame[0].height);
    if (alpha)
    {
        width = std::min(width, (*alpha)[0].width);
        height = std::min(height, (*alpha)[0].height);
    }
    for (int y = 0; y < height; y += 2)
    {
        // rows and cols shrink to 1 on an odd edge: with width 5, the block at x=4 writes one
        // column.
        const int rows = std::min(2, height - y);
        for (int x = 0; x < width; x += 2)
        {
            const int cols = std::min(2, width - x);
            const int cb = frame[1].data[(y / 2) * frame[1].stride + x / 2];
            const int cr = frame[2].data[(y / 2) * frame[2].stride + x / 2];
            uint32_t a[2][2] = {{255, 255}, {255, 255}};
            bool anyVisible = true;
            if (alpha)
            {
                anyVisible = false;
                for (int dy = 0; dy < rows; ++dy)
                    for (int dx = 0; dx < cols; ++dx)
                    {
                        uint32_t value = (*alpha)[0].data[(y + dy) * (*alpha)[0].stride + x + dx];
                        a[dy][dx] = value < 32 ? 0 : value;
                        anyVisible = anyVisible || a[dy][dx] != 0;
                    }
            }
            const int32_t r = t.redCr[cr];
            const int32_t g = t.greenCb[cb] + t.greenCr[cr];
            const int32_t b = t.blueCb[cb];
            for (int dy = 0; dy < rows; ++dy)
            {
                uint32_t* row = reinterpret_cast<uint32_t*>(out + (y + dy) * pitch) + x;
                const unsigned char* luma = frame[0].data + (y + dy) * frame[0].stride + x;
                for (int dx = 0; dx < cols; ++dx)
                {
                    // A block whose alphas are all zero is written as 0, transparent black; a
                    // block with any visible pixel keeps each pixel's own alpha, zero included.
                    if (!anyVisible)
                    {
                        row[dx] = 0;
                        continue;
                    }
                    const int32_t l = t.luma[luma[dx]];
                    // Green subtracts both chroma terms while red and blue add one each; each sum
                    // drops its fractional bits and is clamped to a byte.
                    row[dx] = (a[dy][dx] << 24) | (Clamp8((l + r) >> 13) << 16) |
                              (Clamp8((l - g) >> 13) << 8) | Clamp8((l + b) >> 13);
                }
            }
        }
    }
}
} // namespace Qel
