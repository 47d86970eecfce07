// The engine's pattern functions against Lua's own: the same loop of string
// calls in a state with the engine's libraries and in a plain one, in the
// same iteration. "ratio" is the engine's time over Lua's.
#include "Debugger/StandardLibraries.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <string>

namespace
{
// The chunk defines two globals: `line`, a one-line setting with a trailing comment, and `text`,
// 40 copies of a 45-character sentence (1800 characters).
const char* const Setup = "line = 'width = 800 -- the window, in pixels'\n"
                          "text = string.rep('The quick brown fox jumps over the lazy dog. ', 40)\n";

// Each state gets its own copy of Setup's globals and a closure that runs `body` 100 times. The
// chunk's single return value is that closure, which luaL_ref pops into the registry; the returned
// key is what Run calls. A load or run error ends the process instead of timing a broken loop.
int Compile(lua_State* L, const char* body)
{
    std::string chunk =
        std::string(Setup) + "return function() local r = 0 for i = 1, 100 do " + body + " end return r end";
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        std::abort();
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Only the fetch and the call of the stored closure are timed. The pop afterwards drops the
// returned `r` so the stack stays balanced.
double Run(lua_State* L, int loop)
{
    auto start = std::chrono::steady_clock::now();
    lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
    lua_call(L, 0, 1);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    lua_pop(L, 1);
    return seconds;
}

// The two states are separate, so each needs its own compiled loop; a registry key from one state
// means nothing in the other.
void Compare(benchmark::State& state, const char* body)
{
    lua_State* engine = luaL_newstate();
    LDB::Detail::OpenStandardLibraries(engine);
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    int engineLoop = Compile(engine, body);
    int plainLoop = Compile(plain, body);
    double engineSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state)
    {
        // Both runs share each iteration, so a change in machine load during the benchmark hits
        // both alike. The library's own timing covers the pair, and the counters below split it.
        plainSeconds += Run(plain, plainLoop);
        engineSeconds += Run(engine, engineLoop);
    }
    state.counters["engine_us"] = engineSeconds / double(state.iterations()) * 1e6;
    state.counters["lua_us"] = plainSeconds / double(state.iterations()) * 1e6;
    // A ratio of totals: 30 us of engine time against 20 us of Lua time gives 1.5.
    state.counters["ratio"] = engineSeconds / plainSeconds;
    lua_close(plain);
    lua_close(engine);
}

void BM_MatchSetting(benchmark::State& state)
{
    Compare(state, "local k, v = string.match(line, '^%s*(%w+)%s*=%s*(%w+)') if k then r = r + 1 end");
}
void BM_GMatchWords(benchmark::State& state)
{
    Compare(state, "for w in string.gmatch(text, '%a+') do r = r + 1 end");
}
void BM_GSubWords(benchmark::State& state)
{
    Compare(state, "local s, n = string.gsub(text, '(%w+)', '<%1>') r = r + n");
}
void BM_FindPlain(benchmark::State& state)
{
    Compare(state, "r = r + string.find(text, 'lazy dog. The', 1, true)");
}
} // namespace

BENCHMARK(BM_MatchSetting);
BENCHMARK(BM_GMatchWords);
BENCHMARK(BM_GSubWords);
BENCHMARK(BM_FindPlain);
BENCHMARK_MAIN();
