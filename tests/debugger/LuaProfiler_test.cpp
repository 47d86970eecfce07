// The profiler in a plain Lua state. Time is the stand-in's frame clock: it
// moves only when the script calls wait(ms), so reports are exact. One
// millisecond is 10000 counter ticks.
#include "Debugger/LuaProfiler.h"
#include "Platforms/Linux/WinApi/FrameClock.h"
#include "Platforms/Win32/WinApi.h"
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <vector>

namespace
{
const std::uint64_t TicksPerMillisecond = 10000;

const char* const Header = "   Calls   Full Time    Own Time                  Function Module\n";
const char* const Rule =
    "------------------------------------------------------------------------------------------\n";

int Wait(lua_State* L)
{
    Sleep(DWORD(luaL_checkinteger(L, 1)));
    return 0;
}

// Widens the running hook to line events, which the profiler does not expect.
int AddLineEvents(lua_State* L)
{
    lua_sethook(L, lua_gethook(L), lua_gethookmask(L) | LUA_MASKLINE, 0);
    return 0;
}

void Collect(void* context, const char* text)
{
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

lua_State* OpenState(std::vector<std::string>* pieces)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    EXPECT_EQ(1, luaopen_profiler(L, Collect, pieces));
    EXPECT_TRUE(lua_istable(L, -1));
    lua_pop(L, 1);
    lua_register(L, "wait", Wait);
    return L;
}

class ProfilerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WinApiStandIn::SetFrameClockForTesting(1);
        // This thread now drives the clock: its Sleep moves it.
        WinApiStandIn::AdvanceFrameClock();
        L = OpenState(&pieces);
    }

    void TearDown() override
    {
        if (L)
            lua_close(L);
        WinApiStandIn::SetFrameClockForTesting(0);
    }

    // Runs a chunk named "@t.lua"; "" or the error text.
    std::string Run(const std::string& script, const std::string& name = "@t.lua")
    {
        if (luaL_loadbuffer(L, script.data(), script.size(), name.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
        {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return error;
        }
        return "";
    }

    std::string Output() const
    {
        std::string text;
        for (const std::string& piece : pieces)
            text += piece;
        return text;
    }

    // The row stored under the key; a zeroed row when there is none.
    ProfilerRow Row(const char* key)
    {
        ProfilerRow row{};
        lua_getfield(L, LUA_REGISTRYINDEX, "prof_table");
        lua_getfield(L, -1, key);
        if (lua_isuserdata(L, -1))
            row = *static_cast<ProfilerRow*>(lua_touserdata(L, -1));
        lua_pop(L, 2);
        return row;
    }

    std::vector<std::string> Keys()
    {
        std::vector<std::string> keys;
        lua_getfield(L, LUA_REGISTRYINDEX, "prof_table");
        lua_pushnil(L);
        while (lua_next(L, -2))
        {
            lua_pop(L, 1);
            keys.push_back(lua_tostring(L, -1));
        }
        lua_pop(L, 1);
        return keys;
    }

    std::vector<std::string> pieces;
    lua_State* L = nullptr;
};

TEST_F(ProfilerTest, ReportSortsByFullTimeAndSeparatesOwnTime)
{
    ASSERT_EQ("", Run("local function leaf() wait(2) end\n"
                      "function caller() for i = 1, 3 do leaf() end wait(1) end\n"
                      "profiler.start()\n"
                      "caller()\n"
                      "wait(5)\n"
                      "profiler.stop()\n"
                      "profiler.dump()\n"));
    EXPECT_EQ(std::string(Header) + Rule +
                  "       5      0.0120      0.0120                      wait =[C].-1\n"
                  "       1      0.0070      0.0000                    caller @t.lua.2\n"
                  "       3      0.0060      0.0000                      leaf @t.lua.1\n"
                  "       1      0.0000      0.0000                      stop =[C].-1\n" +
                  Rule + "  Total:       0.0120\n",
              Output());
    // Every line reaches the callback as one piece.
    EXPECT_EQ(8u, pieces.size());

    ProfilerRow caller = Row("@t.lua.2:caller");
    EXPECT_EQ(1u, caller.calls);
    EXPECT_EQ(4u, caller.calleeCalls);
    EXPECT_EQ(0, caller.active);
    EXPECT_EQ(7 * TicksPerMillisecond, caller.fullTime);
    EXPECT_EQ(7 * TicksPerMillisecond, caller.calleeTime);
    ProfilerRow leaf = Row("@t.lua.1:leaf");
    EXPECT_EQ(3u, leaf.calls);
    EXPECT_EQ(3u, leaf.calleeCalls);
}

TEST_F(ProfilerTest, EmptyReport)
{
    ASSERT_EQ("", Run("profiler.dump()"));
    EXPECT_EQ(std::string(Header) + Rule + Rule + "  Total:       0.0000\n", Output());
}

TEST_F(ProfilerTest, RecursionCountsItsTimeOnce)
{
    ASSERT_EQ("", Run("local function down(n) wait(1) if n > 0 then down(n - 1) end end\n"
                      "profiler.start() down(3) wait(2) profiler.stop()"));
    ProfilerRow down = Row("@t.lua.1:down");
    EXPECT_EQ(4u, down.calls);
    EXPECT_EQ(0, down.active);
    EXPECT_EQ(4 * TicksPerMillisecond, down.fullTime);
    // All of it was spent in wait: no own time, and none below zero.
    EXPECT_EQ(down.fullTime, down.calleeTime);
    EXPECT_EQ(6 * TicksPerMillisecond, Row("=[C].-1:wait").fullTime);
}

TEST_F(ProfilerTest, StartsAndStopsNest)
{
    struct Case
    {
        const char* script;
        std::uint32_t waitCalls;
    } cases[] = {
        // The inner stop leaves the run going; the outer one ends it.
        {"profiler.start() profiler.start() profiler.stop() wait(1) profiler.stop() wait(1)", 1},
        // Stops without a run do nothing, and the next start starts.
        {"profiler.stop() profiler.stop() profiler.start() wait(1) profiler.stop() wait(1)", 1},
        // dump ends every start.
        {"profiler.start() profiler.start() wait(1) profiler.dump() wait(1)", 1},
    };
    for (const Case& c : cases)
    {
        lua_close(L);
        pieces.clear();
        L = OpenState(&pieces);
        ASSERT_EQ("", Run(c.script)) << c.script;
        EXPECT_EQ(c.waitCalls, Row("=[C].-1:wait").calls) << c.script;
        EXPECT_EQ(nullptr, lua_gethook(L)) << c.script;
        EXPECT_EQ(std::string::npos, Output().find("WARNING")) << c.script;
    }
}

TEST_F(ProfilerTest, DumpWhileRunningStopsFirst)
{
    ASSERT_EQ("", Run("profiler.start() wait(3) profiler.dump()"));
    EXPECT_EQ(std::string(Header) + Rule +
                  "       1      0.0030      0.0030                      wait =[C].-1\n"
                  "       1      0.0000      0.0000                      dump =[C].-1\n" +
                  Rule + "  Total:       0.0030\n",
              Output());
}

TEST_F(ProfilerTest, WarningsForUnbalancedRuns)
{
    struct Case
    {
        const char* script;
        const char* output;
    } cases[] = {
        {"profiler.start() wait(1) profiler.stop()", ""},
        // Started inside f: f's return is the first leave below the start.
        {"local function f() profiler.start() end\n f() profiler.stop()",
         "WARNING: prof_leave at stack base, ignored\n"},
        {"local function g() wait(2) profiler.stop() end\n profiler.start() g()",
         "WARNING: profiler stopped at a different stack level.\n"},
    };
    for (const Case& c : cases)
    {
        pieces.clear();
        ASSERT_EQ("", Run(c.script)) << c.script;
        EXPECT_EQ(c.output, Output()) << c.script;
    }
    // g was still open when the run ended: it got its time up to then.
    EXPECT_EQ(2 * TicksPerMillisecond, Row("@t.lua.1:g").fullTime);
    EXPECT_EQ(0, Row("@t.lua.1:g").active);
}

TEST_F(ProfilerTest, UnexpectedHookEventsAreReportedAndIgnored)
{
    lua_register(L, "addLineEvents", AddLineEvents);
    ASSERT_EQ("", Run("profiler.start() addLineEvents()\n"
                      "wait(1)\n"
                      "profiler.stop()\n"));
    EXPECT_NE(std::string::npos, Output().find("ERROR: invalid profiler event 2\n")) << Output();
    EXPECT_EQ(std::string::npos, Output().find("WARNING")) << Output();
    EXPECT_EQ(1u, Row("=[C].-1:wait").calls);
    EXPECT_EQ(TicksPerMillisecond, Row("=[C].-1:wait").fullTime);
}

// Memory running out in the hook reaches the script as the text every other
// boundary between scripts and the engine gives, with no position before it.
TEST_F(ProfilerTest, MemoryFailureInTheHookGivesScriptsTheCommonText)
{
    lua_close(L);
    L = luaL_newstate();
    luaL_openlibs(L);
    // The hook's report of an unexpected event is where the allocation fails.
    luaopen_profiler(
        L, [](void*, const char*) { throw std::bad_alloc(); }, nullptr);
    lua_pop(L, 1);
    lua_register(L, "addLineEvents", AddLineEvents);
    // A function called from a script: Lua's positions would name its caller.
    EXPECT_EQ("not enough memory", Run("profiler.start()\n"
                                       "local function f()\n"
                                       "  addLineEvents()\n"
                                       "  return 1\n"
                                       "end\n"
                                       "f()\n"));
}

TEST_F(ProfilerTest, LongKeysKeepLineAndName)
{
    const std::string longSource = "@" + std::string(300, 's');
    const std::string longName(300, 'n');
    ASSERT_EQ("", Run("function f() end profiler.start() f() profiler.stop()", longSource));
    ASSERT_EQ("", Run(longName + " = function() end profiler.start() " + longName + "() profiler.stop()"));

    const std::string cutSource = longSource.substr(0, 255 - 4) + ".1:f";
    const std::string cutName = (".1:" + longName).substr(0, 255);
    std::vector<std::string> keys = Keys();
    EXPECT_NE(keys.end(), std::find(keys.begin(), keys.end(), cutSource));
    EXPECT_NE(keys.end(), std::find(keys.begin(), keys.end(), cutName));
    for (const std::string& key : keys)
        EXPECT_LE(key.size(), 255u) << key;
    pieces.clear();
    ASSERT_EQ("", Run("profiler.dump()"));
    EXPECT_NE(std::string::npos, Output().find(" f " + longSource.substr(0, 251) + ".1\n"));
}

TEST_F(ProfilerTest, SurvivesScriptsThatTamperWithItsTable)
{
    const char* const scripts[] = {
        "debug.getregistry().prof_table = 5",
        "debug.getregistry().prof_table = {['=[C].-1:wait'] = 'not a row', [1] = 2}",
        "setmetatable(debug.getregistry().prof_table, {__index = error, __newindex = error})",
    };
    for (const char* script : scripts)
    {
        lua_close(L);
        pieces.clear();
        L = OpenState(&pieces);
        ASSERT_EQ("", Run(script)) << script;
        ASSERT_EQ("", Run("profiler.start() wait(1) profiler.dump()")) << script;
        EXPECT_NE(std::string::npos,
                  Output().find("       1      0.0010      0.0010                      wait"))
            << script;
    }
}

TEST_F(ProfilerTest, CoroutinesShareTheRunAndOutliveIt)
{
    ASSERT_EQ("", Run("profiler.start()\n"
                      "local co = coroutine.create(function() wait(1) coroutine.yield() wait(1) end)\n"
                      "coroutine.resume(co)\n"
                      "profiler.stop()\n"
                      // Its thread still has the hook: events after the run are ignored.
                      "coroutine.resume(co)\n"));
    EXPECT_EQ(1u, Row("=[C].-1:wait").calls);
    // The suspended coroutine's function was closed at its yield: the run
    // ended where it began.
    EXPECT_EQ("", Output());
}

// A coroutine that yields or dies leaves its frames off the running stack
// without return events: its entries close when its resumer goes on, so
// the resumer's own calls and returns meet their entries, nothing stays
// open and the stack of entries stays shallow.
TEST_F(ProfilerTest, CoroutinesThatYieldOrDieLeaveNothingOpen)
{
    const char* const loops[] = {
        // Died, the error caught outside.
        "for i = 1, 2000 do local co = coroutine.create(function() coroutine.yield() wait(1) thrower(3) "
        "end)\n"
        "coroutine.resume(co) pcall(coroutine.resume, co) end",
        "for i = 1, 2000 do pcall(coroutine.wrap(function() wait(1) thrower(3) end)) end",
        // Suspended and abandoned.
        "for i = 1, 2000 do coroutine.resume(coroutine.create(function() wait(1) coroutine.yield() end)) end",
        // Resumed after a yield, then ended.
        "for i = 1, 2000 do local w = coroutine.wrap(function() coroutine.yield() wait(1) end) w() w() end",
    };
    for (const char* loop : loops)
    {
        lua_close(L);
        pieces.clear();
        L = OpenState(&pieces);
        ASSERT_EQ("", Run(std::string("local function thrower(n) if n == 0 then error('x') end "
                                      "return thrower(n - 1) + 1 end\n"
                                      "local function after() wait(3) end\n"
                                      "profiler.start()\n") +
                          loop + "\nafter() profiler.stop()\n"))
            << loop;
        EXPECT_EQ("", Output()) << loop;
        // The loop's 2000 and after's.
        EXPECT_EQ(2001u, Row("=[C].-1:wait").calls) << loop;
        EXPECT_EQ(0, Row("=[C].-1:wait").active) << loop;
        EXPECT_EQ(1u, Row("@t.lua.2:after").calls) << loop;
        EXPECT_EQ(3 * TicksPerMillisecond, Row("@t.lua.2:after").fullTime) << loop;
    }
}

// Lua sends no return events for the frames an error unwinds. The profiler
// closes them when it next sees the real stack: each row gets the time its
// function really ran, nothing stays open, and the run ends where it began.
// Tail calls, which take over their caller's frame, are no such frames.
TEST_F(ProfilerTest, CallsAnErrorUnwoundAreClosed)
{
    struct Row
    {
        const char* key;
        std::uint32_t calls;
        std::uint64_t fullMilliseconds;
    };
    struct Case
    {
        std::vector<std::string> chunks; // run one after another
        std::vector<Row> rows;
        const char* output;
    } cases[] = {
        {{"local function thrower(n) wait(1) if n == 0 then error('x') end return thrower(n - 1) + 1 end\n"
          "local function after() wait(3) end\n"
          "profiler.start() for i = 1, 3 do pcall(thrower, 2) end after() profiler.stop()"},
         {{"@t.lua.1:(null)", 3, 9},
          {"@t.lua.1:thrower", 6, 6},
          {"=[C].-1:pcall", 3, 9},
          {"@t.lua.2:after", 1, 3}},
         ""},
        // Thrown through tail calls, each of which ends its caller's frame.
        {{"local function thrower(n) wait(1) if n == 0 then error('x') end return thrower(n - 1) end\n"
          "local function after() wait(3) end\n"
          "profiler.start() for i = 1, 2 do pcall(thrower, 2) end after() profiler.stop()"},
         {{"@t.lua.1:(null)", 2, 6},
          {"@t.lua.1:thrower", 4, 4},
          {"=[C].-1:pcall", 2, 6},
          {"@t.lua.2:after", 1, 3}},
         ""},
        // The error leaves the chunk: the next chunk's call finds the frames
        // gone. That chunk was entered after the start, and is open at stop.
        {{"profiler.start() local function f() wait(1) error('x') end f()",
          "local function g() wait(2) end g() profiler.stop()"},
         {{"@t.lua.1:f", 1, 1}, {"@t.lua.1:g", 1, 2}},
         "WARNING: profiler stopped at a different stack level.\n"},
        // Tail calls without errors: each function is open until its own end.
        {{"local function leaf() wait(1) end\n"
          "local function mid() wait(1) return leaf() end\n"
          "local function top() mid() wait(1) return mid() end\n"
          "profiler.start() top() profiler.stop()"},
         {{"@t.lua.3:top", 1, 5}, {"@t.lua.2:mid", 2, 4}, {"@t.lua.1:leaf", 2, 2}},
         ""},
    };
    for (const Case& c : cases)
    {
        lua_close(L);
        pieces.clear();
        L = OpenState(&pieces);
        for (const std::string& chunk : c.chunks)
            Run(chunk);
        for (const Row& expected : c.rows)
        {
            ProfilerRow row = ProfilerTest::Row(expected.key);
            EXPECT_EQ(expected.calls, row.calls) << c.chunks[0] << "\n" << expected.key;
            EXPECT_EQ(expected.fullMilliseconds * TicksPerMillisecond, row.fullTime) << c.chunks[0] << "\n"
                                                                                     << expected.key;
            EXPECT_EQ(0, row.active) << c.chunks[0] << "\n" << expected.key;
        }
        EXPECT_EQ(c.output, Output()) << c.chunks[0];
    }
}

// However many errors are caught, the stack of entries stays as deep as the
// deepest real stack, and the run ends at its base.
TEST_F(ProfilerTest, ManyCaughtErrorsLeaveNothingOpen)
{
    ASSERT_EQ("",
              Run("profiler.start()\n"
                  "local function thrower(n) if n == 0 then error('x') end return thrower(n - 1) + 1 end\n"
                  "for i = 1, 20000 do pcall(thrower, 5) end\n"
                  "profiler.stop()\n"));
    EXPECT_EQ("", Output());
    EXPECT_EQ(20000u * 5, Row("@t.lua.2:thrower").calls);
    EXPECT_EQ(0, Row("@t.lua.2:thrower").active);
}

void DebuggerHook(lua_State*, lua_Debug*) {}

TEST_F(ProfilerTest, StopGivesBackTheHookItReplaced)
{
    lua_sethook(L, DebuggerHook, LUA_MASKLINE, 0);
    ASSERT_EQ("", Run("profiler.start()\nwait(1)\nprofiler.stop()"));
    EXPECT_EQ(DebuggerHook, lua_gethook(L));
    EXPECT_EQ(LUA_MASKLINE, lua_gethookmask(L));
    EXPECT_EQ(1u, Row("=[C].-1:wait").calls);
}

TEST_F(ProfilerTest, ARunLeftInAClosedStateEndsWithIt)
{
    ASSERT_EQ("", Run("local function f() profiler.start() wait(1) end f()"));
    lua_close(L);
    L = OpenState(&pieces);
    pieces.clear();
    ASSERT_EQ("", Run("profiler.start() wait(2) profiler.stop()"));
    EXPECT_EQ(1u, Row("=[C].-1:wait").calls);
    EXPECT_EQ(2 * TicksPerMillisecond, Row("=[C].-1:wait").fullTime);
    EXPECT_EQ("", Output());
}
} // namespace

