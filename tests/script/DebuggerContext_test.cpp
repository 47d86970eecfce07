/*
 * Exercises the debugger's per-state context through the Lua C API and googletest. Each fixture
 * test opens a context on a fresh state, runs script snippets, and checks what scripts can see and
 * the counters the context keeps: followed threads, the active chain, live threads and table
 * entries. It also forges and replaces the registry records scripts can reach, and checks deep
 * pattern matching, exception guarding and the entry points on a state that has no context. The
 * death tests run in a child process and expect exit code 1 with the error text.
 */
#include "Debugger/CFunctionGuard.h"
#include "Debugger/Context.h"
#include "Debugger/ContextTable.h"
#include "Debugger/LDB.h"
#include "Debugger/LiveThreads.h"
#include "Debugger/ThreadSentinel.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace
{
using LDB::Detail::Context;
using LDB::Detail::ContextTable;

// Each test gets a new state with its context opened and found in the table. A test that closes
// the context itself must set L to null so TearDown does not close it a second time.
class DebuggerContext : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        // An ASSERT in SetUp ends the test before its body runs, so every test body may assume
        // context is non-null.
        ASSERT_EQ(0, LDB::OpenContext(L));
        context = ContextTable::GetInstance().Find(L);
        ASSERT_NE(nullptr, context);
    }

    void TearDown() override
    {
        if (L)
            LDB::CloseContext(L);
    }

    // Runs code in protected mode; returns "" or the error text.
    std::string Run(const char* code)
    {
        // The chunk name "=t" makes error positions read "t:1:", which the expected strings rely
        // on. The call runs only if loading succeeded, and either failure leaves exactly one error
        // value to read and pop.
        if (luaL_loadbuffer(L, code, std::strlen(code), "=t") != 0 || lua_pcall(L, 0, 0, 0) != 0)
        {
            // Error objects that are not strings or numbers come back as a placeholder instead of
            // crashing std::string construction on null.
            std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not a string)";
            lua_pop(L, 1);
            return error;
        }
        return "";
    }

    std::string Eval(const char* code)
    {
        // Prefixing "return" turns an expression into a chunk whose single result is kept by
        // lua_pcall with one result.
        std::string chunk = std::string("return ") + code;
        EXPECT_EQ(0, luaL_loadstring(L, chunk.c_str()));
        EXPECT_EQ(0, lua_pcall(L, 0, 1, 0)) << lua_tostring(L, -1);
        // Nil becomes "nil", numbers are converted by lua_tostring, and anything else that has no
        // text becomes "?". If the call failed, the error text is returned instead.
        std::string result = lua_isnil(L, -1) ? "nil" : (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
        return result;
    }

    // Sets the global `name` to the metatable of the context's record of
    // size `size` for the thread in the global `thread`, found as a script
    // would find it: by walking the registry.
    void FindRecordMetatable(const char* thread, std::size_t size, const char* name)
    {
        lua_getglobal(L, thread);
        lua_pushnil(L);
        // The stack holds the thread and then the current key; lua_next replaces the key with the
        // next key and its value.
        while (lua_next(L, LUA_REGISTRYINDEX))
        {
            if (lua_istable(L, -1))
            {
                // With the stack holding thread, key and value, index -3 is the thread. It is then
                // used as a key into the value table.
                lua_pushvalue(L, -3);
                lua_rawget(L, -2);
                // A match is a userdata whose block length equals size and that has a metatable;
                // lua_getmetatable pushes nothing when there is none, so the pop below is still
                // correct.
                if (lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) == size && lua_getmetatable(L, -1))
                {
                    lua_setglobal(L, name);
                    // After lua_setglobal takes the metatable, the userdata, the table, the key
                    // and the thread remain, and popping all four leaves the stack as it was on
                    // entry.
                    lua_pop(L, 4);
                    return;
                }
                lua_pop(L, 1);
            }
            // Only the value is popped, so the key stays for the next lua_next.
            lua_pop(L, 1);
        }
        // An exhausted lua_next pops the key itself, leaving only the thread to remove.
        lua_pop(L, 1);
        ADD_FAILURE() << "no record of " << size << " bytes";
    }

    lua_State* L = nullptr;
    Context* context = nullptr;
};

// The registry search tells records apart only by block size, so this must equal the size of a
// live-thread record.
const std::size_t LiveThreadRecordSize = 1;

