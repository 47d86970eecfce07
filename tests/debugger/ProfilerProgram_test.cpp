// The profiler inside brisko: Main.lua profiles itself and the report reaches
// the debug output. Under the frame clock nothing presents frames, so the
// clock stands still and every time is zero.
#include "tests/debugger/FrontEnd.h"
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
TEST(ProfilerProgram, MainScriptDumpsItsReportToTheDebugOutput)
{
    QelTest::TemporaryDirectory game;
    game.Write("Main.lua", "local function square(x) return x * x end\n"
                           "profiler.start()\n"
                           "for i = 1, 3 do square(i) end\n"
                           "profiler.dump()\n"
                           "Print('done')\n");
    QelTest::Outcome outcome = QelTest::RunBrisko(game.Path(), [] { setenv("BRISKO_FRAME_MS", "16", 1); });
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    const std::string rule(90, '-');
    EXPECT_EQ("   Calls   Full Time    Own Time                  Function Module\n" + rule + "\n" +
                  "       1      0.0000      0.0000                      dump =[C].-1\n"
                  "       3      0.0000      0.0000                    square @Main.lua.1\n" +
                  rule + "\n" + "  Total:       0.0000\ndone\n",
              outcome.err);
}
} // namespace

namespace
{
using namespace LDB;
using namespace LDB::Detail;

// With a front end connected, output goes to it instead; the script's last
// statements, the report included, reach it before brisko ends.
TEST(ProfilerProgram, LastOutputReachesAConnectedFrontEnd)
{
    QelTest::TemporaryDirectory game;
    game.Write("Main.lua", "local function square(x) return x * x end\n"
                           "Print('first')\n"
                           "profiler.start()\n"
                           "for i = 1, 3 do square(i) end\n"
                           "Print('last')\n"
                           "profiler.dump()\n");
    DebuggerTest::FrontEnd frontEnd;
    std::vector<std::string> texts;
    std::thread playing(
        [&]
        {
            if (!frontEnd.Accept() || !frontEnd.Send(COMMAND_START))
                return;
            DebuggerTest::Frame frame;
            while (frontEnd.ReceiveType(COMMAND_OUTPUT, frame))
            {
                OutputRecord record;
                if (PayloadReader(frame.payload).Output(record) && record.kind == OutputRecord::TEXT)
                    texts.push_back(record.text);
            }
        });
    QelTest::Outcome outcome = QelTest::RunBrisko(game.Path(),
                                                  [&]
                                                  {
                                                      frontEnd.Use();
                                                      setenv("BRISKO_FRAME_MS", "16", 1);
                                                  });
    playing.join();
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    const std::string rule(90, '-');
    const std::vector<std::string> expected = {
        "first",
        "last",
        "   Calls   Full Time    Own Time                  Function Module\n",
        rule + "\n",
        "       1      0.0000      0.0000                     Print =[C].-1\n",
        "       1      0.0000      0.0000                      dump =[C].-1\n",
        "       3      0.0000      0.0000                    square @Main.lua.1\n",
        rule + "\n",
        "  Total:       0.0000\n",
    };
    EXPECT_EQ(expected, texts);
}
} // namespace