namespace
{
// A running function's row leaves "prof_table" and the collector runs; new
// rows are made before the function returns (where the freed one would be
// reused). Its return still counts into its own row, nowhere else.
TEST_F(ProfilerTest, RowsOfRunningFunctionsOutliveTheirTable)
{
    struct Case
    {
        const char* vanish;
        std::uint32_t waitCalls; // in the table at the end
        std::uint64_t waitTime;  // milliseconds
    };
    const Case cases[] = {
        {"debug.getregistry().prof_table = {}", 2, 6},
        {"debug.getregistry().prof_table = 5", 2, 6},
        {"debug.getregistry().prof_table['@t.lua.1:f'] = nil", 3, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.vanish);
        lua_close(L);
        pieces.clear();
        L = OpenState(&pieces);
        ASSERT_EQ("", Run(std::string("function f() wait(1) ") + c.vanish +
                          " collectgarbage() collectgarbage()\n"
                          "  for i = 1, 16 do loadstring('return 1', '=new' .. i)() end wait(2) end\n"
                          "profiler.start() f() wait(4) profiler.stop()"));
        for (const std::string& key : Keys())
        {
            SCOPED_TRACE(key);
            const ProfilerRow row = Row(key.c_str());
            EXPECT_EQ(0, row.active);
            EXPECT_LE(row.calleeTime, row.fullTime);
            EXPECT_LE(row.fullTime, 7 * TicksPerMillisecond);
        }
        EXPECT_EQ(c.waitCalls, Row("=[C].-1:wait").calls);
        EXPECT_EQ(c.waitTime * TicksPerMillisecond, Row("=[C].-1:wait").fullTime);
        EXPECT_EQ(0u, Row("@t.lua.1:f").calls);
    }
}
} // namespace

