#include "Common/LuaBoxRecord.h"
#include "Common/Object.h"
#include "Common/PointerTable.h"
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Qel
{
namespace LuaBoxRecord
{
struct Class
{
    std::string name;
    std::string base;
    bool constant;
    lua_CFunction collector;
};

namespace Detail
{
std::atomic<bool> headerKnown{false};
std::atomic<uint64_t> generation{0};
} // namespace Detail

namespace
{
struct Box
{
    LuaObjectBox* object; // or, for a member of the object, `member`
    LuaMemberBox* member;
};

struct State
{
    const void* registry;      // one registry per state, shared by its threads
    lua_State* main;           // coroutines may be gone when an object dies
    std::deque<Class> classes; // addresses stay put
    std::unordered_map<const void*, const Class*> byMetatable;
    std::unordered_map<std::string, const Class*> byName;
    // What Lua owns, and as which class: tolua++'s "tolua_gc" says the same
    // where scripts can rewrite it.
    PointerTable<const Class*> owned;
    std::unordered_set<void*> released; // by tolua.releaseownership
    std::unordered_multimap<Object*, Box> boxes;
};

struct Records
{
    std::mutex lock;
    std::vector<std::unique_ptr<State>> states;
};

Records& GetRecords()
{
    static Records records;
    return records;
}

// The registry's sentinel, whose finalizer tells that the state closes.
char sentinelKey;
// The registry's table of what the engine keeps besides tolua++: each class
// metatable under its name (the first place a script may have emptied, not
// the second), and, under the address of a literal name, that class's
// metatable or the name's string, which spares hashing the name on every
// push. What is found under an address is checked before use.
char anchorsKey;

State* FindState(Records& records, const void* registry)
{
    for (auto& state : records.states)
        if (state->registry == registry)
            return state.get();
    return nullptr;
}

// Gives what `use` makes of the record of the state with this registry,
// under the lock; `absent` when there is none.
template <class Result, class Use> Result InState(const void* registry, Result absent, Use use)
{
    Records& records = GetRecords();
    std::lock_guard<std::mutex> guard(records.lock);
    State* state = FindState(records, registry);
    return state ? use(*state) : absent;
}

template <class Result, class Use> Result InState(lua_State* L, Result absent, Use use)
{
    return InState(lua_topointer(L, LUA_REGISTRYINDEX), absent, use);
}

// Runs `use` on the state's record, when there is one.
template <class Use> void InState(lua_State* L, Use use)
{
    InState(L, false,
            [&](State& state)
            {
                use(state);
                return true;
            });
}

// Drops the record of the state with this registry.
void Close(const void* registry)
{
    Detail::generation.fetch_add(1, std::memory_order_release);
    Records& records = GetRecords();
    std::lock_guard<std::mutex> guard(records.lock);
    for (auto it = records.states.begin(); it != records.states.end(); ++it)
    {
        if ((*it)->registry == registry)
        {
            records.states.erase(it);
            return;
        }
    }
}

int CloseState(lua_State* L);

// The sentinels made here: a script can give their metatable, and so the
// finalizer, to a userdata of its own.
std::mutex sentinelsLock;
std::unordered_set<const void*> sentinels;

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
    Close(lua_topointer(L, LUA_REGISTRYINDEX));
    return 0;
}

// Whether a full userdata of `size` bytes has the header UserdataHeader
// describes.
bool HeaderMatches(lua_State* L, size_t size)
{
    lua_checkstack(L, 2);
    const void* block = lua_newuserdata(L, size);
    lua_newtable(L);
    const void* metatable = lua_topointer(L, -1);
    lua_setmetatable(L, -2);
    lua_newtable(L);
    const void* environment = lua_topointer(L, -1);
    lua_setfenv(L, -2);
    const UserdataHeader& header = HeaderOf(block);
    const bool matches = header.type == LUA_TUSERDATA && header.metatable == metatable &&
                         header.environment == environment && header.length == size;
    lua_pop(L, 1);
    return matches;
}

// The state's allocator, watched: a box freed without its finalizer (a
// script took "__gc" out of its class metatable) leaves the record as it
// goes, and the free of the state's own block says the state is gone,
// whatever became of its sentinel.
struct AllocatorWatch
{
    lua_Alloc allocate;
    void* context;
    const void* main;
    const void* registry;
};

void ForgetIn(const void* registry, Object* key, const void* box);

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
        Close(closed.registry);
        return nullptr;
    }
    const auto* header = static_cast<const UserdataHeader*>(block);
    // Other blocks of these sizes find no box at their address.
    if (oldSize == sizeof(UserdataHeader) + sizeof(LuaObjectBox) && header->type == LUA_TUSERDATA)
        ForgetIn(watch->registry, reinterpret_cast<const LuaObjectBox*>(header + 1)->pointer, header + 1);
    else if (oldSize == sizeof(UserdataHeader) + sizeof(LuaMemberBox) && header->type == LUA_TUSERDATA)
        ForgetIn(watch->registry, reinterpret_cast<const LuaMemberBox*>(header + 1)->owner, header + 1);
    return watch->allocate(watch->context, block, oldSize, 0);
}

