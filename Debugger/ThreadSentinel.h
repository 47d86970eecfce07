// Lua 5.1 threads have no finalizers, so each coroutine the debugger follows
// gets a sentinel: a userdata kept in a weak-keyed table under the thread.
// Once the thread is collected the sentinel is finalized too, and tells the
// context to forget the thread.
//
// Sentinels are checked by size and recorded context, since scripts reach the registry through the debug
// library. Tests: tests/script/.
#pragma once
#include "lua.hpp"
#include <cstdint>

namespace LDB
{
namespace Detail
{
class Context;

struct ThreadSentinel
{
    Context* context;
    lua_State* thread;
    std::uint32_t serial;
};

// Creates the sentinel table and metatable in L's registry.
void OpenThreadSentinels(lua_State* L);

// A registry table under the light userdata `key` whose keys are weak (one
// value per thread, dropped with its thread), and the metatable `name`
// whose __gc is `finalizer`, for the values.
void OpenWeakKeyedRecords(lua_State* L, void* key, const char* name, lua_CFunction finalizer);
// Push the table and the metatable made there; a script may have put
// anything in their registry places, and a new one is made then.
void PushWeakKeyedRecords(lua_State* L, void* key);
void PushRecordMetatable(lua_State* L, const char* name, lua_CFunction finalizer);

// Attaches a sentinel to the thread at stack index threadIndex of L.
ThreadSentinel* AttachThreadSentinel(lua_State* L, int threadIndex, Context* context, std::uint32_t serial);
} // namespace Detail
} // namespace LDB
