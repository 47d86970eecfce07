#include "Debugger/ThreadIdentities.h"

namespace LDB
{
namespace Detail
{
namespace
{
char identitiesKey;

bool PushIdentities(lua_State* L)
{
    lua_pushlightuserdata(L, &identitiesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}
} // namespace

void OpenThreadIdentities(lua_State* L)
{
    lua_pushlightuserdata(L, &identitiesKey);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void RegisterThreadIdentity(lua_State* L, int threadIndex, std::uint32_t identity)
{
    if (threadIndex < 0)
        threadIndex = lua_gettop(L) + threadIndex + 1;
    lua_checkstack(L, 3);
    if (!PushIdentities(L))
        return;
    lua_pushnumber(L, identity);
    lua_pushvalue(L, threadIndex);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

lua_State* FindThreadByIdentity(lua_State* L, std::uint32_t identity)
{
    lua_checkstack(L, 2);
    if (!PushIdentities(L))
        return nullptr;
    lua_pushnumber(L, identity);
    lua_rawget(L, -2);
    lua_State* thread = lua_tothread(L, -1);
    lua_pop(L, 2);
    return thread;
}
} // namespace Detail
} // namespace LDB
