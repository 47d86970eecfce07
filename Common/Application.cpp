/*
 * Runs the engine's application object. The constructor installs it as the frame timer's owner,
 * the exception notifier and the current services. Startup builds, in order and only once, the
 * dictionary, the rendering layer, the scenes and the managers, and it must finish before
 * ProcessInput, Update, Render or skin loading, which each check it first. Each frame's work runs
 * inside a deferred-deletion entry, so objects deleted by hooks are freed at defined points. A
 * nonzero media status stops the rest of Update and replaces the frame with an error screen. The
 * destructor undoes everything in reverse, clearing each pointer before its object is deleted.
 */
#include "Common/Application.h"
#include "Common/ApplicationListener.h"
#include "Common/BundleSystem.h"
#include "Common/CoreUtils.h"
#include "Common/CursorRegistry.h"
#include "Common/Diagnostics.h"
#include "Common/FileSystem.h"
#include "Common/FocusManager.h"
#include "Common/DeferredDeletion.h"
#include "Common/HeapReportFrames.h"
#include "Common/InputDevice.h"
#include "Common/InputSystem.h"
#include "Common/Localization.h"
#include "Common/MemoryManager.h"
#include "Common/NoThrowScope.h"
#include "Common/RenderContext.h"
#include "Common/Scene.h"
#include "Common/SoundSystem.h"
#include "Common/TextureManager.h"
#include "Common/Thread.h"
#include "Common/VarManager.h"
#include "Debugger/LiveThreads.h"
#include "TeskSources/Common/GameRenderWindow.h"
#include "TeskSources/Common/PlatformRenderer.h"
#include "TeskSources/Common/TeskCommon.h"

