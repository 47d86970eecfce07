/*
 * Tests window classes, frame metrics and one created window's behaviour without real input:
 * registration rules, rectangle arithmetic, activation and focus messages, SDL window events, and
 * destruction. The WindowTest fixture creates the window and empties the queue first, so each
 * test's Drain returns only what that test caused. The frame numbers all follow from fixed borders
 * per style, such as 3 pixels at the sides and bottom and 26 at the top for 0x00CA0000.
 */
#include "tests/winapi/WinUiSupport.h"

using namespace WinUiTest;

namespace
{
TEST(WindowClass, RegistrationChecksItsRecordAndRefusesADuplicateName)
{
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.lpszClassName = "Tesk GameEngine Window Class";
    // The first registration succeeds, while the same name again fails with
    // ERROR_CLASS_ALREADY_EXISTS.
    EXPECT_NE(RegisterClassExA(&windowClass), 0);
    EXPECT_EQ(RegisterClassExA(&windowClass), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
    windowClass.lpszClassName = "TESK GAMEENGINE WINDOW CLASS"; // names ignore case
    EXPECT_EQ(RegisterClassExA(&windowClass), 0);
    // Frees the name, so the next failure can only come from the missing procedure.
    EXPECT_TRUE(UnregisterClassA("Tesk GameEngine Window Class", nullptr));

    windowClass.lpfnWndProc = nullptr;
    EXPECT_EQ(RegisterClassExA(&windowClass), 0);
    EXPECT_EQ(RegisterClassExA(nullptr), 0);
    // Creating a window of an unknown class yields null and ERROR_CANNOT_FIND_WND_CLASS.
    EXPECT_EQ(
        CreateWindowExA(0, "No Such Class", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST(WindowClass, ModuleIconAndCursorHandles)
{
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
    EXPECT_EQ(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(101)), nullptr); // no resources here
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    EXPECT_NE(arrow, nullptr);
    // Loading the same cursor twice returns the same handle.
    EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);
    // Handles fit the 32-bit values SetClassLongA carries.
    EXPECT_EQ(uintptr_t(arrow) >> 31, 0u);
}

TEST(AdjustWindowRect, AddsFixedFrameMetricsPerStyle)
{
    struct Case
    {
        DWORD style;
        BOOL menu;
        DWORD exStyle;
        RECT expected;
    };
    // Frames traced from 100,100,900,700. 0x00CA0000 adds 3 at the sides and bottom and 26 at the
    // top, and WS_POPUP adds nothing. WS_OVERLAPPEDWINDOW adds 4 and 27, and the bordered popup
    // with a menu and client edge adds 3 and 23.
    const Case cases[] = {
        {0x00CA0000, FALSE, WS_EX_APPWINDOW, {97, 74, 903, 703}}, // caption, system menu, minimise box
        {WS_POPUP, FALSE, WS_EX_APPWINDOW, {100, 100, 900, 700}},
        {WS_OVERLAPPEDWINDOW, FALSE, 0, {96, 73, 904, 704}},
        {WS_POPUP | WS_BORDER, TRUE, WS_EX_CLIENTEDGE, {97, 77, 903, 703}},
    };
    for (const Case& c : cases)
    {
        RECT rect{100, 100, 900, 700};
        ASSERT_TRUE(AdjustWindowRectEx(&rect, c.style, c.menu, c.exStyle));
        EXPECT_EQ(rect.left, c.expected.left) << std::hex << c.style;
        EXPECT_EQ(rect.top, c.expected.top) << std::hex << c.style;
        EXPECT_EQ(rect.right, c.expected.right) << std::hex << c.style;
        EXPECT_EQ(rect.bottom, c.expected.bottom) << std::hex << c.style;
    }
    // A null rectangle fails rather than being skipped.
    EXPECT_FALSE(AdjustWindowRectEx(nullptr, 0, FALSE, 0));
}

TEST_F(WindowTest, RectanglesAreAnsweredFromTheRecordAtOnce)
{
    RECT client, frame;
    // The client rectangle starts at 0,0 and is 320x200; the frame is the fixture's rectangle plus
    // 0x00CA0000's borders.
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
    ASSERT_TRUE(GetWindowRect(window, &frame));
    EXPECT_EQ(frame.left, 97);
    EXPECT_EQ(frame.top, 54);
    EXPECT_EQ(frame.right, 423);
    EXPECT_EQ(frame.bottom, 283);
    EXPECT_NE(WinApiStandIn::GetSdlWindow(window), nullptr);

    // Borderless full-screen style, then moved and sized: both rectangles follow at once.
    EXPECT_EQ(SetWindowLongA(window, GWL_STYLE, WS_POPUP), LONG(0x00CA0000));
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE), LONG(WS_POPUP));
    // With WS_POPUP there is no border, so the frame and the client are both 640x480 and the
    // client origin is the screen origin.
    ASSERT_TRUE(SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 640, 480, SWP_FRAMECHANGED));
    ASSERT_TRUE(GetWindowRect(window, &frame));
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(frame.right, 640);
    EXPECT_EQ(frame.bottom, 480);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);

    // The client origin moved: the window hears of it.
    std::vector<MSG> messages = Drain();
    // Only WM_MOVE is queued, its lParam packing the new client origin (0, 0).
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, UINT(WM_MOVE));
    EXPECT_EQ(messages[0].lParam, 0);
}

