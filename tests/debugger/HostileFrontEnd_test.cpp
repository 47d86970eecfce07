// A front end that sends what a careless or hostile one would: identities of
// collected threads, endless evaluations, floods and damaged frames. The
// game must come through each of them.
#include "Debugger/RemoteEngine.h"
#include "tests/debugger/Session.h"
#include "tests/support/TestSupport.h"
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace LDB;
using namespace LDB::Detail;
using DebuggerTest::DebuggerSession;
using DebuggerTest::Frame;
using DebuggerTest::FrontEnd;
using DebuggerTest::UpdateState;

std::string Point(const char* source, std::uint32_t line)
{
    return PayloadWriter().String(source).U32(line).Bytes();
}

class HostileFrontEnd : public DebuggerSession
{
protected:
    // Sends a request and reads the variables of its reply.
    bool Ask(std::uint32_t type, const std::string& payload, std::vector<LuaVar>& vars)
    {
        Frame reply;
        return frontEnd.Send(type, payload) && frontEnd.ReceiveType(COMMAND_VARIABLES_REPLY, reply) &&
               PayloadReader(reply.payload).Vars(vars);
    }

    bool Locals(const FrameRef& frame, std::vector<LuaVar>& vars)
    {
        return Ask(COMMAND_GET_LOCALS, PayloadWriter().Frame(frame).Bool(true).Bool(true).Bool(false).Bytes(),
                   vars);
    }

    bool Continue(const UpdateState& stop)
    {
        return frontEnd.Answer(stop.id) && frontEnd.Send(COMMAND_CONTINUE);
    }
};

