#include "Debugger/ThreadSentinel.h"
#include "Debugger/CFunctionGuard.h"
#include "Debugger/Context.h"
#include "Debugger/ContextTable.h"
#include <cstring>

namespace LDB
{
namespace Detail
{
namespace
{
char sentinelsKey;
char sentinelMetatableKey;

// Scripts reach the registry through the debug library, so the finalizer may
// be handed any value, and any userdata may be given the sentinel metatable,
// which may also have been made again since a sentinel got it: only a block
// of a sentinel's size whose context is the one recorded for its thread is
// acted on, and only once. Its pointers are compared, never followed, before
// that.
ThreadSentinel* ToSentinel(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(ThreadSentinel))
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
void MakeRecordMetatable(lua_State* L, void* metatableKey, lua_CFunction finalizer)
{
    lua_pushlightuserdata(L, metatableKey);
    lua_newtable(L);
    lua_pushcfunction(L, finalizer);
    lua_setfield(L, -2, "__gc");
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Whether the table on top has the raw field `name` holding the text `text`
// or, with `function`, that C function.
bool HasField(lua_State* L, const char* name, const char* text, lua_CFunction function)
{
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    bool has = function ? lua_tocfunction(L, -1) == function
                        : lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), text) == 0;
    lua_pop(L, 1);
    return has;
}

} // namespace

void MakeWeakTable(lua_State* L, void* key, const char* mode)
{
    lua_pushlightuserdata(L, key);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, mode);
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

bool IsWeakTable(lua_State* L, const char* mode)
{
    if (!lua_istable(L, -1) || !lua_getmetatable(L, -1))
        return false;
    bool weak = HasField(L, "__mode", mode, nullptr);
    lua_pop(L, 1);
    return weak;
}

void OpenWeakKeyedRecords(lua_State* L, void* key, void* metatableKey, lua_CFunction finalizer)
{
    MakeWeakTable(L, key, "k");
    MakeRecordMetatable(L, metatableKey, finalizer);
}

void PushWeakKeyedRecords(lua_State* L, void* key)
{
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (IsWeakTable(L, "k"))
        return;
    lua_pop(L, 1);
    MakeWeakTable(L, key, "k");
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void PushRecordMetatable(lua_State* L, void* metatableKey, lua_CFunction finalizer)
{
    lua_pushlightuserdata(L, metatableKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1) && HasField(L, "__gc", nullptr, finalizer))
        return;
    lua_pop(L, 1);
    MakeRecordMetatable(L, metatableKey, finalizer);
    lua_pushlightuserdata(L, metatableKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void OpenThreadSentinels(lua_State* L)
{
    OpenWeakKeyedRecords(L, &sentinelsKey, &sentinelMetatableKey, Guarded<FinalizeSentinel>);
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
    PushRecordMetatable(L, &sentinelMetatableKey, Guarded<FinalizeSentinel>);
    lua_setmetatable(L, -2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    // Armed only once it is stored: a memory error above leaves nothing behind.
    sentinel->context = context;
    return sentinel;
}
} // namespace Detail
} // namespace LDB
