// The text tests' fixture: the rendering layer over the Direct3D stand-in
// with its texture manager, the font system with its built-in font, and a
// mounted data directory (fonts go to "Fonts/"). Frames are read back from
// the back buffer before they are presented.
#pragma once
#include "Common/Actor.h"
#include "TeskSources/Common/FontSystem.h"
#include "tests/font/FontTestSupport.h"
#include "tests/scene/ImageTestSupport.h"
#include <algorithm>
#include <functional>
#include <vector>

namespace QelTest
{
class TextTest : public TexturedTest
{
protected:
    void SetUp() override
    {
        windowWidth = 96;
        windowHeight = 64;
        TexturedTest::SetUp();
        FontSubsystem.instance = FontSubsystem.CreateInstance();
        FontSubsystem.instance->Init();
    }

    void TearDown() override
    {
        FontSubsystem.instance->Shutdown();
        delete FontSubsystem.instance;
        FontSubsystem.instance = nullptr;
        TexturedTest::TearDown();
    }

    // The whole frame after drawing the tree as the application does.
    std::vector<uint32_t> DrawActor(Qel::Actor& actor, uint32_t clear = 0xFF000000u)
    {
        actor.Update(0);
        actor.AcquireResources();
        Begin(clear);
        actor.Render();
        std::vector<uint32_t> frame = Frame();
        actor.ReleaseResources();
        return frame;
    }

    // The whole frame after drawing straight through the renderer, with the
    // alpha blending a default context selects.
    std::vector<uint32_t> DrawDirect(const std::function<void(PlatformRenderer&)>& draw,
                                     uint32_t clear = 0xFF000000u)
    {
        Begin(clear);
        renderer->SetBlendFunc(4, 5);
        draw(*renderer);
        return Frame();
    }

    // A block font: 'X' and the code of byte 0xE9 widened (0xFFE9) are solid
    // squares, ' ' an empty one.
    void WriteBlockFont(const std::string& name)
    {
        RenderTest::Bytes pixels(64 * 16 * 4, 0);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                for (int b = 0; b < 4; ++b)
                    pixels[size_t(y * 64 + x) * 4 + b] = 0xFF;
        WriteImageBytes("Fonts/" + name + ".png", RenderTest::Png(64, 16, PNG_FORMAT_RGBA, pixels));
        directory.Write("Fonts/" + name + ".fnt",
                        FontTest::FontFile(FontTest::Glyph('X', 8, 0, 16, 16, 0, 0) +
                                           FontTest::Glyph(0xFFE9, 8, 0, 16, 16, 0, 0) +
                                           FontTest::Glyph(' ', 40, 0, 16, 16, 0, 0)));
    }

    // Pixels other than the clear colour.
    static size_t CountLit(const std::vector<uint32_t>& frame, uint32_t clear = 0xFF000000u)
    {
        size_t lit = 0;
        for (uint32_t pixel : frame)
            lit += (pixel & 0xFFFFFFu) != (clear & 0xFFFFFFu);
        return lit;
    }

    // Pixels that differ; the whole frame when the sizes differ.
    static size_t Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        if (a.size() != b.size())
            return std::max(a.size(), b.size());
        size_t count = 0;
        for (size_t i = 0; i < a.size(); ++i)
            count += a[i] != b[i];
        return count;
    }

private:
    std::vector<uint32_t> Frame()
    {
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> frame = Capture(w, h);
        renderer->EndFrame();
        for (uint32_t& pixel : frame)
            pixel &= 0xFFFFFFu;
        return frame;
    }

    void WriteImageBytes(const std::string& name, const RenderTest::Bytes& bytes)
    {
        directory.Write(name, std::string(bytes.begin(), bytes.end()));
    }
};
} // namespace QelTest
