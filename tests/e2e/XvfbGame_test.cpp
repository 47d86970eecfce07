// The real brisko in a real window on a private Xvfb server, driven by
// xdotool: keys and clicks reach the script's listener and a control, a key
// bound from the script reaches the player's virtual device, closing the
// window ends the run, the cursor over a graphic is the texture it names, and
// what a message box shows is on standard error too.
#include "tests/e2e/BriskoProcess.h"
#include "tests/render/ImageFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XWindows.h"
#include "tests/support/Xvfb.h"
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <png.h>
#include <thread>
// After the others: Xlib defines short macros (None, Bool, Status).
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace
{
using QelTest::BriskoProcess;
using QelTest::Outcome;
using QelTest::RunTool;
using TempDirectory = QelTest::TemporaryDirectory;

const char* const WindowTitle = "Xvfb Game";

// A 320x240 window titled for the search; `app` is the application.
const std::string Prologue = std::string(R"(
local vars = Qel.VarManager.GetInstance()
vars:SetInteger('RenderWidth', 320)
vars:SetInteger('RenderHeight', 240)
vars:SetString('ProductName', ')") +
                             WindowTitle + R"(')
app = Qel.Application.GetInstance()
app:Startup()
)";

// Says "ready" at the first frame, reports what `watch` returns when it
// changes, and ends the loop when the window is asked to close.
const char* const Listener = R"(
local said = {}
listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({
    OnUpdate = function()
        if not said.ready then said.ready = true Print('ready') end
        for name, now in pairs(watch()) do
            if now ~= (said[name] or false) then
                said[name] = now
                Print('listener: ' .. name .. (now and ' down' or ' up'))
            end
        end
    end,
    OnClose = function() Print('close') app:Terminate() end,
})
app:SetListener(listener)
Print('loop ' .. app:MainLoop())
)";

class XvfbGame : public ::testing::Test
{
protected:
    // One connection for the whole suite: a server whose last client leaves
    // resets itself, and refuses connections meanwhile.
    static void SetUpTestSuite()
    {
        server = std::make_unique<QelTest::XvfbServer>();
        skipReason = server->SkipReason();
        if (skipReason.empty() && !(display = XOpenDisplay(nullptr)))
            skipReason = "no connection to the Xvfb server";
    }

    static void TearDownTestSuite()
    {
        if (display)
            XCloseDisplay(display);
        display = nullptr;
        server.reset();
    }

    void SetUp() override
    {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
    }

    // Starts the game on the server's display and waits for its first frame.
    std::unique_ptr<BriskoProcess> Start()
    {
        auto process =
            std::make_unique<BriskoProcess>(game.Path(), [] { setenv("SDL_VIDEODRIVER", "x11", 1); });
        EXPECT_TRUE(process->WaitForError("ready\n")) << process->Finish().err;
        window = FindWindow(DefaultRootWindow(display));
        EXPECT_NE(window, 0u) << "no window titled " << WindowTitle;
        return process;
    }

    Window FindWindow(Window parent, const std::string& title = WindowTitle)
    {
        return QelTest::FindWindow(display, parent, title);
    }

    std::string Id() const { return std::to_string(window); }

    // Runs xdotool with the window's id where "%w" stands.
    bool Xdotool(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "xdotool");
        for (std::string& argument : arguments)
            if (argument == "%w")
                argument = Id();
        return RunTool(arguments);
    }

    void RequestClose() { QelTest::RequestClose(display, window); }

    static void ExpectCleanEnd(const Outcome& outcome)
    {
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_NE(outcome.err.find("close\nloop 0\n"), std::string::npos) << outcome.err;
    }

    static std::unique_ptr<QelTest::XvfbServer> server;
    static std::string skipReason;
    static Display* display;
    TempDirectory game;
    Window window = 0;
};

std::unique_ptr<QelTest::XvfbServer> XvfbGame::server;
std::string XvfbGame::skipReason;
Display* XvfbGame::display = nullptr;

TEST_F(XvfbGame, ClosingTheWindowEndsTheRunWithZero)
{
    game.Write("Main.lua", Prologue + "function watch() return {} end\n" + Listener);
    std::unique_ptr<BriskoProcess> process = Start();
    ASSERT_NE(window, 0u);
    RequestClose();
    ExpectCleanEnd(process->Finish());
}