// Lua's loader trusts precompiled chunks: a front end may send only text,
// whatever level it names.
TEST_F(HostileFrontEnd, PrecompiledChunksAreNotEvaluated)
{
    lua_State* compiler = luaL_newstate();
    ASSERT_EQ(0, luaL_loadstring(compiler, "ran = true return 1"));
    std::string chunk;
    lua_dump(
        compiler,
        [](lua_State*, const void* bytes, std::size_t size, void* data)
        {
            static_cast<std::string*>(data)->append(static_cast<const char*>(bytes), size);
            return 0;
        },
        &chunk);
    lua_close(compiler);
    std::vector<std::vector<LuaVar>> replies(2);
    Open(
        [&]
        {
            for (std::uint32_t level : {0u, 0xFFFFFFFFu})
                ASSERT_TRUE(Ask(COMMAND_EVALUATE,
                                PayloadWriter().String(chunk).Frame(FrameRef{0, level}).Bytes(),
                                replies[level ? 1 : 0]));
        });
    for (const std::vector<LuaVar>& vars : replies)
    {
        ASSERT_EQ(1u, vars.size());
        EXPECT_EQ("<error>", vars[0].name);
        EXPECT_EQ("precompiled chunks are not evaluated", vars[0].value);
    }
    lua_getglobal(L, "ran");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

std::string Evaluation(const std::string& expression, std::uint32_t level)
{
    return PayloadWriter().String(expression).Frame(FrameRef{0, level}).Bytes();
}

std::string ExpressionList(std::uint32_t count, const std::string& expression)
{
    PayloadWriter payload;
    payload.U32(count);
    for (std::uint32_t i = 0; i < count; ++i)
        payload.String(expression);
    return payload.Frame(FrameRef{0, 0}).Bytes();
}

// Code the front end runs ends within a few seconds, before Start as well as
// while stopped, whether it loops itself, catches its own timeout or hides
// the loop in a display function.
TEST_F(HostileFrontEnd, EndlessEvaluationsEnd)
{
    std::vector<LuaVar> beforeStart, caught, shown, globals;
    Open(
        [&]
        {
            ASSERT_TRUE(Ask(COMMAND_EVALUATE, Evaluation("while true do end", 0xFFFFFFFF), beforeStart));
            frontEnd.Send(COMMAND_BREAK);
        });
    int status = Run(
        "local a = 1\nresult = a\n",
        [&]
        {
            UpdateState stop;
            return frontEnd.ExpectStop(stop) &&
                   Ask(COMMAND_EVALUATE,
                       Evaluation("while true do pcall(function() while true do end end) end", 0), caught) &&
                   Ask(COMMAND_EVALUATE,
                       Evaluation("LDB.tostring_for_varvalue = function() while true do end end", 0),
                       shown) &&
                   Ask(COMMAND_GET_GLOBALS, "", globals) && Continue(stop);
        });
    EXPECT_EQ(0, status);
    for (const std::vector<LuaVar>* vars : {&beforeStart, &caught})
    {
        ASSERT_EQ(1u, vars->size());
        EXPECT_EQ("<error>", (*vars)[0].name);
        EXPECT_EQ("evaluation took too long", (*vars)[0].value);
    }
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(globals.empty());
    lua_getglobal(L, "result");
    EXPECT_EQ(1, lua_tointeger(L, -1));
    lua_pop(L, 1);
}

// Matching is one call into native code, which the instruction count never
// interrupts; it ends with the request's time all the same, whether it
// backtracks, compares long texts or is caught and tried again. The limit is
// short here only to keep the test short.
TEST_F(HostileFrontEnd, EndlessMatchingEnds)
{
    const std::string backtracking = "string.rep('a', 3000), string.rep('a*', 12) .. 'b'";
    const std::string expressions[] = {
        "return string.find(" + backtracking + ")",
        "return string.match(string.rep('a', 3000), '(' .. string.rep('a-', 12) .. ')b')",
        "for m in string.gmatch(string.rep('a', 3000), string.rep('a?', 24) .. string.rep('a', 24) .. 'b') "
        "do end",
        "return (string.gsub(" + backtracking + ", ''))",
        "return string.find(string.rep('a', 2^23), string.rep('a', 32767) .. 'b', 1, true)",
        "while true do pcall(string.find, " + backtracking + ") end",
    };
    std::vector<std::vector<LuaVar>> replies(sizeof(expressions) / sizeof(expressions[0]));
    Open([&] { frontEnd.Send(COMMAND_BREAK); });
    context->SetEvaluationTimeLimit(std::chrono::seconds(1));
    int status = Run("local a = 1\nresult = a\n",
                     [&]
                     {
                         UpdateState stop;
                         if (!frontEnd.ExpectStop(stop))
                             return false;
                         for (std::size_t i = 0; i < replies.size(); ++i)
                             if (!Ask(COMMAND_EVALUATE, Evaluation(expressions[i], 0), replies[i]))
                                 return false;
                         return Continue(stop);
                     });
    EXPECT_EQ(0, status);
    for (std::size_t i = 0; i < replies.size(); ++i)
    {
        ASSERT_EQ(1u, replies[i].size()) << expressions[i];
        EXPECT_EQ("<error>", replies[i][0].name) << expressions[i];
        EXPECT_EQ("evaluation took too long", replies[i][0].value) << expressions[i];
    }
    lua_getglobal(L, "result");
    EXPECT_EQ(1, lua_tointeger(L, -1));
    lua_pop(L, 1);
}

// The time limit is the request's: once one expression of a list used it
// up, the rest do not run, however little each would take. The longest list
// is answered in full (of empty expressions, which run nothing).
TEST_F(HostileFrontEnd, ListOfExpressionsSharesOneTimeLimit)
{
    std::vector<LuaVar> timed, longest;
    Open([&] { frontEnd.Send(COMMAND_BREAK); });
    int status =
        Run("local a = 1\nresult = a\n",
            [&]
            {
                UpdateState stop;
                PayloadWriter list;
                list.U32(3).String("while true do end").String("ran = true").String("return 1");
                return frontEnd.ExpectStop(stop) &&
                       Ask(COMMAND_EVALUATE_LIST, list.Frame(FrameRef{0, 0xFFFFFFFF}).Bytes(), timed) &&
                       Ask(COMMAND_EVALUATE_LIST, ExpressionList(MaxExpressionCount, ""), longest) &&
                       Continue(stop);
            });
    EXPECT_EQ(0, status);
    ASSERT_EQ(3u, timed.size());
    for (const LuaVar& var : timed)
    {
        EXPECT_EQ("<error>", var.name);
        EXPECT_EQ("evaluation took too long", var.value);
    }
    lua_getglobal(L, "ran");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(MaxExpressionCount, longest.size());
}

// Counts the script's turns of its loop: one seen after a reply means the
// game thread left the dispatch that sent it.
std::atomic<int> turns{0};
int Turn(lua_State*)
{
    ++turns;
    return 0;
}

// Requests a front end queues are served in one go and share one time limit,
// before Start as while the game runs: of ten endless evaluations queued at
// once only the first starts, and all ten are answered as too long.
TEST_F(HostileFrontEnd, QueuedEvaluationsShareOneTimeLimit)
{
    const std::uint32_t queued = 10;
    auto queue = [&]
    {
        for (std::uint32_t i = 0; i < queued; ++i)
            if (!frontEnd.Send(COMMAND_EVALUATE,
                               Evaluation("started = (started or 0) + 1 while true do end", 0xFFFFFFFF)))
                return false;
        return true;
    };
    auto tooLong = [&]
    {
        std::uint32_t answered = 0;
        for (std::uint32_t i = 0; i < queued; ++i)
        {
            Frame reply;
            std::vector<LuaVar> vars;
            if (frontEnd.ReceiveType(COMMAND_VARIABLES_REPLY, reply) &&
                PayloadReader(reply.payload).Vars(vars) && vars.size() == 1 &&
                vars[0].value == "evaluation took too long")
                ++answered;
        }
        return answered;
    };
    std::uint32_t beforeStart = 0, running = 0;
    std::vector<LuaVar> finished;
    Open([&] { ASSERT_TRUE(queue()); });
    context->SetEvaluationTimeLimit(std::chrono::seconds(1));
    lua_register(L, "turn", Turn);
    int status = Run("while not finished do turn() end\n",
                     [&]
                     {
                         beforeStart = tooLong();
                         if (!queue())
                             return false;
                         running = tooLong();
                         // A request that came while the queue was still
                         // being served would share its limit: this one
                         // waits until the game has run on after it.
                         const int seen = turns.load();
                         const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                         while (turns.load() == seen && std::chrono::steady_clock::now() < giveUp)
                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         // Refused, the game would loop for ever: the front
                         // end gives up instead, which ends the script.
                         return Ask(COMMAND_EVALUATE, Evaluation("finished = true", 0xFFFFFFFF), finished) &&
                                finished.empty();
                     });
    EXPECT_TRUE(finished.empty()) << "a request after a served queue found its time used up: "
                                  << (finished.empty() ? "" : finished[0].value);
    EXPECT_EQ(0, status);
    EXPECT_EQ(queued, beforeStart);
    EXPECT_EQ(queued, running);
    lua_getglobal(L, "started");
    EXPECT_EQ(2, lua_tointeger(L, -1));
    lua_pop(L, 1);
}

// Strings shown to the front end get no value reference, which would keep
// them for the rest of the run. Asked while stopped: before Start the front
// end has 10 s, which eight megabytes under a sanitizer on a busy machine
// can take.
TEST_F(HostileFrontEnd, StringsShownAreNotKept)
{
    std::vector<std::vector<LuaVar>> replies(8);
    Open([&] { frontEnd.Send(COMMAND_BREAK); });
    int status =
        Run("local a = 1\nresult = a\n",
            [&]
            {
                UpdateState stop;
                if (!frontEnd.ExpectStop(stop))
                    return false;
                for (std::vector<LuaVar>& vars : replies)
                    if (!Ask(COMMAND_EVALUATE, Evaluation("return string.rep('x', 2^20), 1", 0), vars))
                        return false;
                return Continue(stop);
            });
    EXPECT_EQ(0, status);
    for (const std::vector<LuaVar>& vars : replies)
    {
        ASSERT_EQ(2u, vars.size());
        EXPECT_EQ(-1, vars[0].reference);
        EXPECT_EQ(-1, vars[1].reference);
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), 1024) << "kilobytes in the Lua heap";
}

