#include "Common/LuaObjectBoxes.h"
#include "Common/Object.h"
#include <algorithm>
#include <mutex>
#include <vector>

namespace Qel
{
namespace LuaObjectBoxes
{
const char GcTableName[] = "tolua_gc";

struct WatchAccess
{
    static void Destroyed(const Object* object);
};

namespace
{
// The owner of the destroy hook. Made after the box records (which the hook
// reads), so destroyed before them: objects destroyed later in the
// process's exit find no hook.
struct Listeners
{
    std::mutex lock;
    std::vector<void (*)(Object*)> listeners;

    Listeners() { (void)LuaBoxRecord::GetTrackedCount(); }
    ~Listeners() { Detail::objectDestroyHook = nullptr; }
};

Listeners& GetListeners()
{
    static Listeners listeners;
    return listeners;
}

const char uboxName[] = "tolua_ubox";

thread_local DestroyWatch* watches = nullptr;

void OnObjectDestroyed(Object* object)
{
    WatchAccess::Destroyed(object);
    const std::vector<lua_State*> states = LuaBoxRecord::EmptyBoxes(object);
    std::vector<void (*)(Object*)> listeners;
    {
        Listeners& all = GetListeners();
        std::lock_guard<std::mutex> guard(all.lock);
        listeners = all.listeners;
    }
    // Outside any lock: a Lua call may run finalizers, which come back here.
    for (lua_State* L : states)
        ReleaseInState(L, object);
    for (auto listener : listeners)
        listener(object);
}

// A box that a script collects by hand (`Qel.Vector2.__gc(v)`) stays
// reachable: it empties, and tolua++'s cache must not hand it out again for
// a new object at the same address. (A box the collector frees has already
// left the cache, whose values are weak.)
void EmptyBox(lua_State* L, int metatable, void* pointer)
{
    if (lua_objlen(L, 1) == sizeof(LuaObjectBox))
        *static_cast<LuaObjectBox*>(lua_touserdata(L, 1)) = LuaObjectBox{nullptr, 0};
    else if (lua_objlen(L, 1) == sizeof(LuaMemberBox))
        *static_cast<LuaMemberBox*>(lua_touserdata(L, 1)) = LuaMemberBox{nullptr, nullptr, 0};
    else
        *static_cast<void**>(lua_touserdata(L, 1)) = nullptr;
    PushBoxCache(L, metatable);
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, pointer);
        lua_rawget(L, -2);
        const bool cached = lua_rawequal(L, -1, 1) != 0;
        lua_pop(L, 1);
        if (cached)
        {
            lua_pushlightuserdata(L, pointer);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 1);
}

// tolua++'s "tolua_gc", which scripts may read, is told.
void TellReleased(lua_State* L, void* pointer)
{
    lua_checkstack(L, 3);
    LuaBoxRecord::PushName(L, GcTableName);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
    {
        // A value copy was never written there.
        lua_pushlightuserdata(L, pointer);
        lua_rawget(L, -2);
        const bool listed = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (listed)
        {
            lua_pushlightuserdata(L, pointer);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 1);
}

// Ends Lua's ownership of the pointer when Lua owns it as the box's class or
// a base of it: true when the box's collector is to run on it.
bool Disown(lua_State* L, void* pointer, const LuaBoxRecord::Class* boxClass)
{
    const LuaBoxRecord::Class* owner = LuaBoxRecord::EndOwnershipAs(L, pointer, boxClass);
    if (!owner)
        return false;
    if (owner != boxClass)
    {
        if (!LuaBoxRecord::IsKindOf(L, boxClass, LuaBoxRecord::GetName(owner)))
            return false;
        LuaBoxRecord::EndOwnership(L, pointer);
    }
    TellReleased(L, pointer);
    return true;
}

// Every class metatable's __gc: forgets an object or member box, then, when
// Lua owns the pointer as the box's class or a base of it, runs the
// collector recorded for the box's class. tolua++'s own event would take
// the collector from the class table and the owner from "tolua_gc", which
// scripts may change. The box is empty afterwards.
int CollectBox(lua_State* L)
{
    const LuaBoxRecord::Class* boxClass = LuaBoxRecord::FindBox(L, 1);
    if (!boxClass)
        return 0; // not a box the engine made
    if (lua_objlen(L, 1) == sizeof(LuaObjectBox))
        LuaBoxRecord::Forget(L, static_cast<LuaObjectBox*>(lua_touserdata(L, 1))->pointer,
                             lua_touserdata(L, 1));
    else if (lua_objlen(L, 1) == sizeof(LuaMemberBox))
        LuaBoxRecord::Forget(L, static_cast<LuaMemberBox*>(lua_touserdata(L, 1))->owner,
                             lua_touserdata(L, 1));
    void* pointer = *static_cast<void**>(lua_touserdata(L, 1));
    if (!pointer)
        return 0;
    lua_settop(L, 1);
    lua_getmetatable(L, 1);
    const int metatable = 2;
    lua_CFunction collector = nullptr;
    // Lua owns it no more, whatever the collector does.
    if (Disown(L, pointer, boxClass))
        collector = LuaBoxRecord::GetCollector(boxClass);
    lua_settop(L, metatable);
    if (collector)
    {
        // It reads the pointer from the box at 1.
        collector(L);
        lua_settop(L, metatable);
    }
    EmptyBox(L, metatable, pointer);
    return 0;
}
} // namespace

void Open(lua_State* L)
{
    GetListeners();
    if (!LuaBoxRecord::Open(L))
        return;
    lua_pushliteral(L, "tolua_gc_event");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isfunction(L, -1))
    {
        lua_pushcclosure(L, CollectBox, 1);
        lua_pushliteral(L, "tolua_gc_event");
        lua_insert(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    else
        lua_pop(L, 1);
    Detail::objectDestroyHook = OnObjectDestroyed;
}

void PushBoxCache(lua_State* L, int metatable)
{
    LuaBoxRecord::PushName(L, uboxName);
    lua_pushvalue(L, -1);
    lua_rawget(L, metatable);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
    else
        lua_replace(L, -2);
}

void SetUpBox(lua_State* L, void* pointer, int metatable, int cache)
{
    if (cache)
    {
        lua_pushlightuserdata(L, pointer);
        lua_pushvalue(L, -2);
        lua_rawset(L, cache);
    }
    lua_pushvalue(L, metatable);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    lua_setfenv(L, -2);
}

void WatchAccess::Destroyed(const Object* object)
{
    for (DestroyWatch* watch = watches; watch; watch = watch->next)
        if (watch->object == object)
            watch->object = nullptr;
}

void ReleaseInState(lua_State* L, void* pointer)
{
    LuaBoxRecord::EndOwnership(L, pointer);
    TellReleased(L, pointer);
}

void ReleaseOwnership(Object* object)
{
    for (lua_State* L : LuaBoxRecord::StatesWithBoxes(object))
        ReleaseInState(L, object);
}

void AddDestroyListener(void (*listener)(Object*))
{
    Listeners& all = GetListeners();
    std::lock_guard<std::mutex> guard(all.lock);
    if (std::find(all.listeners.begin(), all.listeners.end(), listener) == all.listeners.end())
        all.listeners.push_back(listener);
}

DestroyWatch::DestroyWatch(const Object* object) : object(object), next(watches)
{
    watches = this;
}

DestroyWatch::~DestroyWatch()
{
    watches = next;
}
} // namespace LuaObjectBoxes
} // namespace Qel
