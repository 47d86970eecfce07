// Per-function script timing: scripts call profiler.start, profiler.stop and
// profiler.dump; the report, sorted by full time, goes to an output callback.
// One profiler serves the process, on the main thread only.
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
