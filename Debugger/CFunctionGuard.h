// Native functions that scripts call. The C++ build of Lua takes any
// exception that crosses it for one of its own errors and loses its text, so
// each native function runs behind this guard, which turns a standard
// exception into a Lua error carrying the exception's text.
#pragma once
#include "lua.hpp"

namespace LDB
{
// function(L), with a std::bad_alloc raised as "not enough memory" and any
// other standard exception as its what() text. Lua's own errors pass.
int CallGuarded(lua_State* L, lua_CFunction function);

template <lua_CFunction Function> int Guarded(lua_State* L)
{
    return CallGuarded(L, Function);
}
} // namespace LDB
