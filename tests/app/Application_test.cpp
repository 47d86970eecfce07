// The application over the real rendering layer (Direct3D and window
// stand-ins, headless): start-up and resolutions, frames, the window
// procedure fed messages through HandleMessage, the listener, the
// media-error screen, system cursors and shut-down.
#include "Common/ApplicationListener.h"
#include "Common/BundleSystem.h"
#include "Common/Control.h"
#include "Common/CursorManager.h"
#include "Common/FocusManager.h"
#include "Common/Scene.h"
#include "Common/SoundSystem.h"
#include "Common/SubSystemSingleton.h"
#include "Common/VarManager.h"
#include "Platforms/Linux/D3D8/D3D8.h"
#include "Platforms/Linux/WinApi/Display.h"
#include "Platforms/Linux/WinApi/FrameClock.h"
#include "Platforms/Win32/Win32Application.h"
#include "TeskSources/Common/GameRenderWindow.h"
#include "TeskSources/Platforms/Win32/Win32GameRenderWindow.h"
#include "tests/app/CursorTestSupport.h"
#include "tests/render/GoldenFrames.h"
#include "tests/render/ImageFiles.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <png.h>
#include <regex>
#include <sstream>
#include <thread>

using namespace Qel;

namespace
{
// The fixture points this singleton at the test's application before Startup and clears it only
// after that application is destroyed.
typedef SubSystemSingleton<Qel::Application, Win32::Application> ApplicationSingleton;

// An input system whose device list changes when the test says so.
class ChangingInput : public InputSystem
{
public:
    void Update(bool isActive) override
    {
        InputSystem::Update(isActive);
        // The change flag takes the pending request for exactly one update, then the request
        // resets, so one request makes one changed frame.
        deviceListChanged = changeNext;
        changeNext = false;
    }
    bool changeNext = false;
};

class TestApplication : public Win32::Application
{
public:
    // The test sets the status; 0 means no media error, and the negative codes choose the error
    // texts and screens below.
    int GetMediaStatus() override { return mediaStatus; }
    // With no test input set, the base input system is used.
    InputSystem* GetInputSystem() override { return input ? input : Win32::Application::GetInputSystem(); }
    int mediaStatus = 0;
    InputSystem* input = nullptr;
};

class RecordingListener : public ApplicationListener
{
public:
    void OnUpdate(int32_t ms) override { log.push_back("update " + std::to_string(ms)); }
    void OnClose() override
    {
        log.push_back("close");
        // With terminates set, a close ends the main loop as Terminate does.
        if (terminates)
            Application::GetExistingInstance()->Terminate();
    }
    void OnInputDeviceListChange() override { log.push_back("devices"); }
    void OnException(std::string text) override { log.push_back("exception " + text); }

