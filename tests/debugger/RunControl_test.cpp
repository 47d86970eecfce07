/*
 * Tests of the debugger client's run control: breakpoints, stepping in and out of calls and
 * coroutines, run-mode changes, unanswered stops, losing the front end, and forwarding errors and
 * output. Most tests use the DebuggerSession fixture. Open connects and lets the front end send
 * commands before Start. Run executes a chunk while a play lambda on another thread acts as the
 * front end, waiting for each stop and replying. Results are then checked against the Lua state,
 * the context and the frames the front end received or skipped.
 */
#include "Debugger/RemoteEngine.h"
#include "tests/debugger/Session.h"
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{
using namespace LDB;
using namespace LDB::Detail;
using DebuggerTest::DebuggerSession;
using DebuggerTest::Frame;
using DebuggerTest::UpdateState;

// Encodes a breakpoint location as the source name followed by a 32-bit line, the payload both add
// and remove breakpoint take.
std::string Point(const char* source, std::uint32_t line)
{
    return PayloadWriter().String(source).U32(line).Bytes();
}

// Adding the bool comparison counts matches as 0 or 1; for example, run-state frames true, false,
// true with stopped true give 2.
std::size_t CountRunStates(const std::vector<Frame>& frames, bool stopped)
{
    std::size_t count = 0;
    for (const Frame& frame : frames)
        if (frame.type == COMMAND_RUN_STATE)
            count += frame.payload == PayloadWriter().Bool(stopped).Bytes();
    return count;
}

const char* const Steps = "local function add(a, b)\n" // 1
                          "  local s = a + b\n"        // 2
                          "  return s\n"               // 3
                          "end\n"                      // 4
                          "local x = add(1, 2)\n"      // 5
                          "local y = add(x, 3)\n"      // 6
                          "result = y\n";              // 7

TEST_F(DebuggerSession, BreakpointsAndStepsStopWhereExpected)
{
    Open(
        [&]
        {
            // Lines count from 0 on the wire: 4 is the script's line 5.
            frontEnd.Send(COMMAND_ADD_BREAKPOINT, Point("@test.lua", 4));
            frontEnd.Send(COMMAND_ADD_BREAKPOINT, Point("@test.lua", 1));
            frontEnd.Send(COMMAND_ADD_BREAKPOINT, Point("@test.lua", 1));
            frontEnd.Send(COMMAND_REMOVE_BREAKPOINT, Point("@test.lua", 1));
            // Never hit, since the script runs only as test.lua, but still counted among the
            // breakpoints.
            frontEnd.Send(COMMAND_ADD_BREAKPOINT, Point("@other.lua", 5));
        });
    // Each row pairs a command with the 1-based line the next stop must report.
    const struct
    {
        std::uint32_t command;
        std::uint32_t line;
    } steps[] = {
        {COMMAND_STEP_OVER, 6}, // over a call: no stop inside add
        {COMMAND_STEP_INTO, 2}, // into the call
        {COMMAND_STEP_INTO, 3}, // a line that calls nothing: the next line
        {COMMAND_STEP_OUT, 7},  // the first line after add returned
    };
    std::vector<std::uint32_t> lines;
    int status = Run(Steps,
                     [&]
                     {
                         UpdateState stop;
                         if (!frontEnd.ExpectStop(stop))
                             return false;
                         lines.push_back(stop.line);
                         EXPECT_EQ("@test.lua", stop.source);
                         EXPECT_FALSE(stop.again);
                         for (const auto& step : steps)
                         {
                             frontEnd.Send(step.command);
                             if (!frontEnd.ExpectStop(stop))
                                 return false;
                             lines.push_back(stop.line);
                         }
                         return frontEnd.Send(COMMAND_CONTINUE);
                     });
    EXPECT_EQ(0, status);
    // The stop lines come back 1-based even though breakpoints were sent 0-based.
    EXPECT_EQ((std::vector<std::uint32_t>{5, 6, 2, 3, 7}), lines);
    // y = add(add(1, 2), 3) = 6, which shows the script ran to its end after the last Continue.
    lua_getglobal(L, "result");
    EXPECT_EQ(6, lua_tointeger(L, -1));
    lua_pop(L, 1);
    // Each step resumed (false) and stopped again (true).
    EXPECT_EQ(5u, CountRunStates(frontEnd.skipped, true));
    // Four resumes for five stops, since nothing is read after the final Continue.
    EXPECT_EQ(4u, CountRunStates(frontEnd.skipped, false));
    EXPECT_EQ(2u, context->GetBreakpoints().size());
}

// Each row requests a mode directly on the context and states the mode that must result and any
// run-state flag that must go out. Traced, the flags sent are 1, 0, 1, 0: Break from Run, Step
// Into from Break, Break again, then Run.
TEST_F(DebuggerSession, RunModesChangeOnlyAlongTheirTransitions)
{
    Open();
    const struct
    {
        Context::RunMode requested;
        Context::RunMode mode;
        int runState; // -1 none, else the flag sent
    } transitions[] = {
        {Context::STEP_OVER, Context::RUN, -1}, // stepping needs a stop first
        {Context::RUN, Context::RUN, -1},
        {Context::BREAK, Context::BREAK, 1},
        {Context::BREAK, Context::BREAK, -1},
        {Context::STEP_INTO, Context::STEP_INTO, 0},
        {Context::STEP_OUT, Context::STEP_INTO, -1}, // from a step only Break counts
        {Context::RUN, Context::STEP_INTO, -1},
        {Context::BREAK, Context::BREAK, 1},
        {Context::RUN, Context::RUN, 0},
    };
    std::vector<int> expected;
    for (const auto& t : transitions)
    {
        context->SetRunMode(t.requested);
        // Streaming the requested mode names the failing row.
        EXPECT_EQ(t.mode, context->GetRunMode()) << t.requested;
        if (t.runState >= 0)
            expected.push_back(t.runState);
    }
    // A frame the client never sends otherwise marks the end.
    context->GetEngine().Send(COMMAND_CONNECTED, "");
    std::vector<int> sent;
    Frame frame;
    // Frames are read in order up to the marker, so every run-state flag sent during the loop is
    // compared in its sending order.
    while (frontEnd.Receive(frame) && frame.type != COMMAND_CONNECTED)
    {
        if (frame.type == COMMAND_RUN_STATE)
            sent.push_back(frame.payload == PayloadWriter().Bool(true).Bytes());
    }
    EXPECT_EQ(expected, sent);
}

// A step that leaves a coroutine by yield stops in the code that resumed it.
TEST_F(DebuggerSession, StepLeavingACoroutineStopsInTheResumer)
{
    Open([&] { frontEnd.Send(COMMAND_ADD_BREAKPOINT, Point("@test.lua", 1)); });
    std::vector<std::uint32_t> lines;
    std::vector<BacktraceItem> backtrace;
    int status = Run("local co = coroutine.create(function()\n" // 1
                     "  local a = 1\n"                          // 2
                     "  coroutine.yield(a)\n"                   // 3
                     "end)\n"                                   // 4
                     "coroutine.resume(co)\n"                   // 5
                     "result = 1\n",                            // 6
                     [&]
                     {
                         UpdateState stop;
                         if (!frontEnd.ExpectStop(stop))
                             return false;
                         lines.push_back(stop.line);
                         // Asked for while stopped inside the coroutine, so the reply spans both
                         // the coroutine and the main chunk.
                         frontEnd.Send(COMMAND_GET_BACKTRACE);
                         Frame reply;
                         if (!frontEnd.ReceiveType(COMMAND_BACKTRACE_REPLY, reply))
                             return false;
                         EXPECT_TRUE(PayloadReader(reply.payload).Backtrace(backtrace));
                         for (std::uint32_t step : {COMMAND_STEP_OVER, COMMAND_STEP_OVER})
                         {
                             frontEnd.Send(step);
                             if (!frontEnd.ExpectStop(stop))
                                 return false;
                             lines.push_back(stop.line);
                         }
                         return frontEnd.Send(COMMAND_CONTINUE);
                     });
    EXPECT_EQ(0, status);
    EXPECT_EQ((std::vector<std::uint32_t>{2, 3, 6}), lines);
    // The coroutine's frame first, then the main chunk's, in another thread.
    ASSERT_EQ(3u, backtrace.size());
    EXPECT_EQ(2, backtrace[0].line);
    EXPECT_EQ("resume", backtrace[1].function);
    EXPECT_EQ("main_chunk", backtrace[2].function);
    EXPECT_EQ(5, backtrace[2].line);
    // The coroutine runs on its own lua_State, so its frame carries a different state than the
    // main chunk's.
    EXPECT_NE(backtrace[0].state, backtrace[2].state);
}

// Modes do not change while a stop is unanswered; Refresh sends the stop
// again with a higher update number.
TEST_F(DebuggerSession, ContinueWaitsForTheAnswerAndRefreshRepeats)
{
    Open(
        [&]
        {
            // Set to 255 so the two stops move it to 256 and 257, which the number flags below
            // check. Break makes the script stop before its first line runs.
            frontEnd.Send(COMMAND_SET_UPDATE_NUMBER, PayloadWriter().U32(255).Bytes());
            frontEnd.Send(COMMAND_BREAK);
        });
    UpdateState first, second;
    std::size_t runStatesBeforeStop = 0;
    int status = Run("local a = 1\nlocal b = 2\nresult = a + b\n",
                     [&]
                     {
                         // Passing false leaves the stop unanswered, so the Continue sent next
                         // must not yet change the mode.
                         if (!frontEnd.ExpectStop(first, false))
                             return false;
                         // Break itself sent one stopped run state before the stop arrived.
                         runStatesBeforeStop = CountRunStates(frontEnd.skipped, true);
                         frontEnd.Send(COMMAND_CONTINUE);
                         // Refresh while unanswered yields a second stop on the same line, marked
                         // again.
                         frontEnd.Send(COMMAND_REFRESH);
                         if (!frontEnd.ExpectStop(second, false))
                             return false;
                         // The test expects the number to stay 257 afterwards, so this lower value
                         // does not replace it.
                         frontEnd.Send(COMMAND_SET_UPDATE_NUMBER, PayloadWriter().U32(3).Bytes());
                         frontEnd.Answer(first.id);
                         frontEnd.Answer(second.id);
                         // With both stops answered, this Continue takes effect, and a resumed run
                         // state follows.
                         frontEnd.Send(COMMAND_CONTINUE);
                         Frame resumed;
                         if (!frontEnd.ReceiveType(COMMAND_RUN_STATE, resumed))
                             return false;
                         EXPECT_EQ(PayloadWriter().Bool(false).Bytes(), resumed.payload);
                         return true;
                     });
    EXPECT_EQ(0, status);
    EXPECT_EQ(1u, runStatesBeforeStop);
    EXPECT_EQ(1u, first.line);
    EXPECT_EQ(1u, second.line);
    EXPECT_FALSE(first.again);
    EXPECT_TRUE(second.again);
    // 256 has no low bits set; 257 has.
    EXPECT_FALSE(first.numberFlag);
    EXPECT_TRUE(second.numberFlag);
    // 255 plus one for each of the two stops.
    EXPECT_EQ(257, context->GetUpdateNumber());
    EXPECT_EQ(Context::RUN, context->GetRunMode());
}

// A front end that goes away ends the script at its next line, without an
// error report and without ending the process; the error says why.
class DebuggerAbort : public DebuggerSession
{
protected:
    // The script loops forever, so only the lost connection can end it; with stopFirst the
    // connection is closed during a stop, otherwise while the loop runs.
    void LoseFrontEnd(bool stopFirst)
    {
        Open(
            [&]
            {
                if (stopFirst)
                    frontEnd.Send(COMMAND_BREAK);
            });
        // Run pushes the chunk and PCall consumes it, so after the abort exactly one value, the
        // error message, must sit above this top.
        int top = lua_gettop(L);
        int status = Run("while true do n = (n or 0) + 1 end",
                         [&]
                         {
                             UpdateState stop;
                             if (stopFirst && !frontEnd.ExpectStop(stop))
                                 return false;
                             // Returning true keeps Run from adding a failure; closing alone must
                             // end the script.
                             frontEnd.Close();
                             return true;
                         });
        EXPECT_EQ(LUA_ERRRUN, status);
        ASSERT_EQ(top + 1, lua_gettop(L));
        EXPECT_STREQ("Script aborted by the debugger", lua_tostring(L, -1));
        lua_pop(L, 1);
        EXPECT_TRUE(context->IsAborted());
        EXPECT_FALSE(LDB::IsConnected(L));
    }
};

TEST_F(DebuggerAbort, WhileStopped)
{
    LoseFrontEnd(true);
}

TEST_F(DebuggerAbort, WhileRunning)
{
    LoseFrontEnd(false);
}

TEST_F(DebuggerSession, ErrorsAndOutputGoToTheFrontEnd)
{
    Open();
    EXPECT_EQ(0, LDB::Output(L, "hello"));
    // play answers nothing, since the error ends the script without a stop.
    int status = Run("local x = 1\nerror('boom')\n", [] { return true; });
    EXPECT_EQ(LUA_ERRRUN, status);
    EXPECT_STREQ("test.lua:2: boom", lua_tostring(L, -1));
    lua_pop(L, 1);

    std::vector<OutputRecord> records;
    Frame frame;
    // Progress records are passed over, and reading stops once the text and the error report are
    // in.
    while (records.size() < 2 && frontEnd.ReceiveType(COMMAND_OUTPUT, frame))
    {
        OutputRecord record;
        ASSERT_TRUE(PayloadReader(frame.payload).Output(record));
        if (record.kind != OutputRecord::PROGRESS)
            records.push_back(record);
    }
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(0u, records[0].kind);
    EXPECT_EQ("hello", records[0].text);
    EXPECT_EQ(0, records[0].line);
    EXPECT_TRUE(records[0].backtrace.empty());

    EXPECT_EQ(1u, records[1].kind);
    // The report text gets a trailing newline that the Lua error message lacks.
    EXPECT_EQ("test.lua:2: boom\n", records[1].text);
    // The innermost frame with a line names the place: the chunk, not error.
    EXPECT_EQ("@test.lua", records[1].source);
    EXPECT_EQ(2, records[1].line);
    ASSERT_EQ(2u, records[1].backtrace.size());
    EXPECT_EQ("error", records[1].backtrace[0].function);
    // error is a C function, so it has no line, -1.
    EXPECT_EQ(-1, records[1].backtrace[0].line);
    EXPECT_EQ("main_chunk", records[1].backtrace[1].function);
    EXPECT_EQ(1u, records[1].backtrace[1].level);
}

// An error outside any protected call still ends the process, but only
// once the front end has the report. The child is forked before any thread
// exists, so the front end is played on the test's own thread.
TEST(DebuggerPanic, ReportReachesTheFrontEndBeforeTheProcessEnds)
{
    DebuggerTest::FrontEnd frontEnd;
    // Use is called before fork so the child connects to this same front end.
    frontEnd.Use();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        lua_State* L = luaL_newstate();
        LDB::OpenContext(L);
        // 32 is the chunk's length: 12 characters for the first line with its newline plus 20 for
        // the error call.
        luaL_loadbuffer(L, "local a = 1\nerror('unprotected')", 32, "@panic.lua");
        lua_call(L, 0, 0);
        // Reached only if lua_call returns, so exit code 2 would show the panic path was not
        // taken.
        _exit(2);
    }
    OutputRecord report;
    // Runs on this thread, reading output until an error report arrives or the connection ends.
    if (frontEnd.Accept() && frontEnd.Send(COMMAND_START))
    {
        Frame frame;
        while (report.kind != OutputRecord::ERROR_REPORT && frontEnd.ReceiveType(COMMAND_OUTPUT, frame))
            ASSERT_TRUE(PayloadReader(frame.payload).Output(report));
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 1, not 2, shows the process ended from the unprotected error after the report was
    // sent.
    EXPECT_EQ(1, WEXITSTATUS(status));
    EXPECT_EQ("panic.lua:2: unprotected\n", report.text);
    EXPECT_EQ("@panic.lua", report.source);
    EXPECT_EQ(2, report.line);
}

TEST(DebuggerStart, FrontEndThatNeverStartsIsGivenUp)
{
    DebuggerTest::FrontEnd frontEnd;
    frontEnd.Use();
    // Disconnect before Start ends the wait at once.
    std::thread playing(
        [&]
        {
            // The connection is accepted and dropped without Start, so OpenContext must stop
            // waiting and return.
            ASSERT_TRUE(frontEnd.Accept());
            frontEnd.Close();
        });
    lua_State* L = luaL_newstate();
    EXPECT_EQ(0, LDB::OpenContext(L));
    playing.join();
    // Without a started front end no hook is installed, yet OpenContext still returns 0.
    EXPECT_EQ(nullptr, lua_gethook(L));
    EXPECT_FALSE(LDB::IsConnected(L));
    LDB::CloseContext(L);
}
} // namespace
