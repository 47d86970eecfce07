// The game window as a Win32 top-level window: windowed with a fixed frame,
// or a borderless popup over a monitor switched to the chosen mode.
#pragma once
#include "Platforms/Win32/WinApi.h"
#include "TeskSources/Common/GameRenderWindow.h"

class Win32GameRenderWindow : public GameRenderWindow
{
public:
    Win32GameRenderWindow();
    ~Win32GameRenderWindow() override;

    int GetWidth() override;
    int GetHeight() override;
    float GetAspectRatio() override;
    bool IsFullscreen() override;
    void ScreenToWindow(int x, int y, int* wx, int* wy) override;
    void WindowToScreen(int x, int y, int* sx, int* sy) override;
    void SetPosition(int x, int y) override;
    void UpdateMonitor() override;
    void SetForeground() override;
    HWND GetWindowHandle() override;
    void SetVideoMode(int width, int height, bool fullscreen) override;
    std::vector<std::string> GetAvailableResolutions() override;
    bool IsActive() override;
    void Create() override;
    void Hide() override;

    // The window class's procedure: the application's (until it installs
    // its own, DefWindowProcA).
    static void SetWindowProcedure(WNDPROC procedure);
    // The last windowed client position is kept for the process; tests forget it.
    static void ForgetLastPosition();

    const RECT& ClientRect() const { return clientRect; }
    const RECT& WindowRect() const { return windowRect; }
    int GetDeviceIndex() const { return deviceIndex; }

private:
    void CreateRenderingWindow(int width, int height);
    void CalcWindowRects(int width, int height);
    void AdjustForMode(int width, int height);
    void ReadMonitorSize();
    DWORD Style() const;

    HWND window = nullptr;
    int deviceIndex = 0;
    RECT clientRect{0, 0, 0, 0};
    RECT windowRect{0, 0, 0, 0};
    int monitorWidth = 0;
    int monitorHeight = 0;
    [[maybe_unused]] uint8_t reservedFlag = 1;
    bool fullscreen = false;
};
