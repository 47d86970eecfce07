#include "Debugger/ThreadSentinel.h"
#include "Debugger/CFunctionGuard.h"
#include "Debugger/Context.h"
#include "Debugger/ContextTable.h"

namespace LDB
{
namespace Detail
{
namespace
{
const char* const SentinelMetatable = "LDB.ThreadSentinel";
char sentinelsKey;

// Scripts reach the registry through the debug library, so the finalizer may
// be handed any value, and any userdata may be given the sentinel metatable:
// only a block of a sentinel's size whose context is the one recorded for its
// thread is acted on, and only once. Its pointers are compared, never followed,
// before that.
ThreadSentinel* ToSentinel(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(ThreadSentinel) ||
        !lua_getmetatable(L, index))
        return nullptr;
    luaL_getmetatable(L, SentinelMetatable);
    bool genuine = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    if (!genuine)
        return nullptr;
    auto* sentinel = static_cast<ThreadSentinel*>(lua_touserdata(L, index));
    if (!sentinel->context || ContextTable::GetInstance().Find(sentinel->thread) != sentinel->context)
        return nullptr;
    return sentinel;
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

namespace
{
void MakeWeakKeyedRecords(lua_State* L, void* key)
{
    lua_pushlightuserdata(L, key);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void MakeRecordMetatable(lua_State* L, const char* name, lua_CFunction finalizer)
{
    lua_newtable(L);
    lua_pushcfunction(L, finalizer);
    lua_setfield(L, -2, "__gc");
    lua_setfield(L, LUA_REGISTRYINDEX, name);
}
} // namespace

void OpenWeakKeyedRecords(lua_State* L, void* key, const char* name, lua_CFunction finalizer)
{
    MakeWeakKeyedRecords(L, key);
    luaL_newmetatable(L, name);
    lua_pushcfunction(L, finalizer);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
}

void PushWeakKeyedRecords(lua_State* L, void* key)
{
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    MakeWeakKeyedRecords(L, key);
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void PushRecordMetatable(lua_State* L, const char* name, lua_CFunction finalizer)
{
    luaL_getmetatable(L, name);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    MakeRecordMetatable(L, name, finalizer);
    luaL_getmetatable(L, name);
}

void OpenThreadSentinels(lua_State* L)
{
    OpenWeakKeyedRecords(L, &sentinelsKey, SentinelMetatable, Guarded<FinalizeSentinel>);
}

ThreadSentinel* AttachThreadSentinel(lua_State* L, int threadIndex, Context* context, std::uint32_t serial)
{
    if (threadIndex < 0)
        threadIndex = lua_gettop(L) + threadIndex + 1;
    PushWeakKeyedRecords(L, &sentinelsKey);
    lua_pushvalue(L, threadIndex);
    auto* sentinel = static_cast<ThreadSentinel*>(lua_newuserdata(L, sizeof(ThreadSentinel)));
    sentinel->context = nullptr;
    sentinel->thread = lua_tothread(L, threadIndex);
    sentinel->serial = serial;
    PushRecordMetatable(L, SentinelMetatable, Guarded<FinalizeSentinel>);
    lua_setmetatable(L, -2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    // Armed only once it is stored: a memory error above leaves nothing behind.
    sentinel->context = context;
    return sentinel;
}
} // namespace Detail
} // namespace LDB
