// string.rep that a request of the front end can end: Lua's own repeats in
// one C call that no hook interrupts, for as long as the count says, even
// when there is nothing to repeat.
#pragma once
#include "lua.hpp"

namespace LDB
{
namespace Detail
{
// Replaces rep in the string table, which must be open.
void OpenStringRepeat(lua_State* L);
} // namespace Detail
} // namespace LDB
