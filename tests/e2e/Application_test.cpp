// The application through the real brisko, headless: the main loop and the
// listener, the exception path, closing the window, and captured frames of
// a scene and of the statistics overlay against reference PNGs.
#include "tests/e2e/BriskoProcess.h"
#include "tests/render/GoldenFrames.h"
#include "tests/render/ImageFiles.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <png.h>
#include <algorithm>
#include <cstdlib>
#include <vector>
#include <string>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

// What the engine writes as it opens the window.
const std::string Opened = "Found video device \\\\.\\DISPLAY1\n"
                           "GameRenderWindowSubsystem: Creating a rendering window at resolution (320x240)\n";

// A small window, and a listener that ends the game when asked to close.
// Where the statistics figures of the third line stand in the 320x240 frame.
const int MemoryFiguresLeft = 72;
const int MemoryLineTop = 31;
const int MemoryLineBottom = 45;

const char* const Prologue = R"(
local vars = Qel.VarManager.GetInstance()
vars:SetInteger('RenderWidth', 320)
vars:SetInteger('RenderHeight', 240)
app = Qel.Application.GetInstance()
)";

const char* const Terminating = R"(
listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({OnClose = function() Print('close') app:Terminate() end})
app:SetListener(listener)
)";

// Frame-driven time, every frame captured to the game directory, the window
// asked to close after `frames` frames.
std::function<void()> Captured(const std::string& directory, int frames, int frameMs = 50)
{
    return [=]
    {
        setenv("BRISKO_FRAME_MS", std::to_string(frameMs).c_str(), 1);
        setenv("BRISKO_CAPTURE", (directory + "/frame%d.png").c_str(), 1);
        setenv("BRISKO_CAPTURE_FRAMES", std::to_string(frames).c_str(), 1);
    };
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

// Paints the rectangle [x0, x1) x [y0, y1) of a PNG file black.
void MaskRectangle(const std::string& path, int x0, int y0, int x1, int y1)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << path;
    for (int y = std::max(0, y0); y < std::min(int(image.height), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(int(image.width), x1); ++x)
            for (int c = 0; c < 3; ++c)
                pixels[(size_t(y) * image.width + size_t(x)) * 4 + size_t(c)] = 0;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) << path;
}

// Started, with a listener that counts the frames and ends the loop at the
// third.
const char* const EndsAtTheThirdFrame = R"(
app:Startup()
local frames = 0
listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({OnUpdate = function(self, ms)
    frames = frames + 1
    if frames == 3 then app:Terminate() end
end})
app:SetListener(listener)
)";

TEST(ApplicationE2E, MainLoopReturnsZeroAndAgainAtOnce)
{
    TempDirectory game;
    game.Write("Main.lua", std::string(Prologue) + EndsAtTheThirdFrame + R"(
Print('loop ' .. app:MainLoop() .. ' after ' .. frames)
Print('again ' .. app:MainLoop() .. ' after ' .. frames)
)");
    Outcome outcome = RunBrisko(game.Path(), [] { setenv("BRISKO_FRAME_MS", "20", 1); });
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, Opened + "loop 0 after 3\nagain 0 after 3\n");
}

// An error that leaves the main loop leaves it ready for the next call: the
// frame it interrupted is closed, and an error a hook raised while the frame
// destroyed an actor comes out between the frame's steps.
TEST(ApplicationE2E, MainLoopRunsAgainAfterAHookError)
{
    struct Case
    {
        const char* name;
        const char* setup;
        const char* error;
    };
    const Case cases[] = {
        {"render hook", R"(
local r = Qel.Lua__Actor.new() app.rootScene.actors:Add(r)
local raised = false
r:tolua__set_instance({RenderInContext = function() if not raised then raised = true error('render failed') end end})
)",
         "Main.lua:18: render failed"},
        {"hook of a swept actor's child", R"(
local dead = Qel.Actor.new() dead.compound = true dead.basePath = 'data/' app.rootScene.actors:Add(dead)
local child = Qel.Lua__Actor.new() dead.actors:Add(child)
child:tolua__set_instance({OnBasePathChanged = function() error('swept child failed') end})
dead:Kill()
)",
         "Main.lua:18: swept child failed"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDirectory game;
        game.Write("Main.lua", std::string(Prologue) + EndsAtTheThirdFrame + c.setup + R"(
Print(select(2, pcall(app.MainLoop, app)))
Print('again ' .. tostring(pcall(app.MainLoop, app)) .. ' after ' .. frames)
)");
        Outcome outcome = RunBrisko(game.Path(), [] { setenv("BRISKO_FRAME_MS", "20", 1); });
        EXPECT_TRUE(outcome.exited) << outcome.err;
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.err, Opened + c.error + "\nagain true after 3\n");
    }
}

