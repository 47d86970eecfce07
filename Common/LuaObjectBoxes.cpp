#include "Common/LuaObjectBoxes.h"
#include "Common/Object.h"
#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Qel
{
namespace LuaObjectBoxes
{
struct WatchAccess
{
    static void Destroyed(const Object* object);
};

namespace
{
struct Entry
{
    lua_State* state;  // the main thread: coroutines may be gone when the object dies
    LuaObjectBox* box; // or, for a member of the object, `member`
    LuaMemberBox* member;
};

struct OpenState
{
    const void* registry; // one registry per state, shared by its threads
    lua_State* main;
    std::unordered_set<void*> released; // by tolua.releaseownership
};

struct Tracker
{
    std::mutex lock;
    std::unordered_multimap<Object*, Entry> boxes;
    std::vector<OpenState> states;
    std::vector<void (*)(Object*)> listeners;

    // Objects destroyed later in the process's exit find no hook.
    ~Tracker() { Detail::objectDestroyHook = nullptr; }
};

Tracker& GetTracker()
{
    static Tracker tracker;
    return tracker;
}

char sentinelKey;
char collectorsKey;
std::atomic<uint64_t> closedStates{0};

thread_local DestroyWatch* watches = nullptr;

OpenState* FindState(Tracker& tracker, lua_State* L)
{
    const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
    for (OpenState& open : tracker.states)
        if (open.registry == registry)
            return &open;
    return nullptr;
}

lua_State* FindMainThread(Tracker& tracker, lua_State* L)
{
    const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
    for (const OpenState& open : tracker.states)
        if (open.registry == registry)
            return open.main;
    return nullptr;
}

std::vector<lua_State*> OwningStates(Tracker& tracker, Object* object)
{
    std::vector<lua_State*> states;
    auto range = tracker.boxes.equal_range(object);
    for (auto it = range.first; it != range.second; ++it)
        if (std::find(states.begin(), states.end(), it->second.state) == states.end())
            states.push_back(it->second.state);
    return states;
}

void OnObjectDestroyed(Object* object)
{
    WatchAccess::Destroyed(object);
    Tracker& tracker = GetTracker();
    std::vector<lua_State*> states;
    std::vector<void (*)(Object*)> listeners;
    {
        std::lock_guard<std::mutex> guard(tracker.lock);
        for (OpenState& open : tracker.states)
            open.released.erase(object);
        listeners = tracker.listeners;
        states = OwningStates(tracker, object);
        auto range = tracker.boxes.equal_range(object);
        for (auto it = range.first; it != range.second; ++it)
        {
            if (LuaObjectBox* box = it->second.box)
            {
                box->pointer = nullptr;
                box->stamp = 0;
            }
            else
                *it->second.member = LuaMemberBox{nullptr, nullptr, 0};
        }
        tracker.boxes.erase(range.first, range.second);
    }
    // Outside the lock: a Lua call may run finalizers, which come back here.
    for (lua_State* L : states)
        ReleaseInState(L, object);
    for (auto listener : listeners)
        listener(object);
}

// `key` is the object the box is tracked under, `box` the box's address.
void Forget(Object* key, const void* box)
{
    if (!key)
        return;
    Tracker& tracker = GetTracker();
    std::lock_guard<std::mutex> guard(tracker.lock);
    auto range = tracker.boxes.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
    {
        if (it->second.box == box || it->second.member == box)
        {
            tracker.boxes.erase(it);
            return;
        }
    }
}

// Whether the metatable at `a` is the one at `b` or derives from it.
bool IsA(lua_State* L, int a, int b)
{
    if (lua_rawequal(L, a, b))
        return true;
    lua_pushliteral(L, "tolua_super");
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, a);
    lua_rawget(L, -2);
    bool derived = false;
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, b);
        lua_rawget(L, LUA_REGISTRYINDEX); // b's usertype name
        lua_rawget(L, -2);
        derived = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    return derived;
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
    lua_pushliteral(L, "tolua_ubox");
    lua_rawget(L, metatable);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_pushliteral(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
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

// Every class metatable's __gc: forgets an object or member box, then, when
// Lua owns the pointer, runs the collector registered for the box's class.
// tolua++'s own event would take the collector from the class table, which
// scripts may change (and fall back to free()). The box is empty afterwards.
int CollectBox(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA || lua_objlen(L, 1) < sizeof(void*))
        return 0;
    if (lua_objlen(L, 1) == sizeof(LuaObjectBox))
        Forget(static_cast<LuaObjectBox*>(lua_touserdata(L, 1))->pointer, lua_touserdata(L, 1));
    else if (lua_objlen(L, 1) == sizeof(LuaMemberBox))
        Forget(static_cast<LuaMemberBox*>(lua_touserdata(L, 1))->owner, lua_touserdata(L, 1));
    void* pointer = *static_cast<void**>(lua_touserdata(L, 1));
    if (!pointer)
        return 0;
    if (!lua_getmetatable(L, 1))
    {
        *static_cast<void**>(lua_touserdata(L, 1)) = nullptr;
        return 0;
    }
    lua_settop(L, 2);
    const int metatable = 2;
    lua_pushliteral(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
    const int owned = lua_gettop(L);
    lua_CFunction collector = nullptr;
    if (lua_istable(L, owned))
    {
        lua_pushlightuserdata(L, pointer);
        lua_rawget(L, owned);
        if (lua_istable(L, -1) && IsA(L, metatable, lua_gettop(L)))
        {
            lua_pushlightuserdata(L, &collectorsKey);
            lua_rawget(L, LUA_REGISTRYINDEX);
            lua_pushvalue(L, metatable);
            lua_rawget(L, -2);
            collector = lua_tocfunction(L, -1);
            // Lua owns it no more, whatever the collector does.
            lua_pushlightuserdata(L, pointer);
            lua_pushnil(L);
            lua_rawset(L, owned);
        }
    }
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

// The state closes. Its finalizers run newest first, so this one, made
// before any box, runs last: what is left are boxes that will be freed
// without a finalizer.
int CloseState(lua_State* L)
{
    closedStates.fetch_add(1, std::memory_order_release);
    Tracker& tracker = GetTracker();
    std::lock_guard<std::mutex> guard(tracker.lock);
    const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
    lua_State* main = nullptr;
    for (auto it = tracker.states.begin(); it != tracker.states.end(); ++it)
    {
        if (it->registry == registry)
        {
            main = it->main;
            tracker.states.erase(it);
            break;
        }
    }
    for (auto it = tracker.boxes.begin(); it != tracker.boxes.end();)
        it = it->second.state == main ? tracker.boxes.erase(it) : std::next(it);
    return 0;
}
// Keeps `entry` under the object whose destruction empties its box.
void TrackUnder(lua_State* L, Object* key, Entry entry)
{
    Tracker& tracker = GetTracker();
    std::lock_guard<std::mutex> guard(tracker.lock);
    entry.state = FindMainThread(tracker, L);
    if (entry.state)
        tracker.boxes.emplace(key, entry);
}
} // namespace

void Open(lua_State* L)
{
    lua_pushlightuserdata(L, &sentinelKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool opened = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (opened)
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

    lua_pushlightuserdata(L, &collectorsKey);
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_pushlightuserdata(L, &sentinelKey);
    lua_newuserdata(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, CloseState);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    Tracker& tracker = GetTracker();
    std::lock_guard<std::mutex> guard(tracker.lock);
    tracker.states.push_back({lua_topointer(L, LUA_REGISTRYINDEX), L, {}});
    Detail::objectDestroyHook = OnObjectDestroyed;
}

void WatchAccess::Destroyed(const Object* object)
{
    for (DestroyWatch* watch = watches; watch; watch = watch->next)
        if (watch->object == object)
            watch->object = nullptr;
}

void Track(lua_State* L, LuaObjectBox* box)
{
    TrackUnder(L, box->pointer, Entry{nullptr, box, nullptr});
}

void Track(lua_State* L, LuaMemberBox* box)
{
    TrackUnder(L, box->owner, Entry{nullptr, nullptr, box});
}

void ReleaseInState(lua_State* L, void* pointer)
{
    {
        Tracker& tracker = GetTracker();
        std::lock_guard<std::mutex> guard(tracker.lock);
        if (OpenState* open = FindState(tracker, L))
            open->released.erase(pointer);
    }
    lua_checkstack(L, 3);
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, pointer);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

void ReleaseOwnership(Object* object)
{
    Tracker& tracker = GetTracker();
    std::vector<lua_State*> states;
    {
        std::lock_guard<std::mutex> guard(tracker.lock);
        states = OwningStates(tracker, object);
    }
    for (lua_State* L : states)
        ReleaseInState(L, object);
}

void SetCollector(lua_State* L, int index, lua_CFunction collector)
{
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    lua_pushlightuserdata(L, &collectorsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushvalue(L, index);
    if (collector)
        lua_pushcfunction(L, collector);
    else
        lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void MarkReleased(lua_State* L, void* pointer)
{
    Tracker& tracker = GetTracker();
    std::lock_guard<std::mutex> guard(tracker.lock);
    if (OpenState* open = FindState(tracker, L))
        open->released.insert(pointer);
}

bool TakeReleased(lua_State* L, void* pointer)
{
    Tracker& tracker = GetTracker();
    std::lock_guard<std::mutex> guard(tracker.lock);
    OpenState* open = FindState(tracker, L);
    return open && open->released.erase(pointer) != 0;
}

void AddDestroyListener(void (*listener)(Object*))
{
    Tracker& tracker = GetTracker();
    std::lock_guard<std::mutex> guard(tracker.lock);
    if (std::find(tracker.listeners.begin(), tracker.listeners.end(), listener) == tracker.listeners.end())
        tracker.listeners.push_back(listener);
}

DestroyWatch::DestroyWatch(const Object* object) : object(object), next(watches)
{
    watches = this;
}

DestroyWatch::~DestroyWatch()
{
    watches = next;
}

lua_State* GetMainThread(lua_State* L)
{
    Tracker& tracker = GetTracker();
    std::lock_guard<std::mutex> guard(tracker.lock);
    return FindMainThread(tracker, L);
}

uint64_t GetClosedStateCount()
{
    return closedStates.load(std::memory_order_acquire);
}

size_t GetTrackedCount()
{
    Tracker& tracker = GetTracker();
    std::lock_guard<std::mutex> guard(tracker.lock);
    return tracker.boxes.size();
}
} // namespace LuaObjectBoxes
} // namespace Qel
