// The rendering layer started for real over the Direct3D stand-in: one
// display, the game window of the given size, the Direct3D renderer.
#pragma once
#include "Common/VarManager.h"
#include "Platforms/Linux/WinApi/Display.h"
#include "TeskSources/Common/GameRenderWindow.h"
#include "TeskSources/Platforms/Win32/Win32DX8Renderer.h"
#include "TeskSources/Platforms/Win32/Win32GameRenderWindow.h"
#include "TeskSources/Platforms/Win32/Win32VideoSystem.h"

namespace RenderTest
{
// `factory` makes the renderer: the Direct3D one, or a program's own kind of it.
// Without `testDisplay` the displays are the video driver's own.
inline void StartRenderingLayer(int width, int height, PlatformRenderer* (*factory)() = &CreateDX8Renderer,
                                bool testDisplay = true)
{
    if (testDisplay)
    {
        WinApiStandIn::DisplayInfo display;
        display.desktopMode = {1280, 1024, 32, 60};
        display.currentMode = display.desktopMode;
        display.modes = {display.desktopMode};
        WinApiStandIn::SetDisplaysForTesting({display});
    }
    D3D8StandIn::SetPacingForTesting(false);
    Win32GameRenderWindow::ForgetLastPosition();
    Qel::VarManager::GetInstance()->SetInteger("RenderWidth", width);
    Qel::VarManager::GetInstance()->SetInteger("RenderHeight", height);
    Qel::VarManager::GetInstance()->SetInteger("RenderFullscreen", 0);
    RendererSubsystem.factory = factory;
    VideoSubsystem.instance = VideoSubsystem.CreateInstance();
    VideoSubsystem.instance->EnumerateDevices();
    RendererSubsystem.instance = RendererSubsystem.CreateInstance();
    RendererSubsystem.instance->Init();
    GameRenderWindowSubsystem.instance = GameRenderWindowSubsystem.CreateInstance();
    GameRenderWindowSubsystem.instance->Initialize();
}

inline void StopRenderingLayer()
{
    HWND handle = GameRenderWindowSubsystem.instance->GetWindowHandle();
    RendererSubsystem.instance->Shutdown();
    delete RendererSubsystem.instance;
    RendererSubsystem.instance = nullptr;
    delete GameRenderWindowSubsystem.instance;
    GameRenderWindowSubsystem.instance = nullptr;
    DestroyWindow(handle);
    UnregisterClassA("Tesk GameEngine Window Class", nullptr);
    delete VideoSubsystem.instance;
    VideoSubsystem.instance = nullptr;
    WinApiStandIn::SetDisplaysForTesting({});
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
}
} // namespace RenderTest
