// The rendering layer's services and how they are reached: one descriptor
// per service holds the factory of its platform implementation and the
// single instance, which the application creates, starts and ends.
//
// The rendering layer (TeskSources/, library qel_render, fragment 31-render): this header (subsystem
// descriptors, GetPlatformId, StartupRenderingSubsystems / ShutdownRenderingSubsystems), VideoDevice,
// PlatformVideoSystem, Win32VideoSystem, GameRenderWindow, Win32GameRenderWindow, and the renderer's base
// (PlatformRenderer, RenderContext). The window opens at "RenderWidth" x "RenderHeight" bounded to
// 1..16384, as a script's window resolution is, so that no corner of its rectangles overflows. The renderer
// and the font system join through RendererSubsystem.factory and FontSubsystem's factory and steps.
//
// Tests: test_render (tests/render: modes, window rectangles and texts, start-up order, over a fake
// renderer and two configured monitors), test_render_desktop16 (tests/render/Desktop16_test.cpp: the
// renderer on a 16-bit Xvfb screen).
#pragma once
#include "Common/Diagnostics.h"
#include <new>

typedef struct HWND__* HWND;

template <class T> class SubsystemBase
{
public:
    virtual ~SubsystemBase() {}

    // A new instance of the platform's implementation, or null when memory is
    // exhausted. The caller stores it in `instance`.
    virtual T* CreateInstance() = 0;

    // Reaching a service before start-up or after termination is a contract failure.
    T* GetInstance() const
    {
        if (!instance)
            QEL_ASSERTION_FAILED_AT(60);
        return instance;
    }

    T* instance = nullptr;
};

// The descriptor of a service that is its own implementation.
template <class T> class Subsystem : public SubsystemBase<T>
{
public:
    T* CreateInstance() override { return new (std::nothrow) T; }
};

// The descriptor of a service whose implementation registers its factory
// when it joins the layer; without one, CreateInstance gives null.
template <class T> class RegisteredSubsystem : public SubsystemBase<T>
{
public:
    typedef T* (*Factory)();
    T* CreateInstance() override { return factory ? factory() : nullptr; }
    Factory factory = nullptr;
};

class PlatformVideoSystem;
class PlatformRenderer;
class GameRenderWindow;
class FontSystem;

class VideoSubsystem : public SubsystemBase<PlatformVideoSystem>
{
public:
    PlatformVideoSystem* CreateInstance() override; // a Win32VideoSystem
};
extern class VideoSubsystem VideoSubsystem;

class GameRenderWindowSubsystem : public SubsystemBase<GameRenderWindow>
{
public:
    GameRenderWindow* CreateInstance() override; // a Win32GameRenderWindow
};
extern class GameRenderWindowSubsystem GameRenderWindowSubsystem;

extern RegisteredSubsystem<PlatformRenderer> RendererSubsystem;

// The font system's type is not known to this layer's start-up, so its
// steps come with its factory.
class FontSubsystem : public RegisteredSubsystem<FontSystem>
{
public:
    void (*init)(FontSystem*) = nullptr;
    void (*shutdown)(FontSystem*) = nullptr;
    void (*destroy)(FontSystem*) = nullptr;
};
extern class FontSubsystem FontSubsystem;

// The platform code of this build: 1 (Windows, keyboard and mouse).
int GetPlatformId();

// Start-up of the layer, on the main thread, strictly in this order: video
// system (devices enumerated), renderer (Init), render window (Initialize),
// font system (Init).
void StartupRenderingSubsystems();
// Termination: renderer, render window, font system, video system, each
// only when it exists.
void ShutdownRenderingSubsystems();
