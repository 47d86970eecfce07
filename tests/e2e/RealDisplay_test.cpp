// The real brisko on a private X server: a game that opened its window on a
// display ends cleanly, its frames shown through SDL's X11 driver.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Xvfb.h"
#include <gtest/gtest.h>
#include <cstdlib>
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
} // namespace
