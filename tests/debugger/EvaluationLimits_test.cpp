// A front end's requests inside the real brisko: whatever the evaluated code
// does, each request is answered within its time limit and the game goes on;
// where Lua cannot interrupt the code at all, the game ends saying why
// instead of freezing. The time limit is the game's own (a few seconds); the
// front end's reads have generous deadlines of their own only as fail-safes.
#include "tests/debugger/FrontEnd.h"
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include "lua.hpp"
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace LDB;
using namespace LDB::Detail;
using DebuggerTest::Frame;
using DebuggerTest::FrontEnd;
using DebuggerTest::UpdateState;

const char* const TooLong = "evaluation took too long";

// A game that holds every kind of code a request can run into: a script
// hook that loops, suspended coroutines that loop once resumed, and a local
// whose text never ends. It stops at the breakpoint on line 9 (8 counted
// from 0), where `looping` is in scope.
const char* const LoopingGame = R"(actor = Qel.Lua__Actor.new()
actor:tolua__set_instance({Update = function() while true do end end})
suspended = coroutine.create(function() coroutine.yield() while true do end end)
coroutine.resume(suspended)
wrapped = coroutine.wrap(function() coroutine.yield() while true do end end)
wrapped()
local function loop() while true do end end
local looping = setmetatable({}, {__tostring = function() return select(2, xpcall(loop, loop)) end})
Print('stopped')
Print('done')
)";

std::string Evaluation(const std::string& expression)
{
    return PayloadWriter().String(expression).Frame(FrameRef{0, 0}).Bytes();
}

bool Ask(FrontEnd& frontEnd, std::uint32_t type, const std::string& payload, std::vector<LuaVar>& vars)
{
    Frame reply;
    return frontEnd.Send(type, payload) && frontEnd.ReceiveType(COMMAND_VARIABLES_REPLY, reply) &&
           PayloadReader(reply.payload).Vars(vars);
}

// Plays the front end against brisko: confirms the connection, sets the
// breakpoint and starts; `stopped` runs at the stop and says whether to let
// the game go on.
QelTest::Outcome Play(const std::string& script, std::uint32_t breakpointLine,
                      const std::function<bool(FrontEnd&)>& stopped)
{
    QelTest::TemporaryDirectory game;
    game.Write("Main.lua", script);
    FrontEnd frontEnd;
    std::thread playing(
        [&]
        {
            UpdateState stop;
            if (!frontEnd.Accept() ||
                !frontEnd.Send(COMMAND_ADD_BREAKPOINT,
                               PayloadWriter().String("@Main.lua").U32(breakpointLine).Bytes()) ||
                !frontEnd.Send(COMMAND_START) || !frontEnd.ExpectStop(stop))
                return;
            if (stopped(frontEnd))
                frontEnd.Send(COMMAND_CONTINUE);
            // The rest of the run's output is read to its end.
            Frame frame;
            while (frontEnd.Receive(frame))
            {
            }
        });
    QelTest::BriskoProcess brisko(game.Path(), [&] { frontEnd.Use(); });
    brisko.SetDeadline(150);
    QelTest::Outcome outcome = brisko.Finish();
    playing.join();
    return outcome;
}

// Each form is sent while the game is stopped; each is answered, most with
// the limit's error, and the game then runs to its end.
TEST(EvaluationLimits, EveryFormIsAnsweredAndTheGameGoesOn)
{
    struct Case
    {
        const char* expression;
        const char* value; // of the reply's first variable
    } cases[] = {
        {"while true do end", TooLong},
        {"coroutine.resume(coroutine.create(function() while true do end end))", TooLong},
        {"coroutine.wrap(function() while true do end end)()", TooLong},
        {"coroutine.resume(suspended)", TooLong},
        {"wrapped()", TooLong},
        {"xpcall(function() while true do end end, function() while true do end end)", TooLong},
        {"coroutine.wrap(function() xpcall(function() while true do end end, function() while true do end "
         "end) "
         "end)()",
         TooLong},
        {"pcall(debug.sethook) while true do end", TooLong},
        {"coroutine.wrap(function() pcall(debug.sethook) while true do end end)()", TooLong},
        {"profiler.start() while true do end", TooLong},
        {"actor:Update(1)", TooLong},
        {"coroutine.wrap(function() actor:Update(1) end)()", TooLong},
        {"tostring(looping)", TooLong},
        {"string.gsub(string.rep('a', 10), '.', function() while true do end end)", TooLong},
        {"return #string.rep('', 2^31 - 1)", "0"},
        {"return #string.gsub('abc', '.', function() return string.rep('', 2^31 - 1) end)", "0"},
    };
    const std::size_t count = sizeof(cases) / sizeof(cases[0]);
    std::vector<std::vector<LuaVar>> replies(count);
    std::vector<LuaVar> locals;
    QelTest::Outcome outcome =
        Play(LoopingGame, 8,
             [&](FrontEnd& frontEnd)
             {
                 for (std::size_t i = 0; i < count; ++i)
                     if (!Ask(frontEnd, COMMAND_EVALUATE, Evaluation(cases[i].expression), replies[i]))
                         return false;
                 return Ask(frontEnd, COMMAND_GET_LOCALS,
                            PayloadWriter().Frame(FrameRef{0, 0}).Bool(true).Bool(false).Bool(false).Bytes(),
                            locals);
             });
    ASSERT_FALSE(outcome.timedOut) << outcome.err;
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find("done")) << outcome.err;
    for (std::size_t i = 0; i < count; ++i)
    {
        ASSERT_FALSE(replies[i].empty()) << cases[i].expression;
        EXPECT_EQ(cases[i].value, replies[i][0].value) << cases[i].expression;
    }
    // The listing is answered too, with the local shown as far as it could be.
    bool listed = false;
    for (const LuaVar& var : locals)
        listed = listed || var.name == "looping";
    EXPECT_TRUE(listed);
}

