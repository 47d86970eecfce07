#include "Common/LuaObjectBoxes.h"
#include "Common/Object.h"
#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Qel
{
namespace LuaObjectBoxes
{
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
};

struct Tracker
{
    std::mutex lock;
    std::unordered_multimap<Object*, Entry> boxes;
    std::vector<OpenState> states;

    // Objects destroyed later in the process's exit find no hook.
    ~Tracker() { Detail::objectDestroyHook = nullptr; }
};

Tracker& GetTracker()
{
    static Tracker tracker;
    return tracker;
}

char sentinelKey;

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
    Tracker& tracker = GetTracker();
    std::vector<lua_State*> states;
    {
        std::lock_guard<std::mutex> guard(tracker.lock);
        if (tracker.boxes.empty())
            return;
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

// Every class metatable's __gc: forgets an object or member box, then runs
// tolua++'s own collection event (upvalue 1).
int CollectBox(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_objlen(L, 1) == sizeof(LuaObjectBox))
        Forget(static_cast<LuaObjectBox*>(lua_touserdata(L, 1))->pointer, lua_touserdata(L, 1));
    else if (lua_type(L, 1) == LUA_TUSERDATA && lua_objlen(L, 1) == sizeof(LuaMemberBox))
        Forget(static_cast<LuaMemberBox*>(lua_touserdata(L, 1))->owner, lua_touserdata(L, 1));
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_call(L, 1, 0);
    return 0;
}

// The state closes. Its finalizers run newest first, so this one, made
// before any box, runs last: what is left are boxes that will be freed
// without a finalizer.
int CloseState(lua_State* L)
{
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

    lua_pushlightuserdata(L, &sentinelKey);
    lua_newuserdata(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, CloseState);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    Tracker& tracker = GetTracker();
    std::lock_guard<std::mutex> guard(tracker.lock);
    tracker.states.push_back({lua_topointer(L, LUA_REGISTRYINDEX), L});
    Detail::objectDestroyHook = OnObjectDestroyed;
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

size_t GetTrackedCount()
{
    Tracker& tracker = GetTracker();
    std::lock_guard<std::mutex> guard(tracker.lock);
    return tracker.boxes.size();
}
} // namespace LuaObjectBoxes
} // namespace Qel