    std::vector<std::string> log;
    bool terminates = false;
};

// A control that takes the focus, so that shut-down has one to drop.
class FocusTaker : public Control
{
public:
    FocusTaker() { size = Vector2(100.0f, 100.0f); }
    bool WantFocus() override { return true; }
    void DoFocusedInput(const InputEvent& event) override
    {
        // Only button-down events are kept, as "device component", e.g. "KEYBOARD A".
        if (event.type == INPUT_BUTTON_DOWN)
            keys.push_back(event.deviceType + " " + event.componentId);
    }
    std::vector<std::string> keys;
};

// Notes, as it goes, which of the application's managers it can still reach.
class Witness : public Graphic
{
public:
    explicit Witness(std::vector<std::string>& notes) : notes(notes) {}
    ~Witness() override
    {
        // At its destruction it records its name, then, for the focus holder, the cursor registry
        // and the skin scene, either its word or "-" if that one is gone; e.g. "skin - - -".
        notes.push_back(name + std::string(FocusHolder::GetCurrent() ? " focus" : " -") +
                        (CursorRegistry::GetCurrent() ? " cursors" : " -") +
                        (GetSkinScene() ? " skin" : " -"));
    }
    // A reference: the vector must outlive every witness that writes into it.
    std::vector<std::string>& notes;
};

class ApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WinApiStandIn::DisplayInfo display;
        display.desktopMode = {1280, 1024, 32, 60};
        display.currentMode = display.desktopMode;
        // The desktop mode 1280x1024 and one 800x600 mode are the only modes the display offers.
        display.modes = {display.desktopMode, {800, 600, 32, 60}};
        WinApiStandIn::SetDisplaysForTesting({display});
        D3D8StandIn::SetPacingForTesting(false);
        Win32GameRenderWindow::ForgetLastPosition();
        VarManager* variables = VarManager::GetInstance();
        variables->SetInteger("RenderWidth", 800);
        variables->SetInteger("RenderHeight", 600);
        variables->SetInteger("RenderFullscreen", 0);
        // The singleton is set before Startup and keeps pointing at this application until
        // TearDown.
        application = std::make_unique<TestApplication>();
        ApplicationSingleton::instance = application.get();
        application->Startup();
        window = GameRenderWindowSubsystem.GetInstance()->GetWindowHandle();
        // Queued messages are removed undispatched, so none from start-up reaches a later Send or
        // MainLoop.
        Drain();
    }

    void TearDown() override
    {
        application.reset();
        ApplicationSingleton::instance = nullptr;
        DestroyWindow(window);
        UnregisterClassA("Tesk GameEngine Window Class", nullptr);
        WinApiStandIn::SetDisplaysForTesting({});
        WinApiStandIn::SetFrameClockForTesting(0);
        Drain();
    }

    static void Drain()
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        {
        }
    }

    bool Send(UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        // Calls the static window handler directly; a true result is what these tests count as a
        // message swallowed.
        return Win32::Application::HandleMessage(*application, window, message, wParam, lParam);
    }

    void Frame()
    {
        // One frame in the order the tests depend on: input, then update, then render.
        application->ProcessInput();
        application->Update();
        application->Render();
    }

    // Time moves only at Present and the main thread's Sleep, `ms` a frame.
    void FrameClock(DWORD ms)
    {
        WinApiStandIn::SetFrameClockForTesting(ms);
        Frame(); // the first frame after the clock restarts sees a jump
    }

    std::unique_ptr<TestApplication> application;
    HWND window = nullptr;
    // It lives as long as the fixture; a test sets it on the application only when it wants the
    // log.
    RecordingListener listener;
};

TEST_F(ApplicationTest, RootSceneKeepsTheDesignHeightAndFollowsTheWindowsAspect)
{
    // 1024x768 in an 800x600 window: scale 600 / 768 = 0.78125, width 800 / 0.78125 = 1024.
    // 800x600 in 1280x720: scale 1.2, width 1280 / 1.2 = 1066.67, height 600.
    struct Case
    {
        int baseWidth, baseHeight, width, height;
        float scale, sceneWidth, sceneHeight;
    } cases[] = {
        {1024, 768, 800, 600, 0.78125f, 1024.0f, 768.0f},
        {800, 600, 1280, 720, 1.2f, 1066.6666f, 600.0f},
    };
    RootScene* root = application->GetRootScene();
    for (const Case& c : cases)
    {
        application->SetBaseResolution(c.baseWidth, c.baseHeight);
        application->SetWindowResolution(c.width, c.height);
        EXPECT_FLOAT_EQ(root->scale.x, c.scale);
        EXPECT_FLOAT_EQ(root->scale.y, c.scale);
        EXPECT_NEAR(root->GetSize().x, c.sceneWidth, 0.01f);
        EXPECT_FLOAT_EQ(root->GetSize().y, c.sceneHeight);
        EXPECT_EQ(GameRenderWindowSubsystem.GetInstance()->GetHeight(), c.height);
    }
    // The design resolution alone rescales nothing.
    application->SetBaseResolution(640, 480);
    // The scale stays the last case's 1.2.
    EXPECT_FLOAT_EQ(root->scale.x, 1.2f);
}

TEST_F(ApplicationTest, SizesBelowOneChangeNothing)
{
    RootScene* root = application->GetRootScene();
    // Each call with a zero side is ignored, so the base height stays 600, the window width stays
    // 800, and the scale is unchanged.
    application->SetBaseResolution(800, 0);
    application->SetWindowResolution(800, 0);
    application->SetWindowResolution(0, 600);
    EXPECT_EQ(application->GetBaseHeight(), 600);
    EXPECT_EQ(application->GetWindowWidth(), 800);
    EXPECT_FLOAT_EQ(root->scale.y, 1.0f);
    EXPECT_FLOAT_EQ(root->GetSize().x, 800.0f);
}

