/*
 * Defines the renderer and font service descriptors with their registered factories, and the
 * ordered start-up and shutdown of the rendering layer. Start-up stores each new instance in its
 * descriptor before building the next service, since later services reach earlier ones through
 * GetInstance. Shutdown deletes each existing instance and nulls its pointer, so later access
 * asserts.
 */
#include "TeskSources/Common/TeskCommon.h"
#include "TeskSources/Common/FontSystem.h"
#include "TeskSources/Common/GameRenderWindow.h"
#include "TeskSources/Common/PlatformRenderer.h"
#include "TeskSources/Common/PlatformVideoSystem.h"
#include "TeskSources/Platforms/Win32/Win32DX8Renderer.h"

namespace
{
RegisteredSubsystem<PlatformRenderer> MakeRendererSubsystem()
{
    RegisteredSubsystem<PlatformRenderer> subsystem;
    // The Direct3D renderer joins the layer here; without a factory, CreateInstance would give
    // null.
    subsystem.factory = &CreateDX8Renderer;
    return subsystem;
}

class FontSubsystem MakeFontSubsystem()
{
    class FontSubsystem subsystem;
    subsystem.factory = &CreateFontSystem;
    // These point to the font system's free functions, which run Init, Shutdown and delete.
    subsystem.init = &InitFontSystem;
    subsystem.shutdown = &ShutdownFontSystem;
    subsystem.destroy = &DestroyFontSystem;
    return subsystem;
}
} // namespace

// Built by functions so the descriptors are complete during static initialisation, before start-up
// reads them.
RegisteredSubsystem<PlatformRenderer> RendererSubsystem = MakeRendererSubsystem();
class FontSubsystem FontSubsystem = MakeFontSubsystem();

int GetPlatformId()
{
    return 1;
}

void StartupRenderingSubsystems()
{
    // The renderer's devices are matched to the video devices, and the
    // window asks the renderer for its context: this order is fixed.
    VideoSubsystem.instance = VideoSubsystem.CreateInstance();
    // GetInstance asserts when CreateInstance gave null, so a failed allocation stops start-up
    // here.
    VideoSubsystem.GetInstance()->EnumerateDevices();

    RendererSubsystem.instance = RendererSubsystem.CreateInstance();
    RendererSubsystem.GetInstance()->Init();

    GameRenderWindowSubsystem.instance = GameRenderWindowSubsystem.CreateInstance();
    GameRenderWindowSubsystem.GetInstance()->Initialize();

    FontSubsystem.instance = FontSubsystem.CreateInstance();
    FontSystem* fonts = FontSubsystem.GetInstance();
    // Without an init step, the font system is created but not initialised.
    if (FontSubsystem.init)
        FontSubsystem.init(fonts);
}

void ShutdownRenderingSubsystems()
{
    if (PlatformRenderer* renderer = RendererSubsystem.instance)
    {
        // Contexts are destroyed and Deinit runs before the renderer object is deleted.
        renderer->Shutdown();
        delete renderer;
        RendererSubsystem.instance = nullptr;
    }
    if (GameRenderWindow* window = GameRenderWindowSubsystem.instance)
    {
        window->Hide();
        delete window;
        GameRenderWindowSubsystem.instance = nullptr;
    }
    if (FontSystem* fonts = FontSubsystem.instance)
    {
        if (FontSubsystem.shutdown)
            FontSubsystem.shutdown(fonts);
        if (FontSubsystem.destroy)
            FontSubsystem.destroy(fonts);
        // Clearing the pointer makes a second shutdown skip this service.
        FontSubsystem.instance = nullptr;
    }
    // Last: the renderer and the window use it until they are gone.
    if (PlatformVideoSystem* video = VideoSubsystem.instance)
    {
        video->Shutdown();
        delete video;
        VideoSubsystem.instance = nullptr;
    }
}
