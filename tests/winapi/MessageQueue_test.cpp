/*
 * Exercises the window fixture's message queue: posting, peeking with and without removal, window
 * and range filters, WM_QUIT handling, waiting in GetMessageA and the posted-message limit. It
 * also covers dispatch to the window procedure, default handling of Alt+F4 and close requests, and
 * mouse-leave tracking. Messages handled by the fixture's window show up in Log(), which the
 * dispatch and default-handling tests read.
 */
#include "tests/winapi/WinUiSupport.h"
#include <thread>

using namespace WinUiTest;

namespace
{
TEST_F(WindowTest, PostedMessagesArriveInOrderAndFiltersSelect)
{
    PostMessageA(window, WM_USER + 1, 10, 20);
    PostMessageA(nullptr, WM_USER + 2, 0, 0);
    PostMessageA(window, WM_USER + 3, 0, 0);

    MSG msg;
    // Peeking without removing leaves the message first in line.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER + 1));
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.wParam, WPARAM(10));
    EXPECT_EQ(msg.lParam, LPARAM(20));
    // A range filter and the thread-message filter (-1) pick from the middle.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER + 3));
    // A window filter of -1 selects only messages posted with no window.
    ASSERT_TRUE(PeekMessageA(&msg, reinterpret_cast<HWND>(intptr_t(-1)), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER + 2));
    EXPECT_EQ(msg.hwnd, nullptr);
    ASSERT_TRUE(GetMessageA(&msg, window, 0, 0));
    EXPECT_EQ(msg.message, UINT(WM_USER + 1));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // A null MSG pointer is refused rather than filled.
    EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, QuitComesAfterEveryOtherMessageAndStaysWhenPeeked)
{
    // Posted first, yet the quit waits until no other message is queued.
    PostQuitMessage(3);
    PostMessageA(window, WM_USER, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER));
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(msg.message, UINT(WM_QUIT));
    }
    // GetMessageA answers FALSE for WM_QUIT, carries the exit code in wParam and removes the quit.
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, WPARAM(3));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(WindowTest, GetMessageWaitsForAMessagePostedByAnotherThread)
{
    std::thread poster(
        [this]
        {
            Sleep(20);
            PostMessageA(window, WM_USER + 7, 0, 0);
        });
    MSG msg;
    // Blocks until the other thread posts after its 20 ms sleep.
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, UINT(WM_USER + 7));
    poster.join();
    // An unknown window handle makes GetMessageA answer -1 rather than block.
    EXPECT_EQ(GetMessageA(&msg, reinterpret_cast<HWND>(uintptr_t(0x12345)), 0, 0), -1);
}

TEST_F(WindowTest, PostingStopsAtTheQueueLimitWithAnError)
{
    int posted = 0;
    while (posted < 20000 && PostMessageA(window, WM_USER, WPARAM(posted), 0))
        ++posted;
    // 10000 messages are accepted; the next post fails and sets ERROR_NOT_ENOUGH_QUOTA.
    EXPECT_EQ(posted, 10000);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_QUOTA));
    std::vector<MSG> messages = Drain();
    ASSERT_EQ(messages.size(), 10000u);
    for (int i = 0; i < posted; ++i)
        ASSERT_EQ(messages[size_t(i)].wParam, WPARAM(i));
    EXPECT_TRUE(PostMessageA(window, WM_USER, 0, 0)); // room again
}

TEST_F(WindowTest, DispatchCallsTheWindowProcedure)
{
    MSG msg{};
    msg.hwnd = window;
    msg.message = WM_USER + 5;
    msg.wParam = 1;
    msg.lParam = 2;
    DispatchMessageA(&msg);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].message, UINT(WM_USER + 5));
    EXPECT_EQ(Log()[0].lParam, LPARAM(2));
}

TEST_F(WindowTest, DefaultHandlingTurnsAltF4IntoCloseAndCloseIntoDestroy)
{
    // WM_SYSKEYDOWN of F4 with Alt held (context bit 29).
    SendMessageA(window, WM_SYSKEYDOWN, VK_F4, LPARAM(1 | (0x3E << 16) | (1 << 29)));
    // Log()[0] is the WM_SYSKEYDOWN itself. Default handling turns it into WM_SYSCOMMAND with
    // SC_CLOSE, which becomes WM_CLOSE and then WM_DESTROY.
    ASSERT_EQ(Log().size(), 4u);
    EXPECT_EQ(Log()[1].message, UINT(WM_SYSCOMMAND));
    EXPECT_EQ(Log()[1].wParam, WPARAM(SC_CLOSE));
    EXPECT_EQ(Log()[2].message, UINT(WM_CLOSE));
    EXPECT_EQ(Log()[3].message, UINT(WM_DESTROY));
    EXPECT_FALSE(IsWindow(window));
    // The window no longer exists, so the fixture's handle is cleared.
    window = nullptr;
}

TEST_F(WindowTest, ACloseRequestIsWmCloseNeverQuit)
{
    WinApiStandIn::PostCloseRequest(window);
    // A handle that is not a window posts nothing.
    WinApiStandIn::PostCloseRequest(reinterpret_cast<HWND>(uintptr_t(0x12345)));
    std::vector<MSG> messages = Drain();
    ASSERT_EQ(Kinds(messages), std::vector<UINT>{WM_CLOSE});
    EXPECT_EQ(messages[0].hwnd, window);
}

TEST_F(WindowTest, MouseLeaveIsReportedOnceAfterTracking)
{
    TRACKMOUSEEVENT track{};
    track.cbSize = 16; // the engine's record size
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = window;
    track.dwHoverTime = HOVER_DEFAULT;
    ASSERT_TRUE(TrackMouseEvent(&track));
    // The mouse is not over the window: the leave comes at once, as on Windows.
    std::vector<MSG> messages = Drain();
    ASSERT_EQ(Kinds(messages), std::vector<UINT>{WM_MOUSELEAVE});
    // An undersized record is refused.
    track.cbSize = 3;
    EXPECT_FALSE(TrackMouseEvent(&track));
}
} // namespace
