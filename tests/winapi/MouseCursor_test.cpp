/*
 * Checks that SDL mouse events pushed onto SDL's queue reach the WindowTest fixture's window as
 * Win32 mouse messages, and that cursor position, clipping, raw input registration and cursors
 * built from bitmaps or masks behave as Win32 callers expect. Events are addressed by SDL window
 * id (SdlId for the fixture window). Drain collects the resulting messages, and Kinds reduces them
 * to their message numbers for comparison.
 */
#include "tests/winapi/WinUiSupport.h"
#include "Platforms/Linux/WinApi/UserInternal.h"
#include <cstring>

using namespace WinUiTest;

namespace
{
// Builds one SDL button event for the given SDL window id; a down event is marked pressed and any
// other type released. ASSERT_EQ in a void helper only returns from the helper on failure, so the
// calling test goes on.
void PushButton(Uint32 windowId, Uint32 type, Uint8 button, Uint8 clicks, int x, int y)
{
    SDL_Event event{};
    event.type = type;
    event.button.windowID = windowId;
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = clicks;
    event.button.x = x;
    event.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

TEST_F(WindowTest, ButtonsAndDoubleClicksBecomeMouseMessages)
{
    // Odd clicks of a series are downs, even ones double clicks.
    for (Uint8 clicks = 1; clicks <= 4; ++clicks)
    {
        // The down events run through clicks 1..4 and map to down, double click, down, double
        // click; each up stays WM_LBUTTONUP whatever its clicks.
        PushButton(SdlId(), SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, clicks, 5, 6);
        PushButton(SdlId(), SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, clicks, 5, 6);
    }
    // A right down with clicks 2 gives WM_RBUTTONDBLCLK with no single down before it, so the
    // message follows the click count alone.
    PushButton(SdlId(), SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 2, 7, 8);
    PushButton(SdlId(), SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 2, 7, 8);
    PushButton(SdlId(), SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 7, 8);
    PushButton(SdlId(), SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 1, 7, 8); // no message
    std::vector<MSG> messages = Drain();
    EXPECT_EQ(Kinds(messages),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_LBUTTONDOWN,
                                 WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_RBUTTONDBLCLK, WM_RBUTTONUP,
                                 WM_MBUTTONDOWN}));
    ASSERT_FALSE(messages.empty());
    // lParam packs the client coordinates; messages[0] is the first left down, pushed at (5, 6).
    EXPECT_EQ(GET_X_LPARAM(messages[0].lParam), 5);
    EXPECT_EQ(GET_Y_LPARAM(messages[0].lParam), 6);
}

TEST_F(WindowTest, AClassWithoutDoubleClicksGetsDowns)
{
    // With a class style of 0, a left down carrying clicks 2 is expected to arrive as a plain
    // WM_LBUTTONDOWN.
    RegisterTestClass("WinUi Single Clicks", 0);
    HWND single = CreateWindowExA(0, "WinUi Single Clicks", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(single, nullptr);
    // Events must name this window's own SDL id, not the fixture's, or they would go to the
    // fixture window.
    Uint32 id = SDL_GetWindowID(WinApiStandIn::GetSdlWindow(single));
    PushButton(id, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 1, 1);
    EXPECT_EQ(Kinds(Drain()), std::vector<UINT>{WM_LBUTTONDOWN});
    DestroyWindow(single);
}

TEST_F(WindowTest, MotionIsAMouseMoveInClientCoordinates)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = SdlId();
    // Coordinates outside the client area pass through unclamped: -4 stays -4.
    event.motion.x = -4;
    event.motion.y = 150;
    event.motion.state = SDL_BUTTON_LMASK;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    std::vector<MSG> messages = Drain();
    ASSERT_EQ(Kinds(messages), std::vector<UINT>{WM_MOUSEMOVE});
    EXPECT_EQ(GET_X_LPARAM(messages[0].lParam), -4);
    EXPECT_EQ(GET_Y_LPARAM(messages[0].lParam), 150);
    // The SDL_BUTTON_LMASK state carried by the motion becomes MK_LBUTTON in wParam.
    EXPECT_EQ(messages[0].wParam & MK_LBUTTON, WPARAM(MK_LBUTTON));
    // Without a window system the cursor is where the last event put it.
    POINT cursor;
    ASSERT_TRUE(GetCursorPos(&cursor));
    // Screen (96, 230) less client (-4, 150) puts the window's client origin at screen (100, 80).
    EXPECT_EQ(cursor.x, 96);
    EXPECT_EQ(cursor.y, 230);
    // ScreenToClient takes that origin off again, giving back the event's coordinates.
    ASSERT_TRUE(ScreenToClient(window, &cursor));
    EXPECT_EQ(cursor.x, -4);
    EXPECT_EQ(cursor.y, 150);
}

