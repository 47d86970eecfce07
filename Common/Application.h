// Qel::Application: the engine's application object. Startup brings up the
// rendering layer, the dictionary, the root and skin scenes, the focus
// manager and the cursor manager; each frame (input, update, render) runs
// them; the destructor tears them down. It holds the game's listener and
// tells it of frames, close requests, device changes and fatal reports.
// The platform's class adds the main loop, the window procedure and the
// system cursors. Main thread only.
#pragma once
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

class Application : public SystemCursorHost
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