void WatchAllocator(lua_State* L, const void* registry)
{
    auto* watch = new AllocatorWatch{nullptr, nullptr, L, registry};
    watch->allocate = lua_getallocf(L, &watch->context);
    lua_setallocf(L, WatchedAllocate, watch);
}

// Keeps the box under the object whose destruction empties it.
void TrackUnder(lua_State* L, Object* key, Box box)
{
    InState(L, [&](State& state) { state.boxes.emplace(key, box); });
}

void ForgetIn(const void* registry, Object* key, const void* box)
{
    if (!key)
        return;
    InState(registry, false,
            [&](State& state)
            {
                auto range = state.boxes.equal_range(key);
                for (auto it = range.first; it != range.second; ++it)
                {
                    if (it->second.object == box || it->second.member == box)
                    {
                        state.boxes.erase(it);
                        return true;
                    }
                }
                return false;
            });
}

// Lua owns the pointer no more (under the lock).
void EndOwnership(State& state, void* pointer)
{
    // Hashing is not free, and hardly anything is ever released.
    if (!state.released.empty())
        state.released.erase(pointer);
    state.owned.Erase(pointer);
}

const Class* FindIn(lua_State* L, const void* metatable)
{
    return InState(L, static_cast<const Class*>(nullptr),
                   [&](State& state) -> const Class*
                   {
                       auto it = state.byMetatable.find(metatable);
                       return it == state.byMetatable.end() ? nullptr : it->second;
                   });
}

// The class `name` when the value on top is its metatable.
const Class* TopIs(lua_State* L, const char* name)
{
    const Class* c = lua_istable(L, -1) ? Find(L, lua_topointer(L, -1)) : nullptr;
    return c && std::strcmp(c->name.c_str(), name) == 0 ? c : nullptr;
}

