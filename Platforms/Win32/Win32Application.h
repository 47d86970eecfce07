// Qel::Win32::Application: the application on Windows. Its main loop pumps
// the message queue and runs a frame whenever the queue is empty and the
// window is active; its window procedure (the game window class's) handles
// activation, closing, moving and the system keys and commands the game
// must not see; it turns textures into system cursors.
#pragma once
#include "Common/Application.h"
#include "Platforms/Win32/WinApi.h"
#include <map>
#include <string>

namespace Qel
{
namespace Win32
{
class InputSystem;

class Application : public Qel::Application
{
public:
    int32_t MainLoop() override;
    void OnActivate() override;
    void OnDeactivate() override;
    void SetSystemCursor(const std::string& textureName, uint16_t clickX, uint16_t clickY) override;
    ~Application() override;

    // The game window class's procedure.
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // True when the message was handled (it then skips DefWindowProcA).
    static bool HandleMessage(Application& application, HWND window, UINT message, WPARAM wParam,
                              LPARAM lParam);

    bool IsActive() const { return active; }
    // Cached per texture name: a later click point is not used. None for an
    // empty name.
    HCURSOR GetCursorForTexture(const std::string& textureName, uint16_t x, uint16_t y);
    HCURSOR CursorFromTexture(const std::string& textureName, uint16_t x, uint16_t y);
    // None when no image file has the name.
    HBITMAP BitmapFromTexture(const std::string& textureName);
    // Made on first use, so that an application that shows no cursor opens
    // no window system.
    HCURSOR GetInvisibleCursor();

    // The Windows input system when it is the singleton and the game window
    // exists; tests give their own.
    virtual Win32::InputSystem* GetWindowsInput();

protected:
    Application();

private:
    bool active = true;
    std::map<std::string, HCURSOR> cursorCache;
    HCURSOR invisibleCursor = nullptr;
};
} // namespace Win32
} // namespace Qel
