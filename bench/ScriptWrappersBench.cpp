// One frame of 1,000 actors whose Update a script overrides, beside a plain
// virtual call and a plain lua_pcall of the same Lua function.
#include "Bindings/QelModule.h"
#include "Bindings/ScriptWrappers.h"
#include "Common/MemoryManager.h"
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{
// The number of actors in each variant and of pcalls a frame; it is also the divisor that turns
// each timer's seconds into nanoseconds per call.
constexpr int Actors = 1000;

// The virtual-call baseline: a C++ override whose running sum gives each call a side effect the
// compiler must keep.
class Counted : public Qel::Actor
{
public:
    void Update(int32_t timeDelta) override { total += timeDelta; }
    int64_t total = 0;
};

// The thread's own CPU time: on a busy machine, time spent waiting for a
// core would otherwise land on whichever loop was running.
double Now()
{
    timespec time;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    // Whole seconds plus nanoseconds scaled by 1e-9, as one double.
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

void BM_ActorUpdateHook(benchmark::State& state)
{
    // Static, so a process that runs this benchmark more than once creates the heap only once; a
    // null heap ends the program.
    static Qel::MemoryHeap* heap = Qel::MemoryManager::CreateHeap(3, 314572800, "Common", 4, 11, 20);
    if (!heap)
        std::abort();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    tolua_Qel_open(L);
    // One shared script table whose Update adds its ms to a Lua global, so every wrapped actor and
    // the bare pcall run the same function.
    luaL_dostring(L, "total = 0 script = {Update = function(self, ms) total = total + ms end}");
    std::vector<Qel::Lua__Actor*> wrapped;
    std::vector<Qel::Actor*> plain;
    for (int i = 0; i < Actors; ++i)
    {
        wrapped.push_back(new Qel::Lua__Actor);
        lua_getglobal(L, "script");
        // The table sits at stack index -1 while it is bound; the pop that follows returns the
        // stack to its earlier height, so 1,000 bindings leave nothing behind.
        wrapped.back()->tolua__set_instance(L, -1);
        lua_pop(L, 1);
        plain.push_back(new Counted);
    }
    lua_getglobal(L, "script");
    lua_getfield(L, -1, "Update");
    // From here on the stack holds the script table at function - 1 and its Update at function;
    // the pcall loop relies on that layout.
    const int function = lua_gettop(L);
    double hook = 0, virtualCall = 0, pcall = 0;
    for (auto _ : state)
    {
        double start = Now();
        for (Qel::Lua__Actor* actor : wrapped)
            actor->Update(16);
        hook += Now() - start;

        start = Now();
        for (Qel::Actor* actor : plain)
            actor->Update(16);
        virtualCall += Now() - start;

        start = Now();
        for (int i = 0; i < Actors; ++i)
        {
            // Pushes the function, the table as self and 16; lua_pcall takes 2 arguments, returns
            // none and has no handler, and it pops all three, so the stack does not grow across
            // calls.
            lua_pushvalue(L, function);
            lua_pushvalue(L, function - 1);
            lua_pushnumber(L, 16);
            lua_pcall(L, 2, 0, 0);
        }
        pcall += Now() - start;
    }
    // For example, 500 iterations make 500,000 calls, and 0.01 s of hook time gives 20 ns per
    // call.
    const double calls = double(state.iterations()) * Actors;
    state.counters["hook_ns"] = hook / calls * 1e9;
    state.counters["virtual_ns"] = virtualCall / calls * 1e9;
    state.counters["pcall_ns"] = pcall / calls * 1e9;
    // Above 1 when one hooked Update costs more than one bare pcall.
    state.counters["hook_to_pcall"] = hook / pcall;
    for (Qel::Lua__Actor* actor : wrapped)
        delete actor;
    for (Qel::Actor* actor : plain)
        delete actor;
    lua_close(L);
}
} // namespace

BENCHMARK(BM_ActorUpdateHook);
BENCHMARK_MAIN();
