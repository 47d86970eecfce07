// The real brisko on a private X server: a game that opened its window on a
// display ends cleanly, its frames shown through SDL's X11 driver; one whose
// server goes away mid-game (a logout, a crash) ends at once.
#include "tests/e2e/BriskoProcess.h"
#include "tests/render/ImageFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Xvfb.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <png.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
// After the others: Xlib defines short macros (None, Bool, Status).
#include <X11/Xlib.h>

namespace
{
// The system's OpenGL driver, were it loaded, would leave its allocations in
// the engine's heap at exit, and the leak report would list them.
TEST(RealDisplayE2E, AGameThatShowedFramesEndsWithoutLeaks)
{
    QelTest::XvfbServer server;
    if (!server.SkipReason().empty())
        GTEST_SKIP() << server.SkipReason();
    QelTest::TemporaryDirectory game;
    game.Write("Main.lua", R"(
local app = Qel.Application.GetInstance()
app:Startup()
local listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({OnClose = function() app:Terminate() end})
app:SetListener(listener)
app.showStatistics = true
Print('loop ' .. app:MainLoop())
)");
    QelTest::Outcome outcome = QelTest::RunBrisko(game.Path(),
                                                  []
                                                  {
                                                      setenv("SDL_VIDEODRIVER", "x11", 1);
                                                      setenv("BRISKO_FRAME_MS", "20", 1);
                                                      setenv("BRISKO_CAPTURE_FRAMES", "5", 1);
                                                  });
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("loop 0\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("leaks"), std::string::npos) << outcome.err;
}

// In a child process, so that a dropped connection ends only the child: 0
// when the server still knows the atom, 1 when it has forgotten it (it
// reset), 2 when the connection was refused or dropped.
int MarkStillThere()
{
    pid_t child = fork();
    if (child == 0)
    {
        XSetIOErrorHandler([](Display*) -> int { _exit(2); });
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            _exit(2);
        _exit(XInternAtom(display, "QEL_TEST_MARK", True) != 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

// The tests' server keeps its state and its connections when its last
// client leaves, however soon another comes: one that reset itself would
// drop a connection made meanwhile, which on a busy machine is any.
TEST(RealDisplayE2E, ThePrivateServerStaysAsItIsWhenItsLastClientLeaves)
{
    QelTest::XvfbServer server;
    if (!server.SkipReason().empty())
        GTEST_SKIP() << server.SkipReason();
    Display* first = XOpenDisplay(nullptr);
    ASSERT_NE(first, nullptr);
    XInternAtom(first, "QEL_TEST_MARK", False);
    XSync(first, False);
    XCloseDisplay(first);
    // Each check is a client that comes and leaves.
    for (int check = 0; check < 20; ++check)
    {
        const int result = MarkStillThere();
        ASSERT_EQ(result, 0) << (result == 1 ? "the server reset" : "a connection was dropped")
                             << " at check " << check;
    }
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

// A window that shows a texture, a save into a plain folder and one into a
// package left open for writing, then frames until the end; or, headless,
// what the saves hold.
const char* const Game = R"(
local bs = Qel.BundleSystem.GetInstance()
if Qel.DoesPathExist('read.txt') then
  Print('plain.sav = ' .. Qel.LoadFileToString('plain.sav'))
  bs:MountPackage('saves.pak', 0x01)
  Print('slot.sav = ' .. Qel.LoadFileToString('slot.sav'))
  return
end
Qel.SaveStringToFile('plain.sav', 'plain save')
bs:MountPackage('saves.pak', 0x33)
bs:SetBundlePathForWriting('saves.pak')
Qel.SaveStringToFile('slot.sav', 'package save')
local vars = Qel.VarManager.GetInstance()
vars:SetInteger('RenderWidth', 320)
vars:SetInteger('RenderHeight', 240)
app = Qel.Application.GetInstance()
app:Startup()
local field = Qel.Image.new()
field.texturePath = 'Field'
field.size = Qel.Vector2(320, 240)
app.rootScene.actors:Add(field)
local ready = false
listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({
    OnUpdate = function()
        if not ready then ready = true Print('ready') end
    end,
})
app:SetListener(listener)
Print('loop ' .. app:MainLoop())
)";

// The game ends at once with one line and exit code 1: no hang in the
// teardown on the dead connection (the run's deadline catches one), no
// panic over textures still in use, no leak report; and what it saved stays.
TEST(RealDisplayE2E, ALostDisplayEndsTheGameWithOneLineAndItsSavesStay)
{
    QelTest::XvfbServer server;
    if (!server.SkipReason().empty())
        GTEST_SKIP() << server.SkipReason();
    const std::string display = getenv("DISPLAY");
    QelTest::TemporaryDirectory game;
    game.Write("Field.png", Png(4, 4, 0x808080FF));
    game.Write("Main.lua", Game);
    QelTest::BriskoProcess running(game.Path(), [] { setenv("SDL_VIDEODRIVER", "x11", 1); });
    ASSERT_TRUE(running.WaitForError("ready\n")) << running.Finish().err;

    server.Kill();
    QelTest::Outcome outcome = running.Finish();
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal << "\n" << outcome.err;
    EXPECT_EQ(1, outcome.exitCode) << outcome.err;
    EXPECT_EQ("Display is gone: the connection to the X display \"" + display +
                  "\" was lost, the game ends\n",
              outcome.err.substr(outcome.err.find("ready\n") + 6))
        << outcome.err;

    game.Write("read.txt", "");
    QelTest::Outcome read = QelTest::RunBrisko(game.Path());
    EXPECT_EQ(0, read.exitCode) << read.err;
    EXPECT_EQ("plain.sav = plain save\nslot.sav = package save\n", read.err);
}
} // namespace
