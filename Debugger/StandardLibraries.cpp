#include "Debugger/StandardLibraries.h"
#include <initializer_list>

namespace LDB
{
namespace Detail
{
namespace
{
// Lua 5.1's matcher recurses once per pattern item on the C stack; a pattern
// of this length stays far below what overflows it.
const size_t MaxPatternLength = 32768;

// The string functions that match patterns. Their originals are kept here,
// not as upvalues, where the debug library could hand them to a script.
const char* const PatternFunctions[] = {"find", "match", "gmatch", "gsub", "gfind"};
const int PatternFunctionCount = sizeof(PatternFunctions) / sizeof(PatternFunctions[0]);
lua_CFunction patternOriginals[PatternFunctionCount];

template <int Index> int LimitPattern(lua_State* L)
{
    size_t length = 0;
    // Other argument types get the original's own error.
    if (lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER)
        lua_tolstring(L, 2, &length);
    if (length > MaxPatternLength)
        return luaL_error(L, "pattern too complex");
    return patternOriginals[Index](L);
}

const lua_CFunction PatternLimiters[PatternFunctionCount] = {
    LimitPattern<0>, LimitPattern<1>, LimitPattern<2>, LimitPattern<3>, LimitPattern<4>};

void LimitPatternLengths(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
    for (int i = 0; i < PatternFunctionCount; ++i)
    {
        lua_getfield(L, -1, PatternFunctions[i]);
        lua_CFunction original = lua_tocfunction(L, -1);
        lua_pop(L, 1);
        if (!original)
            continue; // gfind exists only with 5.0 compatibility
        patternOriginals[i] = original;
        lua_pushcfunction(L, PatternLimiters[i]);
        lua_setfield(L, -2, PatternFunctions[i]);
    }
    lua_pop(L, 1);
}
} // namespace

void OpenStandardLibraries(lua_State* L)
{
    static const luaL_Reg libraries[] = {
        {"", luaopen_base},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_DBLIBNAME, luaopen_debug},
    };
    for (const luaL_Reg& library : libraries)
    {
        lua_pushcfunction(L, library.func);
        lua_pushstring(L, library.name);
        lua_call(L, 1, 0);
    }

    // Scripts load only from the mounted bundles and print through Print.
    for (const char* name : {"dofile", "loadfile", "print"})
    {
        lua_pushnil(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_DBLIBNAME);
    if (lua_istable(L, -1))
    {
        lua_pushnil(L);
        lua_setfield(L, -2, "debug");
    }
    lua_pop(L, 1);

    LimitPatternLengths(L);
}
} // namespace Detail
} // namespace LDB
