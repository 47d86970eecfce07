// The input system over a real window of the window stand-in: a game render
// window that answers that window's handle and a chosen size, and an input
// system that is the singleton for the duration of a test.
#pragma once
#include "Common/Exception.h"
#include "Common/InputDevice.h"
#include "Common/SubSystemSingleton.h"
#include "Platforms/Win32/Win32InputSystem.h"
#include "Platforms/Win32/Win32Keyboard.h"
#include "Platforms/Win32/Win32Mouse.h"
#include "TeskSources/Common/GameRenderWindow.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace InputTest
{
class TestRenderWindow : public GameRenderWindow
{
public:
    int GetWidth() override { return width; }
    int GetHeight() override { return height; }
    bool IsFullscreen() override { return false; }
    void ScreenToWindow(int x, int y, int* wx, int* wy) override { *wx = x, *wy = y; }
    void WindowToScreen(int x, int y, int* sx, int* sy) override { *sx = x, *sy = y; }
    void SetPosition(int, int) override {}
    void SetForeground() override {}
    HWND GetWindowHandle() override { return handle; }
    void SetVideoMode(int, int, bool) override {}
    void Create() override {}
    void Hide() override {}

    HWND handle = nullptr;
    int width = 800;
    int height = 600;
};

typedef Qel::SubSystemSingleton<Qel::InputSystem, Qel::Win32::InputSystem> InputSingleton;

// A popup window whose client area is 800x600 at (100, 80) on the screen.
class InputSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "Input Test";
        RegisterClassExA(&windowClass); // a second registration fails; the first serves
        renderWindow.handle = CreateWindowExA(0, "Input Test", "input", WS_POPUP, 100, 80, 800, 600, nullptr,
                                              nullptr, nullptr, nullptr);
        ASSERT_NE(renderWindow.handle, nullptr);
        GameRenderWindowSubsystem.instance = &renderWindow;
        SetCursorPos(150, 130);
        system = std::make_unique<Qel::Win32::InputSystem>();
        InputSingleton::instance = system.get();
    }

    void TearDown() override
    {
        InputSingleton::instance = nullptr;
        system.reset();
        ClipCursor(nullptr);
        GameRenderWindowSubsystem.instance = nullptr;
        if (renderWindow.handle)
            DestroyWindow(renderWindow.handle);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
        }
    }

    bool Send(UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        return system->HandleMessage(message, wParam, lParam);
    }

    // One frame's events.
    const std::vector<Qel::InputEvent>& Frame()
    {
        system->Update(false);
        return system->events;
    }

    Qel::VirtualInputDevice* Player(int index) { return system->GetVirtualDevice(index); }
    Qel::InputDevice* Keyboard() { return system->FindDevice("KEYBOARD", 0); }
    Qel::InputDevice* Mouse() { return system->FindDevice("MOUSE", 0); }

    TestRenderWindow renderWindow;
    std::unique_ptr<Qel::Win32::InputSystem> system;
};

// "type device[index] component" per event, characters as "char device 'c'".
inline std::vector<std::string> Describe(const std::vector<Qel::InputEvent>& events)
{
    static const char* const kinds[] = {"unknown", "down", "up", "repeat", "char", "axis"};
    std::vector<std::string> lines;
    for (const Qel::InputEvent& event : events)
    {
        std::string line = std::string(event.type < 6 ? kinds[event.type] : "?") + " " + event.deviceType +
                           "[" + std::to_string(event.deviceIndex) + "] ";
        if (event.type == Qel::INPUT_CHARACTER)
            line += std::string("'") + event.GetCharacter() + "'";
        else if (event.type == Qel::INPUT_AXIS_CHANGE)
            line += event.componentId + "=" + std::to_string(int(event.GetAxisValue()));
        else
            line += event.componentId;
        lines.push_back(line);
    }
    return lines;
}

// The report text of a failure that `action` raises, thrown as E.
template <class E, class F> std::string FailureText(F action)
{
    QelTest::ThrowingReports reports;
    try
    {
        action();
    }
    catch (const E& failure)
    {
        return failure.what();
    }
    return "no failure";
}
} // namespace InputTest