namespace
{
// A userdata of a row's size that the profiler did not make, standing for
// an engine object; scripts can place such a value wherever rows are
// looked up.
const unsigned char VictimByte = 0x5A;

int MakeVictim(lua_State* L)
{
    void* block = lua_newuserdata(L, sizeof(ProfilerRow));
    std::memset(block, VictimByte, sizeof(ProfilerRow));
    lua_getglobal(L, "victims");
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, int(lua_objlen(L, -2)) + 1);
    lua_pop(L, 1);
    return 1;
}

// The profiler counts only into rows it made, and keeps each for the life
// of the state: a row a script drops with everything else the registry
// keeps is not freed while its function runs.
TEST_F(ProfilerTest, WritesOnlyIntoItsOwnRows)
{
    struct Case
    {
        const char* name;
        const char* script;  // its first line is the line f is defined on
        std::uint32_t calls; // of f's row in the table at the end
    };
    const Case cases[] = {
        {"under its key", "reg.prof_table['@t.lua.2:f'] = victim()\nprofiler.start() f() f() profiler.stop()",
         2},
        {"in a new table",
         "reg.prof_table = {['@t.lua.2:f'] = victim()}\nprofiler.start() f() f() profiler.stop()", 2},
        {"for a deeper call",
         "function f(n) if n > 0 then reg.prof_table['@t.lua.2:f'] = victim() f(n - 1) end end\n"
         "profiler.start() f(2) profiler.stop()",
         1},
        {"with a row's metatable and environment",
         "profiler.start() f() profiler.stop()\n"
         "local row, v = reg.prof_table['@t.lua.2:f'], victim()\n"
         "debug.setmetatable(v, debug.getmetatable(row)) debug.setfenv(v, debug.getfenv(row))\n"
         "reg.prof_table['@t.lua.2:f'] = v profiler.start() f() profiler.stop()",
         1},
        {"in a dump", "reg.prof_table = {['m:v'] = victim()}\nprofiler.dump()", 0},
        {"after the registry let go of the running function's row",
         "function f()\n"
         "  for k in pairs(reg) do if type(k) == 'userdata' then reg[k] = nil end end\n"
         "  reg.prof_table = {} for i = 1, 4 do collectgarbage() end\n"
         "  for i = 1, 16 do victim() end\n"
         "end\n"
         "profiler.start() f() f() profiler.stop()",
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        lua_close(L);
        pieces.clear();
        L = OpenState(&pieces);
        lua_register(L, "victim", MakeVictim);
        ASSERT_EQ("", Run(std::string("local reg = debug.getregistry() victims = {}\nfunction f() end ") +
                          c.script));
        lua_getglobal(L, "victims");
        ASSERT_GT(lua_objlen(L, -1), 0u);
        for (int i = 1; i <= int(lua_objlen(L, -1)); ++i)
        {
            lua_rawgeti(L, -1, i);
            const auto* bytes = static_cast<const unsigned char*>(lua_touserdata(L, -1));
            EXPECT_EQ(std::string(sizeof(ProfilerRow), char(VictimByte)),
                      std::string(reinterpret_cast<const char*>(bytes), sizeof(ProfilerRow)))
                << "victim " << i;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        EXPECT_EQ(c.calls, Row("@t.lua.2:f").calls);
        EXPECT_EQ(0, Row("@t.lua.2:f").active);
        // A victim's count, read as a row's.
        EXPECT_EQ(std::string::npos, Output().find("1515870810")) << Output();
    }
}
} // namespace

namespace
{
bool starving = false;

// Plain memory, where a growth fails while `starving` is set.
void* StarvingAllocator(void*, void* block, std::size_t oldSize, std::size_t newSize)
{
    if (newSize == 0)
    {
        std::free(block);
        return nullptr;
    }
    if (starving && newSize > oldSize)
        return nullptr;
    return std::realloc(block, newSize);
}

int Starve(lua_State* L)
{
    starving = lua_toboolean(L, 1) != 0;
    return 0;
}

// Memory runs out where the kept rows' holder renews itself: the rows go
// with a later collection, and the run ends before it writes again.
TEST_F(ProfilerTest, ARunEndsWhenItsRowsCannotBeKept)
{
    lua_close(L);
    L = lua_newstate(StarvingAllocator, nullptr);
    luaL_openlibs(L);
    luaopen_profiler(L, Collect, &pieces);
    lua_pop(L, 1);
    lua_register(L, "victim", MakeVictim);
    lua_register(L, "starve", Starve);
    ASSERT_EQ("", Run("victims = {}\n"
                      "function f()\n"
                      "  collectgarbage() starve(true) collectgarbage() starve(false)\n"
                      "  for i = 1, 4 do collectgarbage() end\n"
                      "  for i = 1, 16 do victim() end\n"
                      "end\n"
                      "profiler.start() f() profiler.stop()\n"
                      "profiler.start() f() profiler.stop()\n"));
    starving = false;
    lua_getglobal(L, "victims");
    ASSERT_EQ(32u, lua_objlen(L, -1));
    for (int i = 1; i <= 32; ++i)
    {
        lua_rawgeti(L, -1, i);
        const auto* bytes = static_cast<const char*>(lua_touserdata(L, -1));
        EXPECT_EQ(std::string(sizeof(ProfilerRow), char(VictimByte)), std::string(bytes, sizeof(ProfilerRow)))
            << "victim " << i;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    EXPECT_EQ("", Output());
}
} // namespace