TEST(ApplicationE2E, APanicReachesOnExceptionThenEndsTheRun)
{
    TempDirectory game;
    game.Write("Main.lua", std::string(Prologue) + R"(
listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({OnException = function(self, text) Print('listener: ' .. text) end})
app:SetListener(listener)
app:LoadSkin('Skin.scene')
Print('not reached')
)");
    Outcome outcome = RunBrisko(game.Path());
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exitCode, 1);
    size_t told = outcome.err.find("listener: ");
    ASSERT_NE(told, std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("Application is not initialized", told), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("Common/Application.cpp"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("not reached"), std::string::npos);
}

TEST(ApplicationE2E, ClosingTheWindowEndsAGameWhoseListenerTerminates)
{
    TempDirectory game;
    game.Write("Main.lua", std::string(Prologue) + Terminating + R"(
app:Startup()
Print('loop ' .. app:MainLoop())
)");
    Outcome outcome = RunBrisko(game.Path(),
                                []
                                {
                                    setenv("BRISKO_FRAME_MS", "20", 1);
                                    setenv("BRISKO_CAPTURE_FRAMES", "3", 1);
                                });
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, Opened + "close\nloop 0\n");
}

TEST(ApplicationE2E, ClosingTheWindowNeverEndsAGameWithoutAListener)
{
    TempDirectory game;
    // The scene counts frames itself and ends the game well after the close.
    game.Write("Main.lua", std::string(Prologue) + R"(
app:Startup()
local frames = 0
local counter = Qel.Lua__Actor.new()
counter:tolua__set_instance({Update = function(self, ms)
    frames = frames + 1
    if frames == 12 then app:Terminate() end
end})
app.rootScene.actors:Add(counter)
Print('loop ' .. app:MainLoop() .. ' after ' .. frames)
)");
    Outcome outcome = RunBrisko(game.Path(),
                                []
                                {
                                    setenv("BRISKO_FRAME_MS", "20", 1);
                                    setenv("BRISKO_CAPTURE_FRAMES", "3", 1);
                                });
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, Opened + "loop 0 after 12\n");
}

TEST(ApplicationE2E, ScriptsReachTheApplication)
{
    TempDirectory game;
    const char* skin = R"("Qel::RootScene" {
	Actors [
		"Qel::Graphic" {
			Name "hand"
			Markers [
				"Qel::Marker" { Name "Loop" Frame 0 }
				"Qel::Marker" { Name "FadeOut" Frame 2 Command 1 }
			]
		}
		"Qel::Actor" { Name "plain" }
	]
}
)";
    game.Write("ui/Skin.scene", skin);
    game.Write("Main.lua", std::string(Prologue) + R"(
local function show(...) local t = {...} for i = 1, select('#', ...) do t[i] = tostring(t[i]) end Print(table.concat(t, ' ')) end
show(app == Qel.Application.GetInstance(), pcall(function() return app.systemCursorsEnabled end))
app:Startup()
show(app.rootScene.className, app.skin.className, app.fullScreen, app.showStatistics, app.systemCursorsEnabled)
show(pcall(app.SetWindowResolution, app, Qel.IntVector2(800, 0)))
show(pcall(app.SetBaseResolution, app, Qel.IntVector2(0, 600)))
app:SetBaseResolution(Qel.IntVector2(400, 300))
app:SetWindowResolution(Qel.IntVector2(320, 240))
show(string.format('%.5f', app.rootScene.scale.x), app.rootScene.size.x, app.rootScene.size.y)
app.showStatistics = true app.systemCursorsEnabled = false
show(app.showStatistics, app.systemCursorsEnabled)
show(app:LoadSkin('ui/Skin.scene'))
show(app.skin.actors.count, app.skin.basePath)
app:LoadSkin('ui', 'Skin.scene')
local button = Qel.Graphic()
app.rootScene.actors:Add(button)
show(button:SetCursorFromSkin(0, 'hand'))
button:SetCursorFromSkin(1, 'plain')
show(pcall(button.SetCursor, button, 4, nil))
button:SetCursor(2, app.skin:FindChild('hand'))
app:CleanupCursorManager()
app:CleanupRootScene()
show(app.rootScene.actors.count)
)");
    Outcome outcome = RunBrisko(game.Path());
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(
        outcome.err,
        "true false Main.lua:8: Qel.Application.systemCursorsEnabled: the cursor manager needs "
        "Application.Startup\n" +
            Opened +
            "Qel::RootScene Qel::RootScene false false true\n"
            "false Main.lua:11: Qel.Application.SetWindowResolution: width and height must be at least 1, "
            "got 800 x 0\n"
            "false Main.lua:12: Qel.Application.SetBaseResolution: width and height must be at least 1, "
            "got 0 x 600\n"
            "0.80000 400 300\n"
            "true false\n"
            "\n"
            "2 ui/\n"
            "hand\n"
            "false Main.lua:25: Qel.Graphic.SetCursor: Index out of bounds: player 4\n"
            "0\n");
}