// Pushes the anchors' entry under the key `pushKey` pushes: nil when there
// are no anchors.
template <class PushKey> void PushAnchored(lua_State* L, PushKey pushKey)
{
    lua_pushlightuserdata(L, &anchorsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
    {
        pushKey();
        lua_rawget(L, -2);
    }
    else
        lua_pushnil(L);
    lua_replace(L, -2);
}

// Stores the value on top among the anchors under the address of `name`,
// and leaves it there.
void AnchorByAddress(lua_State* L, const char* name)
{
    lua_pushlightuserdata(L, &anchorsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, const_cast<char*>(name));
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

// The metatable of the class named `name`, found by the name.
const Class* FindMetatable(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (const Class* c = TopIs(L, name))
        return c;
    lua_pop(L, 1);
    PushAnchored(L, [L, name] { lua_pushstring(L, name); });
    if (const Class* c = TopIs(L, name))
        return c;
    lua_pop(L, 1);
    return nullptr;
}
} // namespace

bool Open(lua_State* L)
{
    const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
    {
        Records& records = GetRecords();
        std::lock_guard<std::mutex> guard(records.lock);
        if (State* state = FindState(records, registry); state && state->main == L)
            return false;
    }
    // Left by a state that closed without its sentinel (a script took it
    // away): this one has its registry's address now.
    Close(registry);

    AnchorSentinel(L);
    if (!HeaderKnown())
    {
        const bool known = HeaderMatches(L, sizeof(void*)) && HeaderMatches(L, sizeof(LuaObjectBox)) &&
                           HeaderMatches(L, sizeof(LuaMemberBox));
        Detail::headerKnown.store(known, std::memory_order_relaxed);
    }
    if (HeaderKnown())
        WatchAllocator(L, registry);

    Records& records = GetRecords();
    std::lock_guard<std::mutex> guard(records.lock);
    records.states.push_back(std::make_unique<State>());
    records.states.back()->registry = registry;
    records.states.back()->main = L;
    return true;
}

lua_State* GetMainThread(lua_State* L)
{
    return InState(L, static_cast<lua_State*>(nullptr), [](State& state) { return state.main; });
}

std::vector<lua_State*> GetOpenStates()
{
    Records& records = GetRecords();
    std::lock_guard<std::mutex> guard(records.lock);
    std::vector<lua_State*> open;
    for (const auto& state : records.states)
        open.push_back(state->main);
    return open;
}

void Record(lua_State* L, int index, const char* name, const char* base, lua_CFunction collector)
{
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    if (!lua_istable(L, index))
        return;
    const void* metatable = lua_topointer(L, index);
    const bool recorded =
        InState(L, false,
                [&](State& state)
                {
                    const bool constant = std::strncmp(name, "const ", 6) == 0;
                    state.classes.push_back(Class{name, base ? base : "", constant, collector});
                    const Class* c = &state.classes.back();
                    state.byMetatable[metatable] = c;
                    state.byName[c->name] = c;
                    return true;
                });
    if (!recorded)
        return;
    lua_checkstack(L, 4);
    lua_pushlightuserdata(L, &anchorsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, &anchorsKey);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushstring(L, name);
    lua_pushvalue(L, index);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

const Class* Find(lua_State* L, const void* metatable)
{
    if (!metatable)
        return nullptr;
    Detail::Answer& answer = Detail::AnswerFor(metatable, nullptr);
    if (answer.metatable == metatable && !answer.type)
        return answer.found;
    const Class* found = FindIn(L, metatable);
    if (found)
        answer = Detail::Answer{metatable, nullptr, found};
    return found;
}

const Class* FindBox(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*))
        return nullptr;
    if (!lua_getmetatable(L, index))
        return nullptr;
    const Class* c = Find(L, lua_topointer(L, -1));
    lua_pop(L, 1);
    return c;
}

const Class* FindByName(lua_State* L, const char* name)
{
    if (!name)
        return nullptr;
    return InState(L, static_cast<const Class*>(nullptr),
                   [&](State& state) -> const Class*
                   {
                       auto it = state.byName.find(name);
                       return it == state.byName.end() ? nullptr : it->second;
                   });
}

const char* GetName(const Class* c)
{
    return c->name.c_str();
}

lua_CFunction GetCollector(const Class* c)
{
    return c->collector;
}

bool IsKindOf(lua_State* L, const Class* c, const char* type)
{
    // A chain a script cannot lengthen: the bases were recorded with it.
    for (int depth = 0; c && depth < 64; ++depth)
    {
        if (c->name == type)
            return true;
        if (!c->constant && std::strncmp(type, "const ", 6) == 0 && c->name == type + 6)
            return true;
        if (c->base.empty())
            return false;
        c = FindByName(L, c->base.c_str());
    }
    return false;
}

namespace
{
// Frees this thread's answers when the thread ends.
struct AnswersOwner
{
    std::unique_ptr<Detail::Answers> table;
    ~AnswersOwner() { Detail::answers = nullptr; }
};
thread_local AnswersOwner answersOwner;
} // namespace

Detail::Answers& Detail::MakeAnswers()
{
    answersOwner.table = std::make_unique<Answers>();
    answers = answersOwner.table.get();
    return *answers;
}

bool Detail::AskIsUserType(lua_State* L, const void* metatable, const char* type, Answer& answer)
{
    const Class* c = Find(L, metatable);
    if (!c || !IsKindOf(L, c, type))
        return false;
    // Find may have taken the same slot.
    answer = Answer{metatable, type, c};
    return true;
}