TEST_F(ApplicationTest, GraphicsAndControlsReachTheApplicationsManagers)
{
    // Each global getter reaches this application's own manager.
    EXPECT_EQ(ApplicationServices::GetCurrent(), application.get());
    EXPECT_EQ(FocusHolder::GetCurrent(), application->GetFocusManager());
    EXPECT_EQ(CursorRegistry::GetCurrent(), application->GetCursorManager());
    EXPECT_EQ(GetSkinScene(), application->GetSkin());
}

TEST_F(ApplicationTest, StartupTwiceChangesNothing)
{
    RootScene* root = application->GetRootScene();
    FocusManager* focus = application->GetFocusManager();
    // A second Startup keeps the same scene, focus manager and window.
    application->Startup();
    EXPECT_EQ(application->GetRootScene(), root);
    EXPECT_EQ(application->GetFocusManager(), focus);
    EXPECT_EQ(GameRenderWindowSubsystem.GetInstance()->GetWindowHandle(), window);
}

TEST_F(ApplicationTest, FrameTimesAboveFortyNineCountAsFifty)
{
    application->SetListener(&listener);
    // FrameClock lets the jump frame pass; the log is then cleared and one more frame is timed. 49
    // stays 49, while 50 and 51 both read 50, and the log keeps only the last case's update.
    for (DWORD ms : {49u, 50u, 51u})
    {
        FrameClock(ms);
        listener.log.clear();
        Frame();
        EXPECT_EQ(application->GetFrameTime(), ms > 49 ? 50 : int32_t(ms));
    }
    EXPECT_EQ(listener.log, std::vector<std::string>{"update 50"});
}

TEST_F(ApplicationTest, AStallIsSeenAsFiftyMilliseconds)
{
    // The master group fades to silence over a second: 0.05 s of it is 5 %.
    SoundSystem* sound = SoundSystem::GetInstance();
    sound->SetGroupVolume(0, 1.0f, 0.0f);
    RootScene* root = application->GetRootScene();
    root->PlayAnimation(0);
    application->SetListener(&listener);
    FrameClock(10);
    Frame();
    // The master group starts fading to silence over one second.
    sound->SetGroupVolume(0, 0.0f, 1.0f);
    int32_t before = root->GetCurrentTime();
    listener.log.clear();

    ::Sleep(200);
    // 200 ms pass, but the frame counts 50: the animation moves 50 ms and the fade moves 5 %, so
    // the volume reads 1 - 0.05 = 0.95.
    Frame();
    EXPECT_EQ(listener.log, std::vector<std::string>{"update 50"});
    EXPECT_EQ(root->GetCurrentTime() - before, 50);
    EXPECT_NEAR(sound->GetGroupVolume(0), 0.95f, 0.001f);
    // Restores the master group at once.
    sound->SetGroupVolume(0, 1.0f, 0.0f);
}

// A change of the device list is told once, in the update of its frame; one
// that comes while no listener is set is forgotten all the same.
TEST_F(ApplicationTest, ADeviceListChangeIsToldOnceListenerOrNot)
{
    ChangingInput input;
    application->input = &input;
    // While listening, the frame of the change logs "devices" before its update; while not
    // listening, the change is lost and the next frame logs only its update.
    const struct
    {
        bool listening;
        std::vector<std::string> log; // of the frame of the change and the next
    } cases[] = {
        {true, {"devices", "update 50", "update 50"}},
        {false, {"update 50"}},
    };
    // 50 ms a frame, so every update below reads 50.
    FrameClock(50);
    for (const auto& c : cases)
    {
        application->SetListener(c.listening ? &listener : nullptr);
        listener.log.clear();
        input.changeNext = true;
        Frame();
        application->SetListener(&listener);
        Frame();
        EXPECT_EQ(listener.log, c.log) << (c.listening ? "listening" : "not listening");
    }
    // Reset before the local input goes out of scope, so the base input system is used again.
    application->input = nullptr;
}

// A key pressed in the window reaches the focused control in the next frame.
TEST_F(ApplicationTest, KeysReachTheFocusedControl)
{
    auto* taker = new FocusTaker;
    application->GetRootScene()->actors.Add(taker);
    Frame();
    application->GetFocusManager()->SetFocus(taker);
    ASSERT_EQ(application->GetFocusManager()->GetFocused(), taker);

    Send(WM_KEYDOWN, 'A', 0x001E0001);
    Frame();
    // The key sent before this frame reaches the focused control during this frame.
    EXPECT_EQ(taker->keys, std::vector<std::string>{"KEYBOARD A"});
}

