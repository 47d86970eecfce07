// A window with a procedure that records what it receives, for the tests of
// the user-interface stand-in.
#pragma once
#include "Platforms/Linux/WinApi/WinApi.h"
#include "Platforms/Linux/WinApi/WindowBridge.h"
#include <SDL.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace WinUiTest
{
// One call to RecordingProc, in the order received.
struct Received
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A single log shared by every window of the test class; tests clear it in SetUp and TearDown so
// each starts empty.
inline std::vector<Received>& Log()
{
    static std::vector<Received> log;
    return log;
}

// Logs each message the procedure is given, then leaves its handling to DefWindowProcA, so tests
// see what arrived without changing the default behaviour.
inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Log().push_back({message, wParam, lParam});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

inline void RegisterTestClass(const char* name, UINT style)
{
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = style;
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = name;
    RegisterClassExA(&windowClass); // a second registration fails; the first serves
}

// Removes and returns what the queue holds now, translating key-downs as a
// main loop does.
inline std::vector<MSG> Drain(bool translate = true)
{
    std::vector<MSG> taken;
    MSG msg;
    // PM_REMOVE empties the queue as it goes. A WM_QUIT ends the drain and is not returned, and
    // anything queued after it stays queued.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_QUIT)
            break;
        taken.push_back(msg);
        // Character messages that TranslateMessage queues for a key-down are picked up later in
        // this same loop, so they come back after their key message.
        if (translate)
            TranslateMessage(&msg);
    }
    return taken;
}

inline std::vector<UINT> Kinds(const std::vector<MSG>& messages)
{
    std::vector<UINT> kinds;
    for (const MSG& msg : messages)
        kinds.push_back(msg.message);
    return kinds;
}

// A 320x200 client area with a frame, at (100, 80) on the screen.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // CS_DBLCLKS lets a second quick press arrive as a double-click message.
        RegisterTestClass("WinUi Test", CS_DBLCLKS | CS_OWNDC);
        RECT rect{100, 80, 420, 280};
        // Grows the 320x200 client rectangle at (100, 80) into the framed window's rectangle: 97,
        // 54, 423, 283 with style 0x00CA0000's borders. The client then lands where it was asked.
        AdjustWindowRectEx(&rect, 0x00CA0000, FALSE, WS_EX_APPWINDOW);
        window = CreateWindowExA(WS_EX_APPWINDOW, "WinUi Test", "test", 0x00CA0000, rect.left, rect.top,
                                 rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        // Empties the queue and the log of what creation produced, so each test sees only its own
        // messages.
        Drain();
        Log().clear();
    }
    void TearDown() override
    {
        // Tests that destroy the window themselves set window to null before this runs.
        DestroyWindow(window);
        Drain();
        Log().clear();
    }

    // SDL's id of the window behind this handle; pushed events carry it so they are delivered to
    // this window.
    Uint32 SdlId() const { return SDL_GetWindowID(WinApiStandIn::GetSdlWindow(window)); }

    // Pushes a made-up keyboard event on SDL's queue; it turns into window messages when the queue
    // is next read, as by Drain.
    void PushKey(Uint32 type, SDL_Scancode scancode, SDL_Keycode symbol, Uint16 modifiers = 0,
                 Uint8 repeat = 0)
    {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = SdlId();
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = symbol;
        event.key.keysym.mod = modifiers;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    void PushText(const char* utf8)
    {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = SdlId();
        // SDL_strlcpy cuts the text to the event's fixed buffer and always terminates it.
        SDL_strlcpy(event.text.text, utf8, sizeof(event.text.text));
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    void PushWindowEvent(Uint8 kind, int data1 = 0, int data2 = 0)
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SdlId();
        event.window.event = kind;
        event.window.data1 = data1;
        event.window.data2 = data2;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    HWND window = nullptr;
};
} // namespace WinUiTest
