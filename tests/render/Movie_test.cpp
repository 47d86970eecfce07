// Movies: the BT.601 conversion, the Theora reader on movies encoded here
// (and on broken ones), and movie textures over the real renderer.
#include "Common/BundleSystem.h"
#include "Common/MemoryStream.h"
#include "Common/Theora.h"
#include "Platforms/Win32/Win32MovieTexture.h"
#include "tests/render/DX8TestSupport.h"
#include "tests/render/MovieEncoding.h"
#include "tests/support/TestSupport.h"
#include <cmath>
#include <cstdint>
#include <fstream>

using namespace RenderTest;

namespace
{
// Builds a 2x2 frame with one chroma sample, and optionally a companion frame whose luma carries
// the alpha with neutral chroma. It converts both with a row pitch of 8 bytes, two 4-byte pixels.
// A flat input must give four equal pixels, and that one is returned.
uint32_t Convert(Sample sample, const uint8_t* alphaLuma = nullptr)
{
    uint8_t y[4] = {sample.y, sample.y, sample.y, sample.y};
    uint8_t cb = sample.cb, cr = sample.cr;
    th_ycbcr_buffer frame = {{2, 2, 2, y}, {1, 1, 1, &cb}, {1, 1, 1, &cr}};
    uint8_t a[4] = {};
    if (alphaLuma)
        std::fill(a, a + 4, *alphaLuma);
    uint8_t none = 128;
    th_ycbcr_buffer alpha = {{2, 2, 2, a}, {1, 1, 1, &none}, {1, 1, 1, &none}};
    uint32_t out[4] = {};
    Qel::ConvertFrame(frame, alphaLuma ? &alpha : nullptr, 2, 2, reinterpret_cast<uint8_t*>(out), 8);
    EXPECT_TRUE(out[0] == out[1] && out[1] == out[2] && out[2] == out[3]);
    return out[0];
}

TEST(MovieConversion, StudioRangeColoursAndCompanionAlpha)
{
    const struct
    {
        Sample sample;
        int alpha; // -1: no companion
        uint32_t expected;
    } cases[] = {
        {{16, 128, 128}, -1, 0xFF000000u},   {{235, 128, 128}, -1, 0xFFFEFEFEu},
        {{255, 128, 128}, -1, 0xFFFFFFFFu},  {{81, 90, 240}, -1, 0xFFFE0000u},
        {{235, 128, 128}, 31, 0x00000000u},  {{235, 128, 128}, 32, 0x20FEFEFEu},
        {{235, 128, 128}, 255, 0xFFFEFEFEu},
    };
    for (const auto& c : cases)
    {
        uint8_t alpha = uint8_t(c.alpha);
        EXPECT_EQ(Convert(c.sample, c.alpha < 0 ? nullptr : &alpha), c.expected)
            << int(c.sample.y) << " " << int(c.sample.cb) << " " << int(c.sample.cr) << " alpha " << c.alpha;
    }
}

TEST(MovieConversion, OneVisiblePixelKeepsItsBlockConverted)
{
    uint8_t y[4] = {235, 235, 235, 235}, cb = 128, cr = 128;
    uint8_t a[4] = {0, 200, 0, 10}, none = 128;
    th_ycbcr_buffer frame = {{2, 2, 2, y}, {1, 1, 1, &cb}, {1, 1, 1, &cr}};
    th_ycbcr_buffer alpha = {{2, 2, 2, a}, {1, 1, 1, &none}, {1, 1, 1, &none}};
    uint32_t out[4] = {};
    // One pixel of the block is visible (200), so the whole block is converted. The others keep
    // the colour with alpha 0, or with 0 for 10 below 32, unlike the cleared all-transparent block
    // above.
    Qel::ConvertFrame(frame, &alpha, 2, 2, reinterpret_cast<uint8_t*>(out), 8);
    EXPECT_EQ(out[0], 0x00FEFEFEu);
    EXPECT_EQ(out[1], 0xC8FEFEFEu);
    EXPECT_EQ(out[3], 0x00FEFEFEu);
}

TEST(TheoraDecoder, FramesComeWithTheirTimes)
{
    // {32, 16} is width and height. At the default 20 frames per second each frame lasts 0.05 s.
    Bytes movie = EncodeMovie({{16, 128, 128}, {235, 128, 128}, {81, 90, 240}}, {32, 16});
    Qel::MemoryStream stream(movie.data(), int(movie.size()), 0);
    Qel::TheoraDecoder decoder(stream);
    ASSERT_TRUE(decoder.IsOpen());
    EXPECT_EQ(decoder.GetInfo().frame_width, 32u);
    EXPECT_EQ(decoder.GetInfo().frame_height, 16u);
    // A frame's time is where it ends.
    for (double expected : {0.05, 0.1, 0.15})
    {
        ASSERT_TRUE(decoder.DecodeNextFrame());
        EXPECT_NEAR(decoder.GetFrameTime(), expected, 1e-9);
    }
    EXPECT_FALSE(decoder.DecodeNextFrame());
}

TEST(TheoraDecoder, ForeignAndOrphanStreamsAreSkipped)
{
    MovieOptions foreign;
    foreign.otherStreamFirst = true;
    MovieOptions orphan;
    orphan.orphanPages = true;
    for (const MovieOptions& options : {foreign, orphan})
    {
        // Each form must still yield exactly the two encoded frames.
        Bytes movie = EncodeMovie({{16, 128, 128}, {16, 128, 128}}, options);
        Qel::MemoryStream stream(movie.data(), int(movie.size()), 0);
        Qel::TheoraDecoder decoder(stream);
        ASSERT_TRUE(decoder.IsOpen());
        EXPECT_TRUE(decoder.DecodeNextFrame());
        EXPECT_TRUE(decoder.DecodeNextFrame());
        EXPECT_FALSE(decoder.DecodeNextFrame());
    }
}

// The decoder allocates by the frame size that the header claims, on the C
// heap: a 3 KB file claiming 32000 x 32000 would take gigabytes.
TEST(TheoraDecoder, FramesTooLargeForATextureAreRefusedBeforeAllocation)
{
    struct Case
    {
        uint32_t width, height;
        bool open;
    };
    // The movie is really 16x16; only the header's claim changes. 4080x4080 opens and reports the
    // claimed width. Each other claim is refused, including 16x4096 where only the height is too
    // large.
    const Case cases[] = {{32000, 32000, false}, {64000, 16, false}, {16, 4096, false}, {4080, 4080, true}};
    for (const Case& c : cases)
    {
        MovieOptions options;
        options.claimedWidth = c.width;
        options.claimedHeight = c.height;
        Bytes movie = EncodeMovie({{16, 128, 128}}, options);
        Qel::MemoryStream stream(movie.data(), int(movie.size()), 0);
        Qel::TheoraDecoder decoder(stream);
        EXPECT_EQ(decoder.IsOpen(), c.open) << c.width << " x " << c.height;
        if (c.open)
        {
            EXPECT_EQ(decoder.GetInfo().frame_width, c.width);
        }
    }
}

TEST(TheoraDecoder, UnusableMoviesStayClosed)
{
    Bytes good = EncodeMovie({{16, 128, 128}});
    Bytes noTheora;
    AppendForeignStream(noTheora, 3, true);
    MovieOptions chroma444;
    chroma444.chroma = TH_PF_444;
    // Dropping the first 200 bytes loses the movie's start, and with it the header pages that
    // begin there.
    Bytes headerless(good.begin() + 200, good.end());
    Bytes damaged = good;
    // Every seventh byte from offset 40 is flipped with 0x5A.
    for (size_t i = 40; i < damaged.size(); i += 7)
        damaged[i] ^= 0x5A;
    // In order: empty, a foreign stream only, 4:4:4 chroma, the first 60 bytes, the headerless and
    // damaged copies, and 300 bytes that are not Ogg.
    const std::vector<Bytes> movies = {{},
                                       noTheora,
                                       EncodeMovie({{16, 128, 128}}, chroma444),
                                       Bytes(good.begin(), good.begin() + 60),
                                       headerless,
                                       damaged,
                                       Bytes(300, 'O')};
    for (const Bytes& movie : movies)
    {
        Qel::MemoryStream stream(movie.data(), int(movie.size()), 0);
        Qel::TheoraDecoder decoder(stream);
        EXPECT_FALSE(decoder.IsOpen()) << movie.size();
        EXPECT_FALSE(decoder.DecodeNextFrame());
    }
}

// Starts DX8Test's renderer and then mounts the temporary directory, so MovieTexture finds the
// files that Write() puts there. TearDown undoes this in reverse order.
class MovieTextureTest : public DX8Test
{
protected:
    void SetUp() override
    {
        DX8Test::SetUp();
        Qel::BundleSystem::GetInstance()->MountDirectory(root);
    }

