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

// Scripts reach the registry through the debug library, so the finalizer may
// be handed any value: only a genuine sentinel is acted on, and only once.
ThreadSentinel* ToSentinel(lua_State* L, int index)
{
    void* data = lua_touserdata(L, index);
    if (!data || !lua_getmetatable(L, index))
        return nullptr;
    luaL_getmetatable(L, SentinelMetatable);
    bool genuine = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return genuine ? static_cast<ThreadSentinel*>(data) : nullptr;
}

int FinalizeSentinel(lua_State* L)
{
    ThreadSentinel* sentinel = ToSentinel(L, 1);
    if (sentinel && sentinel->context)
    {
        Context* context = sentinel->context;
        sentinel->context = nullptr;
        context->ForgetThread(sentinel->thread, sentinel->serial);
    }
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