TEST_F(WindowTest, ShowingActivatesAndHidingDeactivates)
{
    // A new window starts hidden, with no window active.
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    // ShowWindow returns whether the window was visible before: false here, true when hiding
    // below.
    EXPECT_FALSE(ShowWindow(window, SW_SHOW));
    EXPECT_TRUE(SetForegroundWindow(window));
    EXPECT_EQ(SetFocus(window), window);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetActiveWindow(), window);
    EXPECT_EQ(GetFocus(), window);
    // A null window handle is accepted, and it adds nothing to what Drain returns below.
    EXPECT_TRUE(InvalidateRect(nullptr, nullptr, TRUE));

    std::vector<MSG> messages = Drain();
    // Activation comes application first, then window, then focus; on hiding, the first two swap
    // and focus loss still comes last.
    ASSERT_EQ(Kinds(messages), (std::vector<UINT>{WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}));
    EXPECT_EQ(messages[0].wParam, WPARAM(TRUE));
    EXPECT_EQ(messages[1].wParam, WPARAM(WA_ACTIVE));

    EXPECT_TRUE(ShowWindow(window, SW_HIDE));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    messages = Drain();
    ASSERT_EQ(Kinds(messages), (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
    EXPECT_EQ(messages[0].wParam, WPARAM(WA_INACTIVE));
    EXPECT_EQ(messages[1].wParam, WPARAM(FALSE));
}

TEST_F(WindowTest, WindowSystemEventsBecomeActivationMoveAndCloseMessages)
{
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED); // already active: nothing more
    // A move is followed by WM_EXITSIZEMOVE, and the close event only queues WM_CLOSE.
    PushWindowEvent(SDL_WINDOWEVENT_MOVED, -20, 30000);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    std::vector<MSG> messages = Drain();
    ASSERT_EQ(Kinds(messages),
              (std::vector<UINT>{WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS, WM_MOVE, WM_EXITSIZEMOVE, WM_CLOSE,
                                 WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
    // The client origin travels as two signed 16-bit halves.
    EXPECT_EQ(GET_X_LPARAM(messages[3].lParam), -20);
    EXPECT_EQ(GET_Y_LPARAM(messages[3].lParam), 30000);
    RECT frame;
    GetWindowRect(window, &frame);
    // The event gives the client origin, so the frame lies 3 pixels left of it and 26 above.
    EXPECT_EQ(frame.left, -23);
    EXPECT_EQ(frame.top, 30000 - 26);
    EXPECT_TRUE(IsWindow(window)); // closing only asks
}

// A window manager puts the frame where the client was asked to go and
// reports that move at once, at times in the very millisecond of the
// placing: the window stays where it was placed, and is placed again.
TEST_F(WindowTest, AMoveAnsweringAPlacingIsNotTakenForTheUsers)
{
    int sameMillisecond = 0;
    // Attempts go on until 20 of them push their move within the millisecond of the placing, up to
    // 2000 attempts; only those 20 are checked.
    for (int attempt = 0; attempt < 2000 && sameMillisecond < 20; ++attempt)
    {
        // x cycles through seven values, so consecutive placings differ.
        const int x = 100 + attempt % 7;
        // Each at the start of a millisecond of its own.
        Uint64 placed = SDL_GetTicks64();
        // Spins to the start of a fresh millisecond, so the placing and the pushed move are likely
        // to share it.
        while (SDL_GetTicks64() == placed)
            ;
        placed = SDL_GetTicks64();
        ASSERT_TRUE(SetWindowPos(window, HWND_NOTOPMOST, x, 90, 0, 0, SWP_NOSIZE));
        RECT client;
        ASSERT_TRUE(GetClientRect(window, &client));
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        // Reports the frame's corner as the client origin, off by the 3 and 26 border pixels.
        // Taken as a user's move, this would shift the window by that much.
        PushWindowEvent(SDL_WINDOWEVENT_MOVED, origin.x - 3, origin.y - 26);
        // Attempts whose millisecond ended before the push are neither counted nor checked.
        if (SDL_GetTicks64() != placed)
            continue;
        ++sameMillisecond;
        RECT frame;
        ASSERT_TRUE(GetWindowRect(window, &frame));
        EXPECT_EQ(frame.left, x) << "attempt " << attempt;
        EXPECT_EQ(frame.top, 90) << "attempt " << attempt;
    }
    // Fails if fewer than 20 of the 2000 attempts landed within one millisecond.
    EXPECT_EQ(sameMillisecond, 20);
}

TEST_F(WindowTest, DestroyingSendsDestroyAndDropsItsMessages)
{
    PostMessageA(window, WM_USER, 1, 2);
    HWND gone = window;
    // WM_DESTROY reaches the procedure directly, so it is logged without draining, and the posted
    // WM_USER goes with the window.
    EXPECT_TRUE(DestroyWindow(window));
    // Clears the fixture's handle so TearDown does not destroy it again.
    window = nullptr;
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].message, UINT(WM_DESTROY));
    EXPECT_TRUE(Drain().empty());
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_EQ(WinApiStandIn::GetSdlWindow(gone), nullptr);
    RECT rect;
    EXPECT_FALSE(GetClientRect(gone, &rect));
    // Calls on the dead handle fail with ERROR_INVALID_WINDOW_HANDLE, and posting to it fails.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PostMessageA(gone, WM_USER, 0, 0));
}
} // namespace
