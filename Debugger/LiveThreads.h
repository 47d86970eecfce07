// The live Lua threads of the debugged states, for the statistics overlay:
// the debugger's coroutine.create keeps one record per thread it makes, and
// the record goes when the thread is collected (or its state closes).
#pragma once
#include "lua.hpp"
#include <cstddef>

namespace LDB
{
namespace Detail
{
// Creates the record table and metatable in L's registry.
void OpenLiveThreads(lua_State* L);
// Records the thread at stack index threadIndex of L.
void RecordLiveThread(lua_State* L, int threadIndex);
} // namespace Detail

// Threads made by coroutine.create and not yet collected, in every state.
std::size_t GetLiveThreadCount();
} // namespace LDB
