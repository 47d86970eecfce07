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

// The next forms a front end tries: metamethods, handlers and coroutines
// nested in each other, native functions given huge sizes, and Lua's own
// limits. Each is answered (an
// empty text only asks for an answer) and the game goes on. The game took
// one coroutine's hook away and gave another one of its own, and the
// actor's script table looks up every method by a looping __index.
const char* const ChangedHooksGame =
    R"(hookless = coroutine.create(function() coroutine.yield() while true do end end)
coroutine.resume(hookless)
debug.sethook(hookless)
ownhook = coroutine.create(function() coroutine.yield() while true do end end)
coroutine.resume(ownhook)
debug.sethook(ownhook, function() end, 'l')
actor = Qel.Lua__Actor.new()
actor:tolua__set_instance(setmetatable({}, {__index = function() while true do end end}))
recursive = Qel.Lua__Actor.new()
recursive:tolua__set_instance({Update = function() recursive:Update(1) end})
Print('stopped')
Print('done')
)";

TEST(EvaluationLimits, NextFormsAreAnsweredAndTheGameGoesOn)
{
    struct Case
    {
        const char* expression;
        const char* value; // found in the reply's first variable
    } cases[] = {
        {"return string.format('%' .. ('9'):rep(100) .. 'd', 1)", "invalid format"},
        {"return #('x'):rep(1e8)", ""},
        {"return select('#', string.byte(string.rep('x', 1e6), 1, -1))", "string slice too long"},
        {"return #string.char(unpack({}, 1, 1e6))", "too many results to unpack"},
        {"return tostring(setmetatable({}, {__tostring = function(t) return tostring(t) end}))",
         "stack overflow"},
        {"return setmetatable({}, {__index = function(t, k) return t[k] end}).x", "stack overflow"},
        {"return setmetatable({}, {__index = function() while true do end end}).x", TooLong},
        {"setmetatable({}, {__newindex = function() while true do end end}).x = 1", TooLong},
        {"local mt = {__eq = function() while true do end end} return setmetatable({}, mt) == "
         "setmetatable({}, mt)",
         TooLong},
        {"local mt = {__lt = function() while true do end end} return setmetatable({}, mt) < "
         "setmetatable({}, mt)",
         TooLong},
        {"return setmetatable({}, {__concat = function() while true do end end}) .. 'x'", TooLong},
        {"local p = newproxy(true) getmetatable(p).__len = function() while true do end end return #p",
         TooLong},
        {"return coroutine.wrap(function() return xpcall(function() return coroutine.wrap(function() return "
         "pcall(function() while true do end end) end)() end, function() while true do end end) end)()",
         TooLong},
        // The handler's error makes xpcall's result.
        {"return xpcall(error, function() return coroutine.wrap(function() while true do end end)() end)",
         "false"},
        {"error(setmetatable({}, {__tostring = function() while true do end end}))", ""},
        {"error(setmetatable({}, {__tostring = function() return string.rep('', 2^31 - 1) end}))", ""},
        {"setfenv(0, {}) return 1", "1"},
        {"return type(string)", "table"},
        {"setfenv(1, setmetatable({}, {__index = function() while true do end end})) return x", TooLong},
        {"return debug.getlocal(2^31 - 1, 1)", "level out of range"},
        {"return load(function() while true do end end)", TooLong},
        {"return load(function() return 'x = 1 ' end)", "nil"},
        {"return string.find(string.rep('a', 1e6), string.rep('a', 5e5) .. 'b', 1, true)", TooLong},
        {"return string.find(string.rep('a', 3e5), string.rep('a?', 3e5))", ""},
        {"for w in string.gmatch(string.rep('a', 1e6), 'a*b') do end", TooLong},
        {"return #string.gsub(string.rep('a', 1e5), '.', function() return string.rep('x', 1e3) end)", ""},
        {"return #string.rep(string.rep('x', 2^20), 2^11)", ""},
        {"local t = {} for i = 1, 3000 do t[i] = '' end return #table.concat(t, string.rep('x', 2^20))", ""},
        {"actor:Update(1)", TooLong},
        {"coroutine.resume(hookless)", TooLong},
        {"coroutine.resume(ownhook)", TooLong},
        {"return debug.sethook()", "hooks cannot be changed"},
        {"local t = {} for k in pairs(LDB) do t[#t + 1] = k end table.sort(t) return table.concat(t, ' ')",
         "get_luavar_table"},
        {"setmetatable(_G, {__index = function() while true do end end}) return undefinedname", ""},
        {"setmetatable(_G, nil) return undefinedname", "nil"},
        {"return coroutine.wrap(function() return debug.sethook() end)()", "hooks cannot be changed"},
        {"return select(2, loadstring(string.dump(function() while true do end end)))",
         "precompiled chunks are not loaded"},
        {"return setmetatable({}, {__tostring = function() while true do end end})", ""},
        {"local p = newproxy(true) getmetatable(p).__tostring = function() while true do end end return p",
         ""},
        {"return tostring(setmetatable({}, {__tostring = function() return setmetatable({}, {__tostring = "
         "function() while true do end end}) end}))",
         ""},
        {"recursive:Update(1)", "C stack overflow"},
        {"return coroutine.wrap(function() recursive:Update(1) end)()", "C stack overflow"},
        {"return 'still here'", "still here"},
    };
    const std::size_t count = sizeof(cases) / sizeof(cases[0]);
    std::vector<std::vector<LuaVar>> replies(count);
    QelTest::Outcome outcome =
        Play(ChangedHooksGame, 10,
             [&](FrontEnd& frontEnd)
             {
                 for (std::size_t i = 0; i < count; ++i)
                     if (!Ask(frontEnd, COMMAND_EVALUATE, Evaluation(cases[i].expression), replies[i]))
                         return false;
                 return true;
             });
    ASSERT_FALSE(outcome.timedOut) << outcome.err;
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find("done")) << outcome.err;
    for (std::size_t i = 0; i < count; ++i)
    {
        EXPECT_FALSE(replies[i].empty()) << cases[i].expression;
        if (!replies[i].empty())
        {
            EXPECT_NE(std::string::npos, replies[i][0].value.find(cases[i].value))
                << cases[i].expression << "\n"
                << replies[i][0].value;
        }
    }
}

