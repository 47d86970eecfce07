/*
 * Gives the string table a rep that checks the evaluation deadline while it repeats, so a front
 * end's request can end a long repeat. The result builds in a luaL_Buffer, and an empty piece or a
 * count of zero or less returns "" at once.
 */
#include "Debugger/StringRepeat.h"
#include "Debugger/EvaluationDeadline.h"

namespace LDB
{
namespace Detail
{
namespace
{
const int PiecesPerCheck = 4096;

int Repeat(lua_State* L)
{
    std::size_t length = 0;
    const char* piece = luaL_checklstring(L, 1, &length);
    int count = luaL_checkint(L, 2);
    if (length == 0 || count <= 0)
    {
        lua_pushliteral(L, "");
        return 1;
    }
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (int i = 0; i < count; ++i)
    {
        // Checks at i = 0, 4096, 8192 and so on, so a count of 10000 checks three times.
        if (i % PiecesPerCheck == 0)
            CheckDeadline(L);
        luaL_addlstring(&buffer, piece, length);
    }
    luaL_pushresult(&buffer);
    return 1;
}
} // namespace

void OpenStringRepeat(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
    if (lua_istable(L, -1))
    {
        lua_pushcfunction(L, Repeat);
        lua_setfield(L, -2, "rep");
    }
    lua_pop(L, 1);
}
} // namespace Detail
} // namespace LDB