// Numbers at the edge of the signed range count on without overflowing:
// the update number wraps and is still compared as a signed number, and the
// deepest level names no frame.
TEST_F(HostileFrontEnd, NumbersAtTheSignedLimitAreHandled)
{
    Open(
        [&]
        {
            frontEnd.Send(COMMAND_SET_UPDATE_NUMBER, PayloadWriter().U32(0x7FFFFFFF).Bytes());
            frontEnd.Send(COMMAND_BREAK);
        });
    UpdateState first, again;
    std::vector<LuaVar> evaluated, locals;
    int status =
        Run("local a = 1\nresult = a\n",
            [&]
            {
                if (!frontEnd.ExpectStop(first))
                    return false;
                // -2147483648 < 5: raised.
                frontEnd.Send(COMMAND_SET_UPDATE_NUMBER, PayloadWriter().U32(5).Bytes());
                frontEnd.Send(COMMAND_REFRESH);
                return frontEnd.ExpectStop(again) &&
                       Ask(COMMAND_EVALUATE, Evaluation("return 1, getlocals()", 0x7FFFFFFF), evaluated) &&
                       Locals(FrameRef{0, 0x7FFFFFFF}, locals) && Continue(again);
            });
    EXPECT_EQ(0, status);
    EXPECT_FALSE(first.numberFlag); // 0x80000000: no low bits
    EXPECT_TRUE(again.again);
    EXPECT_EQ(6, context->GetUpdateNumber());
    ASSERT_EQ(1u, evaluated.size());
    EXPECT_EQ("1", evaluated[0].value);
    EXPECT_TRUE(locals.empty());
}