// A request sent while the one before is being cut off is answered after
// it; a front end that goes away during a request has the stopped script
// aborted once the request ends, as any disconnect does, not frozen.
TEST(EvaluationLimits, QueuedRequestsAndADisconnectLeaveTheGameRunning)
{
    const char* const script = "local a = 1\nPrint('done')\n";
    std::vector<LuaVar> first, second;
    QelTest::Outcome outcome =
        Play(script, 0,
             [&](FrontEnd& frontEnd)
             {
                 Frame reply;
                 return frontEnd.Send(COMMAND_EVALUATE, Evaluation("while true do end")) &&
                        frontEnd.Send(COMMAND_EVALUATE, Evaluation("return 'second'")) &&
                        frontEnd.ReceiveType(COMMAND_VARIABLES_REPLY, reply) &&
                        PayloadReader(reply.payload).Vars(first) &&
                        frontEnd.ReceiveType(COMMAND_VARIABLES_REPLY, reply) &&
                        PayloadReader(reply.payload).Vars(second);
             });
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find("done")) << outcome.err;
    ASSERT_EQ(1u, first.size());
    EXPECT_EQ(TooLong, first[0].value);
    ASSERT_EQ(1u, second.size());
    EXPECT_EQ("second", second[0].value);

    outcome = Play(script, 0,
                   [&](FrontEnd& frontEnd)
                   {
                       frontEnd.Send(COMMAND_EVALUATE, Evaluation("while true do end"));
                       frontEnd.Close();
                       return false;
                   });
    ASSERT_FALSE(outcome.timedOut) << outcome.err;
    EXPECT_TRUE(outcome.exited);
    EXPECT_NE(std::string::npos, outcome.err.find("Script aborted by the debugger")) << outcome.err;
    EXPECT_EQ(std::string::npos, outcome.err.find("past its time limit")) << outcome.err;
}

// Finalizers run with hooks off: nothing can end the loop, so the game ends
// with one line that says why, instead of freezing for good.
TEST(EvaluationLimits, CodeNoHookReachesEndsTheGameWithAReason)
{
    const char* const forms[] = {
        "local p = newproxy(true) getmetatable(p).__gc = function() while true do end end p = nil "
        "collectgarbage()",
        "local p = newproxy(true) getmetatable(p).__gc = function() while true do end end p = nil "
        "for i = 1, 1000 do collectgarbage('step') end",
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
