#include "Debugger/StandardLibraries.h"
#include "Debugger/EvaluationDeadline.h"
#include "Debugger/PatternFunctions.h"
#include "Debugger/StringRepeat.h"
#include <initializer_list>

namespace LDB
{
namespace Detail
{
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

    OpenPatternFunctions(L);
    OpenStringRepeat(L);
    OpenDeadlineGuards(L);
}
} // namespace Detail
} // namespace LDB
