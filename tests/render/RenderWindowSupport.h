// The layer started over the fake renderer and two configured monitors.
#pragma once
#include "Common/VarManager.h"
#include "TeskSources/Platforms/Win32/Win32GameRenderWindow.h"
#include "tests/render/RenderTestSupport.h"
#include "Common/Exception.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

namespace RenderTest
{
// SetUp builds the video system over two monitors and a fake renderer and sets an 800x600 window.
// Open creates the window only when a test asks, and TearDown undoes everything in reverse.
class RenderWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseTwoMonitors();
        // Each test then starts without a window position remembered from an earlier one.
        Win32GameRenderWindow::ForgetLastPosition();
        VideoSubsystem.instance = VideoSubsystem.CreateInstance();
        // Devices are enumerated before the renderer exists, because
        // FakeRenderer::GetDeviceIndexForWindow looks them up through the video system.
        VideoSubsystem.instance->EnumerateDevices();
        RendererSubsystem.instance = renderer = new FakeRenderer;
        SetSize(800, 600, 0);
    }

    void TearDown() override
    {
        // The window exists only if the test called Open.
        if (window)
        {
            HWND handle = window->GetWindowHandle();
            delete window;
            // The global is cleared at once so that nothing reaches the deleted window through the
            // accessor.
            GameRenderWindowSubsystem.instance = nullptr;
            DestroyWindow(handle); // the window object leaves its window behind
        }
        // Removing the class registration lets the next test's Open register it again.
        UnregisterClassA("Tesk GameEngine Window Class", nullptr);
        // Shutdown runs before the renderer is deleted, and the global is cleared after that.
        renderer->Shutdown();
        delete renderer;
        RendererSubsystem.instance = nullptr;
        delete VideoSubsystem.instance;
        VideoSubsystem.instance = nullptr;
        WinApiStandIn::SetDisplaysForTesting({});
        MSG msg;
        // Drains every queued message so none is handled during the next test.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
        }
    }

    // Fullscreen is an integer flag; SetUp passes 0 for windowed.
    static void SetSize(int width, int height, int fullscreen)
    {
        Qel::VarManager::GetInstance()->SetInteger("RenderWidth", width);
        Qel::VarManager::GetInstance()->SetInteger("RenderHeight", height);
        Qel::VarManager::GetInstance()->SetInteger("RenderFullscreen", fullscreen);
    }

    void Open()
    {
        // The window becomes the subsystem instance before Initialize, so code reached from
        // Initialize can find it through GetInstance.
        window = static_cast<Win32GameRenderWindow*>(GameRenderWindowSubsystem.CreateInstance());
        GameRenderWindowSubsystem.instance = window;
        window->Initialize();
    }

    FakeRenderer* renderer = nullptr;
    Win32GameRenderWindow* window = nullptr;
};
} // namespace RenderTest
