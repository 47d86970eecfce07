/*
 * Runs the Windows application shell. The main loop peeks the message queue and dispatches waiting
 * messages to the game window class's procedure. When the queue is empty and the application is
 * active, it runs one frame of input, update, render and deferred frees, raising kept errors after
 * each stage. The procedure routes each message first to the Windows input system, then to a
 * switch that records window position and activation, turns closing into a close request and
 * swallows some system keys and commands. Activation flips the active flag and pauses or resumes
 * the master sound group. Texture cursors are cached by name and destroyed with the application.
 */
#include "Platforms/Win32/Win32Application.h"
#include "Common/DeferredDeletion.h"
#include "Common/Diagnostics.h"
#include "Common/NoThrowScope.h"
#include "Common/SoundSystem.h"
#include "Common/SubSystemSingleton.h"
#include "Common/Texture.h"
#include "Debugger/LDB.h"
#include "Platforms/Win32/Win32InputSystem.h"
#include "TeskSources/Common/GameRenderWindow.h"
#include "TeskSources/Common/TeskCommon.h"
#include "TeskSources/Platforms/Win32/Win32GameRenderWindow.h"
#include <cstdint>

namespace Qel
{
// Binds the engine's Application singleton to the Win32::Application type.
typedef SubSystemSingleton<Qel::Application, Win32::Application> ApplicationSingleton;

Application* Application::GetInstance()
{
    return ApplicationSingleton::GetInstance();
}

Application* Application::GetExistingInstance()
{
    // Only reads the stored instance, so the window procedure can run before an application exists
    // and then falls back to DefWindowProcA.
    return ApplicationSingleton::instance;
}

namespace Win32
{
namespace
{
// Index of the sound group that activation pauses and resumes as a whole.
const int SOUND_GROUP_MASTER = 0;

// True only for the game render window's own handle, so activation messages of any other window
// leave the active state as it is.
bool IsGameWindow(HWND window)
{
    return GameRenderWindowSubsystem.instance &&
           GameRenderWindowSubsystem.instance->GetWindowHandle() == window;
}

bool IsFullScreen()
{
    return GameRenderWindowSubsystem.instance && GameRenderWindowSubsystem.instance->IsFullscreen();
}

// The system commands a game never lets through; moving only in full screen.
bool IsSwallowedCommand(WPARAM wParam)
{
    // The low four bits are the system's own (a title drag sends 0xF012).
    switch (wParam & 0xFFF0)
    {
    // Returning true makes HandleMessage report the command handled, so DefWindowProcA never
    // carries it out.
    case SC_SIZE:
    case SC_MAXIMIZE:
    case SC_MONITORPOWER:
    case SC_SCREENSAVE:
        return true;
    // In a window the title bar can still be dragged; in full screen a move is swallowed too.
    case SC_MOVE:
        return IsFullScreen();
    default:
        return false;
    }
}
} // namespace

Application::Application()
{
    // Hands the render window the procedure its window class uses, so its messages reach
    // HandleMessage.
    Win32GameRenderWindow::SetWindowProcedure(&WindowProc);
}

Application::~Application()
{
    // Each cached texture cursor came from CreateIconIndirect and is destroyed here, as is the
    // invisible cursor below.
    for (auto& entry : cursorCache)
        DestroyCursor(entry.second);
    cursorCache.clear();
    if (invisibleCursor)
        DestroyCursor(invisibleCursor);
    invisibleCursor = nullptr;
}

int32_t Application::MainLoop()
{
    // An empty name selects the invisible cursor, so the system pointer is hidden over the game
    // window before the first frame.
    SetSystemCursor("", 0, 0);
    // When exiting is already set, no message is pumped and no frame runs.
    if (exiting)
        return 0;
    while (!exiting)
    {
        MSG message;
        // PM_NOREMOVE only looks, and a frame runs only when the queue is empty, so all pending
        // messages are dispatched before the next frame.
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE))
        {
            ::Sleep(1);
            // While deactivated the loop only sleeps and pumps: no input, update or render happens
            // until OnActivate sets the flag again.
            if (active)
            {
                ProcessInput();
                // Errors kept during a stage are raised right after it, before the next stage
                // starts.
                RaiseKeptErrors();
                Update();
                RaiseKeptErrors();
                Render();
                // Objects queued for deletion are freed after Render, between this frame and the
                // next.
                DeferredDeletion::FreeBetweenFrames();
                RaiseKeptErrors();
            }
        }
        else if (message.message == WM_QUIT)
        {
            // Left queued, so that whoever pumps next sees it too.
            exiting = true;
        }
        else
        {
            // Removes the message the peek saw; TranslateMessage adds character messages for key
            // presses before the dispatch to WindowProc.
            GetMessageA(&message, nullptr, 0, 0);
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return 0;
}

void Application::OnActivate()
{
    active = true;
    SoundSystem::GetInstance()->ResumeGroup(SOUND_GROUP_MASTER, 0.0f);
}

void Application::OnDeactivate()
{
    active = false;
    SoundSystem::GetInstance()->PauseGroup(SOUND_GROUP_MASTER, 0.0f);
}

Win32::InputSystem* Application::GetWindowsInput()
{
    if (!GameRenderWindowSubsystem.instance)
        return nullptr;
    return dynamic_cast<Win32::InputSystem*>(Qel::InputSystem::GetInstance());
}

LRESULT CALLBACK Application::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null when no application exists or it is not a Win32 one; every message then goes to the
    // default procedure.
    auto* application = dynamic_cast<Application*>(Qel::Application::GetExistingInstance());
    if (application && HandleMessage(*application, window, message, wParam, lParam))
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

bool Application::HandleMessage(Application& application, HWND window, UINT message, WPARAM wParam,
                                LPARAM lParam)
{
    // Once exiting, messages get default handling, so a WM_CLOSE then reaches DefWindowProcA,
    // which destroys the window.
    if (application.exiting)
        return false;
    // Keeps the debugger's main window set to whichever window is receiving messages.
    LDB::SetMainWindow(window);
    if (Win32::InputSystem* input = application.GetWindowsInput())
    {
        // A message the input system consumes stops here and is seen by neither the switch below
        // nor DefWindowProcA.
        if (input->HandleMessage(message, wParam, lParam))
            return true;
    }

    switch (message)
    {
    case WM_MOVE:
        // The signed coordinates keep positions left of or above the primary monitor negative;
        // false lets DefWindowProcA still run.
        if (GameRenderWindowSubsystem.instance)
            GameRenderWindowSubsystem.instance->SetPosition(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return false;
    case WM_ACTIVATE:
        if (IsGameWindow(window))
        {
            // Any state other than the two active ones, such as WA_INACTIVE, deactivates.
            if (wParam == WA_ACTIVE || wParam == WA_CLICKACTIVE)
                application.OnActivate();
            else
                application.OnDeactivate();
        }
        return false;
    case WM_CLOSE:
        // Returning true keeps DefWindowProcA from destroying the window; closing goes through the
        // application's own request instead.
        application.RequestClose();
        return true;
    case WM_SYSKEYDOWN:
        // Alt+Enter and Alt+F4 get default handling; every other system key press is reported
        // handled and gets none.
        return wParam != VK_RETURN && wParam != VK_F4;
    case WM_SYSCOMMAND:
        return IsSwallowedCommand(wParam);
    case WM_MOUSEMOVE:
    {
        // TME_LEAVE asks for one WM_MOUSELEAVE when the pointer leaves; the request ends with that
        // message, so it is renewed on every move.
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof(track);
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = window;
        track.dwHoverTime = HOVER_DEFAULT;
        TrackMouseEvent(&track);
        return false;
    }
    case WM_EXITSIZEMOVE:
        // At the end of a drag or resize the window may be on another monitor, so the render
        // window re-checks which one.
        if (GameRenderWindowSubsystem.instance)
            GameRenderWindowSubsystem.instance->UpdateMonitor();
        return false;
    default:
        return false;
    }
}

void Application::SetSystemCursor(const std::string& textureName, uint16_t clickX, uint16_t clickY)
{
    HCURSOR cursor =
        textureName.empty() ? GetInvisibleCursor() : GetCursorForTexture(textureName, clickX, clickY);
    HWND window = GameRenderWindowSubsystem.GetInstance()->GetWindowHandle();
    // The class cursor is the one Windows shows for every window of the class while the pointer is
    // over it.
    SetClassLongA(window, GCL_HCURSOR, LONG(reinterpret_cast<intptr_t>(cursor)));
}

HCURSOR Application::GetInvisibleCursor()
{
    if (!invisibleCursor)
    {
        // One pixel, rows padded to 16 bits: an AND mask of ones and an XOR
        // mask of zeros leave the screen as it is.
        static const BYTE andPlane[2] = {0xFF, 0xFF};
        static const BYTE xorPlane[2] = {0x00, 0x00};
        // Hotspot at 0,0 and a size of 1×1; the handle is kept until the destructor.
        invisibleCursor = CreateCursor(nullptr, 0, 0, 1, 1, andPlane, xorPlane);
    }
    return invisibleCursor;
}

HCURSOR Application::GetCursorForTexture(const std::string& textureName, uint16_t x, uint16_t y)
{
    if (textureName.empty())
        return nullptr;
    auto found = cursorCache.find(textureName);
    if (found != cursorCache.end())
        return found->second;
    HCURSOR cursor = CursorFromTexture(textureName, x, y);
    // Stored so that the destructor destroys it.
    cursorCache[textureName] = cursor;
    return cursor;
}

HCURSOR Application::CursorFromTexture(const std::string& textureName, uint16_t x, uint16_t y)
{
    HBITMAP bitmap = BitmapFromTexture(textureName);
    // Null when no image file has the name or CreateBitmap failed.
    if (!bitmap)
        QEL_ASSERTION_FAILED_AT(77, "CreateBitmap() failed");
    ICONINFO info{};
    info.fIcon = FALSE;
    info.xHotspot = x;
    info.yHotspot = y;
    // The same bitmap is given as mask and colour, so no separate mask image is built.
    info.hbmMask = bitmap;
    info.hbmColor = bitmap;
    HCURSOR cursor = CreateIconIndirect(&info);
    // The cursor keeps its own copy of the pixels.
    DeleteObject(bitmap);
    if (!cursor)
        QEL_ASSERTION_FAILED_AT(80, "BitmapToCursor() failed");
    return cursor;
}

HBITMAP Application::BitmapFromTexture(const std::string& textureName)
{
    std::string path;
    if (!FindTextureImageFile(textureName, path))
        return nullptr;
    MemoryTexture image;
    image.LoadFromFile(path);
    // CreateBitmap takes packed 32-bit rows, so only A8R8G8B8 images whose rows have no padding
    // are accepted: a 32-pixel-wide image must have a pitch of 128 bytes.
    if (image.format != PIXEL_FORMAT_A8R8G8B8)
        QEL_PANIC_AT(51, "System cursor texture must be in RGBA8 format");
    if (image.GetPitch() != uint32_t(image.width) * 4)
        QEL_PANIC_AT(54, "Invalid system cursor texture pitch");
    // Only mip level 0 is used, as one plane of 32 bits a pixel.
    return CreateBitmap(image.width, image.height, 1, 32, image.GetLevelData(0));
}
} // namespace Win32
} // namespace Qel
