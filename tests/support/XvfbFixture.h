// A test fixture for real windows on a private Xvfb server (Xvfb.h): one
// server for the test suite, its tests skipped when the server or xdotool is
// missing, and the wait for a shown window to get the keyboard.
#pragma once
#include "Platforms/Linux/WinApi/WinApi.h"
#include "Platforms/Linux/WinApi/WindowBridge.h"
#include "tests/support/Xvfb.h"
#include <SDL.h>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace QelTest
{
class XvfbFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = std::make_unique<XvfbServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    // Empty when the server runs and xdotool is there; a fixture's SetUp
    // skips the test otherwise.
    static const std::string& SkipReason() { return server->SkipReason(); }

    // Calls step every 5 ms until it answers true; false when XvfbDeadline
    // passes first.
    template <class Step> static bool PollUntil(Step step)
    {
        auto end = std::chrono::steady_clock::now() + XvfbDeadline;
        while (std::chrono::steady_clock::now() < end)
        {
            if (step())
                return true;
            SDL_Delay(5);
        }
        return false;
    }

    // Shows the window in front, then reads messages with pump until the
    // window has the keyboard and ready() holds; false when it never does.
    template <class Pump, class Ready> static bool ShowWithKeyboard(HWND window, Pump pump, Ready ready)
    {
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        SDL_Window* sdl = WinApiStandIn::GetSdlWindow(window);
        // The X server gives the window the keyboard once it is mapped.
        return PollUntil(
            [&]
            {
                pump();
                if (SDL_GetKeyboardFocus() == sdl && ready())
                    return true;
                SetFocus(window);
                return false;
            });
    }

private:
    static inline std::unique_ptr<XvfbServer> server;
};
} // namespace QelTest
