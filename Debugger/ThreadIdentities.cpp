#include "Debugger/ThreadIdentities.h"
#include "Debugger/ThreadSentinel.h"

namespace LDB
{
namespace Detail
{
namespace
{
char identitiesKey;

// A script that walks the registry may have put anything in the table's
// place; a table that would hold its threads for ever is replaced (the
// identities it had are forgotten: their threads get new ones when resumed).
bool PushIdentities(lua_State* L)
{
    lua_pushlightuserdata(L, &identitiesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (IsWeakTable(L, "v"))
        return true;
    lua_pop(L, 1);
    MakeWeakTable(L, &identitiesKey, "v");
    lua_pushlightuserdata(L, &identitiesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    return true;
}
} // namespace

void OpenThreadIdentities(lua_State* L)
{
    MakeWeakTable(L, &identitiesKey, "v");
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