// A stalled frame under a fast mouse: more moves than SDL's queue holds,
// then a key press and release. The release must not be lost, or the key
// would stay down for good; the moves may collapse.
TEST_F(WindowTest, AFloodOfMovesLosesNoKeyChange)
{
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.windowID = SdlId();
    // Push results are ignored because pushes start failing once SDL's queue is full.
    for (int i = 0; i < 100000; ++i)
    {
        move.motion.x = i % 320;
        move.motion.y = i % 200;
        SDL_PushEvent(&move);
    }
    // SDL's own queue is full by now: SDL_PushEvent says so, and the key
    // changes must arrive all the same.
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP})
    {
        SDL_Event key{};
        key.type = type;
        key.key.windowID = SdlId();
        key.key.keysym.scancode = SDL_SCANCODE_A;
        key.key.keysym.sym = 'a';
        SDL_PushEvent(&key);
    }
    std::vector<MSG> messages = Drain();
    std::vector<UINT> keys;
    for (const MSG& msg : messages)
        if (msg.message != WM_MOUSEMOVE)
            keys.push_back(msg.message);
    EXPECT_EQ(keys, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
    // The high bit of GetKeyState marks a key as down; after the release it must be clear.
    EXPECT_EQ(GetKeyState('A') & 0x8000, 0);
    ASSERT_FALSE(messages.empty());
    // Fewer than 100 messages from 100000 moves shows the moves were collapsed.
    EXPECT_LT(messages.size(), 100u);
    // 99999 % 320 = 159 is the x of the last move, so the first message drained is a move carrying
    // the latest position.
    EXPECT_EQ(GET_X_LPARAM(messages.front().lParam), 99999 % 320);
}

TEST_F(WindowTest, ClippingIsRememberedAndReleased)
{
    RECT clip{100, 80, 420, 280}, read;
    ASSERT_TRUE(ClipCursor(&clip));
    ASSERT_TRUE(GetClipCursor(&read));
    EXPECT_EQ(memcmp(&read, &clip, sizeof(RECT)), 0);
    ASSERT_TRUE(ClipCursor(&clip)); // unchanged
    // After release, the clip reads back as a rectangle at the origin with a positive right edge.
    ASSERT_TRUE(ClipCursor(nullptr));
    ASSERT_TRUE(GetClipCursor(&read));
    EXPECT_EQ(read.left, 0);
    EXPECT_EQ(read.top, 0);
    EXPECT_GT(read.right, 0);
}

TEST_F(WindowTest, RawInputRegistrationAcceptsANullWindow)
{
    // Usage page 1 with usage 2 is the HID generic mouse; a null target is accepted.
    RAWINPUTDEVICE mouse{1, 2, 0, nullptr};
    EXPECT_TRUE(RegisterRawInputDevices(&mouse, 1, sizeof(mouse)));
    mouse.hwndTarget = window;
    EXPECT_TRUE(RegisterRawInputDevices(&mouse, 1, sizeof(mouse)));
    // A handle that names no window is refused, as is a structure size that is not
    // sizeof(RAWINPUTDEVICE).
    mouse.hwndTarget = reinterpret_cast<HWND>(uintptr_t(0x12345));
    EXPECT_FALSE(RegisterRawInputDevices(&mouse, 1, sizeof(mouse)));
    EXPECT_FALSE(RegisterRawInputDevices(&mouse, 1, 3));
}

