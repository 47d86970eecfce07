// The standard Lua libraries a script sees: base (with coroutine), table,
// string and debug, without the functions that reach the operating system's
// files or console directly, and with pattern functions of their own
// (PatternFunctions.h). unpack and debug.getinfo are Lua's but for two
// crashes: a range whose count overflows an int is too many results, and
// getinfo's option '>' (a function from the stack) is an invalid option.
// load and loadstring load text only: a precompiled chunk, which Lua's
// loader does not check, gives nil and "precompiled chunks are not loaded".
#pragma once
#include "lua.hpp"

namespace LDB
{
namespace Detail
{
void OpenStandardLibraries(lua_State* L);

// Puts `replacement` in the debug library under `name`; returns the function
// it replaced, or null when there was none or it was `replacement` already.
lua_CFunction ReplaceDebugFunction(lua_State* L, const char* name, lua_CFunction replacement);
} // namespace Detail
} // namespace LDB
