// Textured actors over the real rendering layer: a data directory mounted in
// the bundle system, PNG images written into it, pixel access for alpha hit
// tests through its ".attributes" file.
#pragma once
#include "Common/Attributes.h"
#include "Common/BundleSystem.h"
#include "Common/TextureManager.h"
#include "tests/render/DX8TestSupport.h"
#include "tests/render/ImageFiles.h"
#include <string>
#include <vector>

namespace QelTest
{
class TexturedTest : public RenderTest::DX8Test
{
protected:
    void SetUp() override
    {
        RenderTest::StartRenderingLayer(windowWidth, windowHeight);
        renderer = static_cast<DX8Renderer*>(RendererSubsystem.instance);
        directory.Write(".attributes", "\"*\" PixelAccess \"true\"\n");
        Qel::BundleSystem::GetInstance()->MountDirectory(directory.Path());
        Qel::FileAttributes::GetInstance()->Load();
    }

    void TearDown() override
    {
        Qel::TextureManager::GetInstance()->Drain(100);
        Qel::BundleSystem::GetInstance()->Unmount(directory.Path());
        Qel::FileAttributes::GetInstance()->Load();
        RenderTest::DX8Test::TearDown();
    }

    // A PNG of A8R8G8B8 values, row by row.
    void WriteImage(const std::string& name, int width, int height, const std::vector<uint32_t>& argb)
    {
        RenderTest::Bytes rgba;
        for (uint32_t p : argb)
            rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
        RenderTest::Bytes png = RenderTest::Png(width, height, PNG_FORMAT_RGBA, rgba);
        directory.Write(name, std::string(png.begin(), png.end()));
    }

    TemporaryDirectory directory{"textured_test_"};
    int windowWidth = 64;
    int windowHeight = 48;
};
} // namespace QelTest