// Before Startup there is no window to size: each way of asking for one is
// the rendering layer's report, whatever the script set before.
TEST(ApplicationE2E, WindowSizesBeforeStartupAreTheRenderingLayersReport)
{
    const char* const cases[] = {
        "app:SetWindowResolution(Qel.IntVector2(640, 480))",
        "app:SetBaseResolution(Qel.IntVector2(800, 600)) app:SetWindowResolution(Qel.IntVector2(640, 480))",
        "app.fullScreen = true",
    };
    for (const char* call : cases)
    {
        TempDirectory game;
        game.Write("Main.lua", std::string(Prologue) + call + "\nPrint('not reached')\n");
        Outcome outcome = RunBrisko(game.Path());
        ASSERT_TRUE(outcome.exited) << call << "\n" << outcome.err;
        EXPECT_EQ(outcome.exitCode, 1) << call << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find("Assertion failed in file \"TeskSources/Common/TeskCommon.h\", line 60"),
                  std::string::npos)
            << call << "\n"
            << outcome.err;
        EXPECT_EQ(outcome.err.find("not reached"), std::string::npos) << call;
    }
}

// A window larger than the device presents is refused before any of it is
// made; the window keeps its size.
TEST(ApplicationE2E, WindowSizesBeyondTheDeviceAreScriptErrors)
{
    TempDirectory game;
    game.Write("Main.lua", std::string(Prologue) + R"(
app:Startup()
for _, size in ipairs({{2147483647, 2147483647}, {16385, 240}, {320, 16385}}) do
    Print(select(2, pcall(app.SetWindowResolution, app, Qel.IntVector2(size[1], size[2]))))
end
Print(app.rootScene.size.x .. ' ' .. app.rootScene.size.y)
)");
    Outcome outcome = RunBrisko(game.Path());
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::string refused =
        "Main.lua:9: Qel.Application.SetWindowResolution: width and height must be at most 16384 (the "
        "largest back buffer the device presents), got ";
    EXPECT_EQ(outcome.err, Opened + refused + "2147483647 x 2147483647\n" + refused + "16385 x 240\n" +
                               refused + "320 x 16385\n320 240\n");
}

// The window's variables are bounded as a script's window resolution is:
// the window opens at the nearest size the device presents.
TEST(ApplicationE2E, WindowVariablesBeyondTheDeviceAreBounded)
{
    struct Case
    {
        const char* width;
        const char* height;
        const char* opened;
    };
    const Case cases[] = {
        {"2147483647", "240", "(16384x240)"},
        {"320", "2147483647", "(320x16384)"},
        {"-2147483648", "240", "(1x240)"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(std::string(test.width) + " x " + test.height);
        TempDirectory game;
        game.Write("Main.lua", std::string("local vars = Qel.VarManager.GetInstance()\n") +
                                   "vars:SetInteger('RenderWidth', " + test.width + ")\n" +
                                   "vars:SetInteger('RenderHeight', " + test.height + ")\n" +
                                   "Qel.Application.GetInstance():Startup()\nPrint('started')\n");
        Outcome outcome = RunBrisko(game.Path());
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.err, std::string("Found video device \\\\.\\DISPLAY1\n"
                                           "GameRenderWindowSubsystem: Creating a rendering window at "
                                           "resolution ") +
                                   test.opened + "\nstarted\n");
    }
}

