// The image readers on arbitrary bytes: the input is decoded as PNG, DDS and
// PVR. Panics and failed assertions are expected outcomes (they throw in
// this harness); crashes, reads out of bounds and leaks are not. An image
// that decodes answers pixel queries at its corners and centre and becomes a
// Direct3D texture as the texture manager makes it (mip chain, pixel access,
// format fallback), over the stand-in started headless.
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/Texture.h"
#include "Platforms/Win32/Win32Texture.h"
#include "tests/render/RenderingLayer.h"
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Qel::Detail::SetReportsThrow(true);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    RenderTest::StartRenderingLayer(64, 48);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (Qel::ImageType type : {Qel::IMAGE_TYPE_PNG, Qel::IMAGE_TYPE_DDS, Qel::IMAGE_TYPE_PVR})
    {
        try
        {
            Qel::MemoryTexture image;
            image.DecodeImage(data, size, type);
            const int xs[] = {0, image.width / 2, image.width - 1};
            const int ys[] = {0, image.height / 2, image.height - 1};
            for (int x : xs)
                for (int y : ys)
                    image.GetPixel(x, y);
            Qel::MemoryTexture copy(image);
            // The flags of the ".attributes" keys "MipMaps" (1) and
            // "PixelAccess" (2), chosen by the input's last byte.
            Qel::Win32::PlainTexture texture;
            texture.CreateFromImage(image, size ? data[size - 1] & 3u : 0u);
            texture.GetPixel(0, 0);
        }
        catch (const Qel::Exception::Generic&)
        {
        }
    }
    return 0;
}
