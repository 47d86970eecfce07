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
// value per thread, dropped with its thread), and under `metatableKey` the
// metatable whose __gc is `finalizer`, for the values. Addresses, not names:
// a script that writes the registry by name reaches neither.
void OpenWeakKeyedRecords(lua_State* L, void* key, void* metatableKey, lua_CFunction finalizer);
// Push the table and the metatable made there. A script that walks the
// registry may still have put anything in their places: what is found is
// used only when it works as made (a table with weak keys; a metatable whose
// __gc is `finalizer`), and a new one is made otherwise.
void PushWeakKeyedRecords(lua_State* L, void* key);
void PushRecordMetatable(lua_State* L, void* metatableKey, lua_CFunction finalizer);
// Makes a registry table under the light userdata `key`, weak as `mode`
// ("k" or "v") says.
void MakeWeakTable(lua_State* L, void* key, const char* mode);
// Whether the value on top is a table whose metatable makes it weak as
// `mode` ("k" or "v") says.
bool IsWeakTable(lua_State* L, const char* mode);

// Attaches a sentinel to the thread at stack index threadIndex of L.
ThreadSentinel* AttachThreadSentinel(lua_State* L, int threadIndex, Context* context, std::uint32_t serial);
} // namespace Detail
} // namespace LDB
