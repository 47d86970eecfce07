// Small image files made in memory: DDS and PVR headers with their pixel
// data, and PNG files through libpng's writer.
#pragma once
#include <cstdint>
#include <cstring>
#include <png.h>
#include <string>
#include <vector>

namespace RenderTest
{
typedef std::vector<uint8_t> Bytes;

// Little-endian, as the file headers want: 0x01020304 at offset 0 is written as bytes 04 03 02 01.
// The vector grows when the field ends past its current size.
inline void Put32(Bytes& bytes, size_t offset, uint32_t value)
{
    if (bytes.size() < offset + 4)
        bytes.resize(offset + 4);
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

// A 128-byte header: the magic, the header size 124, height, width and mip count. Then the pixel
// format's flags at 80, its four-character code at 84 and its bit count at 88. Other header bytes
// stay zero. The pixels follow the header unchanged.
inline Bytes Dds(uint32_t width, uint32_t height, uint32_t flags, const char* fourCC, uint32_t bits,
                 const Bytes& pixels, uint32_t mipCount = 0)
{
    Bytes file(128, 0);
    Put32(file, 0, 0x20534444u);
    Put32(file, 4, 124);
    Put32(file, 12, height);
    Put32(file, 16, width);
    Put32(file, 28, mipCount);
    Put32(file, 80, flags);
    // With a null code the four bytes stay zero, for formats given by flags and bit count.
    if (fourCC)
        std::memcpy(&file[84], fourCC, 4);
    Put32(file, 88, bits);
    file.resize(128 + pixels.size());
    if (!pixels.empty())
        std::memcpy(&file[128], pixels.data(), pixels.size());
    return file;
}

// A 52-byte header beginning with its own size, then height, width, mip count and flags. The alpha
// mask sits at 40, the tag at 44 and the surface count at 48. The pixels follow at 52.
inline Bytes Pvr(uint32_t width, uint32_t height, uint32_t flags, uint32_t alphaMask, const Bytes& pixels,
                 uint32_t mipCount = 0, uint32_t surfaces = 1)
{
    Bytes file(52, 0);
    Put32(file, 0, 52);
    Put32(file, 4, height);
    Put32(file, 8, width);
    Put32(file, 12, mipCount);
    Put32(file, 16, flags);
    Put32(file, 40, alphaMask);
    Put32(file, 44, 0x21525650u);
    Put32(file, 48, surfaces);
    file.resize(52 + pixels.size());
    if (!pixels.empty())
        std::memcpy(&file[52], pixels.data(), pixels.size());
    return file;
}

// format: PNG_FORMAT_RGB, PNG_FORMAT_RGBA, PNG_FORMAT_LINEAR_Y (16-bit grey)...
inline Bytes Png(int width, int height, uint32_t format, const Bytes& pixels)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = format;
    png_alloc_size_t size = 0;
    // The first call, with no buffer, only reports the size needed. The second writes into a
    // buffer of that size. The final resize keeps just the bytes written. A stride of 0 means
    // packed rows, so `pixels` must hold width × height pixels of `format`.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    Bytes file(size);
    png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, nullptr);
    file.resize(size);
    return file;
}
} // namespace RenderTest