TEST_F(DebuggerContext, OpensWithoutFrontEndAndWithoutHook)
{
    EXPECT_EQ(nullptr, lua_gethook(L));
    EXPECT_FALSE(context->IsHookEnabled());
    EXPECT_FALSE(LDB::IsConnected(L));
    EXPECT_EQ(L, context->GetCurrentState());
    // Output with no front end connected returns 0 rather than failing.
    EXPECT_EQ(0, LDB::Output(L, "nobody listens"));
}

TEST_F(DebuggerContext, ScriptsSeeOnlyTheReducedLibrarySet)
{
    const char* present[] = {"type(pairs)",          "type(loadstring)",    "type(table.insert)",
                             "type(string.format)",  "type(debug.getinfo)", "type(coroutine.wrap)",
                             "type(coroutine.yield)"};
    for (const char* code : present)
        EXPECT_EQ("function", Eval(code)) << code;
    // Each name is evaluated as an expression, so a removed library or function reads back as nil.
    const char* absent[] = {"dofile", "loadfile", "print",   "debug.debug", "math",
                            "io",     "os",       "package", "require",     "module"};
    for (const char* code : absent)
        EXPECT_EQ("nil", Eval(code)) << code;
}

TEST_F(DebuggerContext, AssertRaisesWithPositionOrReturnsNothing)
{
    // An empty error string means the snippet must run without raising.
    struct Case
    {
        const char* code;
        const char* error;
    } cases[] = {
        {"assert(false)", "t:1: assertion failed!"},
        {"assert(nil, {})", "t:1: assertion failed!"},
        {"assert(false, 'x')", "t:1: x"},
        {"assert(nil, 12)", "t:1: 12"},
        {"assert(false, '%d%s')", "t:1: %d%s"},
        {"assert(0)", ""},
        {"assert({})", ""},
        {"assert(true, 'x')", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error, Run(c.code)) << c.code;
    // This assert returns no values, so the count of its results is 0 even when arguments are
    // given.
    EXPECT_EQ("0", Eval("select('#', assert(1, 2))"));
}

TEST_F(DebuggerContext, CoroutineCreateWantsALuaFunction)
{
    // print is removed, so `print or type` yields the C function type, which create must refuse.
    EXPECT_EQ("t:1: bad argument #1 to 'create' (Lua function expected)",
              Run("coroutine.create(print or type)"));
    EXPECT_NE("", Run("coroutine.resume(1)"));
}

TEST_F(DebuggerContext, CoroutinesYieldFinishAndLeaveTheTable)
{
    int before = ContextTable::GetInstance().GetCount();
    ASSERT_EQ("", Run("co = coroutine.create(function(a, b)\n"
                      "  local c = coroutine.yield(a + b)\n"
                      "  return c * 2, 'done'\n"
                      "end)\n"
                      "local ok, v = coroutine.resume(co, 1, 2)\n"
                      "assert(ok == true and v == 3)\n"
                      "ok, v, w = coroutine.resume(co, 5)\n"
                      "assert(ok == true and v == 10 and w == 'done')\n"));
    EXPECT_EQ(before, ContextTable::GetInstance().GetCount());
    EXPECT_EQ(0u, context->GetThreadCount());
    // After the coroutine has finished, only the main state remains on the active chain.
    EXPECT_EQ(1u, context->GetActiveThreadCount());
    EXPECT_EQ("t:1: cannot resume dead coroutine", Run("coroutine.resume(co)"));
}

TEST_F(DebuggerContext, ErrorInCoroutineSurfacesInTheResumerAndIsForgotten)
{
    int before = ContextTable::GetInstance().GetCount();
    std::string error = Run("local co = coroutine.create(function() error('boom') end)\n"
                            "coroutine.resume(co)\n");
    // Resume re-raises instead of returning false: the inner position comes from the coroutine
    // body, and the outer "t:2:" comes from the resume line.
    EXPECT_EQ("t:2: t:1: boom", error);
    EXPECT_EQ(L, context->GetCurrentState());
    EXPECT_EQ(1u, context->GetActiveThreadCount());
    EXPECT_EQ(0u, context->GetThreadCount());
    EXPECT_EQ(before, ContextTable::GetInstance().GetCount());

    // A non-text error object reaches the resumer unchanged.
    EXPECT_EQ("table",
              Eval("type(select(2, pcall(coroutine.resume, coroutine.create(function() error({}) end))))"));
}

TEST_F(DebuggerContext, NestedCoroutinesKeepTheActiveChain)
{
    ASSERT_EQ("", Run("local inner = coroutine.create(function() coroutine.yield(1) end)\n"
                      "local outer = coroutine.create(function()\n"
                      "  assert(coroutine.resume(inner))\n"
                      "  coroutine.yield(2)\n"
                      "end)\n"
                      "assert(select(2, coroutine.resume(outer)) == 2)\n"
                      "assert(select(2, coroutine.resume(outer)) == nil)\n"));
    // After both resumes the chain is back to the main state alone.
    EXPECT_EQ(1u, context->GetActiveThreadCount());
    // A coroutine resuming itself fails inside, and that failure reaches the resumer.
    EXPECT_EQ("t:1: t:1: cannot resume non-suspended coroutine",
              Run("local co; co = coroutine.create(function() coroutine.resume(co) end); "
                  "local ok, e = coroutine.resume(co)"));
    EXPECT_EQ(1u, context->GetActiveThreadCount());
    // Only the suspended inner coroutine is left, until it is collected.
    EXPECT_EQ(1u, context->GetThreadCount());
    // Two full collections run before the count is checked, here and in the later tests.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(0u, context->GetThreadCount());
}

TEST_F(DebuggerContext, AbandonedCoroutinesAreFreedWhenCollected)
{
    int before = ContextTable::GetInstance().GetCount();
    // Each iteration leaves a suspended coroutine that nothing references.
    ASSERT_EQ("", Run("for i = 1, 1000 do\n"
                      "  local co = coroutine.create(function() coroutine.yield() end)\n"
                      "  coroutine.resume(co)\n"
                      "end\n"));
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(before, ContextTable::GetInstance().GetCount());
    EXPECT_EQ(0u, context->GetThreadCount());
}

// The statistics overlay's count: threads that coroutine.create made, until
// they are collected, whether they finished, are suspended or never ran;
// forged or repeated finalizer calls change nothing.
TEST_F(DebuggerContext, LiveThreadsAreCountedUntilCollected)
{
    const std::size_t before = LDB::GetLiveThreadCount();
    // finished, suspended and fresh stay referenced by globals; the five made in the loop are not,
    // so after collection the count is before plus 3.
    ASSERT_EQ(
        "", Run("finished = coroutine.create(function() end) coroutine.resume(finished)\n"
                "suspended = coroutine.create(function() coroutine.yield() end) coroutine.resume(suspended)\n"
                "fresh = coroutine.create(function() end)\n"
                "for i = 1, 5 do coroutine.create(function() end) end\n"));
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(before + 3, LDB::GetLiveThreadCount());
    FindRecordMetatable("suspended", LiveThreadRecordSize, "recordMeta");
    // The finalizer is called by hand on a plain proxy and on a number, and a new proxy is given
    // the record metatable. Then finished and fresh are dropped, leaving only suspended counted.
    ASSERT_EQ("", Run("local gc = recordMeta.__gc\n"
                      "gc(newproxy()) gc(1)\n"
                      "debug.setmetatable(newproxy(), recordMeta)\n"
                      "finished = nil fresh = nil collectgarbage() collectgarbage()\n"));
    EXPECT_EQ(before + 1, LDB::GetLiveThreadCount());
    // Closing the context releases the last counted thread, and L is cleared so TearDown does
    // nothing.
    LDB::CloseContext(L);
    L = nullptr;
    EXPECT_EQ(before, LDB::GetLiveThreadCount());
}

TEST_F(DebuggerContext, SentinelFinalizerCalledByHandIsHarmless)
{
    ASSERT_EQ("", Run("co = coroutine.create(function() coroutine.yield() end)\n"
                      "coroutine.resume(co)\n"));
    FindRecordMetatable("co", sizeof(LDB::Detail::ThreadSentinel), "sentinelMeta");
    // The sentinel finalizer is called on proxies with and without a metatable, on a number, and
    // twice on the real sentinel. The real one is found in any registry table keyed by co.
    ASSERT_EQ("", Run("local gc = sentinelMeta.__gc\n"
                      "gc(newproxy(true)) gc(newproxy()) gc(1)\n"
                      "for _, t in pairs(debug.getregistry()) do\n"
                      "  if type(t) == 'table' and t[co] then gc(t[co]) gc(t[co]) end\n"
                      "end\n"
                      "coroutine.resume(co)\n"));
    // Resuming co to its end must still stop following it, whatever the hand calls did.
    EXPECT_EQ(0u, context->GetThreadCount());
    EXPECT_EQ(1u, context->GetActiveThreadCount());
}

// Any userdata may be given the sentinel metatable through the debug library;
// collecting a forged one must touch nothing.
TEST_F(DebuggerContext, ForgedSentinelsAreIgnoredWhenCollected)
{
    ASSERT_EQ("", Run("live = coroutine.create(function() coroutine.yield() end)\n"
                      "coroutine.resume(live)\n"));
    FindRecordMetatable("live", sizeof(LDB::Detail::ThreadSentinel), "sentinelMeta");
    // A block of the right size whose pointers lead nowhere.
    auto* forged =
        static_cast<LDB::Detail::ThreadSentinel*>(lua_newuserdata(L, sizeof(LDB::Detail::ThreadSentinel)));
    forged->context = reinterpret_cast<Context*>(std::uintptr_t(0x10));
    forged->thread = reinterpret_cast<lua_State*>(std::uintptr_t(0x20));
    forged->serial = 1;
    lua_getglobal(L, "sentinelMeta");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    // The real context, but a thread it does not follow.
    auto* stray =
        static_cast<LDB::Detail::ThreadSentinel*>(lua_newuserdata(L, sizeof(LDB::Detail::ThreadSentinel)));
    stray->context = context;
    stray->thread = L;
    stray->serial = 1;
    lua_getglobal(L, "sentinelMeta");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    ASSERT_EQ("", Run("local mt = sentinelMeta\n"
                      "for i = 1, 10 do debug.setmetatable(newproxy(), mt) end\n"
                      "debug.setmetatable(newproxy(true), mt)\n"
                      "collectgarbage() collectgarbage()\n"));
    // Only live is still followed, and the context is still registered for L.
    EXPECT_EQ(1u, context->GetThreadCount());
    EXPECT_EQ(context, ContextTable::GetInstance().Find(L));
    EXPECT_EQ("", Run("coroutine.resume(live)"));
    EXPECT_EQ(0u, context->GetThreadCount());
}

// A script may put anything in the registry where the context keeps its
// records and their metatables, a table of its own too: they are made again,
// and coroutines are still followed and counted.
TEST_F(DebuggerContext, RecordsReplacedInTheRegistryAreMadeAgain)
{
    // Each value replaces every registry table keyed by a userdata and both named entries before a
    // coroutine is created.
    for (const char* value : {"5", "'text'", "newproxy()", "{}", "{__gc = tostring}", "setmetatable({}, {})"})
    {
        SCOPED_TRACE(value);
        const std::size_t before = LDB::GetLiveThreadCount();
        const std::string replace =
            std::string("local r = debug.getregistry()\n"
                        "for k, v in pairs(r) do\n"
                        "  if type(k) == 'userdata' and type(v) == 'table' then r[k] = ") +
            value +
            " end\n"
            "end\n"
            "r['LDB.LiveThread'] = " +
            value + " r['LDB.ThreadSentinel'] = " + value + "\n";
        ASSERT_EQ("", Run(replace.c_str()));
        ASSERT_EQ("", Run("co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co)"));
        // One suspended coroutine must be counted both as live and as followed despite the
        // replacement.
        EXPECT_EQ(before + 1, LDB::GetLiveThreadCount());
        EXPECT_EQ(1u, context->GetThreadCount());
        // Finishing the coroutine and collecting it must bring both counts back.
        ASSERT_EQ("", Run("coroutine.resume(co) co = nil collectgarbage() collectgarbage()"));
        EXPECT_EQ(before, LDB::GetLiveThreadCount());
        EXPECT_EQ(0u, context->GetThreadCount());
    }
}

// The names a script would try, and every table of the registry, replaced by
// tables of the script's own: abandoned suspended coroutines are still
// freed, so that there is always room for the next one.
TEST_F(DebuggerContext, AbandonedCoroutinesAreFreedWhateverTheRegistryHolds)
{
    const char* const replacements[] = {
        "r['LDB.ThreadSentinel'] = {}",
        "r['LDB.LiveThread'] = {}",
        "for k, v in pairs(r) do if type(k) == 'userdata' and type(v) == 'table' then r[k] = {} end end",
    };
    for (const char* replacement : replacements)
    {
        SCOPED_TRACE(replacement);
        // Each replacement is followed by 512 abandoned suspended coroutines, and the chunk must
        // finish without error.
        const std::string chunk = std::string("local r = debug.getregistry()\n") + replacement +
                                  "\nfor i = 1, 2 * 256 do\n"
                                  "  local co = coroutine.create(function() coroutine.yield() end)\n"
                                  "  coroutine.resume(co)\n"
                                  "end\n";
        EXPECT_EQ("", Run(chunk.c_str()));
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_EQ(0u, context->GetThreadCount());
    }
}

// The matcher recurses per pattern item it takes: a match nested too deep
// for the C stack is a Lua error the script can catch, for every function
// that matches.
TEST_F(DebuggerContext, PatternsNestedPastTheLimitAreRefused)
{
    // edge has 20000 optional items, and edge .. 'a?' has 20001, one past what the matcher
    // accepts.
    ASSERT_EQ("", Run("s = string.rep('a', 200000)\n"
                      "p = string.rep('a?', 100000)\n"
                      "edge = string.rep('a?', 20000)\n"));
    const char* refused[] = {
        "string.find(s, p)",     "string.match(s, p)", "string.gmatch(s, p)()",
        "string.gsub(s, p, '')", "s:find(p)",          "string.find(s, edge .. 'a?')",
    };
    for (const char* code : refused)
    {
        // pcall proves the error is catchable, and error(e, 0) re-raises it without adding a
        // position, so Run reports e as raised.
        std::string chunk =
            std::string("local ok, e = pcall(function() return ") + code + " end) assert(not ok) error(e, 0)";
        EXPECT_EQ("t:1: pattern too complex", Run(chunk.c_str())) << code;
    }
    // A match at the limit still runs to its end, and a long pattern whose
    // items match nothing nests nothing.
    EXPECT_EQ("1 20000", Eval("table.concat({string.find(string.rep('a', 20000), edge)}, ' ')"));
    // Against "x" the 100001-item pattern never matches, so gsub returns the subject unchanged
    // with a count of 0 and no error.
    EXPECT_EQ("x 0", Eval("table.concat({('x'):gsub(p .. 'b', '')}, ' ')"));
    // An ordinary gsub makes 2 replacements, and 2 + 1 reads back as "3".
    EXPECT_EQ("3", Eval("select(2, string.gsub('a.b.c', '%.', '/')) + 1"));
    EXPECT_EQ("b", Eval("string.match('abc', 'b')"));
    // Other argument errors are the original functions' own.
    EXPECT_EQ("t:1: bad argument #2 to 'find' (string expected, got table)", Run("string.find('x', {})"));
}

// Engine functions raise C++ exceptions; scripts get them as Lua errors with
// their text, and Lua's own errors pass through unchanged.
int ThrowBadAlloc(lua_State*)
{
    throw std::bad_alloc();
}
int ThrowRuntimeError(lua_State*)
{
    throw std::runtime_error("engine failure");
}
int RaiseLuaError(lua_State* L)
{
    return luaL_error(L, "lua error %d", 7);
}
int ReturnTwo(lua_State* L)
{
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    return 2;
}

TEST_F(DebuggerContext, GuardedFunctionsTurnExceptionsIntoLuaErrors)
{
    // Each wrapped function is called through pcall, and all its results are joined with spaces:
    // the status first, then error text or values.
    const struct
    {
        const char* name;
        lua_CFunction function;
        const char* result;
    } cases[] = {
        {"badAlloc", LDB::Guarded<ThrowBadAlloc>, "false not enough memory"},
        {"runtime", LDB::Guarded<ThrowRuntimeError>, "false engine failure"},
        {"luaError", LDB::Guarded<RaiseLuaError>, "false lua error 7"},
        {"two", LDB::Guarded<ReturnTwo>, "true 1 2"},
    };
    for (const auto& c : cases)
    {
        lua_pushcfunction(L, c.function);
        lua_setglobal(L, c.name);
        std::string code =
            std::string("(function(...) local t = {} for i = 1, select('#', ...) do "
                        "t[i] = tostring((select(i, ...))) end return table.concat(t, ' ') end)"
                        "(pcall(") +
            c.name + "))";
        EXPECT_EQ(c.result, Eval(code.c_str())) << c.name;
    }
}

TEST_F(DebuggerContext, TooManyLiveCoroutinesIsALuaError)
{
    // free is the number of table entries left, and the coroutines kept in keep use all of them.
    int free = ContextTable::MAX_ENTRIES - ContextTable::GetInstance().GetCount();
    lua_pushinteger(L, free);
    lua_setglobal(L, "free");
    ASSERT_EQ("", Run("keep = {}\n"
                      "for i = 1, free do keep[i] = coroutine.create(function() end) end\n"));
    // One more create fails as a Lua error the script could catch.
    EXPECT_EQ("t:1: Too many contexts", Run("coroutine.create(function() end)"));
    ASSERT_EQ("", Run("keep = nil"));
    // After keep is dropped, the test expects create to succeed without running collectgarbage
    // itself.
    EXPECT_EQ("", Run("coroutine.create(function() end)"));
}

TEST_F(DebuggerContext, CloseContextClosesOnlyTheMainState)
{
    lua_State* co = lua_newthread(L);
    // lua_newthread leaves the new thread on L's stack. Closing the context through that thread
    // leaves the context in place, and only the main state closes it.
    LDB::CloseContext(co);
    EXPECT_EQ(context, ContextTable::GetInstance().Find(L));
    LDB::CloseContext(L);
    EXPECT_EQ(nullptr, ContextTable::GetInstance().Find(L));
    L = nullptr;
}

TEST(DebuggerEntryPoints, StateWithoutContextGetsTheMessage)
{
    lua_State* L = luaL_newstate();
    EXPECT_FALSE(LDB::IsConnected(L));
    // With no context, PCall and Output return -1 instead of running or sending anything.
    EXPECT_EQ(-1, LDB::PCall(L, 0, 0, 0));
    EXPECT_EQ(-1, LDB::Output(L, "x"));
    LDB::CloseContext(L);
    // The calls on a state without a context leave four values on the stack, and the topmost is
    // the message text, checked exactly along with its 33-byte length.
    ASSERT_EQ(4, lua_gettop(L));
    EXPECT_STREQ("Conldn't find the Context object.", lua_tostring(L, -1));
    EXPECT_EQ(33u, lua_objlen(L, -1));
    lua_close(L);

    const char* host = nullptr;
    std::uint16_t port = 0;
    // The address getter fills both outputs and also accepts null pointers for both.
    LDB::GetServerAddress(&host, &port);
    EXPECT_EQ(51482, port);
    EXPECT_NE(nullptr, host);
    LDB::GetServerAddress(nullptr, nullptr);
    EXPECT_EQ(0, LDB::SetMainWindow(nullptr));
}

TEST(DebuggerDeath, ErrorInProtectedRunEndsWithLuaErrorBox)
{
    // The error must end the child process with code 1 and text that holds the chunk name
    // luaL_loadstring gives.
    EXPECT_EXIT(
        {
            lua_State* L = luaL_newstate();
            LDB::OpenContext(L);
            luaL_loadstring(L, "error('bad thing')");
            LDB::PCall(L, 0, 0, 0);
        },
        ::testing::ExitedWithCode(1),
        "Lua error has occurred: \\[string \"error\\('bad thing'\\)\"\\]:1: bad thing");
}

TEST(DebuggerDeath, UnprotectedErrorGoesThroughThePanicFunction)
{
    // An error outside any protected call reaches the panic function, which reports it the same
    // way and exits with code 1.
    EXPECT_EXIT(
        {
            lua_State* L = luaL_newstate();
            LDB::OpenContext(L);
            luaL_loadstring(L, "error('unprotected')");
            lua_call(L, 0, 0);
        },
        ::testing::ExitedWithCode(1), "Lua error has occurred: .*unprotected");
}

TEST(DebuggerProtectedCall, SuccessAndNonTextErrorReturnTheStatus)
{
    lua_State* L = luaL_newstate();
    ASSERT_EQ(0, LDB::OpenContext(L));
    luaL_loadstring(L, "return 7");
    EXPECT_EQ(0, LDB::PCall(L, 0, 1, 0));
    EXPECT_EQ(7, lua_tointeger(L, -1));
    lua_pop(L, 1);
    // Nothing to report for an error object without text: the caller decides.
    luaL_loadstring(L, "error({})");
    // An error object with no text is handed back with LUA_ERRRUN and left on the stack, without
    // ending the process.
    EXPECT_EQ(LUA_ERRRUN, LDB::PCall(L, 0, 0, 0));
    EXPECT_TRUE(lua_istable(L, -1));
    LDB::CloseContext(L);
}
} // namespace
