// What scripts see of the application: start-up, the main loop, the
// listener, resolutions, the skin, the scenes and the switches.
#include "Bindings/BoundTypes.h"
#include "Bindings/QelModule.h"
#include "Bindings/SceneTypes.h"
#include "Bindings/ScriptWrappers.h"
#include "Common/Application.h"
#include "TeskSources/Common/GameRenderWindow.h"

QEL_BINDING_UNOWNED_TYPE(Qel::Application, "Qel::Application");

namespace Qel
{
namespace Binding
{
namespace
{
Application* GetApplication()
{
    return Application::GetInstance();
}

// A size below 1 would give the root scene an infinite or undefined scale.
void CheckSize(const IntVector2& size)
{
    // A size such as 0 x 600 is refused here with "width and height must be at least 1, got 0 x
    // 600", before the application is called.
    if (size.x < 1 || size.y < 1)
        throw ScriptError("width and height must be at least 1, got " + std::to_string(size.x) + " x " +
                          std::to_string(size.y));
}

void SetBaseResolution(Application& application, const IntVector2& size)
{
    CheckSize(size);
    application.SetBaseResolution(size.x, size.y);
}
void SetWindowResolution(Application& application, const IntVector2& size)
{
    // The lower bound is checked first, so 0 x 99999 reports the lower bound rather than the upper
    // one.
    CheckSize(size);
    // Refused before any of the window or its buffers is made.
    if (size.x > GameRenderWindow::MaxResolution || size.y > GameRenderWindow::MaxResolution)
        throw ScriptError("width and height must be at most " +
                          std::to_string(GameRenderWindow::MaxResolution) +
                          " (the largest back buffer the device presents), got " + std::to_string(size.x) +
                          " x " + std::to_string(size.y));
    // Reached only when each axis lies between 1 and GameRenderWindow::MaxResolution.
    application.SetWindowResolution(size.x, size.y);
}
void LoadSkin(Application& application, PlainFilePath path)
{
    application.LoadSkin(path.text);
}
void LoadSkinIn(Application& application, PlainFilePath basePath, PlainFilePath fileName)
{
    // The base path and the file name go to the application separately; it is the application that
    // joins them.
    application.LoadSkin(basePath.text, fileName.text);
}
int32_t MainLoop(Application& application)
{
    return application.MainLoop();
}
void SetListener(Application& application, ApplicationListener* listener)
{
    application.SetListener(listener);
}
// Both scenes are root scenes; scripts see them as scenes.
Scene* GetRootScene(const Application& application)
{
    return application.GetRootScene();
}
Scene* GetSkin(const Application& application)
{
    return application.GetSkin();
}
CursorManager& GetCursors(const Application& application)
{
    CursorManager* cursors = application.GetCursorManager();
    // The cursor manager is null until Application.Startup has run. The throw keeps both
    // systemCursorsEnabled accessors from dereferencing it.
    if (!cursors)
        throw ScriptError("the cursor manager needs Application.Startup");
    return *cursors;
}
bool GetSystemCursorsEnabled(const Application& application)
{
    // Reading the property before Startup raises the script error from GetCursors instead of
    // returning a value.
    return GetCursors(application).GetSystemCursorsEnabled();
}
void SetSystemCursorsEnabled(Application& application, bool value)
{
    GetCursors(application).SetSystemCursorsEnabled(value);
}
} // namespace

void RegisterApplication(Registrar& reg)
{
    // The binding helpers check sizes and cursors before reaching the application. The plain
    // members go to it directly. LoadSkin is one script name over both the one-path and the
    // two-path forms. rootScene and skin are given a getter alone, so scripts can only read them.
    // systemCursorsEnabled goes through the cursor manager.
    reg.Class<Application>("Application")
        .Static<&GetApplication>("GetInstance")
        .Method<&Application::Startup>("Startup")
        .Method<&MainLoop>("MainLoop")
        .Method<&Application::Terminate>("Terminate")
        .Method<&Application::CleanupCursorManager>("CleanupCursorManager")
        .Method<&Application::CleanupRootScene>("CleanupRootScene")
        .Method<&SetListener>("SetListener")
        .Method<&SetBaseResolution>("SetBaseResolution")
        .Method<&SetWindowResolution>("SetWindowResolution")
        .Overload<&LoadSkin, &LoadSkinIn>("LoadSkin")
        .Property<&GetRootScene>("rootScene")
        .Property<&GetSkin>("skin")
        .Property<&Application::GetFullScreen, &Application::SetFullScreen>("fullScreen")
        .Property<&Application::GetShowStatistics, &Application::SetShowStatistics>("showStatistics")
        .Property<&GetSystemCursorsEnabled, &SetSystemCursorsEnabled>("systemCursorsEnabled");
}
} // namespace Binding
} // namespace Qel