// Each frame asks the root scene for the cursor under player 0's pointer
// and hands it to the cursor manager, which plays it there.
TEST_F(ApplicationTest, TheCursorUnderThePointerPlays)
{
    auto* button = new Graphic;
    button->position = Vector2(100.0f, 100.0f);
    button->size = Vector2(200.0f, 100.0f);
    application->GetRootScene()->actors.Add(button);
    button->SetCursor(0, CursorTest::MakeCursor("hand").get());
    const CursorManager& cursors = *application->GetCursorManager();
    auto* renderWindow = static_cast<Win32GameRenderWindow*>(GameRenderWindowSubsystem.GetInstance());
    const RECT& client = renderWindow->ClientRect();

    // The scene's scale is 1 at 800x600, so (150, 130) falls inside the button's rectangle, from
    // (100, 100) to (300, 200).
    SetCursorPos(client.left + 150, client.top + 130);
    Frame();
    Frame();
    ASSERT_EQ(cursors.GetCursorStack(0).size(), 1u);
    EXPECT_EQ(cursors.GetCursorStack(0)[0]->name, "hand");
    EXPECT_EQ(cursors.GetCurrentHandle(0), button->GetCursor(0));

    // (700, 500) is outside every graphic with a cursor, so the current handle drops to 0.
    SetCursorPos(client.left + 700, client.top + 500);
    Frame();
    EXPECT_EQ(cursors.GetCurrentHandle(0), 0u);
}

TEST_F(ApplicationTest, AltKeysAreSwallowedButAltF4AndAltEnter)
{
    struct Case
    {
        UINT message;
        WPARAM wParam;
        bool swallowed;
    } cases[] = {
        {WM_SYSKEYDOWN, VK_F4, false},        {WM_SYSKEYDOWN, VK_RETURN, false},
        {WM_SYSKEYDOWN, 'A', true},           {WM_SYSKEYDOWN, VK_MENU, true},
        {WM_SYSKEYDOWN, VK_SPACE, true},      {WM_SYSCOMMAND, SC_SIZE, true},
        {WM_SYSCOMMAND, SC_MAXIMIZE, true},   {WM_SYSCOMMAND, SC_MONITORPOWER, true},
        {WM_SYSCOMMAND, SC_SCREENSAVE, true}, {WM_SYSCOMMAND, SC_SIZE + 8, true},
        {WM_SYSCOMMAND, SC_MOVE, false},      {WM_SYSCOMMAND, 0xF012, false},
        {WM_SYSCOMMAND, SC_MINIMIZE, false},  {WM_SYSCOMMAND, SC_CLOSE, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Send(c.message, c.wParam), c.swallowed) << c.message << " " << c.wParam;
}

// The position comes as two signed 16-bit halves: a window dragged partly
// off the left of the screen has a negative x.
TEST_F(ApplicationTest, AMovedWindowTellsTheRenderWindowItsPlace)
{
    auto* renderWindow = static_cast<Win32GameRenderWindow*>(GameRenderWindowSubsystem.GetInstance());
    // -20 is packed as the low word 0xFFEC; it reads back as -20 only when taken as signed.
    EXPECT_FALSE(Send(WM_MOVE, 0, MAKELPARAM(-20, 75)));
    EXPECT_EQ(renderWindow->ClientRect().left, -20);
    EXPECT_EQ(renderWindow->ClientRect().top, 75);
    // Neither the end of a move nor a mouse move is swallowed.
    EXPECT_FALSE(Send(WM_EXITSIZEMOVE, 0));
    EXPECT_FALSE(Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10)));
}

TEST_F(ApplicationTest, TheWindowMovesOnlyInWindowedMode)
{
    application->SetFullScreen(true);
    ASSERT_TRUE(GameRenderWindowSubsystem.GetInstance()->IsFullscreen());
    // In fullscreen, both a move and a drag are swallowed; back in a window, the drag passes
    // again.
    EXPECT_TRUE(Send(WM_SYSCOMMAND, SC_MOVE));
    // A drag of the title bar.
    EXPECT_TRUE(Send(WM_SYSCOMMAND, 0xF012));
    application->SetFullScreen(false);
    EXPECT_FALSE(Send(WM_SYSCOMMAND, 0xF012));
}