// What a box says is in the log too, written before the box shows: once the
// player has closed it, it is gone, and its text cannot be copied from it.
TEST_F(XvfbGame, MessageBoxesAreLoggedToStandardErrorToo)
{
    struct Case
    {
        const char* script;
        const char* caption;
        const char* expected;
    } cases[] = {
        {"Print('before')\nerror('boom')", "Lua error has occurred",
         "before\nLua error has occurred: Main.lua:2: boom\n"},
        {"error({})", "Unhandled exception",
         "Panic error in file \"Common/BriskoMain.cpp\", line 36:\n"
         "  Failed to run script: (error object is not a string)\nUnhandled exception\n"},
    };
    for (const Case& c : cases)
    {
        game.Write("Main.lua", c.script);
        BriskoProcess process(game.Path(), [] { setenv("SDL_VIDEODRIVER", "x11", 1); });
        // Shown: found by its caption, and mapped.
        Window box = 0;
        XWindowAttributes attributes{};
        const auto end = std::chrono::steady_clock::now() + QelTest::XvfbDeadline;
        while (!((box = FindWindow(DefaultRootWindow(display), c.caption)) &&
                 XGetWindowAttributes(display, box, &attributes) && attributes.map_state == IsViewable) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(attributes.map_state, IsViewable) << "no box captioned " << c.caption;
        // Closed as a window manager's close button closes it.
        window = box;
        RequestClose();
        Outcome outcome = process.Finish();
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_EQ(c.expected, outcome.err) << c.script;
    }
}

TEST_F(XvfbGame, KeysAndClicksReachTheListenerAndAControl)
{
    game.Write("Main.lua", Prologue + R"(
local keyboard = Qel.InputSystem.GetInstance():FindDevice('KEYBOARD', 0)
local mouse = Qel.InputSystem.GetInstance():FindDevice('MOUSE', 0)
local player = Qel.VirtualInputDevice.Get(0)
player:Bind('OK', 'KEYBOARD', 'X')
function watch()
    return {A = keyboard:IsButtonPressed('A'), LEFT_BUTTON = mouse:IsButtonPressed('LEFT_BUTTON'),
            OK = player:IsButtonPressed('OK'), BUTTON_A = player:IsButtonPressed('BUTTON_A')}
end
control = Qel.Lua__Control.new()
control:tolua__set_instance({
    WantInput = function() return true end,
    DoOtherInput = function(self, event)
        if event.type == Qel.INPUT_BUTTON_DOWN or event.type == Qel.INPUT_BUTTON_UP then
            Print('control: ' .. event.deviceType .. ' ' .. event.componentId ..
                  (event.type == Qel.INPUT_BUTTON_DOWN and ' down' or ' up'))
        end
    end,
})
app.rootScene.actors:Add(control)
)" + Listener);
    std::unique_ptr<BriskoProcess> process = Start();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", "%w"}));

    // Held, so that the listener sees it pressed in some frame.
    ASSERT_TRUE(Xdotool({"keydown", "a"}));
    EXPECT_TRUE(process->WaitForError("listener: A down\n"));
    ASSERT_TRUE(Xdotool({"keyup", "a"}));
    EXPECT_TRUE(process->WaitForError("listener: A up\n"));

    // The script's own binding: X is the player's OK.
    ASSERT_TRUE(Xdotool({"keydown", "x"}));
    EXPECT_TRUE(process->WaitForError("listener: OK down\n"));
    ASSERT_TRUE(Xdotool({"keyup", "x"}));
    EXPECT_TRUE(process->WaitForError("listener: OK up\n"));

    ASSERT_TRUE(Xdotool({"mousemove", "--window", "%w", "160", "120", "mousedown", "1"}));
    EXPECT_TRUE(process->WaitForError("listener: BUTTON_A down\n"));
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    EXPECT_TRUE(process->WaitForError("listener: BUTTON_A up\n"));

    RequestClose();
    Outcome outcome = process->Finish();
    ExpectCleanEnd(outcome);
    for (const char* line :
         {"control: KEYBOARD A down\n", "control: KEYBOARD A up\n", "control: KEYBOARD X down\n",
          "control: VIRTUAL OK down\n", "control: VIRTUAL OK up\n", "control: MOUSE LEFT_BUTTON down\n",
          "control: VIRTUAL BUTTON_A down\n", "control: VIRTUAL BUTTON_A up\n",
          "listener: LEFT_BUTTON down\n"})
        EXPECT_NE(outcome.err.find(line), std::string::npos) << line << "\n" << outcome.err;
}

std::string Png(int width, int height, uint32_t rgba)
{
    RenderTest::Bytes pixels;
    for (int i = 0; i < width * height; ++i)
        for (int shift : {24, 16, 8, 0})
            pixels.push_back(uint8_t(rgba >> shift));
    RenderTest::Bytes file = RenderTest::Png(width, height, PNG_FORMAT_RGBA, pixels);
    return std::string(file.begin(), file.end());
}

// The pointer's image as the X server shows it: width, height, click point
// and the colour of its first pixel.
struct CursorImage
{
    int width = 0, height = 0, hotX = 0, hotY = 0;
    unsigned long firstPixel = 0;
    bool operator==(const CursorImage& o) const
    {
        return width == o.width && height == o.height && hotX == o.hotX && hotY == o.hotY &&
               firstPixel == o.firstPixel;
    }
};

std::ostream& operator<<(std::ostream& out, const CursorImage& c)
{
    char pixel[16];
    std::snprintf(pixel, sizeof pixel, "%08lX", c.firstPixel);
    return out << c.width << "x" << c.height << " at (" << c.hotX << ", " << c.hotY << ") " << pixel;
}

CursorImage ShownCursor(Display* display)
{
    CursorImage shown;
    if (XFixesCursorImage* image = XFixesGetCursorImage(display))
    {
        shown = {image->width, image->height, image->xhot, image->yhot, image->pixels[0] & 0xFFFFFFFFu};
        XFree(image);
    }
    return shown;
}

TEST_F(XvfbGame, TheCursorOverAGraphicIsTheTextureItsSkinPieceNames)
{
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase))
        GTEST_SKIP() << "the X server has no XFIXES";
    // An opaque 8x8 pointer whose click point is at a quarter of its width
    // and half its height; a grey field that names the cursor of the skin.
    game.Write("Pointer.png", Png(8, 8, 0x20C040FF));
    game.Write("Field.png", Png(4, 4, 0x808080FF));
    game.Write("Skin.scene", R"("Qel::RootScene" {
	Actors [
		"Qel::Visual" {
			Name "HandCursor"
			Size [ 8.00000 8.00000 ]
			Markers [
				"Qel::Marker" { Name "Loop" Frame 0 }
				"Qel::Marker" { Name "Again" Frame 2 Command 2 OtherMarkerName "Loop" }
				"Qel::Marker" { Name "FadeOut" Frame 3 }
				"Qel::Marker" { Name "Gone" Frame 4 Command 1 }
			]
			Actors [
				"Qel::Image" {
					Name "SystemCursor"
					TexturePath "Pointer"
					Size [ 8.00000 8.00000 ]
					Pivot [ 0.25000 0.50000 ]
				}
			]
		}
	]
})");
    game.Write("Main.lua", Prologue + R"(
app:LoadSkin('Skin.scene')
local field = Qel.Image.new()
field.texturePath = 'Field'
field.position = Qel.Vector2(160, 0)
field.size = Qel.Vector2(160, 240)
field:SetCursorFromSkin(0, 'HandCursor')
app.rootScene.actors:Add(field)
function watch() return {} end
)" + Listener);
    // The pointer starts away from the window, so that the game's first
    // cursor is its invisible one.
    ASSERT_TRUE(Xdotool({"mousemove", "0", "0"}));
    std::unique_ptr<BriskoProcess> process = Start();
    ASSERT_NE(window, 0u);

    // Beside the field the game shows the invisible cursor; over it, the
    // pointer's texture with its click point. (Leaving it keeps that system
    // cursor: only a cursor of another graphic changes it.)
    const CursorImage invisible{1, 1, 0, 0, 0}, pointer{8, 8, 2, 4, 0xFF20C040};
    auto shows = [&](const CursorImage& expected)
    {
        auto end = std::chrono::steady_clock::now() + QelTest::XvfbDeadline;
        while (std::chrono::steady_clock::now() < end)
        {
            if (ShownCursor(display) == expected)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "shown: " << ShownCursor(display) << ", expected " << expected;
        return false;
    };
    ASSERT_TRUE(Xdotool({"mousemove", "--window", "%w", "40", "120"}));
    EXPECT_TRUE(shows(invisible));
    ASSERT_TRUE(Xdotool({"mousemove", "--window", "%w", "240", "120"}));
    EXPECT_TRUE(shows(pointer));

    RequestClose();
    ExpectCleanEnd(process->Finish());
}
} // namespace
