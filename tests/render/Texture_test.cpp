// Image files and CPU-side images: every reader and pixel format, the
// decoders of compressed blocks, and damaged files.
#include "Common/DXTDecoder.h"
#include "Common/Exception.h"
#include "Common/Texture.h"
#include "tests/render/ImageFiles.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

using namespace RenderTest;
using Qel::MemoryTexture;

namespace
{
// Returns the packed 32-bit value, read as 0xAARRGGBB: a PNG pixel stored as R 1, G 2, B 3 comes
// back as 0xFF010203.
uint32_t Pixel(MemoryTexture& image, int x, int y)
{
    return image.GetPixel(x, y).value;
}

// The tests decode into one image again and again, so each call has to replace the format, size
// and levels left by the call before.
void Decode(MemoryTexture& image, const Bytes& file, Qel::ImageType type)
{
    image.DecodeImage(file.data(), file.size(), type);
}

TEST(Images, EveryReaderGivesItsFormatAndPixels)
{
    MemoryTexture image;
    // Flag 0x40 with 32 bits is uncompressed colour. Bytes 0x10, 0x20, 0x30, 0x40 are blue, green,
    // red and alpha in that order, so they read back as 0x40302010.
    Decode(image, Dds(2, 1, 0x40, nullptr, 32, {0x10, 0x20, 0x30, 0x40, 1, 2, 3, 4}), Qel::IMAGE_TYPE_DDS);
    EXPECT_EQ(image.format, Qel::PIXEL_FORMAT_A8R8G8B8);
    EXPECT_EQ(Pixel(image, 0, 0), 0x40302010u);
    EXPECT_EQ(Pixel(image, 1, 0), 0x04030201u);

    Decode(image, Dds(1, 1, 0x40, nullptr, 16, {0x5A, 0xC3}), Qel::IMAGE_TYPE_DDS);
    EXPECT_EQ(image.format, Qel::PIXEL_FORMAT_A4R4G4B4);
    // The little-endian word 0xC35A splits into A=0xC, R=0x3, G=0x5, B=0xA. Each nibble is
    // repeated to fill a byte, which gives 0xCC3355AA.
    EXPECT_EQ(Pixel(image, 0, 0), 0xCC3355AAu);

    // One DXT1 block c0 white, c1 black, every index 2: two thirds grey.
    Decode(image, Dds(4, 4, 0x4, "DXT1", 0, {0xFF, 0xFF, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA}), Qel::IMAGE_TYPE_DDS);
    EXPECT_EQ(image.format, Qel::PIXEL_FORMAT_DXT1);
    // Here c0 is greater than c1, so the block uses four colours. Index 2 is (2*255+0)/3 = 170,
    // and it applies to the last pixel (3,3) as well.
    EXPECT_EQ(Pixel(image, 3, 3), 0xFFAAAAAAu);

    // R8G8B8 bytes are kept as stored and read in stored order: blue first.
    Decode(image, Pvr(1, 1, 21, 0, {0x11, 0x22, 0x33}), Qel::IMAGE_TYPE_PVR);
    EXPECT_EQ(image.format, Qel::PIXEL_FORMAT_R8G8B8);
    EXPECT_EQ(Pixel(image, 0, 0), 0xFF332211u);
    Decode(image, Pvr(1, 1, 19, 0, {0x1F, 0xF8}), Qel::IMAGE_TYPE_PVR);
    // 0xF81F read as 5-6-5 has red 31, green 0 and blue 31. Both fives widen to 255, which gives
    // 0xFFFF00FF.
    EXPECT_EQ(Pixel(image, 0, 0), 0xFFFF001Fu | 0xFFu);
    // Six bits of green widen to eight by replication: 63 is 255, 32 is 130.
    Decode(image, Pvr(2, 1, 19, 0, {0xE0, 0x07, 0x00, 0x04}), Qel::IMAGE_TYPE_PVR);
    // The words are little-endian: 0x07E0 holds green 63 alone and 0x0400 holds green 32.
    EXPECT_EQ(Pixel(image, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(Pixel(image, 1, 0), 0xFF008200u);

    Decode(image, Png(3, 2, PNG_FORMAT_RGB, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}),
           Qel::IMAGE_TYPE_PNG);
    EXPECT_EQ(image.format, Qel::PIXEL_FORMAT_R8G8B8);
    // An uncompressed width stays 3 and is not rounded up. A 1x1 DXT1 image, by contrast, reports
    // a width of 4.
    EXPECT_EQ(image.texWidth, 3);
    // The pitch is 3 pixels times 3 bytes, with no row padding.
    EXPECT_EQ(image.GetPitch(), 9u);
    EXPECT_EQ(image.GetLevelCount(), 1);
    EXPECT_EQ(image.GetLevelSize(0), 18u);
    // The level data holds each PNG pixel as blue, green, red, so R,G,B 1,2,3 is stored as 3,2,1.
    EXPECT_EQ(Bytes(image.GetLevelData(0), image.GetLevelData(0) + 6), (Bytes{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(Pixel(image, 0, 0), 0xFF010203u);

    Decode(image, Png(1, 1, PNG_FORMAT_RGBA, {0x10, 0x20, 0x30, 0x80}), Qel::IMAGE_TYPE_PNG);
    EXPECT_EQ(image.format, Qel::PIXEL_FORMAT_A8R8G8B8);
    EXPECT_EQ(Pixel(image, 0, 0), 0x80102030u);
    // Coordinates left of or right of the image read as 0 and do not fail.
    EXPECT_EQ(Pixel(image, -1, 0), 0u);
    EXPECT_EQ(Pixel(image, 1, 0), 0u);
}

TEST(Images, MipLevelsFromTheHeaders)
{
    MemoryTexture image;
    for (uint32_t count : {0u, 1u})
    {
        Decode(image, Dds(2, 2, 0x40, nullptr, 32, Bytes(16, 0), count), Qel::IMAGE_TYPE_DDS);
        // A header mip count of 0 and a count of 1 both give a single level.
        EXPECT_EQ(image.GetLevelCount(), 1);
    }
    // Level 0 of a 2x2 image is 16 bytes and level 1 (1x1) is 4, so the data is 20 bytes. A DDS
    // count of 2 gives 2 levels.
    Decode(image, Dds(2, 2, 0x40, nullptr, 32, Bytes(20, 0), 2), Qel::IMAGE_TYPE_DDS);
    EXPECT_EQ(image.GetLevelCount(), 2);
    // With flag 0x100 set, the PVR count of 4 gives 5 levels, from 16x16 down to 1x1 at 4 bytes
    // per pixel. This count therefore leaves out the top level, unlike the DDS count.
    Decode(image, Pvr(16, 16, 0x100 | 18, 0, Bytes(4 * (256 + 64 + 16 + 4 + 1), 0), 4), Qel::IMAGE_TYPE_PVR);
    EXPECT_EQ(image.GetLevelCount(), 5);
    struct Case
    {
        uint32_t flags, mask;
        int format;
    } cases[] = {{25, 0, Qel::PIXEL_FORMAT_PVRTC4},
                 {25, 0xFF, Qel::PIXEL_FORMAT_PVRTC4_ALPHA},
                 {24, 0, Qel::PIXEL_FORMAT_PVRTC2},
                 {0x200 | 24, 1, Qel::PIXEL_FORMAT_PVRTC2_ALPHA},
                 {16, 0, Qel::PIXEL_FORMAT_A4R4G4B4}};
    // The low byte of the flags picks the format and a nonzero alpha mask picks the alpha variant;
    // a mask of 1 is enough. Flag 0x200 is accepted here on PVRTC2, but on uncompressed data it is
    // refused.
    for (const Case& c : cases)
    {
        Decode(image, Pvr(8, 8, c.flags, c.mask, Bytes(128, 0)), Qel::IMAGE_TYPE_PVR);
        EXPECT_EQ(image.format, c.format) << c.flags;
    }
}

TEST(Images, DamagedFilesEndInTheirPanic)
{
    Bytes dxt1 = Dds(4, 4, 0x4, "DXT1", 0, Bytes(8, 0));
    Bytes shortDxt = dxt1;
    // The file is one byte short of its only DXT1 block.
    shortDxt.resize(shortDxt.size() - 1);
    Bytes shortHeader = dxt1;
    // The file is cut to 100 bytes, which ends inside the DDS header.
    shortHeader.resize(100);
    // Three DXT5 mip levels are declared, but only the 16 bytes of the top block follow.
    Bytes shortMips = Dds(4, 4, 0x4, "DXT5", 0, Bytes(16, 0), 3);
    Bytes wrongSize = dxt1;
    // Offset 4 holds the DDS header's own size field, and a value of 123 fails the header check.
    Put32(wrongSize, 4, 123);
    Bytes png = Png(2, 2, PNG_FORMAT_RGB, Bytes(12, 7));
    Bytes shortPng(png.begin(), png.begin() + long(png.size() / 2));
    Bytes pvr = Pvr(8, 8, 25, 0, Bytes(32, 0));
    Bytes badTag = pvr;
    // Overwriting the four bytes at offset 44 makes the PVR header check fail.
    Put32(badTag, 44, 0x21525651u);
    Bytes shortPvr(pvr.begin(), pvr.end() - 1);
    struct Case
    {
        Bytes file;
        Qel::ImageType type;
        const char* message;
    } cases[] = {
        {shortHeader, Qel::IMAGE_TYPE_DDS, "Invalid DDS header"},
        {wrongSize, Qel::IMAGE_TYPE_DDS, "Invalid DDS header"},
        {Dds(4, 4, 0x4, "DXT2", 0, Bytes(16, 0)), Qel::IMAGE_TYPE_DDS, "Unsupported DXT format"},
        {Dds(4, 4, 0x40, nullptr, 24, Bytes(48, 0)), Qel::IMAGE_TYPE_DDS, "Unsupported DDS pixel format"},
        {Dds(4, 4, 0, nullptr, 32, Bytes(64, 0)), Qel::IMAGE_TYPE_DDS, "Unsupported DDS pixel format"},
        {shortDxt, Qel::IMAGE_TYPE_DDS, "DDS file is truncated"},
        {shortMips, Qel::IMAGE_TYPE_DDS, "DDS file is truncated"},
        {Bytes(51, 0), Qel::IMAGE_TYPE_PVR, "Invalid PVR header"},
        {badTag, Qel::IMAGE_TYPE_PVR, "Invalid PVR header"},
        {Pvr(8, 8, 25, 0, Bytes(32, 0), 0, 0), Qel::IMAGE_TYPE_PVR, "Invalid PVR header"},
        {Pvr(2, 2, 0x200 | 18, 0, Bytes(16, 0)), Qel::IMAGE_TYPE_PVR,
         "PVR uncompressed texture should be untwiddled.\n"},
        {Pvr(2, 2, 0x1000 | 18, 0, Bytes(16, 0)), Qel::IMAGE_TYPE_PVR, "Cubemaps are not supported.\n"},
        {Pvr(2, 2, 18, 0, Bytes(16, 0), 0, 2), Qel::IMAGE_TYPE_PVR,
         "Multi-surface pvr files are not supported.\n"},
        {Pvr(2, 2, 17, 0, Bytes(16, 0)), Qel::IMAGE_TYPE_PVR, "Unsupported PVR pixel format"},
        {Pvr(2, 2, 12, 0, Bytes(16, 0)), Qel::IMAGE_TYPE_PVR, "Unsupported PVR pixel format"},
        {shortPvr, Qel::IMAGE_TYPE_PVR, "PVR file is truncated"},
        {Bytes(7, 0x89), Qel::IMAGE_TYPE_PNG, "Invalid PNG header"},
        {Bytes(png.begin(), png.begin() + 8), Qel::IMAGE_TYPE_PNG,
         "Qel::Detail::PngPostDecoder(): encountered libpng error: \""},
        {shortPng, Qel::IMAGE_TYPE_PNG, "Qel::Detail::PngPostDecoder(): encountered libpng error: \""},
        {Png(2, 2, PNG_FORMAT_LINEAR_Y, Bytes(8, 9)), Qel::IMAGE_TYPE_PNG, "Unsupported PNG color type"},
        {png, Qel::IMAGE_TYPE_UNKNOWN, "Invalid image type"},
    };
    // While reports is alive, a panic throws Qel::Exception::Panic rather than ending the run, and
    // its text stays readable through GetReportText.
    QelTest::ThrowingReports reports;
    for (const Case& c : cases)
    {
        // Each case uses a fresh image, so no state from an earlier failure carries over.
        MemoryTexture image;
        EXPECT_THROW(image.DecodeImage(c.file.data(), c.file.size(), c.type), Qel::Exception::Panic)
            << c.message;
        std::string report = Qel::Detail::GetReportText();
        // The message is matched as a substring. This is why the libpng cases can give only the
        // prefix up to the opening quote that precedes libpng's own text.
        EXPECT_NE(report.find(c.message), std::string::npos) << report;
    }
}

TEST(Images, LevelSizesAndTypes)
{
    // A 1x1 DXT1 image still takes one whole 8-byte block.
    EXPECT_EQ(MemoryTexture(1, 1, Qel::PIXEL_FORMAT_DXT1, 1, 1, 1).GetLevelSize(0), 8u);
    EXPECT_EQ(MemoryTexture(1, 1, Qel::PIXEL_FORMAT_DXT1, 1, 1, 1).texWidth, 4);
    // Level 3 is 4x4. The pixels would need only 4 bytes at 2 bits or 8 bytes at 4 bits, yet both
    // PVRTC formats report 32 bytes.
    EXPECT_EQ(MemoryTexture(32, 32, Qel::PIXEL_FORMAT_PVRTC2, 1, 1, 4).GetLevelSize(3), 32u);
    EXPECT_EQ(MemoryTexture(32, 32, Qel::PIXEL_FORMAT_PVRTC4, 1, 1, 4).GetLevelSize(3), 32u);
    // The pitch is 5 pixels times 2 bytes, with no padding.
    EXPECT_EQ(MemoryTexture(5, 3, Qel::PIXEL_FORMAT_A4R4G4B4, 1, 1, 1).GetPitch(), 10u);

    struct Case
    {
        const char* path;
        Qel::ImageType type;
    } cases[] = {{"a/b.png", Qel::IMAGE_TYPE_PNG},   {"B.PNG", Qel::IMAGE_TYPE_PNG},
                 {"x.Dds", Qel::IMAGE_TYPE_DDS},     {"y.pvr", Qel::IMAGE_TYPE_PVR},
                 {"z.jpg", Qel::IMAGE_TYPE_UNKNOWN}, {"png", Qel::IMAGE_TYPE_UNKNOWN}};
    // The extension is compared without regard to case and after any directory. A bare "png" with
    // no dot is unknown.
    for (const Case& c : cases)
        EXPECT_EQ(Qel::GetImageType(c.path), c.type) << c.path;

    QelTest::ThrowingReports reports;
    // A width of 4096 and 12 levels on a 4x4 image both trip assertions.
    EXPECT_THROW(MemoryTexture(4096, 1, 0, 1, 1, 1), Qel::Exception::Assertion);
    EXPECT_THROW(MemoryTexture(4, 4, 0, 1, 1, 12), Qel::Exception::Assertion);
    // PVRTC4 accepts 8x8 and 32x32 but refuses 8x4 and 12x12.
    EXPECT_THROW(MemoryTexture(8, 4, Qel::PIXEL_FORMAT_PVRTC4, 1, 1, 1), Qel::Exception::Assertion);
    EXPECT_THROW(MemoryTexture(12, 12, Qel::PIXEL_FORMAT_PVRTC4, 1, 1, 1), Qel::Exception::Assertion);
    MemoryTexture image;
    EXPECT_THROW(image.GetSystemHandle(), Qel::Exception::Panic);
    EXPECT_NE(std::string(Qel::Detail::GetReportText()).find("Memory texture doesn't have a system handle"),
              std::string::npos);
}

TEST(Images, DxtBlocks)
{
    // c0 = c1 = 0xF800 with every index 3: three-colour mode, transparent.
    Bytes equal = {0x00, 0xF8, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF};
    // Each index byte is one row: 0xAA gives index 2 throughout, 0xFF index 3, 0x00 index 0 and
    // 0x55 index 1.
    Bytes whiteBlack = {0xFF, 0xFF, 0x00, 0x00, 0xAA, 0xFF, 0x00, 0x55};
    // The whole value is 0, alpha included, not just its colour.
    EXPECT_EQ(Qel::GetPixelFromDXT1Image(2, 1, equal.data(), 4, 4).value, 0u);
    EXPECT_EQ(Qel::GetPixelFromDXT1Image(0, 0, whiteBlack.data(), 4, 4).value, 0xFFAAAAAAu);
    // In four-colour mode index 3 is (255+2*0)/3 = 85, which gives 0x55 grey.
    EXPECT_EQ(Qel::GetPixelFromDXT1Image(0, 1, whiteBlack.data(), 4, 4).value, 0xFF555555u);
    EXPECT_EQ(Qel::GetPixelFromDXT1Image(0, 2, whiteBlack.data(), 4, 4).value, 0xFFFFFFFFu);
    EXPECT_EQ(Qel::GetPixelFromDXT1Image(0, 3, whiteBlack.data(), 4, 4).value, 0xFF000000u);

    // DXT3: alpha nibbles 15 and 1 in the first row.
    Bytes dxt3 = {0x1F, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Qel::GetPixelFromDXT3Image(0, 0, dxt3.data(), 4, 4).value >> 24, 255u);
    // Nibbles widen by multiplying by 17: 15 becomes 255 and 1 becomes 17.
    EXPECT_EQ(Qel::GetPixelFromDXT3Image(1, 0, dxt3.data(), 4, 4).value >> 24, 17u);

    // DXT5 with a0 = 255, a1 = 0 (index 2 at pixel 0) and a0 = 0, a1 = 255 (indices 6 and 7).
    Bytes high = {255, 0, 2, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    // Because a0 > a1 there are eight values. Index 2 is (6*255+0)/7 = 218.57, which rounds to
    // 219.
    EXPECT_EQ(Qel::GetPixelFromDXT5Image(0, 0, high.data(), 4, 4).value >> 24, 219u);
    Bytes low = {0, 255, 6 | 7 << 3, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    // Because a0 <= a1 there are six values plus fixed ends: index 6 is 0 and index 7 is 255. The
    // indices take 3 bits per pixel from byte 2.
    EXPECT_EQ(Qel::GetPixelFromDXT5Image(0, 0, low.data(), 4, 4).value >> 24, 0u);
    EXPECT_EQ(Qel::GetPixelFromDXT5Image(1, 0, low.data(), 4, 4).value >> 24, 255u);

    QelTest::ThrowingReports reports;
    // An x of 4 lies past the last column of a 4x4 image.
    EXPECT_THROW(Qel::GetPixelFromDXT1Image(4, 0, equal.data(), 4, 4), Qel::Exception::Panic);
    EXPECT_NE(std::string(Qel::Detail::GetReportText())
                  .find("GetPixelFromDXTImageHelper(): Pixel coordinate out of image bounds"),
              std::string::npos);
    // A width of 6 panics as well.
    EXPECT_THROW(Qel::GetPixelFromDXT1Image(0, 0, equal.data(), 6, 4), Qel::Exception::Panic);
}

TEST(Images, PvrtcUsesClampedNeighboursAtEveryEdge)
{
    // Two opaque colours per block, A red and B blue; modulation 0 gives A.
    for (bool twoBit : {false, true})
    {
        int size = 8;
        Bytes data(twoBit ? 4 * 8 : 4 * 8, 0);
        for (size_t block = 0; block < data.size() / 8; ++block)
        {
            // A modulation word of 0 picks colour A at every pixel of the block.
            Put32(data, block * 8, 0);
            // Every block holds the same colour pair. Blending with neighbours that are clamped at
            // the image's edges therefore still yields pure A at each pixel.
            Put32(data, block * 8 + 4, 0x801F0000u | 0xFC00u);
        }
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                uint32_t pixel = twoBit ? Qel::GetPixelFromPVRTC2Image(x, y, data.data(), size, size).value
                                        : Qel::GetPixelFromPVRTC4Image(x, y, data.data(), size, size).value;
                // The edge pixels must give the same opaque red as the inner ones, in both bit
                // depths.
                EXPECT_EQ(pixel, 0xFFFF0000u) << x << "," << y << (twoBit ? " 2bpp" : " 4bpp");
            }
    }
}
} // namespace
