// The string functions that match patterns (find, match, gmatch, gsub and
// gfind), matching as Lua 5.1's own do. Lua's matcher is one C call that no
// hook interrupts, and a pattern of a few items can backtrack for ever; this
// one checks the time of a request of the front end as it goes, and refuses
// patterns that would nest it too deep for the C stack.
#pragma once
#include "lua.hpp"

namespace LDB
{
namespace Detail
{
// Replaces the matching functions of the string table, which must be open.
void OpenPatternFunctions(lua_State* L);
} // namespace Detail
} // namespace LDB
