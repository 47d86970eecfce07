#include "Debugger/ThreadSentinel.h"
#include "Debugger/Context.h"

namespace LDB
{
namespace Detail
{
namespace
{
const char* const SentinelMetatable = "LDB.ThreadSentinel";
char sentinelsKey;

int FinalizeSentinel(lua_State* L)
{
    auto* sentinel = static_cast<ThreadSentinel*>(lua_touserdata(L, 1));
    if (sentinel && sentinel->context)
        sentinel->context->ForgetThread(sentinel->thread, sentinel->serial);
    return 0;
}
} // namespace

void OpenThreadSentinels(lua_State* L)
{
    lua_pushlightuserdata(L, &sentinelsKey);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    luaL_newmetatable(L, SentinelMetatable);
    lua_pushcfunction(L, FinalizeSentinel);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
}

ThreadSentinel* AttachThreadSentinel(lua_State* L, int threadIndex, Context* context, std::uint32_t serial)
{
    if (threadIndex < 0)
        threadIndex = lua_gettop(L) + threadIndex + 1;
    lua_pushlightuserdata(L, &sentinelsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, threadIndex);
    auto* sentinel = static_cast<ThreadSentinel*>(lua_newuserdata(L, sizeof(ThreadSentinel)));
    sentinel->context = nullptr;
    sentinel->thread = lua_tothread(L, threadIndex);
    sentinel->serial = serial;
    luaL_getmetatable(L, SentinelMetatable);
    lua_setmetatable(L, -2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    // Armed only once it is stored: a memory error above leaves nothing behind.
    sentinel->context = context;
    return sentinel;
}
} // namespace Detail
} // namespace LDB
