// Cursors drawn by the Direct3D renderer over the stand-in, pixels read back.
#include "Common/CursorManager.h"
#include "tests/app/CursorTestSupport.h"
#include "tests/render/DX8TestSupport.h"
#include <gtest/gtest.h>

using CursorTest::MakeCursor;

namespace
{
class CursorRender : public RenderTest::DX8Test
{
protected:
    // Each cursor is a panel from MakeCursor, 8 by 8 pixels in one color. RegisterCursor returns
    // the id that SetHoveredCursor takes.
    uint32_t Register(const char* name, uint32_t color)
    {
        auto cursor = MakeCursor(name);
        cursor->size = Qel::Vector2(8, 8);
        cursor->color = Qel::Color(color);
        return manager.RegisterCursor(cursor.get());
    }

    // Runs one whole frame between AcquireResources and ReleaseResources. The point (10, 40) lies
    // under no cursor, so it must keep the background. Like every PixelAt check here, it is
    // compared without the alpha byte.
    void Frame()
    {
        manager.AcquireResources();
        Begin(Background);
        manager.Render();
        EXPECT_EQ(PixelAt(10, 40), Background & 0xFFFFFFu);
        renderer->EndFrame();
        manager.ReleaseResources();
    }

    static const uint32_t Background = 0xFF4080C0u;
    // Players 0, 1 and 2 get pointer devices with enabled virtual devices, and the fixture's
    // Players object is the input singleton while the fixture lives.
    CursorTest::Players players{0, 1, 2};
    Qel::CursorManager manager;
};

TEST_F(CursorRender, CursorsFollowThePointerCurrentOverFading)
{
    const uint32_t green = Register("green", 0xFF00FF00u);
    const uint32_t red = Register("red", 0xFFFF0000u);
    const uint32_t blue = Register("blue", 0xFF0000FFu);
    players.Move(0, 20, 10);
    players.Move(2, 40, 30);
    manager.SetHoveredCursor(0, green);
    // Red is hovered after green on the same player, so red becomes the current cursor drawn at
    // the pointer, above the fading green.
    manager.SetHoveredCursor(0, red);
    manager.SetHoveredCursor(2, blue);
    // Player 1 is plugged but not enabled.
    players.GetVirtualDevice(1)->enabled = false;
    players.Move(1, 2, 2);
    manager.SetHoveredCursor(1, blue);

    Begin(Background);
    manager.Render();
    // An 8 by 8 cursor at pointer (20, 10) covers x 20..27 and y 10..17. Both corners are red,
    // while x 28 and x 19 lie just outside.
    EXPECT_EQ(PixelAt(20, 10), 0xFF0000u);
    EXPECT_EQ(PixelAt(27, 17), 0xFF0000u);
    EXPECT_EQ(PixelAt(28, 14), Background & 0xFFFFFFu);
    EXPECT_EQ(PixelAt(19, 14), Background & 0xFFFFFFu);
    // Blue at (40, 30) covers (44, 34). Player 1's blue at (2, 2) would cover (4, 4), but its
    // device is disabled, so nothing is drawn there.
    EXPECT_EQ(PixelAt(44, 34), 0x0000FFu);
    EXPECT_EQ(PixelAt(4, 4), Background & 0xFFFFFFu);
    renderer->EndFrame();

    // The pointer moves; the fade has ended after 100 ms.
    players.Move(0, 0, 0);
    // After 100 ms the fade has ended and green has left player 0's stack, so only red remains.
    manager.Update(100);
    ASSERT_EQ(manager.GetCursorStack(0).size(), 1u);
    Frame();
    Begin(Background);
    manager.Render();
    // Red now spans (0, 0) to (7, 7), and its old place at (24, 14) shows the background.
    EXPECT_EQ(PixelAt(4, 4), 0xFF0000u);
    EXPECT_EQ(PixelAt(24, 14), Background & 0xFFFFFFu);
    renderer->EndFrame();
}
} // namespace
