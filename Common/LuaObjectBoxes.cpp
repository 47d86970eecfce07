#include "Common/LuaObjectBoxes.h"
#include "Common/LuaClasses.h"
#include "Common/Object.h"
#include "Common/PointerTable.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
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
    // What Lua owns, and as which class: tolua++'s "tolua_gc" says the same
    // where scripts can rewrite it.
    PointerTable<const LuaClasses::Class*> owned;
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
const char uboxName[] = "tolua_ubox";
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

// As which class Lua owns the pointer, as the engine recorded it.
const LuaClasses::Class* OwnedAs(lua_State* L, void* pointer)
{
    Tracker& tracker = GetTracker();
    std::lock_guard<std::mutex> guard(tracker.lock);
    OpenState* open = FindState(tracker, L);
    if (!open)
        return nullptr;
    const LuaClasses::Class** owner = open->owned.Find(pointer);
    return owner ? *owner : nullptr;
}

// Lua owns the pointer no more (under the lock).
void EndOwnership(OpenState& open, void* pointer)
{
    // Hashing is not free, and hardly anything is ever released.
    if (!open.released.empty())
        open.released.erase(pointer);
    open.owned.Erase(pointer);
}

void EndOwnership(Tracker& tracker, lua_State* L, void* pointer)
{
    if (OpenState* open = FindState(tracker, L))
        EndOwnership(*open, pointer);
}