    void TearDown() override
    {
        Qel::BundleSystem::GetInstance()->Unmount(root);
        DX8Test::TearDown();
    }

    void Write(const std::string& name, const Bytes& bytes)
    {
        // The temporary stream is flushed and closed at the end of the statement, before any
        // texture opens the file.
        std::ofstream(root + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // Locks level 0 read-only and reads the 32-bit pixel at (x, y), stepping rows by the lock's
    // pitch, which may be wider than the texture.
    static uint32_t Pixel(Qel::Texture& texture, int x = 0, int y = 0)
    {
        auto* handle = static_cast<IDirect3DTexture8*>(texture.GetSystemHandle());
        D3DLOCKED_RECT locked;
        EXPECT_EQ(handle->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        uint32_t value = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                           y * locked.Pitch)[x];
        handle->UnlockRect(0);
        return value;
    }

    QelTest::TemporaryDirectory directory{"movie_test_"};
    // Initialised from `directory`, which is declared first and so is built first.
    const std::string root = directory.Path();
};

const std::vector<Sample> kThreeFrames = {{16, 128, 128}, {235, 128, 128}, {81, 90, 240}};

TEST_F(MovieTextureTest, PlaysFramesOnTimeAndFinishes)
{
    Write("clip.ogv", EncodeMovie(kThreeFrames, {32, 16}));
    Qel::Win32::MovieTexture movie("clip.ogv", false);
    ASSERT_TRUE(movie.IsValid());
    EXPECT_EQ(movie.width, 32);
    EXPECT_EQ(movie.height, 16);
    EXPECT_EQ(movie.texWidth, 32);
    EXPECT_EQ(movie.GetFileName(), "clip.ogv");
    EXPECT_EQ(Pixel(movie), 0u); // nothing decoded yet

    // Update takes elapsed milliseconds. The first call decodes frame one, which ends at 50 ms.
    movie.Update(0);
    EXPECT_EQ(Pixel(movie), 0xFF000000u);
    EXPECT_EQ(movie.GetFrameTime(), 50);
    movie.Update(0); // the frame on the texture is not late: nothing decoded
    EXPECT_EQ(movie.GetFrameTime(), 50);
    movie.Update(49);
    EXPECT_EQ(Pixel(movie), 0xFF000000u);
    movie.Pause();
    // While paused the clock does not move, so the movie time stays 49.
    movie.Update(500);
    EXPECT_TRUE(movie.IsPaused());
    EXPECT_EQ(movie.GetMovieTime(), 49);
    movie.Resume();
    // 49 + 1 = 50 reaches the end of frame one, so frame two is shown; it ends at 100.
    movie.Update(1);
    EXPECT_EQ(Pixel(movie, 31, 15) | 0x010101u, 0xFFFFFFFFu); // lossy: 254 give or take
    EXPECT_EQ(movie.GetFrameTime(), 100);
    movie.Update(50);
    EXPECT_EQ(movie.GetFrameTime(), 150);
    // 150 + 51 = 151 is past the last frame's end.
    movie.Update(51);
    EXPECT_TRUE(movie.IsFinished());
    movie.Update(1000);
    // Once finished, the clock no longer advances.
    EXPECT_EQ(movie.GetMovieTime(), 151);
}

TEST_F(MovieTextureTest, LateFramesAreSkipped)
{
    Write("clip.ogv", EncodeMovie(kThreeFrames));
    Qel::Win32::MovieTexture movie("clip.ogv", false);
    // At 120 ms the frames ending at 50 and 100 are both past, so the decoder goes straight to the
    // third, red one. It is not finished because 120 < 150.
    movie.Update(120);
    EXPECT_EQ(movie.GetFrameTime(), 150);
    EXPECT_FALSE(movie.IsFinished());
    // The mask ignores the low bits that lossy coding changes.
    EXPECT_EQ(Pixel(movie) & 0xFFF0F0F0u, 0xFFF00000u);
}

// A frame lasts fps denominator / numerator seconds; one whose time passes
// the range of the texture's milliseconds is held, not taken as late.
TEST_F(MovieTextureTest, FrameTimesPastTheRangeHoldTheFrame)
{
    struct Case
    {
        uint32_t fpsDenominator;
        int32_t frameTime; // of the first frame, its end
    };
    // 2147483 s per frame is 2147483000 ms, which still fits in int32_t (at most 2147483647).
    // 2147484 s is 2147484000 ms and is clamped to INT32_MAX, as are the larger ones.
    const Case cases[] = {
        {2147483, 2147483000},
        {2147484, INT32_MAX},
        {3000000, INT32_MAX},
        {4000000000u, INT32_MAX},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fpsDenominator);
        MovieOptions slow;
        slow.fpsNumerator = 1;
        slow.fpsDenominator = c.fpsDenominator;
        Write("slow.ogv", EncodeMovie(kThreeFrames, slow));
        Qel::Win32::MovieTexture movie("slow.ogv", false);
        ASSERT_TRUE(movie.IsValid());
        movie.Update(0);
        EXPECT_EQ(movie.GetFrameTime(), c.frameTime);
        for (int i = 0; i < 3; ++i)
            movie.Update(1000000);
        EXPECT_EQ(movie.GetFrameTime(), c.frameTime);
        EXPECT_FALSE(movie.IsFinished());
        EXPECT_EQ(Pixel(movie), 0xFF000000u);
        // Nor does the movie's own clock wrap round.
        movie.Update(INT32_MAX);
        EXPECT_EQ(movie.GetMovieTime(), INT32_MAX);
    }
    // Both ends of the range, and what is no number.
    for (double seconds : {3e6, 1e300, -3e6, -1e300})
        EXPECT_EQ(Qel::TheoraDecoder::FrameTimeToMilliseconds(seconds), seconds > 0 ? INT32_MAX : INT32_MIN);
    EXPECT_EQ(Qel::TheoraDecoder::FrameTimeToMilliseconds(std::nan("")), INT32_MAX);
    // -1.5 ms comes out as -1, which fixes how negative halves are rounded.
    EXPECT_EQ(Qel::TheoraDecoder::FrameTimeToMilliseconds(-0.0015), -1);
}

TEST_F(MovieTextureTest, LoopingRestartsAtTimeZero)
{
    Write("loop.ogv", EncodeMovie(kThreeFrames));
    Qel::Win32::MovieTexture movie("loop.ogv", true);
    ASSERT_TRUE(movie.IsValid());
    movie.Update(150);
    EXPECT_EQ(movie.GetFrameTime(), 150);
    // 151 is past the end. A looping movie restarts at time 0, dropping the 1 ms overshoot, and
    // shows frame one again.
    movie.Update(1); // past the last frame: the first frame again
    EXPECT_FALSE(movie.IsFinished());
    EXPECT_EQ(movie.GetMovieTime(), 0);
    EXPECT_EQ(movie.GetFrameTime(), 50);
    EXPECT_EQ(Pixel(movie), 0xFF000000u);
    // Stop finishes even a looping movie.
    movie.Stop();
    EXPECT_TRUE(movie.IsFinished());
}

TEST_F(MovieTextureTest, CompanionGivesAlpha)
{
    // The companion is found by the name with "_alpha" before the extension. Its luma is the main
    // movie's alpha.
    Write("fade.ogv", EncodeMovie({{235, 128, 128}, {235, 128, 128}}));
    Write("fade_alpha.ogv", EncodeMovie({{16, 128, 128}, {235, 128, 128}}));
    Qel::Win32::MovieTexture movie("fade.ogv", false);
    ASSERT_TRUE(movie.IsValid());
    movie.Update(0);
    // The companion's first frame is luma 16. At 51 ms its second frame, luma 235, gives alpha
    // 235.
    EXPECT_EQ(Pixel(movie), 0u); // luma 16 is below 32: transparent black
    movie.Update(51);
    EXPECT_EQ(Pixel(movie) >> 24, 235u);
}

// A movie that is not there, or not of the engine's kind, is quietly
// invalid; one that is there but cannot play says so once, naming the file.
TEST_F(MovieTextureTest, RefusedMoviesAreInvalid)
{
    Bytes movie = EncodeMovie(kThreeFrames);
    MovieOptions huge, largest;
    huge.claimedWidth = huge.claimedHeight = 32000;
    // 65535 macroblocks of 16 pixels, the largest size the header's 16-bit fields can claim.
    largest.claimedWidth = largest.claimedHeight = 65535 * 16; // in macroblocks
    Write("caps.OGV", movie);
    Write("sized.ogv", movie);
    Write("sized_alpha.ogv", EncodeMovie(kThreeFrames, {32, 16}));
    Write("huge.ogv", EncodeMovie(kThreeFrames, huge));
    Write("largest.ogv", EncodeMovie(kThreeFrames, largest));
    Write("plain.ogv", movie);
    Write("plain_alpha.ogv", EncodeMovie(kThreeFrames, huge));
    Write("empty.ogv", {});
    Write("text.ogv", Bytes(500, 'x'));
    Write("cut.ogv", Bytes(movie.begin(), movie.begin() + 60));
    const std::string noVideo = "cannot be played: it holds no Theora video that can be shown\n";
    const struct
    {
        const char* name;
        std::string warning;
    } cases[] = {
        {"caps.OGV", ""},
        {"missing.ogv", ""},
        {"sized.ogv",
         "Warning: Movie \"sized.ogv\" cannot be played: its alpha movie \"sized_alpha.ogv\" holds "
         "no Theora video of the same size\n"},
        {"huge.ogv", "Warning: Movie \"huge.ogv\" " + noVideo},
        {"largest.ogv", "Warning: Movie \"largest.ogv\" " + noVideo},
        {"plain.ogv",
         "Warning: Movie \"plain.ogv\" cannot be played: its alpha movie \"plain_alpha.ogv\" holds "
         "no Theora video of the same size\n"},
        {"empty.ogv", "Warning: Movie \"empty.ogv\" " + noVideo},
        {"text.ogv", "Warning: Movie \"text.ogv\" " + noVideo},
        {"cut.ogv", "Warning: Movie \"cut.ogv\" " + noVideo},
    };
    for (const auto& c : cases)
    {
        // A fresh capture per case, so each warning must appear exactly once and quiet cases must
        // log nothing.
        QelTest::DebugCapture capture;
        Qel::Win32::MovieTexture texture(c.name, true);
        EXPECT_FALSE(texture.IsValid()) << c.name;
        // An invalid texture is looped, yet updating it neither plays nor finishes.
        texture.Update(100);
        EXPECT_FALSE(texture.IsFinished()) << c.name;
        EXPECT_EQ(capture.Text(), c.warning);
    }
}

TEST_F(MovieTextureTest, LoopingMovieWhoseFirstFrameFailsFinishes)
{
    MovieOptions options;
    options.brokenFirstFrame = true;
    Write("broken.ogv", EncodeMovie(kThreeFrames, options));
    Qel::Win32::MovieTexture movie("broken.ogv", true);
    ASSERT_TRUE(movie.IsValid());
    // Looping would restart at a first frame that cannot be decoded. The movie finishes instead of
    // trying again.
    movie.Update(10);
    EXPECT_TRUE(movie.IsFinished());
}
} // namespace
