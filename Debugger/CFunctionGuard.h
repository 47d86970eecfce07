// Native functions that scripts call. The C++ build of Lua takes any
// exception that crosses it for one of its own errors and loses its text, so
// each native function runs behind this guard, which turns a standard
// exception into a Lua error carrying the exception's text.
//
// The Qel module's thunks (Bindings/Binding.h) are the other boundary; both give std::bad_alloc and
// Qel::Exception::Memory as LDB::NotEnoughMemory ("not enough memory", Lua's own text), which
// tests/script/ScriptBoundaries_test.cpp holds them to.
#pragma once
#include "lua.hpp"

namespace LDB
{
// What a script is told when memory runs out, at every boundary between
// scripts and the engine (this guard, the Qel module's thunks): Lua's own
// text for its allocation failures, so that scripts see one failure.
constexpr const char NotEnoughMemory[] = "not enough memory";

// Raises NotEnoughMemory as a Lua error, without the position luaL_error
// would put before it. Never returns.
int RaiseNotEnoughMemory(lua_State* L);

// function(L), with a std::bad_alloc or the memory manager's
// Qel::Exception::Memory raised as NotEnoughMemory and any other standard
// exception as its what() text. Lua's own errors pass.
int CallGuarded(lua_State* L, lua_CFunction function);

template <lua_CFunction Function> int Guarded(lua_State* L)
{
    return CallGuarded(L, Function);
}
} // namespace LDB