const Class* PushMetatable(lua_State* L, const char* name)
{
    PushAnchored(L, [L, name] { lua_pushlightuserdata(L, const_cast<char*>(name)); });
    if (const Class* c = TopIs(L, name))
        return c;
    lua_pop(L, 1);
    lua_checkstack(L, 4);
    const Class* c = FindMetatable(L, name);
    if (c)
        AnchorByAddress(L, name);
    return c;
}

void PushName(lua_State* L, const char* name)
{
    PushAnchored(L, [L, name] { lua_pushlightuserdata(L, const_cast<char*>(name)); });
    if (lua_type(L, -1) == LUA_TSTRING)
    {
        size_t length = 0;
        const char* kept = lua_tolstring(L, -1, &length);
        if (name[length] == '\0' && std::memcmp(kept, name, length) == 0)
            return;
    }
    lua_pop(L, 1);
    lua_checkstack(L, 4);
    lua_pushstring(L, name);
    AnchorByAddress(L, name);
}

void Own(lua_State* L, void* pointer, const Class* as)
{
    InState(L, [&](State& state) { state.owned.Set(pointer, as); });
}

const Class* OwnedAs(lua_State* L, void* pointer)
{
    return InState(L, static_cast<const Class*>(nullptr),
                   [&](State& state)
                   {
                       const Class** owner = state.owned.Find(pointer);
                       return owner ? *owner : nullptr;
                   });
}

bool IsOwned(lua_State* L, void* pointer)
{
    return OwnedAs(L, pointer) != nullptr;
}

void EndOwnership(lua_State* L, void* pointer)
{
    InState(L, [&](State& state) { EndOwnership(state, pointer); });
}

const Class* EndOwnershipAs(lua_State* L, void* pointer, const Class* as)
{
    return InState(L, static_cast<const Class*>(nullptr),
                   [&](State& state) -> const Class*
                   {
                       const Class** owner = state.owned.Find(pointer);
                       if (!owner)
                           return nullptr;
                       const Class* found = *owner;
                       if (found == as)
                           EndOwnership(state, pointer);
                       return found;
                   });
}

void MarkReleased(lua_State* L, void* pointer)
{
    InState(L, [&](State& state) { state.released.insert(pointer); });
}

bool TakeReleased(lua_State* L, void* pointer)
{
    return InState(L, false, [&](State& state) { return state.released.erase(pointer) != 0; });
}

void Track(lua_State* L, LuaObjectBox* box)
{
    TrackUnder(L, box->pointer, Box{box, nullptr});
}

void Track(lua_State* L, LuaMemberBox* box)
{
    TrackUnder(L, box->owner, Box{nullptr, box});
}

void Forget(lua_State* L, Object* key, const void* box)
{
    ForgetIn(lua_topointer(L, LUA_REGISTRYINDEX), key, box);
}

std::vector<lua_State*> EmptyBoxes(Object* object)
{
    std::vector<lua_State*> states;
    Records& records = GetRecords();
    std::lock_guard<std::mutex> guard(records.lock);
    for (auto& state : records.states)
    {
        state->released.erase(object);
        auto range = state->boxes.equal_range(object);
        if (range.first == range.second)
            continue;
        states.push_back(state->main);
        for (auto it = range.first; it != range.second; ++it)
        {
            if (LuaObjectBox* box = it->second.object)
                *box = LuaObjectBox{nullptr, 0};
            else
                *it->second.member = LuaMemberBox{nullptr, nullptr, 0};
        }
        state->boxes.erase(range.first, range.second);
    }
    return states;
}

std::vector<lua_State*> StatesWithBoxes(Object* object)
{
    std::vector<lua_State*> states;
    Records& records = GetRecords();
    std::lock_guard<std::mutex> guard(records.lock);
    for (auto& state : records.states)
        if (state->boxes.count(object))
            states.push_back(state->main);
    return states;
}

size_t GetTrackedCount()
{
    Records& records = GetRecords();
    std::lock_guard<std::mutex> guard(records.lock);
    size_t count = 0;
    for (auto& state : records.states)
        count += state->boxes.size();
    return count;
}
} // namespace LuaBoxRecord
} // namespace Qel