// A front end that floods the game, or never reads, or sends a damaged frame
// is dropped with one warning; the stopped script then runs on as if no
// front end had been there, instead of being aborted.
struct Misbehaviour
{
    const char* name;
    std::function<void(FrontEnd&)> act;
    const char* warning;
};

void PrintTo(const Misbehaviour& misbehaviour, std::ostream* out)
{
    *out << misbehaviour.name;
}

// Set once the game thread is inside hold().
std::atomic<bool> held{false};

// Waits until the game thread holds, so that what follows piles up.
void WaitUntilHeld()
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!held && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class DroppedFrontEnd : public HostileFrontEnd, public ::testing::WithParamInterface<Misbehaviour>
{
protected:
    // Stands for engine code: while the game thread is in it, no command is
    // taken. It returns once the test releases it.
    static int Hold(lua_State*)
    {
        held = true;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
        while (!released && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 0;
    }

    static std::atomic<bool> released;
};

std::atomic<bool> DroppedFrontEnd::released{false};

TEST_P(DroppedFrontEnd, GameRunsOnWithoutIt)
{
    QelTest::DebugCapture capture;
    Open([&] { frontEnd.Send(COMMAND_BREAK); });
    // The floods must meet the bounds on replies and queues, which do not
    // depend on the machine's speed, never the time limit, which does.
    context->SetEvaluationTimeLimit(std::chrono::hours(1));
    released = false;
    held = false;
    lua_register(L, "hold", Hold);
    int status = Run("hold()\nlocal a = 1\nresult = a\n",
                     [&]
                     {
                         UpdateState stop;
                         if (frontEnd.ExpectStop(stop))
                             GetParam().act(frontEnd);
                         // Generous: the floods are slow under ThreadSanitizer.
                         auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
                         while (LDB::IsConnected(L) && std::chrono::steady_clock::now() < deadline)
                             std::this_thread::sleep_for(std::chrono::milliseconds(5));
                         released = true;
                         return !LDB::IsConnected(L);
                     });
    EXPECT_EQ(0, status);
    EXPECT_FALSE(context->IsAborted());
    EXPECT_FALSE(LDB::IsConnected(L));
    EXPECT_EQ(nullptr, lua_gethook(L));
    lua_getglobal(L, "result");
    EXPECT_EQ(1, lua_tointeger(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(1u, DebuggerTest::Occurrences(capture.Text(), GetParam().warning)) << capture.Text();
}

// Output records of nearly the largest frame the client reads.
std::string LargeOutput()
{
    OutputRecord record;
    record.text.assign(MaxPayloadLength - 64, 'o');
    return PayloadWriter().Output(record).Bytes();
}

INSTANTIATE_TEST_SUITE_P(
    Floods, DroppedFrontEnd,
    ::testing::Values(
        // Replies of 8 MiB each, never read, pass the cap on unwritten bytes
        // even after the socket buffers took their share.
        Misbehaviour{
            "NeverReads",
            [](FrontEnd& frontEnd)
            {
                frontEnd.Send(COMMAND_EVALUATE, Evaluation("big = string.rep('x', 2^23)", 0xFFFFFFFF));
                for (int i = 0; i < 12; ++i)
                    frontEnd.Send(COMMAND_EVALUATE, Evaluation("return big", 0xFFFFFFFF));
            },
            "the front end does not read what the game sends; the game runs on without debugging.\n"},
        // While the game thread is busy in engine code, commands pile up.
        // Requests without a payload count against the queue's bound too.
        Misbehaviour{"SendsManyEmptyRequests",
                     [](FrontEnd& frontEnd)
                     {
                         frontEnd.Send(COMMAND_CONTINUE);
                         WaitUntilHeld();
                         std::string requests;
                         for (std::size_t i = 0; i <= MaxQueuedCommands; ++i)
                             requests += DebuggerTest::Header(COMMAND_GET_STACK, 2, 0);
                         frontEnd.SendRaw(requests);
                     },
                     "the front end sends more than the game takes; the game runs on without debugging.\n"},
        Misbehaviour{"SendsFasterThanTheGameTakes",
                     [](FrontEnd& frontEnd)
                     {
                         frontEnd.Send(COMMAND_CONTINUE);
                         std::string output = LargeOutput();
                         for (int i = 0; i < 5 && frontEnd.Send(COMMAND_OUTPUT, output); ++i)
                         {
                         }
                     },
                     "the front end sends more than the game takes; the game runs on without debugging.\n"},
        // One list of empty expressions would make a reply three times its
        // size, and millions of variables on the way.
        Misbehaviour{
            "AsksForTooManyExpressions",
            [](FrontEnd& frontEnd)
            { frontEnd.Send(COMMAND_EVALUATE_LIST, ExpressionList(MaxExpressionCount + 1, "")); },
            "the front end asked for more than one reply may hold; the game runs on without debugging.\n"},
        Misbehaviour{
            "AsksForTooLargeAnEvaluation",
            [](FrontEnd& frontEnd)
            {
                frontEnd.Send(COMMAND_EVALUATE, Evaluation("big = string.rep('x', 2^23)", 0xFFFFFFFF));
                frontEnd.Send(COMMAND_EVALUATE_LIST, ExpressionList(3, "return big"));
            },
            "the front end asked for more than one reply may hold; the game runs on without debugging.\n"},
        Misbehaviour{
            "AsksForTooLargeATable",
            [](FrontEnd& frontEnd)
            {
                frontEnd.Send(
                    COMMAND_EVALUATE,
                    Evaluation("for i = 1, 3 do _G['big' .. i] = string.rep('x', 2^23) end", 0xFFFFFFFF));
                frontEnd.Send(COMMAND_GET_GLOBALS);
            },
            "the front end asked for more than one reply may hold; the game runs on without debugging.\n"},
        Misbehaviour{"SendsADamagedFrame",
                     [](FrontEnd& frontEnd) {
                         frontEnd.SendRaw(DebuggerTest::Header(COMMAND_ADD_BREAKPOINT, 2, 4) +
                                          std::string(4, '\0'));
                     },
                     "the front end sent a damaged command; the game runs on without debugging.\n"}),
    [](const ::testing::TestParamInfo<Misbehaviour>& info) { return std::string(info.param.name); });

// A front end dropped for not reading leaves requests behind; the game
// answers none of them, so that it runs on at once however many there are.
// Each reply shows a megabyte, counted by the display function.
TEST_F(HostileFrontEnd, RequestsOfADroppedFrontEndAreNotAnswered)
{
    const int requests = 400;
    QelTest::DebugCapture capture;
    Open([&] { frontEnd.Send(COMMAND_BREAK); });
    context->SetEvaluationTimeLimit(std::chrono::hours(1));
    std::vector<LuaVar> prepared;
    int status =
        Run("local a = 1\nresult = a\n",
            [&]
            {
                UpdateState stop;
                if (!frontEnd.ExpectStop(stop) || !Ask(COMMAND_EVALUATE,
                                                       Evaluation("big = string.rep('x', 2^20) shown = 0\n"
                                                                  "LDB.tostring_for_varvalue = function(v)\n"
                                                                  "  if v == big then shown = shown + 1 end\n"
                                                                  "  return tostring(v)\n"
                                                                  "end",
                                                                  0xFFFFFFFF),
                                                       prepared))
                    return false;
                std::string asks;
                for (int i = 0; i < requests; ++i)
                    asks += DebuggerTest::Header(COMMAND_GET_GLOBALS, 2, 0);
                frontEnd.SendRaw(asks);
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
                while (LDB::IsConnected(L) && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return !LDB::IsConnected(L);
            });
    EXPECT_EQ(0, status);
    EXPECT_FALSE(context->IsAborted());
    lua_getglobal(L, "shown");
    EXPECT_LT(lua_tointeger(L, -1), requests);
    lua_pop(L, 1);
    EXPECT_EQ(1u,
              DebuggerTest::Occurrences(
                  capture.Text(), "the front end does not read what the game sends; the game runs on without "
                                  "debugging.\n"))
        << capture.Text();
}

// Blocks Lua frees stay readable until the state is gone, so that reading a
// freed thread shows as its old contents instead of depending on what the
// heap did with them.
class KeptFrees : public HostileFrontEnd
{
protected:
    static void* Allocate(void* data, void* block, std::size_t, std::size_t size)
    {
        if (size != 0)
            return std::realloc(block, size);
        if (block)
            static_cast<std::vector<void*>*>(data)->push_back(block);
        return nullptr;
    }

    lua_State* NewState() override { return lua_newstate(Allocate, &freed); }

    void TearDown() override
    {
        HostileFrontEnd::TearDown();
        for (void* block : freed)
            std::free(block);
    }

    std::vector<void*> freed;
};

// A coroutine's record waits for its sentinel's finalizer, a collection after
// the thread itself was freed; its identity must already name nothing.
TEST_F(KeptFrees, CollectedCoroutineIsNotInspected)
{
    Open(
        [&]
        {
            for (std::uint32_t line : {2, 5, 7})
                frontEnd.Send(COMMAND_ADD_BREAKPOINT, Point("@test.lua", line));
        });
    std::vector<LuaVar> suspended, collected;
    int status = Run("local co = coroutine.create(function()\n" // 1
                     "  local secret = 'kept'\n"                // 2
                     "  coroutine.yield()\n"                    // 3
                     "end)\n"                                   // 4
                     "coroutine.resume(co)\n"                   // 5
                     "co = nil\n"                               // 6
                     "collectgarbage()\n"                       // 7
                     "done = true\n",                           // 8
                     [&]
                     {
                         UpdateState stop;
                         Frame reply;
                         std::vector<BacktraceItem> backtrace;
                         if (!frontEnd.ExpectStop(stop) || !frontEnd.Send(COMMAND_GET_BACKTRACE) ||
                             !frontEnd.ReceiveType(COMMAND_BACKTRACE_REPLY, reply) ||
                             !PayloadReader(reply.payload).Backtrace(backtrace) || backtrace.empty() ||
                             !Continue(stop))
                             return false;
                         // Level 1 of the suspended coroutine: level 0 is yield.
                         FrameRef yielded{backtrace[0].state, 1};
                         if (!frontEnd.ExpectStop(stop) || stop.line != 6 || !Locals(yielded, suspended) ||
                             !Continue(stop))
                             return false;
                         if (!frontEnd.ExpectStop(stop) || stop.line != 8)
                             return false;
                         return Locals(yielded, collected) && Continue(stop);
                     });
    EXPECT_EQ(0, status);
    ASSERT_EQ(1u, suspended.size());
    EXPECT_EQ("secret", suspended[0].name);
    EXPECT_TRUE(collected.empty());
}
} // namespace
