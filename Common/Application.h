// Qel::Application: the engine's application object. Startup brings up the
// rendering layer, the dictionary, the root and skin scenes, the focus
// manager and the cursor manager; each frame (input, update, render) runs
// them; the destructor tears them down. It holds the game's listener and
// tells it of frames, close requests, device changes and fatal reports.
// The platform's class adds the main loop, the window procedure and the
// system cursors. Main thread only.
//
// Library qel_app (fragment 62-app-cursors; it links qel_scene whole, qel_input, qel_sound, qel_render and
// qel_debugger, which it tells the game window), with ApplicationListener (a listener that is destroyed
// unsets itself), HeapReportFrames, CursorManager and Platforms/Win32/Win32Application
// (Qel::Win32::Application: the main loop, WindowProc/HandleMessage, activation, system cursors made from
// RGBA8 textures and cached by name, the invisible cursor made on first use). Also here: resolutions and
// the root scene's scale, the statistics overlay, the media-error screen, and the bridge that hands fatal
// reports to the listener on the main thread only.
// - The application is the current Qel::ApplicationServices while it lives; shut-down clears each pointer
//   before its object goes. It makes its frame timer the application timer and its dictionary the
//   application dictionary. Sizes below 1 change no resolution (the bindings refuse them). A second Startup
//   does nothing.
// - The "Threads" line of the statistics overlay is LDB::GetLiveThreadCount (Debugger/LiveThreads).
// - A frame's time is clamped to 50 ms; the focus manager counts its input delay down by it.
// - Scripts: Bindings/ApplicationBindings.cpp; Graphic.SetCursor and SetCursorFromSkin are in
//   SceneBindings.
//
// Tests: test_application (tests/app/Application_test.cpp): the real rendering layer over the stand-ins,
// headless; messages fed to HandleMessage, frames run step by step under the stand-in's frame clock, a test
// subclass answering the media status. test_application_e2e (tests/e2e/Application_test.cpp): the real
// brisko: the loop's result, OnException before exit code 1, the capture's window close, and golden frames
// (a scene, the statistics overlay with its heap figures painted out) in tests/e2e/reference/.
// test_real_display_e2e (tests/e2e/RealDisplay_test.cpp): brisko on a private Xvfb server ends without a
// leak report (the Direct3D stand-in presents through the window's own surface, so no OpenGL driver puts
// its allocations in the engine's heap); when the server dies mid-game, it ends with exit code 1 and the
// one line "Display is gone: ...", and its saves (a plain folder, a package left open for writing) stay.
// test_windows_game_e2e (fragment 73-app-e2e, tests/e2e/WindowsGame_test.cpp): a game whose scene, interior
// and image are named in another case than their files draws the frame of the exact names (golden
// tests/e2e/reference/windows_names.png).
#pragma once
#include "Common/ApplicationServices.h"
#include "Common/CursorManager.h"
#include "Common/FrameTimer.h"
#include <cstdint>
#include <string>
#include <thread>

namespace Qel
{
class ApplicationListener;
class FocusManager;
class InputSystem;
class Localization;
class RootScene;

class Application : public SystemCursorHost, public ApplicationServices
{
public:
    // The singleton, created on first call.
    static Application* GetInstance();
    // The singleton when it exists; never creates it.
    static Application* GetExistingInstance();

    // Pumps the window messages and runs frames until `exiting`; returns 0.
    virtual int32_t MainLoop() = 0;
    virtual void OnActivate() {}
    virtual void OnDeactivate() {}
    ~Application() override;
    virtual void OnBeforeStartup() {}
    virtual void OnAfterStartup() {}

    // A second call does nothing.
    void Startup();
    void Terminate() { exiting = true; }
    // Not owned; a listener that is destroyed unsets itself.
    void SetListener(ApplicationListener* value) { listener = value; }
    ApplicationListener* GetListener() const { return listener; }
    void ForgetListener(ApplicationListener* dying);

    // Sizes below 1 change nothing (the bindings refuse them).
    void SetBaseResolution(int32_t width, int32_t height);
    void SetWindowResolution(int32_t width, int32_t height);
    void LoadSkin(const std::string& path);
    void LoadSkin(const std::string& basePath, const std::string& fileName);
    void CleanupRootScene();
    void CleanupCursorManager();
    void LoadDictionary();

    bool GetFullScreen() const { return fullScreen; }
    void SetFullScreen(bool value);
    bool GetShowStatistics() const { return showStatistics; }
    void SetShowStatistics(bool value) { showStatistics = value; }

    RootScene* GetRootScene() const { return rootScene; }
    RootScene* GetSkin() const { return skin; }
    FocusManager* GetFocusManager() const { return focusManager; }
    CursorManager* GetCursorManager() const { return cursorManager; }
    Localization* GetLocalization() const { return localization; }
    int32_t GetBaseWidth() const { return baseWidth; }
    int32_t GetBaseHeight() const { return baseHeight; }
    int32_t GetWindowWidth() const { return windowWidth; }
    int32_t GetWindowHeight() const { return windowHeight; }
    int32_t GetFrameTime() const { return frameTime; }
    bool IsInitialized() const { return initialized; }
    bool IsExiting() const { return exiting; }
    void SetExiting(bool value) { exiting = value; }

    // The frame's steps; each panics before Startup has finished.
    void ProcessInput();
    void Update();
    void Render();
    void DrawStatistics();
    // The overlay's text.
    std::string FormatStatistics();

    // Draws the media-error screen when the file system reports an error.
    bool ShowMediaError();
    static bool OnMediaError(void* context);
    // Hands a fatal report's text to the listener, on the main thread only.
    void NotifyException(std::string text);
    // The window's close request: the listener decides.
    void RequestClose();

    // The media-error screen's text for a status.
    static std::string GetMediaErrorText(int status);

    // What graphics and controls reach: each null before start-up and from
    // the moment its object goes at shut-down.
    Actor* GetSkinScene() override;
    FocusHolder* GetFocusHolder() override;
    CursorRegistry* GetCursorRegistry() override { return cursorManager; }

    // The input system the frame reads: the singleton (tests give their own).
    virtual InputSystem* GetInputSystem();
    // The file system's media status (tests give their own answers).
    virtual int GetMediaStatus();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

protected:
    Application();

    void CheckInitialized() const;
    void DeleteSkin();

    CursorManager* cursorManager = nullptr;
    RootScene* skin = nullptr;
    RootScene* rootScene = nullptr;
    Localization* localization = nullptr;
    FocusManager* focusManager = nullptr;
    FrameTimer frameTimer;
    int32_t frameTime = 0;
    bool fullScreen = false;
    bool showStatistics = false;
    int32_t baseWidth = 0;
    int32_t baseHeight = 0;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    bool renderingStarted = false;
    bool inputDeviceListChanged = false;
    bool initialized = false;
    bool exiting = false;
    ApplicationListener* listener = nullptr;
    // Panics on other threads (a preloaded image) never reach the listener.
    std::thread::id mainThread;
};
} // namespace Qel
