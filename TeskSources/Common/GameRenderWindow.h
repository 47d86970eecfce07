// The one window the game draws into.
#pragma once
#include "TeskSources/Common/TeskCommon.h"
#include <cstdint>
#include <string>
#include <vector>

class RenderContext;

class GameRenderWindow
{
public:
    // The largest width and height the device presents (its back buffer's
    // limit).
    static const int MaxResolution = 16384;

    GameRenderWindow();
    virtual ~GameRenderWindow();

    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual float GetAspectRatio();
    virtual bool IsFullscreen() = 0;
    virtual void ScreenToWindow(int x, int y, int* wx, int* wy) = 0;
    virtual void WindowToScreen(int x, int y, int* sx, int* sy) = 0;
    // The window has moved: its client area now starts at (x, y).
    virtual void SetPosition(int x, int y) = 0;
    // The window may have moved to another monitor.
    virtual void UpdateMonitor() {}
    virtual void SetForeground() = 0;
    virtual HWND GetWindowHandle() = 0;
    virtual void SetVideoMode(int width, int height, bool fullscreen) = 0;
    // Sizes of at least 800x600 as "%dx%d".
    virtual std::vector<std::string> GetAvailableResolutions();
    virtual bool IsActive();
    virtual void Create() = 0;
    virtual void Hide() = 0;

    // Creates the window and makes its render context the renderer's main one.
    void Initialize();

    RenderContext* GetRenderContext() const { return renderContext; }

    GameRenderWindow(const GameRenderWindow&) = delete;
    GameRenderWindow& operator=(const GameRenderWindow&) = delete;

protected:
    RenderContext* renderContext = nullptr; // owned by the renderer's list
    uint32_t reserved = 0;
    float wideAspect = 1.7777778f;
    float standardAspect = 1.3333334f;
};
