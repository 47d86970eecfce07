/*
 * Encodes Ogg Theora movies in memory with libtheora's encoder and libogg. The header packets go
 * into stream 1, each flushed onto its own pages. Then each frame is filled with one colour, plus
 * an optional luma ramp, encoded, and paged out as pages fill, with a final flush for the rest.
 * The options add a foreign stream before the video or orphan pages after the headers. They can
 * also rewrite the size claimed by the identification header, or replace the first frame's packets
 * with two bytes.
 */
#include "tests/render/MovieEncoding.h"
#include <algorithm>
#include <gtest/gtest.h>

namespace RenderTest
{
namespace
{
void AppendPage(Bytes& out, const ogg_page& page)
{
    // An Ogg page on the wire is its header followed by its body.
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}
} // namespace

void AppendForeignStream(Bytes& out, int serial, bool withFirstPage)
{
    ogg_stream_state state;
    ogg_stream_init(&state, serial);
    unsigned char data[8] = {'f', 'o', 'r', 'e', 'i', 'g', 'n', 0};
    // Two 8-byte packets, the first marked as the beginning of the stream, each flushed onto a
    // page of its own. Without `withFirstPage` only the second page is written, so it belongs to a
    // stream whose start never appears.
    for (int i = 0; i < 2; ++i)
    {
        ogg_packet packet = {};
        packet.packet = data;
        packet.bytes = sizeof data;
        packet.b_o_s = i == 0;
        packet.packetno = i;
        ogg_stream_packetin(&state, &packet);
        ogg_page page;
        while (ogg_stream_flush(&state, &page))
            if (i > 0 || withFirstPage)
                AppendPage(out, page);
    }
    ogg_stream_clear(&state);
}

Bytes EncodeMovie(const std::vector<Sample>& frames, const MovieOptions& options)
{
    Bytes out;
    if (options.otherStreamFirst)
        AppendForeignStream(out, 7, true);
    th_info info;
    th_info_init(&info);
    info.frame_width = info.pic_width = uint32_t(options.width);
    info.frame_height = info.pic_height = uint32_t(options.height);
    info.fps_numerator = options.fpsNumerator;
    info.fps_denominator = options.fpsDenominator;
    info.pixel_fmt = options.chroma;
    // 63 is the highest quality, which keeps flat colours close to their input.
    info.quality = 63;
    info.keyframe_granule_shift = 6;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    EXPECT_NE(encoder, nullptr);
    ogg_stream_state state;
    ogg_stream_init(&state, 1);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    ogg_page page;
    Bytes identification;
    while (th_encode_flushheader(encoder, &comment, &packet) > 0)
    {
        // Only the identification header, which is the packet marked as the beginning of the
        // stream, is rewritten. The copy keeps the packet's length, so only the size fields
        // change.
        if (packet.b_o_s && options.claimedWidth != 0)
        {
            // Frame size in macroblocks (16 bits each), then the picture
            // size in pixels (24 bits each), big-endian, from byte 10.
            identification.assign(packet.packet, packet.packet + packet.bytes);
            // For example, claimedWidth 32000 gives 2000 macroblocks, written as bytes 07 D0, and
            // a picture width of 00 7D 00.
            const uint32_t w = options.claimedWidth, h = options.claimedHeight;
            const uint8_t fields[10] = {
                uint8_t(w / 16 >> 8), uint8_t(w / 16), uint8_t(h / 16 >> 8), uint8_t(h / 16),
                uint8_t(w >> 16),     uint8_t(w >> 8), uint8_t(w),           uint8_t(h >> 16),
                uint8_t(h >> 8),      uint8_t(h)};
            std::copy(fields, fields + 10, identification.begin() + 10);
            // A zero offset puts the claimed picture at the frame's corner.
            identification[20] = identification[21] = 0; // picture offset
            packet.packet = identification.data();
        }
        ogg_stream_packetin(&state, &packet);
        while (ogg_stream_flush(&state, &page))
            AppendPage(out, page);
    }
    // The orphan pages come after the video headers and before any frame.
    if (options.orphanPages)
        AppendForeignStream(out, 9, false);
    // 4:4:4 keeps full-size chroma, 4:2:2 halves the width, and 4:2:0 halves both: 16x16 at 4:2:0
    // gives 8x8 planes.
    const int chromaWidth = options.chroma == TH_PF_444 ? options.width : options.width / 2;
    const int chromaHeight = options.chroma == TH_PF_420 ? options.height / 2 : options.height;
    for (size_t f = 0; f < frames.size(); ++f)
    {
        Bytes y(size_t(options.width * options.height), frames[f].y);
        for (size_t i = 0; i < y.size(); ++i)
            y[i] =
                uint8_t(std::clamp(frames[f].y + int(i % size_t(options.width)) * options.lumaStepX, 0, 255));
        Bytes cb(size_t(chromaWidth * chromaHeight), frames[f].cb);
        Bytes cr(size_t(chromaWidth * chromaHeight), frames[f].cr);
        th_ycbcr_buffer buffer = {{options.width, options.height, options.width, y.data()},
                                  {chromaWidth, chromaHeight, chromaWidth, cb.data()},
                                  {chromaWidth, chromaHeight, chromaWidth, cr.data()}};
        EXPECT_EQ(th_encode_ycbcr_in(encoder, buffer), 0);
        unsigned char broken[2] = {0x00, 0x70};
        // The last frame is flagged, so the encoder marks its final packet as the end of the
        // stream.
        while (th_encode_packetout(encoder, f + 1 == frames.size(), &packet) > 0)
        {
            // Every packet that the first frame yields is swapped for the two bytes of `broken`.
            if (f == 0 && options.brokenFirstFrame)
            {
                packet.packet = broken;
                packet.bytes = sizeof broken;
            }
            ogg_stream_packetin(&state, &packet);
        }
        // Pageout only emits full pages, so frames share pages. The flush after the loop writes
        // the remainder.
        while (ogg_stream_pageout(&state, &page))
            AppendPage(out, page);
    }
    while (ogg_stream_flush(&state, &page))
        AppendPage(out, page);
    ogg_stream_clear(&state);
    th_comment_clear(&comment);
    th_encode_free(encoder);
    th_info_clear(&info);
    return out;
}
} // namespace RenderTest
