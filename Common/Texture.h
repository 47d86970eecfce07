// Textures: the drawable base, the CPU-side image every image file decodes
// into (with its DDS, PVR and PNG readers), and the loadable texture that a
// platform makes from such an image.
//
// Every length of the DDS, PVR and PNG readers is checked before use; libpng errors leave libpng by longjmp
// and panic after its structures are freed; PNG rows decode straight into the image (libpng swaps to BGR),
// without zero fill. Common/DXTDecoder answers DXT and PVRTC pixel queries (one pixel of a block through
// Common/DxtBlock.h, shared with the Direct3D stand-in); Platforms/Win32/Win32Texture makes managed-pool
// textures and render targets. Fuzz: fuzz_image (tests/fuzz/ImageFuzz.cpp, corpus tests/fuzz/corpus/image):
// decodes, then creates the Direct3D texture with the input's choice of mip chain and pixel access, over
// the rendering layer started headless. Benchmark: bench_png (bench/PngBench.cpp): engine PNG load (bundle,
// decode, upload) against libpng's simplified-API decode from memory, with the time ratio; it links the
// routed new as brisko does, so image and surface buffers come from the engine's heaps, which keep their
// pages committed (on glibc's allocator every large buffer would be mapped and faulted in afresh).
#pragma once
#include "Common/Color.h"
#include <cstddef>
#include <cstdint>
#include <string>

namespace Qel
{
class Stream;

enum PixelFormat
{
    PIXEL_FORMAT_A8R8G8B8 = 0,
    PIXEL_FORMAT_A4R4G4B4 = 1,
    PIXEL_FORMAT_R8G8B8 = 2,
    PIXEL_FORMAT_R5G6B5 = 3,
    PIXEL_FORMAT_RESERVED = 4,
    PIXEL_FORMAT_DXT1 = 5,
    PIXEL_FORMAT_DXT3 = 6,
    PIXEL_FORMAT_DXT5 = 7,
    PIXEL_FORMAT_PVRTC2 = 8,
    PIXEL_FORMAT_PVRTC2_ALPHA = 9,
    PIXEL_FORMAT_PVRTC4 = 10,
    PIXEL_FORMAT_PVRTC4_ALPHA = 11,
};

enum ImageType
{
    IMAGE_TYPE_UNKNOWN = 0,
    IMAGE_TYPE_PNG = 1,
    IMAGE_TYPE_DDS = 2,
    IMAGE_TYPE_PVR = 3,
};

enum
{
    TEXTURE_FLAG_MIPMAPS = 1,
    TEXTURE_FLAG_PIXEL_ACCESS = 2,
};

// Bits per pixel of a format as every size computation uses it; 0 for unknown codes.
int GetBitsPerPixel(int format);
bool IsDXTFormat(int format);

class Texture
{
public:
    Texture() = default;
    virtual ~Texture();
    virtual uint32_t GetMemoryUsage();
    // The platform object behind the texture.
    virtual void* GetSystemHandle() = 0;
    virtual Color GetPixel(int x, int y);

    float uvScaleX = 1.0f;
    float uvScaleY = 1.0f;
    int32_t width = 0;
    int32_t height = 0;
    int32_t texWidth = 0;
    int32_t texHeight = 0;
    int32_t format = PIXEL_FORMAT_A8R8G8B8;

    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
};

class MemoryTexture : public Texture
{
public:
    enum
    {
        MAX_LEVELS = 12,
    };

    MemoryTexture();
    MemoryTexture(int width, int height, int format, float uvScaleX, float uvScaleY, int levels);
    MemoryTexture(const MemoryTexture& other);
    MemoryTexture& operator=(const MemoryTexture& other);
    ~MemoryTexture() override;

    void* GetSystemHandle() override;
    Color GetPixel(int x, int y) override;

    void Init(int width, int height, int format, float uvScaleX, float uvScaleY, int levels);
    uint8_t* GetLevelData(int level);
    const uint8_t* GetLevelData(int level) const;
    uint32_t GetLevelSize(int level) const;
    uint32_t GetPitch() const;
    int GetLevelCount() const { return levelCount; }

    void LoadFromStream(Stream& stream, ImageType type);
    void LoadFromFile(const std::string& path);
    void DecodeImage(const uint8_t* data, size_t size, ImageType type);
    void DecodeDDS(const uint8_t* data, size_t size);
    void DecodePVR(const uint8_t* data, size_t size);
    void DecodePNG(const uint8_t* data, size_t size);

private:
    void FreeLevels();
    void Allocate(int width, int height, int format, int levels, bool zeroFill);
    static uint32_t LevelSize(int levelWidth, int levelHeight, int format, int level);
    void InitFromFile(int width, int height, int format, int levels, const uint8_t* data, size_t size,
                      size_t offset, const char* kind);

    uint8_t* levels[MAX_LEVELS] = {};
    int32_t levelCount = 1;
};

class PlainTexture : public Texture
{
public:
    virtual bool HasPixelAccess() = 0;
    virtual void CreateFromImage(const MemoryTexture& image, uint32_t flags) = 0;

    void LoadFromStream(Stream& stream, ImageType type, uint32_t flags);
    void LoadFromFile(const std::string& path);
};

// The name with ".dds", ".pvr" or ".png", the first that exists.
bool FindTextureImageFile(const std::string& name, std::string& path);
ImageType GetImageType(const std::string& path);
// TEXTURE_FLAG_PIXEL_ACCESS and TEXTURE_FLAG_MIPMAPS from the path's ".attributes".
uint32_t GetTextureFlags(const std::string& path);
} // namespace Qel