// tolua++'s "tolua_gc", which scripts may read, is told.
void TellReleased(lua_State* L, void* pointer)
{
    lua_checkstack(L, 3);
    PushName(L, GcTableName);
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
bool Disown(lua_State* L, void* pointer, const LuaClasses::Class* boxClass)
{
    Tracker& tracker = GetTracker();
    const LuaClasses::Class* owner = nullptr;
    {
        std::lock_guard<std::mutex> guard(tracker.lock);
        OpenState* open = FindState(tracker, L);
        if (!open)
            return false;
        const LuaClasses::Class** found = open->owned.Find(pointer);
        if (!found)
            return false;
        owner = *found;
        if (owner == boxClass)
            EndOwnership(*open, pointer);
    }
    if (owner != boxClass)
    {
        if (!LuaClasses::IsKindOf(L, boxClass, LuaClasses::GetName(owner)))
            return false;
        std::lock_guard<std::mutex> guard(tracker.lock);
        EndOwnership(tracker, L, pointer);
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
    const LuaClasses::Class* boxClass = LuaClasses::FindBox(L, 1);
    if (!boxClass)
        return 0; // not a box the engine made
    if (lua_objlen(L, 1) == sizeof(LuaObjectBox))
        Forget(static_cast<LuaObjectBox*>(lua_touserdata(L, 1))->pointer, lua_touserdata(L, 1));
    else if (lua_objlen(L, 1) == sizeof(LuaMemberBox))
        Forget(static_cast<LuaMemberBox*>(lua_touserdata(L, 1))->owner, lua_touserdata(L, 1));
    void* pointer = *static_cast<void**>(lua_touserdata(L, 1));
    if (!pointer)
        return 0;
    lua_settop(L, 1);
    lua_getmetatable(L, 1);
    const int metatable = 2;
    lua_CFunction collector = nullptr;
    // Lua owns it no more, whatever the collector does.
    if (Disown(L, pointer, boxClass))
        collector = LuaClasses::GetCollector(boxClass);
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

// Drops what is known of the state with this registry (under the lock).
void DropState(Tracker& tracker, const void* registry)
{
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
}

int CloseState(lua_State* L);

// The sentinels made here: a script can give their metatable, and so the
// finalizer, to a userdata of its own.
std::mutex sentinelsLock;
std::unordered_set<const void*> sentinels;

// The registry's sentinel, whose finalizer tells that the state closes.
void AnchorSentinel(lua_State* L)
{
    lua_checkstack(L, 4);
    lua_pushlightuserdata(L, &sentinelKey);
    {
        void* sentinel = lua_newuserdata(L, 1);
        std::lock_guard<std::mutex> guard(sentinelsLock);
        sentinels.insert(sentinel);
    }
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, CloseState);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// The state closes. Its finalizers run newest first, so this one, made
// before any box, runs last: what is left are boxes that will be freed
// without a finalizer. A sentinel the registry no longer holds was taken
// out by a script (debug.getregistry()) and collected while the state
// lives on: another takes its place.
int CloseState(lua_State* L)
{
    {
        std::lock_guard<std::mutex> guard(sentinelsLock);
        if (lua_objlen(L, 1) != 1 || sentinels.erase(lua_touserdata(L, 1)) == 0)
            return 0;
    }
    lua_pushlightuserdata(L, &sentinelKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool anchored = lua_rawequal(L, -1, 1) != 0;
    lua_pop(L, 1);
    if (!anchored)
    {
        AnchorSentinel(L);
        return 0;
    }
    closedStates.fetch_add(1, std::memory_order_release);
    const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
    {
        Tracker& tracker = GetTracker();
        std::lock_guard<std::mutex> guard(tracker.lock);
        DropState(tracker, registry);
    }
    LuaClasses::Forget(registry);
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
bool HeaderMatches(lua_State* L)
{
    lua_checkstack(L, 2);
    const void* block = lua_newuserdata(L, sizeof(LuaObjectBox));
    lua_newtable(L);
    const void* metatable = lua_topointer(L, -1);
    lua_setmetatable(L, -2);
    const auto& header = static_cast<const UserdataHeader*>(block)[-1];
    const bool matches = header.type == LUA_TUSERDATA && header.metatable == metatable &&
                         header.length == sizeof(LuaObjectBox);
    lua_pop(L, 1);
    return matches;
}

// The state's allocator, watched: a box freed without its finalizer (a
// script took "__gc" out of its class metatable) leaves the tracker as it
// goes, and the free of the state's own block says the state is gone,
// whatever became of its sentinel.
struct AllocatorWatch
{
    lua_Alloc allocate;
    void* context;
    const void* main;
    const void* registry;
};

void* WatchedAllocate(void* context, void* block, size_t oldSize, size_t newSize)
{
    auto* watch = static_cast<AllocatorWatch*>(context);
    if (newSize != 0 || !block)
        return watch->allocate(watch->context, block, oldSize, newSize);
    if (block == watch->main)
    {
        const AllocatorWatch closed = *watch;
        closed.allocate(closed.context, block, oldSize, 0);
        delete watch;
        closedStates.fetch_add(1, std::memory_order_release);
        {
            Tracker& tracker = GetTracker();
            std::lock_guard<std::mutex> guard(tracker.lock);
            DropState(tracker, closed.registry);
        }
        LuaClasses::Forget(closed.registry);
        return nullptr;
    }
    const auto* header = static_cast<const UserdataHeader*>(block);
    // Other blocks of these sizes find no box at their address.
    if (oldSize == sizeof(UserdataHeader) + sizeof(LuaObjectBox) && header->type == LUA_TUSERDATA)
        Forget(reinterpret_cast<const LuaObjectBox*>(header + 1)->pointer, header + 1);
    else if (oldSize == sizeof(UserdataHeader) + sizeof(LuaMemberBox) && header->type == LUA_TUSERDATA)
        Forget(reinterpret_cast<const LuaMemberBox*>(header + 1)->owner, header + 1);
    return watch->allocate(watch->context, block, oldSize, 0);
}

void WatchAllocator(lua_State* L, const void* registry)
{
    if (!HeaderMatches(L))
        return;
    auto* watch = new AllocatorWatch{nullptr, nullptr, L, registry};
    watch->allocate = lua_getallocf(L, &watch->context);
    lua_setallocf(L, WatchedAllocate, watch);
}
} // namespace

void Open(lua_State* L)
{
    const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
    {
        Tracker& tracker = GetTracker();
        std::lock_guard<std::mutex> guard(tracker.lock);
        for (const OpenState& open : tracker.states)
            if (open.registry == registry && open.main == L)
                return;
        // Left by a state that closed without its sentinel (a script took
        // it away): this one has its registry's address now.
        closedStates.fetch_add(1, std::memory_order_release);
        DropState(tracker, registry);
    }
    LuaClasses::Forget(registry);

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

    AnchorSentinel(L);
    WatchAllocator(L, registry);

    Tracker& tracker = GetTracker();
    std::lock_guard<std::mutex> guard(tracker.lock);
    tracker.states.push_back({registry, L, {}, {}});
    Detail::objectDestroyHook = OnObjectDestroyed;
}

void PushName(lua_State* L, const char* name)
{
    lua_pushlightuserdata(L, const_cast<char*>(name));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_type(L, -1) == LUA_TSTRING)
    {
        size_t length = 0;
        const char* kept = lua_tolstring(L, -1, &length);
        if (name[length] == '\0' && std::memcmp(kept, name, length) == 0)
            return;
    }
    lua_pop(L, 1);
    lua_pushstring(L, name);
    lua_pushlightuserdata(L, const_cast<char*>(name));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void PushBoxCache(lua_State* L, int metatable)
{
    PushName(L, uboxName);
    lua_rawget(L, metatable);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        PushName(L, uboxName);
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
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
        EndOwnership(tracker, L, pointer);
    }
    TellReleased(L, pointer);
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

void Own(lua_State* L, void* pointer, const LuaClasses::Class* as)
{
    Tracker& tracker = GetTracker();
    std::lock_guard<std::mutex> guard(tracker.lock);
    if (OpenState* open = FindState(tracker, L))
        open->owned.Set(pointer, as);
}

bool IsOwned(lua_State* L, void* pointer)
{
    return OwnedAs(L, pointer) != nullptr;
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