TEST_F(ApplicationTest, AnInactiveWindowRunsNoFrameAndIsSilent)
{
    application->SetListener(&listener);
    listener.terminates = true;
    SoundSystem* sound = SoundSystem::GetInstance();

    // Deactivation is not swallowed; it marks the application inactive and pauses the master
    // group.
    EXPECT_FALSE(Send(WM_ACTIVATE, WA_INACTIVE));
    EXPECT_FALSE(application->IsActive());
    EXPECT_TRUE(sound->IsGroupPaused(0));
    // Messages are still dispatched: a close from outside ends the loop.
    std::thread closer(
        [this]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            PostMessageA(window, WM_CLOSE, 0, 0);
        });
    // The close reaches the listener, which terminates; the log holds only "close", so no frame
    // updated while inactive.
    EXPECT_EQ(application->MainLoop(), 0);
    closer.join();
    EXPECT_EQ(listener.log, std::vector<std::string>{"close"});

    // Clears the exiting state that Terminate left, since an exiting application handles no
    // message.
    application->SetExiting(false);
    EXPECT_FALSE(Send(WM_ACTIVATE, WA_CLICKACTIVE));
    EXPECT_TRUE(application->IsActive());
    EXPECT_FALSE(sound->IsGroupPaused(0));
    // Another window's activation is not the game's.
    Send(WM_ACTIVATE, WA_INACTIVE);
    // A message for a null window is not the game's, so this activation changes nothing.
    EXPECT_FALSE(Win32::Application::HandleMessage(*application, nullptr, WM_ACTIVATE, WA_ACTIVE, 0));
    EXPECT_FALSE(application->IsActive());
}

TEST_F(ApplicationTest, QuitEndsTheLoopAndStaysQueued)
{
    application->SetListener(&listener);
    // WM_QUIT ends the loop but stays queued, so a second loop ends at once too; no frame runs in
    // either loop, so the log stays empty.
    PostQuitMessage(0);
    EXPECT_EQ(application->MainLoop(), 0);
    MSG message{};
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, UINT(WM_QUIT));
    // A second loop ends at once.
    EXPECT_EQ(application->MainLoop(), 0);
    EXPECT_TRUE(listener.log.empty());
}

TEST_F(ApplicationTest, TerminateFromTheListenerEndsTheLoop)
{
    struct Stopper : RecordingListener
    {
        void OnUpdate(int32_t ms) override
        {
            RecordingListener::OnUpdate(ms);
            // Terminates during the third update; the loop ends after that frame, so the log holds
            // exactly three entries.
            if (log.size() == 3)
                Application::GetExistingInstance()->Terminate();
        }
    } stopper;
    application->SetListener(&stopper);
    EXPECT_EQ(application->MainLoop(), 0);
    EXPECT_EQ(stopper.log.size(), 3u);
}

