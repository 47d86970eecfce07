#include "Bindings/ToluaBase.h"
#include "Common/LuaBoxRecord.h"
#include "Debugger/EvaluationDeadline.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace Qel
{
namespace
{
// Every bound link (main thread only), so that a closing state can drop them.
ToluaBase* boundLinks = nullptr;
char closeWatchKey;

// (table, key): the value, as the metamethod-honouring access gives it.
int GetField(lua_State* L)
{
    lua_gettable(L, 1);
    return 1;
}

lua_State* MainThread(lua_State* L)
{
    lua_State* main = LuaBoxRecord::GetMainThread(L);
    return main ? main : L;
}

// What a state keeps for its links, in a userdata of the registry whose
// finalizer drops every link when the state closes. The anchor thread's
// stack holds the hook names (slots 1 to Hook::Count), then each
// "toluabase" table links were made in; its environment table keeps the
// thread alive.
struct StateLinks
{
    lua_State* anchor;
    // The slot of the "toluabase" table new links go into.
    int current;
    // Its finalizer ran: the state is closing.
    bool closed;
};

// The records made here: a script can give their metatable, and so the
// finalizer, to any userdata of its own.
std::unordered_set<const void*> stateLinks;

int OnStateClose(lua_State* L)
{
    if (lua_objlen(L, 1) != sizeof(StateLinks) || stateLinks.erase(lua_touserdata(L, 1)) == 0)
        return 0;
    static_cast<StateLinks*>(lua_touserdata(L, 1))->closed = true;
    ToluaBase::UnbindAll(static_cast<lua_State*>(lua_touserdata(L, lua_upvalueindex(1))));
    return 0;
}

const char* const hookNames[] = {
#define QEL_HOOK_NAME(name) #name,
    QEL_HOOKS(QEL_HOOK_NAME)
#undef QEL_HOOK_NAME
};
static_assert(sizeof(hookNames) / sizeof(hookNames[0]) == size_t(Hook::Count), "a name for every hook");

// A retired wrapper runs no script hook any more.
void UnbindRetired(Object* object)
{
    if (object->IsRetired())
        if (auto* link = dynamic_cast<ToluaBase*>(object))
            link->Unbind();
}

StateLinks& WatchClose(lua_State* L, lua_State* main)
{
    lua_pushlightuserdata(L, &closeWatchKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // Only the record made here: the registry is the script's to rewrite.
    void* known = lua_type(L, -1) == LUA_TUSERDATA ? lua_touserdata(L, -1) : nullptr;
    if (known && lua_objlen(L, -1) == sizeof(StateLinks) && stateLinks.count(known))
    {
        lua_pop(L, 1);
        return *static_cast<StateLinks*>(known);
    }
    lua_pop(L, 1);
    LuaObjectBoxes::AddDestroyListener(UnbindRetired);
    lua_pushlightuserdata(L, &closeWatchKey);
    auto* links = static_cast<StateLinks*>(lua_newuserdata(L, sizeof(StateLinks)));
    links->anchor = nullptr;
    links->current = 0;
    links->closed = false;
    stateLinks.insert(links);
    lua_createtable(L, 1, 0);
    lua_State* anchor = lua_newthread(L);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, -2);
    lua_checkstack(anchor, int(Hook::Count) + LUA_MINSTACK);
    for (const char* name : hookNames)
        lua_pushstring(L, name);
    lua_xmove(L, anchor, int(Hook::Count));
    links->anchor = anchor;
    lua_createtable(L, 0, 1);
    lua_pushlightuserdata(L, main);
    lua_pushcclosure(L, OnStateClose, 1);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return *links;
}

// Pushes the "toluabase" table, made on first use, and again when a script
// put anything else there.
void PushLinks(lua_State* L)
{
    lua_pushliteral(L, "toluabase");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_pushliteral(L, "toluabase");
        lua_newtable(L);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_pushliteral(L, "toluabase");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
}

// Leaves the "toluabase" table on top of `L` and returns its slot on the
// anchor thread.
int LinksSlot(lua_State* L, StateLinks& links)
{
    PushLinks(L);
    lua_State* anchor = links.anchor;
    if (links.current)
    {
        lua_pushvalue(anchor, links.current);
        lua_xmove(anchor, L, 1);
        const bool same = lua_rawequal(L, -1, -2);
        lua_pop(L, 1);
        if (same)
            return links.current;
    }
    // First binding, or a script replaced the table: links made from now on
    // use the new one; earlier links keep the table their keys are in. A
    // slot that no link uses any more takes the new table.
    int slot = int(Hook::Count) + 1;
    while (slot <= lua_gettop(anchor) && ToluaBase::UsesSlot(anchor, slot))
        ++slot;
    if (slot > lua_gettop(anchor) && !lua_checkstack(anchor, LUA_MINSTACK))
        luaL_error(L, "too many \"toluabase\" tables");
    lua_pushvalue(L, -1);
    lua_xmove(L, anchor, 1);
    if (slot < lua_gettop(anchor))
        lua_replace(anchor, slot);
    links.current = slot;
    return slot;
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
        lua_pushvalue(anchor, links);
        lua_xmove(anchor, state, 1);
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
    anchor = nullptr;
    links = 0;
}

void ToluaBase::tolua__set_instance(lua_State* L, int index)
{
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + 1 + index : index;
    lua_State* main = MainThread(L);
    StateLinks& watch = WatchClose(L, main);
    // Nothing would drop a link made now (a finalizer's, as the state
    // closes): the object keeps the engine's own behaviour.
    if (watch.closed)
        return;
    const int table = LinksSlot(L, watch);
    lua_pushvalue(L, index);
    const int key = luaL_ref(L, -2);
    lua_pop(L, 1);
    Unbind();
    state = main;
    reference = key;
    anchor = watch.anchor;
    links = table;
    nextBound = boundLinks;
    if (boundLinks)
        boundLinks->previousBound = this;
    boundLinks = this;
}

void ToluaBase::WatchState(lua_State* L)
{
    WatchClose(L, MainThread(L));
}

bool ToluaBase::push_method(const char* name)
{
    lua_State* L = state;
    if (!L)
        return false;
    lua_rawgeti(anchor, links, reference);
    lua_xmove(anchor, L, 1);
    lua_pushstring(L, name);
    return LookUp(L);
}

bool ToluaBase::push_method(Hook hook)
{
    lua_State* L = state;
    if (!L)
        return false;
    // The bound value and the name, reached without a registry look-up.
    lua_rawgeti(anchor, links, reference);
    lua_pushvalue(anchor, int(hook) + 1);
    lua_xmove(anchor, L, 2);
    return LookUp(L);
}

bool ToluaBase::LookUp(lua_State* L)
{
    // (bound value, name) on top. The look-up may run the value's __index.
    if (!Binding::MustProtect(L))
    {
        lua_gettable(L, -2);
        return TakeMethod(L);
    }
    const int base = lua_gettop(L) - 2;
    lua_pushcfunction(L, GetField);
    lua_insert(L, -3);
    lua_pushvalue(L, -2);
    lua_insert(L, -4);
    // (bound value, function, bound value, name)
    if (LDB::Detail::CallWithDeadline(L, 2, 1) == 0)
        return TakeMethod(L);
    Binding::RouteError(L, base);
    // Kept: as if there were no method.
    lua_settop(L, base);
    return false;
}

bool ToluaBase::TakeMethod(lua_State* L)
{
    // (bound value, found value) on top.
    const int type = lua_type(L, -1);
    if (type == LUA_TNIL || (type == LUA_TFUNCTION && lua_iscfunction(L, -1)))
    {
        lua_pop(L, 2);
        return false;
    }
    lua_insert(L, -2);
    return true;
}

bool ToluaBase::UsesSlot(const lua_State* anchor, int slot)
{
    for (const ToluaBase* link = boundLinks; link; link = link->nextBound)
        if (link->anchor == anchor && link->links == slot)
            return true;
    return false;
}

void ToluaBase::UnbindAll(lua_State* main)
{
    Binding::HookErrors::ForgetState(main);
    for (ToluaBase* link = boundLinks; link;)
    {
        ToluaBase* next = link->nextBound;
        if (link->state == main)
        {
            // Not through Unbind: the state is going away.
            link->state = nullptr;
            link->reference = -2;
            link->anchor = nullptr;
            link->links = 0;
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
void HookCall::Push(Ref ref)
{
    // Not tolua++'s box of the address, which it caches: this one belongs
    // to the call alone. A copy anchors it below the method until End.
    if (!anchored)
        base = lua_gettop(L) - 2 - pushed;
    anchored = true;
    lua_checkstack(L, 4);
    auto* box = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
    *box = const_cast<void*>(ref.pointer);
    boxes[references++] = box;
    if (!LuaBoxRecord::PushMetatable(L, ref.type))
        lua_pushnil(L);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    lua_setfenv(L, -2);
    lua_pushvalue(L, -1);
    lua_insert(L, base + references);
    ++pushed;
}

void PushPlain(lua_State* L, ObjectRef ref)
{
    LuaPushObject(L, const_cast<Object*>(ref.object), ref.type);
}

void CallProtected(lua_State* L, int arguments, int results)
{
    HookCall call(L, arguments);
    call.RunProtected(results);
}

void HookCall::RunProtected(int results)
{
    if (!anchored)
        base = lua_gettop(L) - 2 - pushed;
    // A hook the debugger's request reaches runs within the request's time.
    if (LDB::Detail::CallWithDeadline(L, 1 + pushed, results) == 0)
        return;
    EmptyReferences();
    RouteError(L, base);
    // Kept: the hook gives what a method without result gives.
    for (int i = 0; i < results; ++i)
        lua_pushnil(L);
}

void RouteError(lua_State* L, int base)
{
    if (NoThrowScope::IsOpen())
    {
        // No exception may pass here: the error waits for a safe point.
        HookErrors::Keep(L);
        return;
    }
    // The engine was entered from another thread of the state (a
    // coroutine): the error is that thread's.
    lua_State* caller = EngineEntry::GetThread();
    if (!caller || caller == L || LuaBoxRecord::GetMainThread(caller) != L || !lua_checkstack(caller, 2))
        lua_error(L);
    lua_xmove(L, caller, 1);
    lua_settop(L, base);
    lua_error(caller);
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

void* HookToPointer(lua_State* L, const char* type, bool object)
{
    BoxState state;
    void* pointer = ToPointer(L, lua_gettop(L), type, state, object ? BoxKind::Object : BoxKind::Plain);
    return state == BoxState::Ok ? pointer : nullptr;
}
} // namespace Binding
} // namespace Qel
