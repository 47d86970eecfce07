#include "Bindings/ToluaBase.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Qel
{
namespace
{
// Every bound link (main thread only), so that a closing state can drop them.
ToluaBase* boundLinks = nullptr;
char closeWatchKey;

lua_State* MainThread(lua_State* L)
{
    lua_State* main = LuaObjectBoxes::GetMainThread(L);
    return main ? main : L;
}

int OnStateClose(lua_State* L)
{
    ToluaBase::UnbindAll(static_cast<lua_State*>(lua_touserdata(L, lua_upvalueindex(1))));
    return 0;
}

const char* const hookNames[] = {
#define QEL_HOOK_NAME(name) #name,
    QEL_HOOKS(QEL_HOOK_NAME)
#undef QEL_HOOK_NAME
};
static_assert(sizeof(hookNames) / sizeof(hookNames[0]) == size_t(Hook::Count), "a name for every hook");

// What a state keeps for its links, in a userdata of the registry whose
// finalizer drops every link when the state closes: the registry keys of
// the hook names, interned once.
struct StateLinks
{
    int names[size_t(Hook::Count)];
};

const int* WatchClose(lua_State* L, lua_State* main)
{
    lua_pushlightuserdata(L, &closeWatchKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (auto* known = static_cast<StateLinks*>(lua_touserdata(L, -1)))
    {
        lua_pop(L, 1);
        return known->names;
    }
    lua_pop(L, 1);
    lua_pushlightuserdata(L, &closeWatchKey);
    auto* links = static_cast<StateLinks*>(lua_newuserdata(L, sizeof(StateLinks)));
    for (size_t i = 0; i < size_t(Hook::Count); ++i)
    {
        lua_pushstring(L, hookNames[i]);
        links->names[i] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_createtable(L, 0, 1);
    lua_pushlightuserdata(L, main);
    lua_pushcclosure(L, OnStateClose, 1);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return links->names;
}

// Pushes the "toluabase" table, made on first use.
void PushLinks(lua_State* L)
{
    lua_pushliteral(L, "toluabase");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        lua_pushliteral(L, "toluabase");
        lua_newtable(L);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_pushliteral(L, "toluabase");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
}

// The registry key under which the current "toluabase" table is also kept:
// hooks reach it by integer, without hashing its name on every call.
char linksKeyKey;
int LinksKey(lua_State* L)
{
    PushLinks(L);
    lua_pushlightuserdata(L, &linksKeyKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    int key = lua_isnumber(L, -1) ? int(lua_tointeger(L, -1)) : LUA_NOREF;
    lua_pop(L, 1);
    if (key != LUA_NOREF)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, key);
        const bool same = lua_rawequal(L, -1, -2);
        lua_pop(L, 1);
        if (same)
        {
            lua_pop(L, 1);
            return key;
        }
    }
    // First binding, or a script replaced the table: links made from now on
    // use the new one; earlier links keep the table their keys are in.
    key = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, &linksKeyKey);
    lua_pushinteger(L, key);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return key;
}
} // namespace

ToluaBase::~ToluaBase()
{
    Unbind();
}

void ToluaBase::Unbind()
{
    if (state && reference != -2)
    {
        lua_rawgeti(state, LUA_REGISTRYINDEX, links);
        if (lua_istable(state, -1))
            luaL_unref(state, -1, reference);
        lua_pop(state, 1);
    }
    if (state)
    {
        (previousBound ? previousBound->nextBound : boundLinks) = nextBound;
        if (nextBound)
            nextBound->previousBound = previousBound;
        nextBound = previousBound = nullptr;
    }
    state = nullptr;
    reference = -2;
    links = LUA_NOREF;
    names = nullptr;
}

void ToluaBase::tolua__set_instance(lua_State* L, int index)
{
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + 1 + index : index;
    lua_State* main = MainThread(L);
    const int* interned = WatchClose(L, main);
    const int table = LinksKey(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, table);
    lua_pushvalue(L, index);
    const int key = luaL_ref(L, -2);
    lua_pop(L, 1);
    Unbind();
    state = main;
    reference = key;
    links = table;
    names = interned;
    nextBound = boundLinks;
    if (boundLinks)
        boundLinks->previousBound = this;
    boundLinks = this;
}

bool ToluaBase::push_method(const char* name)
{
    lua_State* L = state;
    if (!L)
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, links);
    lua_rawgeti(L, -1, reference);
    lua_getfield(L, -1, name);
    return TakeMethod(L);
}

bool ToluaBase::push_method(Hook hook)
{
    lua_State* L = state;
    if (!L)
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, links);
    lua_rawgeti(L, -1, reference);
    lua_rawgeti(L, LUA_REGISTRYINDEX, names[size_t(hook)]);
    lua_gettable(L, -2);
    return TakeMethod(L);
}

bool ToluaBase::TakeMethod(lua_State* L)
{
    // (links table, bound value, found value) on top.
    const int type = lua_type(L, -1);
    if (type == LUA_TNIL || (type == LUA_TFUNCTION && lua_iscfunction(L, -1)))
    {
        lua_pop(L, 3);
        return false;
    }
    lua_replace(L, -3);
    return true;
}

void ToluaBase::UnbindAll(lua_State* main)
{
    for (ToluaBase* link = boundLinks; link;)
    {
        ToluaBase* next = link->nextBound;
        if (link->state == main)
        {
            // Not through Unbind: the state is going away.
            link->state = nullptr;
            link->reference = -2;
            link->links = LUA_NOREF;
            link->names = nullptr;
            (link->previousBound ? link->previousBound->nextBound : boundLinks) = link->nextBound;
            if (link->nextBound)
                link->nextBound->previousBound = link->previousBound;
            link->nextBound = link->previousBound = nullptr;
        }
        link = next;
    }
}

namespace Binding
{
void PushHookArgument(lua_State* L, Ref ref)
{
    tolua_pushusertype(L, const_cast<void*>(ref.pointer), ref.type);
}

void PushHookArgument(lua_State* L, ObjectRef ref)
{
    LuaPushObject(L, const_cast<Object*>(ref.object), ref.type);
}

void PureVirtual(ToluaBase& link, const char* kind, const char* operation)
{
    if (lua_State* L = link.GetLuaState())
        luaL_error(L, "pure-virtual method Qel::%s::%s not implemented.", kind, operation);
    std::fprintf(stderr, "pure-virtual method Qel::%s::%s called with no lua_state. Aborting", kind,
                 operation);
    std::fflush(stderr);
    std::abort();
}

int32_t HookToInt(lua_State* L)
{
    return lua_isnumber(L, -1) ? ToInt32(lua_tonumber(L, -1)) : 0;
}

float HookToFloat(lua_State* L)
{
    return lua_isnumber(L, -1) ? ToFloat(lua_tonumber(L, -1)) : 0.0f;
}

bool HookToBool(lua_State* L)
{
    return lua_toboolean(L, -1) != 0;
}

std::string HookToString(lua_State* L)
{
    const int type = lua_type(L, -1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return std::string();
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    return std::string(text, length);
}

void* HookToPointer(lua_State* L, const char* type)
{
    BoxState state;
    void* pointer = ToPointer(L, lua_gettop(L), type, state);
    return state == BoxState::Ok ? pointer : nullptr;
}
} // namespace Binding
} // namespace Qel