TEST_F(WindowTest, CursorsFromBitmapsBecomeTheClassCursor)
{
    // A 2x2 cursor from a 32-bit BGRA bitmap, used as colour and mask.
    const uint32_t pixels[4] = {0xFF0000FF, 0x00000000, 0x80FFFFFF, 0xFF00FF00};
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, pixels);
    ASSERT_NE(bitmap, nullptr);
    ICONINFO info{};
    info.fIcon = FALSE;
    info.xHotspot = 1;
    info.yHotspot = 0;
    info.hbmMask = bitmap;
    info.hbmColor = bitmap;
    HCURSOR cursor = CreateIconIndirect(&info);
    ASSERT_NE(cursor, nullptr);

    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    // SetClassLongA returns the previous value: first the class's arrow, then the bitmap cursor
    // just set. The handles pass through LONG and DWORD.
    EXPECT_EQ(SetClassLongA(window, GCL_HCURSOR, LONG(uintptr_t(cursor))), DWORD(uintptr_t(arrow)));
    EXPECT_EQ(SetClassLongA(window, GCL_HCURSOR, LONG(uintptr_t(arrow))), DWORD(uintptr_t(cursor)));

    // The invisible cursor of the engine: AND all ones, XOR zero.
    const BYTE andMask[2] = {0xFF, 0xFF}, xorMask[2] = {0, 0};
    // Monochrome mask rows are padded to 16 bits, so a 1x1 cursor needs two bytes per mask.
    HCURSOR invisible = CreateCursor(GetModuleHandleA(nullptr), 0, 0, 1, 1, andMask, xorMask);
    ASSERT_NE(invisible, nullptr);
    // SetCursor returns the cursor it replaces.
    EXPECT_EQ(SetCursor(invisible), arrow); // the class cursor is shown
    EXPECT_EQ(SetCursor(nullptr), invisible);

    // ShowCursor returns the display counter after the change: 0 to -1, then back to 0.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);

    EXPECT_TRUE(DestroyCursor(cursor));
    EXPECT_TRUE(DestroyCursor(invisible));
    EXPECT_TRUE(DeleteObject(bitmap));
    // Deleting the same bitmap a second time fails because the handle is gone.
    EXPECT_FALSE(DeleteObject(bitmap));
    // Bad requests fail instead of reading outside the caller's data.
    EXPECT_EQ(CreateBitmap(0, 2, 1, 32, pixels), nullptr);
    EXPECT_EQ(CreateBitmap(2, 2, 1, 24, pixels), nullptr);
    EXPECT_EQ(CreateCursor(nullptr, 0, 0, -1, 1, andMask, xorMask), nullptr);
    info.hbmMask = bitmap; // deleted
    // A deleted bitmap as the mask makes creation fail.
    EXPECT_EQ(CreateIconIndirect(&info), nullptr);
    EXPECT_EQ(CreateIconIndirect(nullptr), nullptr);
}
TEST(MouseCursor, ClickPointsOutsideTheImageAreTakenToItsEdge)
{
    const uint32_t pixels[6] = {};
    HBITMAP bitmap = CreateBitmap(3, 2, 1, 32, pixels);
    ASSERT_NE(bitmap, nullptr);
    struct Case
    {
        DWORD x, y;
        int hotX, hotY;
    } cases[] = {{0, 0, 0, 0}, {2, 1, 2, 1}, {3, 2, 2, 1}, {65535, 40, 2, 1}, {0xFFFFFFFF, 0, 2, 0}};
    for (const Case& c : cases)
    {
        ICONINFO info{};
        info.xHotspot = c.x;
        info.yHotspot = c.y;
        info.hbmMask = bitmap;
        info.hbmColor = bitmap;
        HCURSOR cursor = CreateIconIndirect(&info);
        ASSERT_NE(cursor, nullptr);
        {
            std::lock_guard<std::recursive_mutex> guard(WinApiStandIn::UserLock());
            WinApiStandIn::Cursor* made = WinApiStandIn::FindCursor(cursor);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->hotX, c.hotX) << c.x;
            EXPECT_EQ(made->hotY, c.hotY) << c.y;
        }
        EXPECT_TRUE(DestroyCursor(cursor));
    }
    EXPECT_TRUE(DeleteObject(bitmap));
}

// A second instance makes the application's invisible cursor and ends: that
// must not open the window system. A process of its own, whose SDL is fresh.
TEST(MouseCursorDeathTest, TheInvisibleCursorOpensNoWindowSystem)
{
    // The threadsafe style runs the death test in a newly started copy of the test program, so its
    // SDL state starts uninitialised.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto makeTheCursorAndEnd = []
    {
        const BYTE andMask[2] = {0xFF, 0xFF}, xorMask[2] = {0, 0};
        HCURSOR invisible = CreateCursor(GetModuleHandleA(nullptr), 0, 0, 1, 1, andMask, xorMask);
        bool made = invisible != nullptr && DestroyCursor(invisible);
        // std::_Exit skips atexit handlers and static destructors. The exit code is 0 only if the
        // cursor was made and destroyed and SDL video was never initialised.
        std::_Exit(made && SDL_WasInit(SDL_INIT_VIDEO) == 0 ? 0 : 1);
    };
    // The empty pattern accepts any output; only the exit code 0 is checked.
    EXPECT_EXIT(makeTheCursorAndEnd(), testing::ExitedWithCode(0), "");
}
} // namespace
