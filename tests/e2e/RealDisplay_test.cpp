// The real brisko on a private X server: a game that opened its window on a
// display ends cleanly, its frames shown through SDL's X11 driver.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Xvfb.h"
#include <gtest/gtest.h>
#include <cstdlib>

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
} // namespace
