// The data of a drawing benchmark: a temporary folder holding one soft round
// dot (an RGBA PNG, opaque in the middle, fading to nothing at the rim),
// mounted as the game's data, and the rendering layer started headless.
// Undone, folder and all, when it goes.
#pragma once
#include "Common/BundleSystem.h"
#include "Common/TextureManager.h"
#include "tests/render/ImageFiles.h"
#include "tests/render/RenderingLayer.h"
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class DotFolder
{
public:
    // `file` of size x size texels in the colour red, green, blue; the
    // window width x height.
    DotFolder(const std::string& name, const std::string& file, int size, uint8_t red, uint8_t green,
              uint8_t blue, int width, int height)
        : directory(
              (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))).string())
    {
        std::filesystem::create_directories(directory);
        const int rim = size * size;
        RenderTest::Bytes rgba;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                const int d =
                    (2 * x - size + 1) * (2 * x - size + 1) + (2 * y - size + 1) * (2 * y - size + 1);
                rgba.insert(rgba.end(), {red, green, blue, uint8_t(d >= rim ? 0 : 255 - d * 255 / rim)});
            }
        const RenderTest::Bytes png = RenderTest::Png(size, size, PNG_FORMAT_RGBA, rgba);
        std::ofstream(directory + "/" + file, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        Qel::BundleSystem::GetInstance()->MountDirectory(directory);
        RenderTest::StartRenderingLayer(width, height);
    }

    ~DotFolder()
    {
        Qel::TextureManager::GetInstance()->Drain(100);
        RenderTest::StopRenderingLayer();
        Qel::BundleSystem::GetInstance()->Unmount(directory);
        std::filesystem::remove_all(directory);
    }

    DotFolder(const DotFolder&) = delete;
    DotFolder& operator=(const DotFolder&) = delete;

private:
    std::string directory;
};
