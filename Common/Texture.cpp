/*
 * Decodes DDS, PVR and PNG files into MemoryTexture, a CPU-side image of one to eleven mip levels,
 * each held in its own heap array, and lets PlainTexture pass such an image to a platform
 * implementation through CreateFromImage. LoadFromFile opens the file, LoadFromStream reads it
 * whole into a buffer, and DecodeImage picks the reader by ImageType. Each reader checks its
 * header and lengths before calling Allocate, which frees the old levels and sets width, height
 * and the padded texWidth and texHeight that LevelSize, GetPitch and GetMemoryUsage then use.
 * GetPixel reads level 0 only, unpacking the plain formats here and passing block formats to the
 * DXT and PVRTC decoders.
 */
#include "Common/Texture.h"
#include "Common/Attributes.h"
#include "Common/BundleSystem.h"
#include "Common/CoreUtils.h"
#include "Common/DXTDecoder.h"
#include "Common/FileBeingRead.h"
#include "Common/Diagnostics.h"
#include "Common/FileStream.h"
#include "Common/MemoryManager.h"
#include "Common/Path.h"
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <png.h>
#include <vector>

namespace Qel
{
int GetBitsPerPixel(int format)
{
    // Indexed by PixelFormat value: DXT1 (5) gives 4 bits and R8G8B8 (2) gives 24. Codes outside
    // 0..11 give 0, so every size computed for an unknown format comes out as zero.
    static const int bits[] = {32, 16, 24, 16, 16, 4, 8, 8, 2, 2, 4, 4};
    return format >= 0 && format < 12 ? bits[format] : 0;
}

bool IsDXTFormat(int format)
{
    // Relies on DXT1, DXT3 and DXT5 being the consecutive values 5 to 7.
    return format >= PIXEL_FORMAT_DXT1 && format <= PIXEL_FORMAT_DXT5;
}

Texture::~Texture() {}

uint32_t Texture::GetMemoryUsage()
{
    // Counts only the top level at its padded size. For example, 256x256 A8R8G8B8 gives 32 * 65536
    // / 8 = 262144 bytes.
    return uint32_t(uint64_t(GetBitsPerPixel(format)) * uint32_t(texWidth) * uint32_t(texHeight) / 8);
}

Color Texture::GetPixel(int, int)
{
    // The base class holds no pixels, so every coordinate reads as opaque white.
    return Color(0xFFFFFFFFu);
}

// --- MemoryTexture

MemoryTexture::MemoryTexture()
{
    // A 0x0 image still gets one allocated level, because LevelSize clamps each dimension to 1: 32
    // bits * 1 * 1 / 8 = 4 bytes.
    Init(0, 0, PIXEL_FORMAT_A8R8G8B8, 1.0f, 1.0f, 1);
}

MemoryTexture::MemoryTexture(int w, int h, int f, float uvX, float uvY, int levelCount_)
{
    Init(w, h, f, uvX, uvY, levelCount_);
}

// The level slots start null from their initializers, so the FreeLevels call inside operator=
// deletes only nulls here.
MemoryTexture::MemoryTexture(const MemoryTexture& other) : Texture()
{
    *this = other;
}

MemoryTexture& MemoryTexture::operator=(const MemoryTexture& other)
{
    // Without this, self-assignment would free the levels before copying from them.
    if (this == &other)
        return *this;
    // The fields must be copied before the loop, because GetLevelSize computes each level's array
    // size from the format and padded dimensions just taken over.
    FreeLevels();
    format = other.format;
    uvScaleX = other.uvScaleX;
    uvScaleY = other.uvScaleY;
    width = other.width;
    height = other.height;
    texWidth = other.texWidth;
    texHeight = other.texHeight;
    levelCount = other.levelCount;
    for (int i = 0; i < levelCount; ++i)
    {
        uint32_t size = GetLevelSize(i);
        levels[i] = new uint8_t[size];
        std::memcpy(levels[i], other.levels[i], size);
    }
    return *this;
}

MemoryTexture::~MemoryTexture()
{
    FreeLevels();
}

void MemoryTexture::FreeLevels()
{
    // Walks all MAX_LEVELS slots rather than only levelCount, and nulls each one, so a second call
    // deletes only null pointers.
    for (uint8_t*& level : levels)
    {
        delete[] level;
        level = nullptr;
    }
}

void* MemoryTexture::GetSystemHandle()
{
    // A memory texture has no platform object, so asking for one panics.
    QEL_PANIC_AT(432, "Memory texture doesn't have a system handle");
}

void MemoryTexture::Init(int w, int h, int f, float, float, int count)
{
    // The UV scale arguments are ignored; uvScaleX and uvScaleY keep their current values.
    Allocate(w, h, f, count, true);
}

// Decoders that write every byte of every level skip the zero fill.
void MemoryTexture::Allocate(int w, int h, int f, int count, bool zeroFill)
{
    // The old levels are freed and the new size recorded before any range check runs.
    FreeLevels();
    width = w;
    height = h;
    format = f;
    levelCount = count;
    texWidth = w;
    texHeight = h;
    // Dimensions must be 0..4095. The PNG reader's user limit and the pre-check in InitFromFile
    // use the same bound.
    if (!(w >= 0 && w < 4096))
        QEL_ASSERTION_FAILED_AT(179);
    if (!(h >= 0 && h < 4096))
        QEL_ASSERTION_FAILED_AT(180);
    if (IsDXTFormat(f))
    {
        // Block formats pad to whole 4-pixel blocks; for example 5x6 becomes texWidth 8 and
        // texHeight 8. width and height keep 5 and 6, and GetPixel uses them as its bounds.
        texWidth = (w + 3) & ~3;
        texHeight = (h + 3) & ~3;
    }
    // Between one and eleven levels; the array has MAX_LEVELS slots.
    if (!(count >= 1 && count < 12))
        QEL_ASSERTION_FAILED_AT(181);
    // The PVRTC formats (8..11) must be square with a power-of-two side: 64x64 passes, while 64x32
    // and 0x0 fail.
    if (f >= PIXEL_FORMAT_PVRTC2 && f <= PIXEL_FORMAT_PVRTC4_ALPHA)
    {
        if (w != h)
            QEL_ASSERTION_FAILED_AT(199);
        if (w == 0 || (w & (w - 1)) != 0)
            QEL_ASSERTION_FAILED_AT(200);
    }
    // The trailing () value-initializes the array to zeros; without it the bytes are left as
    // allocated.
    for (int i = 0; i < levelCount; ++i)
        levels[i] = zeroFill ? new uint8_t[GetLevelSize(i)]() : new uint8_t[GetLevelSize(i)];
}

uint8_t* MemoryTexture::GetLevelData(int level)
{
    if (!(level >= 0 && level < MAX_LEVELS))
        QEL_ASSERTION_FAILED_AT(247);
    return levels[level];
}

const uint8_t* MemoryTexture::GetLevelData(int level) const
{
    if (!(level >= 0 && level < MAX_LEVELS))
        QEL_ASSERTION_FAILED_AT(255);
    return levels[level];
}

uint32_t MemoryTexture::GetLevelSize(int level) const
{
    return LevelSize(texWidth, texHeight, format, level);
}

uint32_t MemoryTexture::LevelSize(int levelWidth, int levelHeight, int format, int level)
{
    // Each level halves the dimensions, clamped to 1. Block formats then round up to whole 4x4
    // blocks and PVRTC to its minimum footprint, 16x8 for 2-bit and 8x8 for 4-bit. For example,
    // DXT1 at 10x6, level 1: 5x3 becomes 8x4, which is 128 bits or 16 bytes. PVRTC4 at 8x8, level
    // 3: 1x1 becomes 8x8, which is 32 bytes.
    uint32_t w = std::max(1, levelWidth >> level), h = std::max(1, levelHeight >> level);
    if (IsDXTFormat(format))
    {
        w = (w + 3) & ~3u;
        h = (h + 3) & ~3u;
    }
    else if (format == PIXEL_FORMAT_PVRTC2 || format == PIXEL_FORMAT_PVRTC2_ALPHA)
    {
        w = std::max(w, 16u);
        h = std::max(h, 8u);
    }
    else if (format == PIXEL_FORMAT_PVRTC4 || format == PIXEL_FORMAT_PVRTC4_ALPHA)
    {
        w = std::max(w, 8u);
        h = std::max(h, 8u);
    }
    // The product is taken in 64 bits, and the +7 rounds a partial byte up to a whole one.
    return uint32_t((uint64_t(GetBitsPerPixel(format)) * w * h + 7) / 8);
}

uint32_t MemoryTexture::GetPitch() const
{
    // Row stride of level 0 in bytes, taken from the padded width. For example, R8G8B8 at 100
    // pixels wide gives 300 bytes.
    return uint32_t(GetBitsPerPixel(format)) * uint32_t(texWidth) / 8;
}

Color MemoryTexture::GetPixel(int x, int y)
{
    // Checked against the unpadded size; coordinates in the padding, or outside the image, read as
    // all-zero color.
    if (x < 0 || x >= width || y < 0 || y >= height)
        return Color(0u);
    const uint8_t* data = levels[0];
    // A byte address that the plain formats use; the block formats ignore it and index the level
    // data themselves.
    const uint8_t* p = data + size_t(y) * GetPitch() + size_t(x) * size_t(GetBitsPerPixel(format)) / 8;
    switch (format)
    {
    case PIXEL_FORMAT_A8R8G8B8:
        // The four stored bytes are read little-endian into the 32-bit value that Color takes.
        return Color(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    case PIXEL_FORMAT_A4R4G4B4:
    {
        unsigned v = unsigned(p[0]) | unsigned(p[1]) << 8;
        // Each 4-bit channel is multiplied by 17, so 15 becomes 255 and 0 stays 0. Alpha is the
        // top nibble.
        return Color(uint8_t(((v >> 8) & 15) * 17), uint8_t(((v >> 4) & 15) * 17), uint8_t((v & 15) * 17),
                     uint8_t((v >> 12) * 17));
    }
    case PIXEL_FORMAT_R8G8B8:
        // Stored blue, green, red, as the readers and the placeholder write it.
        return Color(0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    case PIXEL_FORMAT_R5G6B5:
    {
        unsigned v = unsigned(p[0]) | unsigned(p[1]) << 8;
        // Widens 5-bit channels with *33>>2 and the 6-bit channel with *65>>4, so 31 and 63 both
        // become 255.
        return Color(uint8_t((v >> 11) * 33 >> 2), uint8_t(((v >> 5) & 63) * 65 >> 4),
                     uint8_t((v & 31) * 33 >> 2), 255);
    }
    case PIXEL_FORMAT_RESERVED:
    {
        // 4x4 blocks of 16 words, blocks in row-major order.
        size_t block = size_t(y / 4) * size_t((texWidth + 3) / 4) + size_t(x / 4);
        // For example, x=5, y=6 with texWidth 8: there are two blocks per row, the pixel is in
        // block 1*2+1 = 3, and its offset is (48 + 2*4 + 1) * 2 = 114 bytes.
        size_t offset = (block * 16 + size_t(y % 4) * 4 + size_t(x % 4)) * 2;
        // An offset past the level's size reads as all-zero color.
        if (offset + 2 > GetLevelSize(0))
            return Color(0u);
        unsigned v = unsigned(data[offset]) | unsigned(data[offset + 1]) << 8;
        // The top bit chooses between opaque 5:5:5 color and 4:4:4 color with a 3-bit alpha.
        if (v & 0x8000)
            return Color(uint8_t(((v >> 10) & 31) * 33 >> 2), uint8_t(((v >> 5) & 31) * 33 >> 2),
                         uint8_t((v & 31) * 33 >> 2), 255);
        return Color(uint8_t(((v >> 8) & 15) * 17), uint8_t(((v >> 4) & 15) * 17), uint8_t((v & 15) * 17),
                     uint8_t(((v >> 12) & 7) * 36));
    }
    case PIXEL_FORMAT_DXT1:
        // The decoders receive the padded dimensions, which are whole blocks.
        return GetPixelFromDXT1Image(x, y, data, texWidth, texHeight);
    case PIXEL_FORMAT_DXT3:
        return GetPixelFromDXT3Image(x, y, data, texWidth, texHeight);
    case PIXEL_FORMAT_DXT5:
        return GetPixelFromDXT5Image(x, y, data, texWidth, texHeight);
    case PIXEL_FORMAT_PVRTC2:
    case PIXEL_FORMAT_PVRTC2_ALPHA:
        return GetPixelFromPVRTC2Image(x, y, data, texWidth, texHeight);
    case PIXEL_FORMAT_PVRTC4:
    case PIXEL_FORMAT_PVRTC4_ALPHA:
        return GetPixelFromPVRTC4Image(x, y, data, texWidth, texHeight);
    default:
        // Any format not listed above panics.
        QEL_PANIC_AT(324, "Unsupported texture pixel format");
    }
}

void MemoryTexture::LoadFromStream(Stream& stream, ImageType type)
{
    int size = stream.GetSize();
    // The buffer has at least one byte, so an empty stream still gets one. A short read panics
    // rather than decoding partial data.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(std::max(size, 1))]);
    if (stream.Read(buffer.get(), size) < size)
        QEL_PANIC_AT(381, "Stream read error");
    DecodeImage(buffer.get(), size_t(size), type);
}

void MemoryTexture::LoadFromFile(const std::string& path)
{
    FileStream stream(path, OPEN_READ);
    FileBeingRead reading(path);
    // The reader is chosen by the path's extension, so an unknown extension panics in DecodeImage.
    // The FileBeingRead object lives for the whole decode.
    LoadFromStream(stream, GetImageType(path));
}

void MemoryTexture::DecodeImage(const uint8_t* data, size_t size, ImageType type)
{
    switch (type)
    {
    case IMAGE_TYPE_PNG:
        return DecodePNG(data, size);
    case IMAGE_TYPE_DDS:
        return DecodeDDS(data, size);
    case IMAGE_TYPE_PVR:
        return DecodePVR(data, size);
    default:
        QEL_PANIC_AT(403, "Invalid image type");
    }
}

namespace
{
uint32_t ReadU32(const uint8_t* data, size_t offset)
{
    const uint8_t* p = data + offset;
    // Little-endian 32-bit read. Each caller has already checked that the header is long enough
    // for the offset it reads.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

// Levels follow one another from `offset`; a file too short for them is
// refused before anything is allocated for them.
void MemoryTexture::InitFromFile(int w, int h, int f, int count, const uint8_t* data, size_t size,
                                 size_t offset, const char* kind)
{
    // The length check runs only for sizes and counts inside Allocate's range; anything else is
    // left for Allocate's assertions. The padding matches Allocate's. For example, DXT1 at 8x8
    // with 4 levels needs 32 + 8 + 8 + 8 = 56 bytes after the offset.
    if (w >= 0 && w < 4096 && h >= 0 && h < 4096 && count >= 1 && count < 12)
    {
        int rw = IsDXTFormat(f) ? (w + 3) & ~3 : w, rh = IsDXTFormat(f) ? (h + 3) & ~3 : h;
        uint64_t needed = 0;
        for (int i = 0; i < count; ++i)
            needed += LevelSize(rw, rh, f, i);
        // offset > size is tested first, so size - offset cannot wrap around.
        if (offset > size || size - offset < needed)
            QEL_PANIC(Sprintf("%s file is truncated", kind));
    }
    // No zero fill is needed, because every byte of every level is copied from the file below.
    Allocate(w, h, f, count, false);
    for (int i = 0; i < levelCount; ++i)
    {
        std::memcpy(levels[i], data + offset, GetLevelSize(i));
        offset += GetLevelSize(i);
    }
}

void MemoryTexture::DecodeDDS(const uint8_t* data, size_t size)
{
    // Requires the full 128-byte header, a fixed tag in the first word and 124 in the second. The
    // level data starts at byte 128.
    if (size < 128 || ReadU32(data, 0) != 0x20534444u || ReadU32(data, 4) != 124)
        QEL_PANIC_AT(492, "Invalid DDS header");
    uint32_t height_ = ReadU32(data, 12), width_ = ReadU32(data, 16), mipCount = ReadU32(data, 28);
    uint32_t flags = ReadU32(data, 80), fourCC = ReadU32(data, 84), bitCount = ReadU32(data, 88);
    int f;
    // When flag bit 0x4 is set, the format is chosen by the fourCC word; otherwise by the bit
    // count.
    if (flags & 0x4)
    {
        if (fourCC == 0x31545844u) // "DXT1"
            f = PIXEL_FORMAT_DXT1;
        else if (fourCC == 0x33545844u)
            f = PIXEL_FORMAT_DXT3;
        else if (fourCC == 0x35545844u)
            f = PIXEL_FORMAT_DXT5;
        else
            QEL_PANIC_AT(512, "Unsupported DXT format");
    }
    else
    {
        // Without the fourCC bit, bit 0x40 is required, and only 32-bit and 16-bit pixels are
        // accepted.
        if (!(flags & 0x40))
            QEL_PANIC_AT(526, "Unsupported DDS pixel format");
        if (bitCount == 32)
            f = PIXEL_FORMAT_A8R8G8B8;
        else if (bitCount == 16)
            f = PIXEL_FORMAT_A4R4G4B4;
        else
            QEL_PANIC_AT(522, "Unsupported DDS pixel format");
    }
    // A mip count of 0 or 1 means one level. Larger counts are clamped so the int stays positive,
    // and counts over 11 are then refused by Allocate.
    int levels_ = mipCount >= 2 ? int(std::min(mipCount, 0x7FFFFFFFu)) : 1;
    InitFromFile(int(std::min(width_, 0x7FFFFFFFu)), int(std::min(height_, 0x7FFFFFFFu)), f, levels_, data,
                 size, 128, "DDS");
}

void MemoryTexture::DecodePVR(const uint8_t* data, size_t size)
{
    // Requires the 52-byte header, a first word equal to 52, a fixed tag at byte 44 and a nonzero
    // surface count. The level data starts at byte 52.
    if (size < 52 || ReadU32(data, 0) != 52 || ReadU32(data, 44) != 0x21525650u || ReadU32(data, 48) == 0)
        QEL_PANIC_AT(558, "Invalid PVR header");
    uint32_t height_ = ReadU32(data, 4), width_ = ReadU32(data, 8), mipCount = ReadU32(data, 12);
    uint32_t flags = ReadU32(data, 16), alphaMask = ReadU32(data, 40), surfaces = ReadU32(data, 48);
    // The low byte of the flags word is the pixel type.
    uint32_t pixelType = flags & 0xFF;
    // A set 0x200 bit is accepted only with the compressed types 24 and 25.
    if ((flags & 0x200) && pixelType != 24 && pixelType != 25)
        QEL_PANIC_AT(567, "PVR uncompressed texture should be untwiddled.\n");
    if (flags & 0x1000)
        QEL_PANIC_AT(571, "Cubemaps are not supported.\n");
    if (surfaces != 1)
        QEL_PANIC_AT(574, "Multi-surface pvr files are not supported.\n");
    int f = -1;
    // Types 16 to 25 are mapped, but 17, 20, 22 and 23 leave f at -1 and panic below.
    if (pixelType >= 16 && pixelType <= 25)
    {
        switch (pixelType)
        {
        case 16:
            f = PIXEL_FORMAT_A4R4G4B4;
            break;
        case 18:
            f = PIXEL_FORMAT_A8R8G8B8;
            break;
        case 19:
            f = PIXEL_FORMAT_R5G6B5;
            break;
        case 21:
            f = PIXEL_FORMAT_R8G8B8;
            break;
        case 24:
            // A nonzero alpha mask chooses the _ALPHA variant of the PVRTC format.
            f = alphaMask ? PIXEL_FORMAT_PVRTC2_ALPHA : PIXEL_FORMAT_PVRTC2;
            break;
        case 25:
            f = alphaMask ? PIXEL_FORMAT_PVRTC4_ALPHA : PIXEL_FORMAT_PVRTC4;
            break;
        default:
            break;
        }
    }
    if (f < 0)
        QEL_PANIC_AT(606, "Unsupported PVR pixel format");
    // With flag 0x100 set, the file's mip count comes in addition to the top level, so a count of
    // 3 gives 4 levels. The clamp to 0x7FFFFFFE keeps the +1 inside int.
    int levels_ = (flags & 0x100) ? int(std::min(mipCount, 0x7FFFFFFEu)) + 1 : 1;
    InitFromFile(int(std::min(width_, 0x7FFFFFFFu)), int(std::min(height_, 0x7FFFFFFFu)), f, levels_, data,
                 size, 52, "PVR");
}

namespace Detail
{
struct PngSource
{
    // The PNG bytes that PngRead copies from. position only grows and never passes size.
    const uint8_t* data;
    size_t size;
    size_t position;
    // Where PngPostDecoder stores libpng's message, so that DecodePNG can report it after the
    // jump.
    std::string error;
};

// libpng's frames are C: the error leaves them by longjmp, and the panic is
// raised once the read structures are gone.
void PngPostDecoder(png_structp png, png_const_charp message)
{
    // Recovers the PngSource that DecodePNG registered as libpng's error pointer.
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    source->error = message ? message : "";
    // Does not return: control resumes at DecodePNG's setjmp with the value 1.
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp message)
{
    // Only logs the warning; decoding goes on.
    Warning(Sprintf("Encountered libpng warning: \"%s\"\n", message ? message : ""));
}
} // namespace Detail

namespace
{
png_voidp PngAllocate(png_structp, png_alloc_size_t size)
{
    // Routes libpng's allocations through the engine's MemoryManager.
    return MemoryManager::TryAllocate(size_t(size));
}

void PngFree(png_structp, png_voidp pointer)
{
    MemoryManager::Deallocate(pointer);
}

void PngRead(png_structp png, png_bytep target, size_t count)
{
    auto* source = static_cast<Detail::PngSource*>(png_get_io_ptr(png));
    // position never exceeds size, so the subtraction cannot wrap. A read past the end becomes a
    // libpng error and ends in PngPostDecoder's jump.
    if (count > source->size - source->position)
        png_error(png, "Read past the end of the data");
    std::memcpy(target, source->data + source->position, count);
    source->position += count;
}
} // namespace

void MemoryTexture::DecodePNG(const uint8_t* data, size_t size)
{
    // Checks the 8-byte PNG signature before any libpng structure is made.
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
        QEL_PANIC_AT(683, "Invalid PNG header");
    Detail::PngSource source{data, size, 0, std::string()};
    // The same PngSource serves as the error pointer here and as the I/O pointer in
    // png_set_read_fn.
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &source, Detail::PngPostDecoder,
                                               Detail::PngWarning, nullptr, PngAllocate, PngFree);
    if (!png)
        QEL_PANIC_AT(691, "Failed to initialize PNG decoder");
    png_infop info = png_create_info_struct(png);
    if (!info)
    {
        // The read structure already exists and is freed before the panic.
        png_destroy_read_struct(&png, nullptr, nullptr);
        QEL_PANIC_AT(700, "Failed to initialize PNG decoder");
    }
    // Images the texture cannot hold are refused before libpng decodes them.
    png_set_user_limits(png, 4095, 4095);
    png_set_read_fn(png, &source, PngRead);

    // Everything the jump may skip back over lives outside this frame's locals.
    volatile bool unsupported = false;
    std::vector<png_bytep> rows;
    // setjmp returns 0 on entry. A libpng error later returns here with 1, through PngPostDecoder,
    // and takes the else branch.
    if (setjmp(png_jmpbuf(png)) == 0)
    {
        png_read_info(png, info);
        // Together these reduce 16-bit samples to 8 bits, unpack sub-byte samples, expand palettes
        // and low-bit gray, and turn transparency chunks into alpha. png_read_update_info then
        // reports the transformed color type, so palette images arrive as RGB or RGBA while gray
        // images stay gray and are refused.
        png_set_strip_16(png);
        png_set_packing(png);
        png_set_expand(png);
        // The images store blue, green, red (alpha): libpng swaps while decoding.
        png_set_bgr(png);
        // png_read_image then makes all interlace passes itself.
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        int colorType = png_get_color_type(png, info);
        if (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA)
        {
            bool alpha = colorType == PNG_COLOR_TYPE_RGB_ALPHA;
            // libpng fills every row, so the level needs no zero fill.
            Allocate(int(w), int(h), alpha ? PIXEL_FORMAT_A8R8G8B8 : PIXEL_FORMAT_R8G8B8, 1, false);
            // A row of 3 or 4 bytes per pixel equals the pitch; a larger row would write past the
            // end of the level.
            if (png_get_rowbytes(png, info) > GetPitch())
                png_error(png, "Row larger than the image");
            rows.resize(h);
            for (png_uint_32 y = 0; y < h; ++y)
                rows[y] = levels[0] + size_t(y) * GetPitch();
            png_read_image(png, rows.data());
            png_read_end(png, nullptr);
        }
        else
            unsupported = true;
        // The structures are freed on the success path before the panic for unsupported color
        // types.
        png_destroy_read_struct(&png, &info, nullptr);
    }
    else
    {
        // Reached after a longjmp. libpng's structures are freed first, and only then does the
        // panic carry the stored message.
        png_destroy_read_struct(&png, &info, nullptr);
        QEL_PANIC_AT(657, Sprintf("Qel::Detail::PngPostDecoder(): encountered libpng error: \"%s\"",
                                  source.error.c_str()));
    }
    if (unsupported)
        QEL_PANIC_AT(735, "Unsupported PNG color type");
}

// --- PlainTexture

void PlainTexture::LoadFromStream(Stream& stream, ImageType type, uint32_t flags)
{
    // The decoded image is temporary and freed when the function returns. Only CreateFromImage
    // sees it.
    MemoryTexture image;
    image.LoadFromStream(stream, type);
    CreateFromImage(image, flags);
}

uint32_t GetTextureFlags(const std::string& path)
{
    FileAttributes* attributes = FileAttributes::GetInstance();
    uint32_t flags = 0;
    // Both attributes default to false when absent, so a file without an attribute entry gets no
    // flags.
    if (attributes->GetBoolAttribute(path, "PixelAccess", false))
        flags |= TEXTURE_FLAG_PIXEL_ACCESS;
    if (attributes->GetBoolAttribute(path, "MipMaps", false))
        flags |= TEXTURE_FLAG_MIPMAPS;
    return flags;
}

void PlainTexture::LoadFromFile(const std::string& path)
{
    uint32_t flags = GetTextureFlags(path);
    FileStream stream(path, OPEN_READ);
    FileBeingRead reading(path);
    LoadFromStream(stream, GetImageType(path), flags);
}

bool FindTextureImageFile(const std::string& name, std::string& path)
{
    // Tried in this order, so a .dds wins over a .pvr or .png of the same name. On failure, path
    // is left holding the last candidate.
    static const char* const extensions[] = {".dds", ".pvr", ".png"};
    for (const char* extension : extensions)
    {
        path = name + extension;
        if (BundleSystem::GetInstance()->PathExists(path, FIND_FILE))
            return true;
    }
    return false;
}

ImageType GetImageType(const std::string& path)
{
    // Compared after ASCII lowercasing, so "A.PNG" is read as PNG.
    std::string extension = ExtractFileExtension(path);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (extension == "png")
        return IMAGE_TYPE_PNG;
    if (extension == "dds")
        return IMAGE_TYPE_DDS;
    if (extension == "pvr")
        return IMAGE_TYPE_PVR;
    return IMAGE_TYPE_UNKNOWN;
}
} // namespace Qel