TEST_F(ApplicationTest, CloseRequestsGoToTheListenerOnly)
{
    // Without a listener a close is swallowed and ignored; with one, only the listener hears it.
    // Neither case sets exiting or destroys the window.
    EXPECT_TRUE(Send(WM_CLOSE, 0));
    EXPECT_FALSE(application->IsExiting());
    application->SetListener(&listener);
    EXPECT_TRUE(Send(WM_CLOSE, 0));
    EXPECT_EQ(listener.log, std::vector<std::string>{"close"});
    EXPECT_FALSE(application->IsExiting());
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(ApplicationTest, AnExitingApplicationHandlesNoMessage)
{
    application->SetListener(&listener);
    // While exiting, messages go unhandled and the listener hears nothing.
    application->SetExiting(true);
    EXPECT_FALSE(Send(WM_CLOSE, 0));
    EXPECT_FALSE(Send(WM_SYSKEYDOWN, 'A'));
    EXPECT_TRUE(listener.log.empty());
}

TEST_F(ApplicationTest, ADestroyedListenerIsUnset)
{
    auto dropped = std::make_unique<RecordingListener>();
    application->SetListener(dropped.get());
    Frame();
    // Destroying the set listener clears it on the application, so the next frame does not call
    // it.
    dropped.reset();
    EXPECT_EQ(application->GetListener(), nullptr);
    Frame();
    // Another listener's end leaves the current one alone.
    application->SetListener(&listener);
    // A temporary listener that was never set is destroyed here; its end must leave the current
    // listener in place.
    RecordingListener().OnClose();
    EXPECT_EQ(application->GetListener(), &listener);
}

TEST_F(ApplicationTest, OnlyTheMainThreadTellsTheListenerOfAFatalReport)
{
    // In this scope QEL_PANIC throws Exception::Panic instead of ending the program.
    QelTest::ThrowingReports reports;
    application->SetListener(&listener);
    std::thread loader(
        []
        {
            try
            {
                QEL_PANIC("image decoder failed");
            }
            catch (const Exception::Panic&)
            {
            }
        });
    // A panic on another thread does not reach the listener; one on the main thread is logged
    // once, with the "exception " prefix and its text.
    loader.join();
    EXPECT_TRUE(listener.log.empty());
    EXPECT_THROW(QEL_PANIC("script broke"), Exception::Panic);
    ASSERT_EQ(listener.log.size(), 1u);
    EXPECT_NE(listener.log[0].find("exception "), std::string::npos);
    EXPECT_NE(listener.log[0].find("script broke"), std::string::npos);
}

TEST_F(ApplicationTest, MediaErrorsShowTheirTexts)
{
    VarManager::GetInstance()->SetString("ProductName", "Brisko");
    // -4 and -5 share the product-name text, -23 has a fixed text, and an unlisted code such as
    // -17 gets the fallback.
    EXPECT_EQ(Application::GetMediaErrorText(-4), "Please insert the Brisko disc.");
    EXPECT_EQ(Application::GetMediaErrorText(-5), "Please insert the Brisko disc.");
    EXPECT_EQ(Application::GetMediaErrorText(-23),
              "The disc could not be read. Refer to the Vela Operations Manual for details.");
    EXPECT_EQ(Application::GetMediaErrorText(-17), "Unknown media error");
}

TEST_F(ApplicationTest, AMediaErrorPausesTheSceneAndTheListener)
{
    RootScene* root = application->GetRootScene();
    root->PlayAnimation(0);
    application->SetListener(&listener);
    FrameClock(20);
    int32_t before = root->GetCurrentTime();
    listener.log.clear();

    application->mediaStatus = -4;
    // ShowMediaError is true while the status is an error; the frames in that state leave both the
    // listener and the scene's time untouched.
    EXPECT_TRUE(application->ShowMediaError());
    Frame();
    Frame();
    EXPECT_TRUE(listener.log.empty());
    EXPECT_EQ(root->GetCurrentTime(), before);

    application->mediaStatus = 0;
    EXPECT_FALSE(application->ShowMediaError());
    Frame();
    EXPECT_EQ(listener.log.size(), 1u);
    // After the error clears, the scene advances one frame's time only; the paused frames are not
    // made up.
    EXPECT_EQ(root->GetCurrentTime() - before, application->GetFrameTime());
}

// The screen of each kind of media error, in a 320x240 window; the frame
// is presented in place of the game's.
TEST_F(ApplicationTest, MediaErrorScreensMatchTheReferences)
{
    VarManager::GetInstance()->SetString("ProductName", "Brisko");
    application->SetWindowResolution(320, 240);
    QelTest::TemporaryDirectory directory("qel_media_");
    for (int status : {-4, -23, -17})
    {
        application->mediaStatus = status;
        // The capture is on for a single Render, so each status writes only frame0.png, which is
        // compared with the references media4, media23 and media17.
        D3D8StandIn::SetCaptureForTesting((directory.Path() + "/frame%d.png").c_str(), 0);
        application->Render();
        D3D8StandIn::SetCaptureForTesting("", 0);
        RenderTest::CompareWithReference(directory.Path() + "/frame0.png", QEL_APP_REFERENCES,
                                         "media" + std::to_string(-status));
    }
}

TEST_F(ApplicationTest, StatisticsHaveSevenLines)
{
    std::string text = application->FormatStatistics();
    // "Actors: 1" holds only while the root scene has nothing added, as here.
    std::regex pattern("Actors: 1 / \\d+\n"
                       "Threads: \\d+\n"
                       "Memory: \\d+\\.\\d\\d of \\d+\\.\\d Mb\n"
                       "Textures: \\d+\\.\\d\\d of \\d+\\.\\d Mb\n"
                       "Sounds: \\d+\\.\\d of \\d+\\.\\d Mb\n"
                       "Draw calls: \\d+\n"
                       "FPS: \\d+, ms: \\d+\n");
    EXPECT_TRUE(std::regex_match(text, pattern)) << text;
    // A frame with the statistics shown must render without failing.
    application->SetShowStatistics(true);
    Frame();
}

TEST_F(ApplicationTest, SystemCursorsComeFromTexturesOnceAndTheEmptyNameIsInvisible)
{
    QelTest::TemporaryDirectory directory("qel_cursor_");
    // 32x32 RGBA, every byte 0xFF: opaque white.
    RenderTest::Bytes pixels(32 * 32 * 4, 0xFF);
    RenderTest::Bytes png = RenderTest::Png(32, 32, PNG_FORMAT_RGBA, pixels);
    directory.Write("Arrow.png", std::string(png.begin(), png.end()));
    BundleSystem::GetInstance()->MountDirectory(directory.Path());

    HCURSOR first = application->GetCursorForTexture("Arrow", 8, 16);
    ASSERT_NE(first, nullptr);
    // A second request for the same name returns the cached handle, even with another hot spot;
    // the empty name gives no cursor.
    EXPECT_EQ(application->GetCursorForTexture("Arrow", 1, 1), first);
    EXPECT_EQ(application->GetCursorForTexture("", 1, 1), nullptr);

    application->SetSystemCursor("Arrow", 8, 16);
    // SetClassLongA returns the class cursor it replaces, so this reads the cursor that
    // SetSystemCursor installed.
    EXPECT_EQ(SetClassLongA(window, GCL_HCURSOR, 0), LONG(reinterpret_cast<intptr_t>(first)));
    application->SetSystemCursor("", 0, 0);
    HCURSOR invisible = application->GetInvisibleCursor();
    ASSERT_NE(invisible, nullptr);
    EXPECT_EQ(SetClassLongA(window, GCL_HCURSOR, 0), LONG(reinterpret_cast<intptr_t>(invisible)));
    BundleSystem::GetInstance()->Unmount(directory.Path());
}

TEST_F(ApplicationTest, AMissingCursorTextureIsAnAssertion)
{
    QelTest::ThrowingReports reports;
    // A texture the bundles don't have is an assertion, which the reports here turn into an
    // exception.
    EXPECT_THROW(application->SetSystemCursor("NoSuchCursor", 0, 0), Exception::Assertion);
}

// The scenes' destructors still reach the focus manager (a focused control)
// and the cursor manager (graphics holding cursors) while shut-down runs.
TEST_F(ApplicationTest, ShutDownLeavesNoDanglingManager)
{
    RootScene* root = application->GetRootScene();
    auto* taker = new FocusTaker;
    root->actors.Add(taker);
    application->GetFocusManager()->SetFocus(taker);
    ASSERT_EQ(application->GetFocusManager()->GetFocused(), taker);

    Graphic* cursor = CursorTest::MakeCursor("Arrow").release();
    application->GetSkin()->actors.Add(cursor);
    auto* holder = new Graphic;
    application->GetSkin()->actors.Add(holder);
    // The skin holds both the cursor graphic and a graphic that uses it, so shut-down must still
    // reach the cursor manager.
    holder->SetCursor(0, cursor);
    EXPECT_NE(holder->GetCursor(0), 0u);

    std::vector<std::string> notes;
    auto* inRoot = new Witness(notes);
    inRoot->name = "root";
    root->actors.Add(inRoot);
    auto* inSkin = new Witness(notes);
    inSkin->name = "skin";
    application->GetSkin()->actors.Add(inSkin);

    // Destroying the application runs shut-down. The notes show the root witness saw every manager
    // and the skin witness saw none.
    application.reset();
    ApplicationSingleton::instance = nullptr;
    // The root scene is emptied while everything stands; the cursor manager
    // goes before the skin, and the skin's pieces find it gone.
    EXPECT_EQ(notes, (std::vector<std::string>{"root focus cursors skin", "skin - - -"}));
    EXPECT_EQ(ApplicationServices::GetCurrent(), nullptr);
}
} // namespace