namespace Qel
{
namespace
{
// 1 / 1048576, the reciprocal of the bytes in a megabyte as the statistics count them.
const float BytesToMegabytes = 1.0f / 1048576.0f;

std::u16string Widen(const std::string& text)
{
    // Each byte becomes one UTF-16 unit, so bytes above 127 appear as the code point of the same
    // number rather than being decoded as multi-byte text.
    std::u16string wide;
    wide.reserve(text.size());
    for (char c : text)
        wide.push_back(char16_t(static_cast<unsigned char>(c)));
    return wide;
}

// Cleared before the object goes, so that its destructor and those it
// calls find it gone.
template <class T> void Free(T*& pointer)
{
    T* dying = pointer;
    pointer = nullptr;
    delete dying;
}

// The scenes and cursors the application keeps: scripts must not delete them.
bool OwnedByApplication(const Object* object)
{
    const Application* application = Application::GetExistingInstance();
    // Before or after the application exists, nothing counts as its property.
    if (!application)
        return false;
    if (object == application->GetRootScene() || object == application->GetSkin())
        return true;
    const CursorManager* cursors = application->GetCursorManager();
    // The cursor manager exists only after Startup.
    return cursors && cursors->Holds(object);
}

void NotifyApplication(const std::string& text)
{
    if (Application* application = Application::GetExistingInstance())
        application->NotifyException(text);
}
} // namespace

// The thread that built the application is recorded; NotifyException forwards only from that
// thread.
Application::Application() : mainThread(std::this_thread::get_id())
{
    FrameTimer::SetApplicationTimer(&frameTimer);
    Detail::SetApplicationNotifier(&NotifyApplication);
    ApplicationServices::SetCurrent(this);
}

Application::~Application()
{
    // Clearing the scenes runs their actors' hooks.
    NoThrowScope noThrow;
    // The media callback is taken away first, so a media error during teardown does not call back
    // into a dying application.
    if (FileSystem* files = FileSystem::GetInstance())
        files->SetMediaErrorCallback(nullptr, nullptr);
    {
        // Hooks of the dying actors may delete others: those go here too,
        // while the managers still exist.
        DeferredDeletion::EngineEntry entry;
        // The entry's scope closes after both clears, so deletions asked for by their hooks are
        // handled while the managers still exist.
        if (cursorManager)
            cursorManager->Clear();
        if (rootScene)
            rootScene->actors.Clear();
    }
    // Dropped before the managers go, so no listener call follows from the teardown below.
    listener = nullptr;
    // Each pointer is cleared as its object goes: the scenes' destructors
    // still reach the focus manager and the cursor manager through it.
    Free(focusManager);
    Free(rootScene);
    Free(cursorManager);
    DeleteSkin();
    // Rendering is shut down only if Startup finished, since it is started there.
    if (initialized)
        ShutdownRenderingSubsystems();
    // The global dictionary, frame timer and current services are reset only if they still point
    // at this application's own.
    if (Localization::GetApplicationDictionary() == localization)
        Localization::SetApplicationDictionary(nullptr);
    Free(localization);
    if (FrameTimer::GetApplicationTimer() == &frameTimer)
        FrameTimer::SetApplicationTimer(nullptr);
    if (ApplicationServices::GetCurrent() == this)
        ApplicationServices::SetCurrent(nullptr);
}

void Application::Startup()
{
    // A second call does nothing.
    if (initialized)
        return;
    OnBeforeStartup();
    // The dictionary is in place before rendering starts and before any scene is built.
    LoadDictionary();
    StartupRenderingSubsystems();
    FileSystem::GetInstance()->SetMediaErrorCallback(&OnMediaError, nullptr);

    rootScene = new RootScene;
    skin = new RootScene;
    focusManager = new FocusManager;
    cursorManager = new CursorManager(this);
    // From here on, the deferred deletion refuses the root scene, the skin and the managed
    // cursors.
    DeferredDeletion::AddOwnershipCheck(&OwnedByApplication);

    GameRenderWindow* window = GameRenderWindowSubsystem.GetInstance();
    baseWidth = window->GetWidth();
    baseHeight = window->GetHeight();
    fullScreen = window->IsFullscreen();
    // The window's own size is taken as the base, so the first scale is 1.
    SetWindowResolution(baseWidth, baseHeight);

    OnAfterStartup();
    initialized = true;
}

void Application::ForgetListener(ApplicationListener* dying)
{
    if (listener == dying)
        listener = nullptr;
}

void Application::SetBaseResolution(int32_t width, int32_t height)
{
    // A zero or negative size is ignored and the old base kept.
    if (width < 1 || height < 1)
        return;
    baseWidth = width;
    baseHeight = height;
}

void Application::SetWindowResolution(int32_t width, int32_t height)
{
    // Without a window this is the rendering layer's report, before any
    // size is looked at.
    GameRenderWindow* window = GameRenderWindowSubsystem.GetInstance();
    // A base height below 1 would make the scale divide by zero.
    if (width < 1 || height < 1 || baseHeight < 1)
        return;
    window->SetVideoMode(width, height, fullScreen);
    // The scale follows height only: base 1280×720 in a 1920×1080 window gives 1.5, and the root
    // scene becomes 1920 / 1.5 = 1280 by 720 units.
    float scale = float(height) / float(baseHeight);
    windowWidth = width;
    windowHeight = height;
    if (rootScene)
    {
        rootScene->SetScale(scale, scale);
        rootScene->SetSize(float(width) / scale, float(baseHeight));
    }
}

void Application::SetFullScreen(bool value)
{
    fullScreen = value;
    GameRenderWindowSubsystem.GetInstance()->SetVideoMode(windowWidth, windowHeight, fullScreen);
}

Actor* Application::GetSkinScene()
{
    return skin;
}

FocusHolder* Application::GetFocusHolder()
{
    return focusManager;
}

void Application::DeleteSkin()
{
    // A hook of the old skin may run the new one's loading.
    RootScene* dying = skin;
    // Cleared before the deletion is asked for, so a hook that loads a new skin does not find the
    // dying one here.
    skin = nullptr;
    DeferredDeletion::Delete(dying);
}

void Application::LoadSkin(const std::string& path)
{
    // Needs Startup; the old skin goes through deferred deletion before the new one loads.
    CheckInitialized();
    DeleteSkin();
    skin = new RootScene;
    skin->Load(path);
}

void Application::LoadSkin(const std::string& basePath, const std::string& fileName)
{
    CheckInitialized();
    DeleteSkin();
    skin = new RootScene;
    skin->LoadWithBasePath(basePath, fileName);
}

void Application::CleanupRootScene()
{
    if (rootScene)
        rootScene->actors.Clear();
}

void Application::CleanupCursorManager()
{
    if (cursorManager)
        cursorManager->Clear();
}

void Application::LoadDictionary()
{
    // The dictionary object is made once; later calls reload into it.
    if (!localization)
        localization = new Localization;
    // Without the file, an empty dictionary is still installed.
    if (BundleSystem::GetInstance()->PathExists("Dictionary.txt", FIND_FILE))
        localization->Load("Dictionary.txt");
    Localization::SetApplicationDictionary(localization);
}

void Application::CheckInitialized() const
{
    if (!initialized)
        QEL_PANIC_AT(157, "Application is not initialized");
}

InputSystem* Application::GetInputSystem()
{
    return InputSystem::GetInstance();
}

int Application::GetMediaStatus()
{
    return FileSystem::GetInstance()->GetMediaStatus(0);
}

void Application::ProcessInput()
{
    DeferredDeletion::EngineEntry entry;
    CheckInitialized();
    InputSystem* input = GetInputSystem();
    input->Update(false);
    // The flag stays set until Update can hand it to the listener.
    if (input->IsDeviceListChanged())
        inputDeviceListChanged = true;
    // The root is set again each frame, before focus sees the input.
    focusManager->SetRoot(rootScene);
    focusManager->ProcessInput();
}

void Application::Update()
{
    DeferredDeletion::EngineEntry entry;
    CheckInitialized();
    frameTime = int32_t(frameTimer.Update());
    // Frame times are capped: 49 stays 49, while 120 becomes 50.
    if (frameTime > 49)
        frameTime = 50;

    RenderContext context;
    context.blendMode = 0;
    for (int32_t player = 0; player < CursorManager::PlayerCount; ++player)
    {
        VirtualInputDevice* device = VirtualInputDevice::Get(player);
        if (!device || !device->IsPluggedAndEnabled())
            continue;
        // Each plugged and enabled player's hovered cursor is taken from the root scene at that
        // device's cursor position.
        uint32_t cursor = rootScene->FindCursorInContext(context, player, device->GetCursorPos());
        cursorManager->SetHoveredCursor(player, cursor);
    }
    focusManager->Update(frameTime);
    cursorManager->Update(frameTime);

    // The media status is checked again after each stage; a nonzero status skips everything after
    // it in this frame.
    if (GetMediaStatus() != 0)
        return;
    rootScene->SafeUpdate(frameTime);
    rootScene->Sweep();
    // What the update's hooks deleted goes before anyone counts or draws.
    DeferredDeletion::FreeBetweenFrames();
    if (GetMediaStatus() != 0)
        return;
    if (listener && inputDeviceListChanged)
        listener->OnInputDeviceListChange();
    // Cleared even without a listener, so an old change is not reported later.
    inputDeviceListChanged = false;
    if (listener)
        listener->OnUpdate(frameTime);
    if (GetMediaStatus() != 0)
        return;
    // The sound system takes the frame time in seconds.
    SoundSystem::GetInstance()->Update(float(frameTime) * 0.001f);
    TextureManager::GetInstance()->UpdatePreloading(frameTime);
}

void Application::Render()
{
    DeferredDeletion::EngineEntry entry;
    CheckInitialized();
    // From here on, OnMediaError leaves the drawing of the error screen to Render.
    renderingStarted = true;
    if (ShowMediaError())
        return;
    // Each acquire here is matched by a release on both the normal path and the error path.
    cursorManager->AcquireResources();
    rootScene->AcquireResources();

    GameRenderWindow* window = GameRenderWindowSubsystem.GetInstance();
    PlatformRenderer* renderer = RendererSubsystem.GetInstance();
    renderer->SetProjection2D(0.0f, 0.0f, float(window->GetWidth()), float(window->GetHeight()));
    renderer->BeginFrame();
    try
    {
        renderer->ClearScreen(Color(0xFF000000u));
        rootScene->Render();
        cursorManager->Render();
        if (showStatistics)
            DrawStatistics();
    }
    catch (...)
    {
        // A script's error leaves the frame: it is closed on the way out, so
        // that the next one can begin.
        renderer->EndFrame();
        cursorManager->ReleaseResources();
        rootScene->ReleaseResources();
        throw;
    }
    renderer->EndFrame();

    cursorManager->ReleaseResources();
    rootScene->ReleaseResources();
    ReportHeapAfterFrame();
}

std::string Application::FormatStatistics()
{
    PlatformRenderer* renderer = RendererSubsystem.GetInstance();
    TextureManager* textures = TextureManager::GetInstance();
    SoundSystem* sound = SoundSystem::GetInstance();
    uint32_t heapUsed = uint32_t(MemoryManager::GetHeapAllocateSize());
    uint32_t heapFree = uint32_t(MemoryManager::GetHeapFreeSize());
    std::string text;
    text +=
        Sprintf("Actors: %d / %d\n", rootScene ? rootScene->GetTotalActors() : 0, Actor::GetLiveActorCount());
    text += Sprintf("Threads: %d\n", int(LDB::GetLiveThreadCount()));
    text += Sprintf("Memory: %.2f of %.1f Mb\n", heapUsed * BytesToMegabytes,
                    uint32_t(heapUsed + heapFree) * BytesToMegabytes);
    text += Sprintf("Textures: %.2f of %.1f Mb\n", uint32_t(textures->CalcMemoryUsage()) * BytesToMegabytes,
                    uint32_t(textures->GetMemoryLimit()) * BytesToMegabytes);
    text += Sprintf("Sounds: %.1f of %.1f Mb\n", uint32_t(sound->GetMemoryUsage()) * BytesToMegabytes,
                    uint32_t(sound->GetMemoryLimit()) * BytesToMegabytes);
    text += Sprintf("Draw calls: %d\n", int(renderer->GetDrawCalls()));
    text += Sprintf("FPS: %d, ms: %d\n", int(frameTimer.GetFPS()), frameTime);
    return text;
}

void Application::DrawStatistics()
{
    std::u16string text = Widen(FormatStatistics());
    Vector2 size = rootScene ? rootScene->GetSize() : Vector2(0.0f, 0.0f);
    RendererSubsystem.GetInstance()->DrawTextWithDefaultFont(Aabb2(Vector2(3.0f, 3.0f), size), text,
                                                             Color(0xFFFFFFFFu), 14.0f, 0, 0, 0.0f);
}

std::string Application::GetMediaErrorText(int status)
{
    // Statuses with no case of their own get the generic text.
    switch (status)
    {
    case FS_ERROR_DATA_CRC:
        return "The disc could not be read. Refer to the Vela Operations Manual for details.";
    case FS_ERROR_WRONG_MEDIA:
    case FS_ERROR_MEDIA_REMOVED:
        // The disc's name comes from the "ProductName" variable.
        return Sprintf("Please insert the %s disc.",
                       VarManager::GetInstance()->GetAsString("ProductName").c_str());
    default:
        return "Unknown media error";
    }
}

bool Application::ShowMediaError()
{
    int status = GetMediaStatus();
    if (status == 0)
        return false;
    std::u16string text = Widen(GetMediaErrorText(status));
    GameRenderWindow* window = GameRenderWindowSubsystem.GetInstance();
    float width = float(window->GetWidth());
    float height = float(window->GetHeight());
    PlatformRenderer* renderer = RendererSubsystem.GetInstance();
    renderer->SetProjection2D(0.0f, 0.0f, width, height);
    renderer->BeginFrame();
    renderer->ClearScreen(Color(0xFF000000u));
    renderer->DrawTextWithDefaultFont(Aabb2(Vector2(40.0f, 30.0f), Vector2(width - 40.0f, height - 30.0f)),
                                      text, Color(0xFFFFFFFFu), 30.0f, 1, 1, 0.0f);
    renderer->EndFrame();
    // The pause slows the redrawing of the error screen while the status stays nonzero.
    Sleep(25);
    return true;
}

bool Application::OnMediaError(void*)
{
    Application* application = GetExistingInstance();
    // The callback draws the error itself only while no Render has run, and always returns true.
    if (application && !application->renderingStarted)
        application->ShowMediaError();
    return true;
}

void Application::NotifyException(std::string text)
{
    // Without a listener, or from another thread, the text is dropped.
    if (listener && std::this_thread::get_id() == mainThread)
        listener->OnException(text);
}

void Application::RequestClose()
{
    if (listener)
        listener->OnClose();
}
} // namespace Qel
