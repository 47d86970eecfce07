// The cost of profiling a Lua function call: the same loop of calls to a small
// Lua function, once with the profiler running and once without, in the same
// iteration. "ratio" is profiled time over plain time.
#include "Debugger/LuaProfiler.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <string>

namespace
{
// Calls per timed run; the counters divide by iterations times Loop to give a per-call cost.
const int Loop = 1000;

// The output sink handed to luaopen_profiler; it ignores whatever it receives.
void Discard(void*, const char*) {}

// `f` becomes an upvalue of the returned closure, so each of the Loop calls goes through a local
// rather than a global lookup. `r` is threaded through every call.
int Compile(lua_State* L, const char* function)
{
    std::string chunk = std::string("local f = ") + function + "\nreturn function() local r = 0 for i = 1, " +
                        std::to_string(Loop) + " do r = f(r) end return r end";
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        std::abort();
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Relies on a global table named `profiler` and calls its field `name` with no arguments, then
// pops the table.
void CallProfiler(lua_State* L, const char* name)
{
    lua_getglobal(L, "profiler");
    lua_getfield(L, -1, name);
    lua_call(L, 0, 0);
    lua_pop(L, 1);
}

double Run(lua_State* L, int loop)
{
    auto start = std::chrono::steady_clock::now();
    lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
    lua_call(L, 0, 1);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    lua_pop(L, 1);
    return seconds;
}

void Compare(benchmark::State& state, const char* function)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // luaopen_profiler leaves a value on the stack, which the next line removes.
    luaopen_profiler(L, Discard, nullptr);
    lua_pop(L, 1);
    int loop = Compile(L, function);
    double profiledSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state)
    {
        // One state and one closure serve both runs; only the start and stop calls around the
        // second run differ.
        plainSeconds += Run(L, loop);
        CallProfiler(L, "start");
        profiledSeconds += Run(L, loop);
        CallProfiler(L, "stop");
    }
    // For example, 10 iterations give 10,000 calls.
    double calls = double(state.iterations()) * Loop;
    state.counters["profiled_ns"] = profiledSeconds / calls * 1e9;
    state.counters["plain_ns"] = plainSeconds / calls * 1e9;
    state.counters["ratio"] = profiledSeconds / plainSeconds;
    lua_close(L);
}

void BM_EmptyFunction(benchmark::State& state)
{
    Compare(state, "function(x) return x end");
}
void BM_SmallFunction(benchmark::State& state)
{
    Compare(state, "function(x) local s = x for i = 1, 20 do s = s + i * 0.5 end return s end");
}
} // namespace

BENCHMARK(BM_EmptyFunction);
BENCHMARK(BM_SmallFunction);
BENCHMARK_MAIN();
