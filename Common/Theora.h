// The Ogg Theora reader behind movie textures: pages from an engine stream,
// the Theora logical stream's headers, then decoded Y'CbCr frames; and the
// fixed-point BT.601 conversion of a frame into 32-bit pixels.
//
// Fragment 32-movie (adds to qel_render, links libtheora/libogg). Pages of unknown streams are dropped, a
// movie without a usable 4:2:0 Theora stream stays closed, a damaged packet ends the movie, and a frame of
// 4096 or more is refused before libtheora allocates it; the companion's luma becomes alpha. Frame times
// become milliseconds through TheoraDecoder::FrameTimeToMilliseconds (also used by fuzz_movie), which stops
// at the ends of the 32-bit range: a frame of a very slow movie (one frame in 3,000,000 s) is held, not
// taken as late; the movie's own clock stops there too. Tests: test_movie (tests/render/Movie_test.cpp), on
// movies encoded by the test through libtheoraenc. Fuzz: fuzz_movie (tests/fuzz/MovieFuzz.cpp, corpus
// tests/fuzz/corpus/movie/; tests/fuzz/OggMutator.h writes valid pages around a mutated packet).
#pragma once
#include <cstdint>
#include <map>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

namespace Qel
{
class Stream;

class TheoraDecoder
{
public:
    // A frame becomes a texture, whose sides stay below 4096.
    static const uint32_t MaxFrameSize = 4096;

    // Frames whose width or height reach maxFrameSize are refused before
    // the decoder (which allocates by the frame size) is made.
    explicit TheoraDecoder(Stream& stream, uint32_t maxFrameSize = MaxFrameSize);
    ~TheoraDecoder();

    // True once the headers were read and the frames are 4:2:0, the only
    // chroma layout the conversion understands, and within the size limit.
    bool IsOpen() const { return decoder != nullptr; }
    bool ReadPage(ogg_page& page);
    bool NextPacket(ogg_packet& packet);
    bool DecodeNextFrame();
    double GetFrameTime() const;
    // GetFrameTime in whole milliseconds, as a movie texture keeps it.
    int32_t GetFrameTimeMilliseconds() const { return FrameTimeToMilliseconds(GetFrameTime()); }
    // Truncated toward zero; a time past the 32-bit range (a frame rate of
    // one in 3,000,000 seconds makes 3e9 ms) stops at its end, so such a
    // frame is held, and one that is no number is held too.
    static int32_t FrameTimeToMilliseconds(double seconds);

    const th_info& GetInfo() const { return info; }
    const th_ycbcr_buffer& GetFrame() const { return frame; }

    TheoraDecoder(const TheoraDecoder&) = delete;
    TheoraDecoder& operator=(const TheoraDecoder&) = delete;

private:
    struct StreamRecord
    {
        uint32_t serial = 0;
        ogg_stream_state state;
    };

    void Open(uint32_t maxFrameSize);
    // The page goes to its stream's record; pages of streams whose first
    // page was never seen are dropped.
    void PageIn(ogg_page& page);

    Stream& stream;
    std::map<uint32_t, StreamRecord*> streams;
    StreamRecord* chosen = nullptr;
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    th_ycbcr_buffer frame = {};
    ogg_int64_t granulePosition = 0;
    bool headersComplete = false;
    ogg_sync_state sync;
};

struct YuvToRgbTables
{
    int32_t luma[256];
    int32_t redCr[256];
    int32_t greenCb[256];
    int32_t greenCr[256];
    int32_t blueCb[256];

    static const YuvToRgbTables& Get();
};

// Writes width x height pixels 0xAARRGGBB at the given pitch; the alpha
// frame's luma (values below 32 taken as 0) becomes the alpha channel.
void ConvertFrame(const th_ycbcr_buffer& frame, const th_ycbcr_buffer* alpha, int width, int height,
                  uint8_t* out, int pitch);
} // namespace Qel