// A scene file with an image and a text, whose timeline moves the image and
// fades the text over frames 0 to 10.
void WriteScene(const TempDirectory& game)
{
    game.Write("Square.png", Png(16, 16, 0x40C0FFFF));
    game.Write("Scene.scene", R"("Qel::RootScene" {
	Name "scene"
	Actors [
		"Qel::Text" {
			Name "label"
			Position [ 10.00000 180.00000 ]
			Size [ 300.00000 40.00000 ]
			FontSize 20.00000
			Text "Brisko"
			TextColor 0xFFFFFFFF
			HAlign 1
			VAlign 1
			Animators [
				"Qel::TypedAnimator<Qel::Color>" {
					Property "TextColor@Qel::Text"
					Frames [ 0 10 ]
					Attributes [ 0 0 ]
					Keys [ 0xFFFFFFFF 0xFFFF4000 ]
				}
			]
		}
		"Qel::Image" {
			Name "square"
			TexturePath "Square"
			Position [ 20.00000 40.00000 ]
			Size [ 48.00000 48.00000 ]
			Animators [
				"Qel::TypedAnimator<Qel::Vector2>" {
					Property "Position@Qel::Graphic"
					Frames [ 0 10 ]
					Attributes [ 0 0 ]
					Keys [ [ 20.00000 40.00000 ] [ 250.00000 100.00000 ] ]
				}
			]
		}
	]
}
)");
}

// A scene file with an image, a text and a timeline that moves the image
// and fades the text, captured at frames 0, 5 and 10 (250 ms apart).
TEST(ApplicationE2E, SceneFramesMatchTheReferences)
{
    TempDirectory game;
    WriteScene(game);
    game.Write("Main.lua", std::string(Prologue) + Terminating + R"(
app:Startup()
local scene = Qel.CreateSceneFromFile('Scene.scene')
app.rootScene.actors:Add(scene)
scene:PlayAnimation(0)
app:MainLoop()
)");
    Outcome outcome = RunBrisko(game.Path(), Captured(game.Path(), 11));
    ASSERT_TRUE(outcome.exited) << outcome.err;
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    for (int frame : {0, 5, 10})
        RenderTest::CompareWithReference(game.Path() + "/frame" + std::to_string(frame) + ".png",
                                         QEL_E2E_REFERENCES, "scene" + std::to_string(frame));
}

// While the file system reports a media error (the stand-in's
// BRISKO_MEDIA_STATUS, by presented frames) the error screen replaces the
// frame and the scene stands still; afterwards it goes on from where it
// stopped: the first frame after two error frames is the frame that would
// have come right after the last good one.
TEST(ApplicationE2E, MediaErrorScreensReplaceFramesAndTheSceneResumes)
{
    TempDirectory game;
    WriteScene(game);
    game.Write("Main.lua", std::string(Prologue) + Terminating + R"(
vars:SetString('ProductName', 'Brisko')
app:Startup()
local scene = Qel.CreateSceneFromFile('Scene.scene')
app.rootScene.actors:Add(scene)
scene:PlayAnimation(0)
app:MainLoop()
)");
    TempDirectory normal;
    Outcome outcome = RunBrisko(game.Path(), Captured(normal.Path(), 8));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    for (int status : {-4, -23, -17})
    {
        TempDirectory failing;
        std::string setting = std::to_string(status) + ":3:5";
        outcome = RunBrisko(game.Path(),
                            [&]
                            {
                                Captured(failing.Path(), 8)();
                                setenv("BRISKO_MEDIA_STATUS", setting.c_str(), 1);
                            });
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        RenderTest::CompareWithReference(failing.Path() + "/frame3.png", QEL_E2E_REFERENCES,
                                         "media" + std::to_string(-status));
        EXPECT_EQ(
            RenderTest::CountDifferentPixels(failing.Path() + "/frame4.png", failing.Path() + "/frame3.png"),
            0);
        EXPECT_EQ(
            RenderTest::CountDifferentPixels(failing.Path() + "/frame5.png", normal.Path() + "/frame3.png"),
            0)
            << setting;
    }
}

// The overlay's seven lines over an empty scene. The heap figures differ
// between machines and runs: their places are painted out before comparing.
TEST(ApplicationE2E, StatisticsOverlayMatchesTheReference)
{
    TempDirectory game;
    game.Write("Main.lua", std::string(Prologue) + Terminating + R"(
app:Startup()
app.showStatistics = true
app:MainLoop()
)");
    Outcome outcome = RunBrisko(game.Path(), Captured(game.Path(), 4));
    ASSERT_TRUE(outcome.exited) << outcome.err;
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    std::string captured = game.Path() + "/frame3.png";
    // The figures of "Memory: %.2f of %.1f Mb", the third line.
    MaskRectangle(captured, MemoryFiguresLeft, MemoryLineTop, 320, MemoryLineBottom);
    RenderTest::CompareWithReference(captured, QEL_E2E_REFERENCES, "statistics");
}
} // namespace