// Finalizers run with hooks off: nothing can end the loop, so the game ends
// with one line that says why, instead of freezing for good.
TEST(EvaluationLimits, CodeNoHookReachesEndsTheGameWithAReason)
{
    const char* const forms[] = {
        "local p = newproxy(true) getmetatable(p).__gc = function() while true do end end p = nil "
        "collectgarbage()",
    };
    for (const char* form : forms)
    {
        std::vector<LuaVar> reply;
        QelTest::Outcome outcome = Play("local a = 1\nPrint('done')\n", 0,
                                        [&](FrontEnd& frontEnd)
                                        {
                                            Ask(frontEnd, COMMAND_EVALUATE, Evaluation(form), reply);
                                            return false;
                                        });
        ASSERT_FALSE(outcome.timedOut) << form;
        EXPECT_TRUE(outcome.exited) << form;
        EXPECT_NE(0, outcome.exitCode) << form;
        EXPECT_EQ(
            1u, DebuggerTest::Occurrences(outcome.err, "Debugger: an evaluation ran on past its time limit"))
            << form << "\n"
            << outcome.err;
        EXPECT_EQ(std::string::npos, outcome.err.find("done")) << form;
    }
}

// Stopped inside a script hook that the engine called from a coroutine:
// level 0 is the hook's frame, on the main thread, and the current thread
// (state 0) is the one stopped in.
TEST(EvaluationLimits, BacktraceOfAHookCalledFromACoroutineStartsWhereItStopped)
{
    const char* const script = R"(local a = Qel.Lua__Actor.new()
a:tolua__set_instance({Update = function(self, ms)
  local seen = ms
  return seen
end})
local co = coroutine.create(function() a:Update(7) end)
coroutine.resume(co)
Print('done')
)";
    std::vector<BacktraceItem> items;
    std::vector<LuaVar> seen;
    QelTest::Outcome outcome =
        Play(script, 3,
             [&](FrontEnd& frontEnd)
             {
                 Frame reply;
                 return frontEnd.Send(COMMAND_GET_BACKTRACE) &&
                        frontEnd.ReceiveType(COMMAND_BACKTRACE_REPLY, reply) &&
                        PayloadReader(reply.payload).Backtrace(items) &&
                        Ask(frontEnd, COMMAND_EVALUATE, Evaluation("return seen"), seen);
             });
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    ASSERT_GE(items.size(), 4u);
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(i, items[i].level);
    EXPECT_EQ("@Main.lua", items[0].source);
    EXPECT_EQ(4, items[0].line);
    // The coroutine's frames follow, then the main chunk's, outermost last.
    EXPECT_EQ("main_chunk", items.back().function);
    EXPECT_NE(items[0].state, items[1].state);
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("7", seen[0].value);
}

// A script can set the value table's counter of references to anything,
// the largest int too; the references handed out after it stay in range.
TEST(EvaluationLimits, ValueReferencesStayInRange)
{
    std::vector<LuaVar> globals, set, fields;
    QelTest::Outcome outcome = Play(
        "holder = {{}, {}, {}}\nPrint('done')\n", 1,
        [&](FrontEnd& frontEnd)
        {
            // The first listing makes the value table, with a reference to
            // holder but none yet to its tables.
            if (!Ask(frontEnd, COMMAND_GET_GLOBALS, "", globals) ||
                !Ask(frontEnd, COMMAND_EVALUATE, Evaluation("LDB.get_luavar_table()[0] = 2^31 - 1"), set))
                return false;
            for (const LuaVar& var : globals)
                if (var.name == "holder")
                    return Ask(frontEnd, COMMAND_GET_FIELDS, PayloadWriter().Var(var).Bytes(), fields);
            return false;
        });
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_TRUE(set.empty()) << set[0].value;
    int tables = 0;
    for (const LuaVar& var : fields)
    {
        EXPECT_GE(var.reference, -1) << var.name;
        if (var.type == LUA_TTABLE)
        {
            ++tables;
            EXPECT_GT(var.reference, 0) << var.name;
        }
    }
    EXPECT_EQ(3, tables);
}
} // namespace
