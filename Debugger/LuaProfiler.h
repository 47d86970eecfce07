// Per-function script timing: scripts call profiler.start, profiler.stop and
// profiler.dump; the report, sorted by full time, goes to an output callback.
// One profiler serves the process, on the main thread only.
//
// luaopen_profiler registers the global table profiler (start, stop, dump, each behind LDB::Guarded); a
// call/return hook keeps one process-wide stack of entries and a userdata row per function key in the
// registry table "prof_table". BriskoMain opens it with LuaPrintHook, so reports go to a connected
// debugger, else the debug output. Time is QueryPerformanceCounter. Fragment 71-profiler.
// - Equal full times are reported in function, then module order; a key over 255 characters loses the end
//   of its source, never its line and name; stop without a run does nothing; the open call to stop or dump
//   itself is not a "different stack level"; stop gives back the hook that start replaced (a connected
//   debugger's); opening the library ends a run left in a closed state.
// - Lua sends no return events for frames an error unwinds or a yield leaves: the entries of those frames
//   are closed when the profiler next sees the real stack (a later event of the same thread, or of the
//   thread that resumed the coroutine), so the stack of entries stays as deep as the running one. A
//   coroutine's function resumed after a yield counts the time until the yield.
// - The table is checked before use, since scripts reach the registry through debug; the hook counts only
//   into rows it made: every row is kept for the life of its state and known by its address (StateRows, per
//   state), so another userdata a script places in "prof_table" (whatever metatable or environment it gives
//   it) is replaced by a fresh row, and one that a script drops while its function runs is never freed. The
//   kept rows sit in a table on the stack of a thread that never runs (out of reach of debug.getlocal),
//   held by a keeper userdata referenced from nowhere whose finalizer makes its successor; nothing of it is
//   in the registry. Should memory run out in that finalizer, the state's rows are forgotten and a run ends
//   at its next event, before it writes.
//
// Tests: tests/debugger/LuaProfiler_test.cpp (test_profiler) in a plain state, time from the stand-in's
// frame clock moved by a wait(ms) native, so reports are compared as text; ProfilerProgram_test.cpp
// (test_profiler_e2e) runs brisko with a profiling "Main.lua" and a front end that must receive the last
// output and the report. Benchmark: bench_profiler (bench/ProfilerBench.cpp): a loop of calls to a small
// Lua function with the profiler running, against the same loop unprofiled, as a ratio.
#pragma once
#include "lua.hpp"
#include <cstdint>

// Receives each report line or warning as one piece of text.
typedef void (*ProfilerOutput)(void* context, const char* text);

// One function's statistics, kept as a userdata in the registry table
// "prof_table" under the function's key. Times are performance-counter ticks.
struct ProfilerRow
{
    std::uint32_t calls;
    std::uint32_t calleeCalls; // calls made from this function
    std::int32_t active;       // activations not returned yet
    std::uint64_t fullTime;    // outermost activations, callees included
    std::uint64_t calleeTime;
};

// Stores the output callback and its context, registers the global table
// `profiler` and a new empty "prof_table". A run left over from a previous
// state ends here. Returns 1: the `profiler` table stays on the stack.
int luaopen_profiler(lua_State* L, ProfilerOutput output, void* context);
