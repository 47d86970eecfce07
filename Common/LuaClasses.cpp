#include "Common/LuaClasses.h"
#include "Common/LuaObjectBoxes.h"
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Qel
{
namespace LuaClasses
{
struct Class
{
    std::string name;
    std::string base;
    bool constant;
    lua_CFunction collector;
};

namespace
{
struct StateClasses
{
    const void* registry;
    std::deque<Class> classes; // addresses stay put
    std::unordered_map<const void*, const Class*> byMetatable;
    std::unordered_map<std::string, const Class*> byName;
};

struct Records
{
    std::mutex lock;
    std::vector<std::unique_ptr<StateClasses>> states;
};

Records& GetRecords()
{
    static Records records;
    return records;
}

// Where the engine keeps each class metatable besides the registry entry
// of its name: the first place a script may have emptied, not the second.
char anchorsKey;

StateClasses* FindState(Records& records, const void* registry)
{
    for (auto& state : records.states)
        if (state->registry == registry)
            return state.get();
    return nullptr;
}

// Answers by metatable, per thread, dropped whenever a state opens or closes
// (a metatable's address names its state only while the state lives).
struct Answer
{
    const void* registry;
    const void* metatable;
    const Class* found;
};
const size_t CacheSize = 256;
struct Cache
{
    uint64_t closedStates = ~uint64_t(0);
    Answer answers[CacheSize] = {};
};
thread_local Cache cache;

const Class* FindIn(const void* registry, const void* metatable)
{
    Records& records = GetRecords();
    std::lock_guard<std::mutex> guard(records.lock);
    StateClasses* state = FindState(records, registry);
    if (!state)
        return nullptr;
    auto it = state->byMetatable.find(metatable);
    return it == state->byMetatable.end() ? nullptr : it->second;
}

// The class `name` when the value on top is its metatable.
const Class* TopIs(lua_State* L, const char* name)
{
    const Class* c = lua_istable(L, -1) ? Find(L, lua_topointer(L, -1)) : nullptr;
    return c && std::strcmp(c->name.c_str(), name) == 0 ? c : nullptr;
}
} // namespace

void Record(lua_State* L, int index, const char* name, const char* base, lua_CFunction collector)
{
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    if (!lua_istable(L, index))
        return;
    const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
    {
        Records& records = GetRecords();
        std::lock_guard<std::mutex> guard(records.lock);
        StateClasses* state = FindState(records, registry);
        if (!state)
        {
            records.states.push_back(std::make_unique<StateClasses>());
            state = records.states.back().get();
            state->registry = registry;
        }
        const bool constant = std::strncmp(name, "const ", 6) == 0;
        state->classes.push_back(Class{name, base ? base : "", constant, collector});
        const Class* c = &state->classes.back();
        state->byMetatable[lua_topointer(L, index)] = c;
        state->byName[c->name] = c;
    }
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
    const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
    Cache& answers = cache;
    const uint64_t closed = LuaObjectBoxes::GetClosedStateCount();
    if (answers.closedStates != closed)
    {
        answers = Cache();
        answers.closedStates = closed;
    }
    Answer& answer = answers.answers[(reinterpret_cast<uintptr_t>(metatable) >> 4) % CacheSize];
    if (answer.metatable == metatable && answer.registry == registry)
        return answer.found;
    const Class* found = FindIn(registry, metatable);
    if (found)
        answer = Answer{registry, metatable, found};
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
    Records& records = GetRecords();
    std::lock_guard<std::mutex> guard(records.lock);
    StateClasses* state = FindState(records, lua_topointer(L, LUA_REGISTRYINDEX));
    if (!state || !name)
        return nullptr;
    auto it = state->byName.find(name);
    return it == state->byName.end() ? nullptr : it->second;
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
// The metatable of the class named `name`, found by the name (three slots).
const Class* FindMetatable(lua_State* L, const char* name);

// The anchors' entry under the key `pushKey` pushes, left on the stack when
// it is the metatable of the class named `name`.
template <class PushKey> const Class* FindAmongAnchors(lua_State* L, const char* name, PushKey pushKey)
{
    lua_pushlightuserdata(L, &anchorsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
    {
        pushKey();
        lua_rawget(L, -2);
        if (const Class* c = TopIs(L, name))
        {
            lua_remove(L, -2);
            return c;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return nullptr;
}
} // namespace

const Class* PushMetatable(lua_State* L, const char* name)
{
    // Also kept among the anchors under the name's address, which spares
    // hashing the name on every push; whatever is found there is checked.
    if (const Class* c =
            FindAmongAnchors(L, name, [L, name] { lua_pushlightuserdata(L, const_cast<char*>(name)); }))
        return c;
    const Class* c = FindMetatable(L, name);
    if (c && lua_checkstack(L, 3))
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
    return c;
}

namespace
{
const Class* FindMetatable(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (const Class* c = TopIs(L, name))
        return c;
    lua_pop(L, 1);
    return FindAmongAnchors(L, name, [L, name] { lua_pushstring(L, name); });
}
} // namespace

void Forget(const void* registry)
{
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
} // namespace LuaClasses
} // namespace Qel
