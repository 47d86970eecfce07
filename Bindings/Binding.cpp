#include "Bindings/Binding.h"
#include "Bindings/BoundTypes.h"
#include "Common/ClassRegistry.h"
#include "Common/Exception.h"
#include "Debugger/CFunctionGuard.h"
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace Qel
{
namespace Binding
{
namespace
{
struct Names
{
    std::mutex lock;
    std::unordered_map<lua_CFunction, std::string> byFunction;
};

Names& GetNames()
{
    static Names names;
    return names;
}

// What the reference shows of each thunk: derived from its types when asked,
// or a Raw thunk's own text.
struct Signatures
{
    std::mutex lock;
    std::unordered_map<lua_CFunction, std::string (*)()> derived;
    std::unordered_map<lua_CFunction, const char*> written;
};

Signatures& GetSignatures()
{
    static Signatures signatures;
    return signatures;
}

// The getters the engine registered, kept out of scripts' reach: ClassIndex
// calls only these in place. A ".get" table is the script's to fill. Open
// addressing, filled only at registration: a reader takes no lock.
constexpr unsigned GetterSlotBits = 13;
constexpr size_t GetterSlots = size_t(1) << GetterSlotBits;
std::atomic<lua_CFunction> getterSlots[GetterSlots];
std::mutex getterLock;
size_t getterCount = 0;

// The top bits of a 64-bit multiplicative hash: as many as name a slot.
size_t GetterSlot(lua_CFunction function)
{
    const uint64_t hash = uint64_t(reinterpret_cast<uintptr_t>(function)) * 0x9E3779B97F4A7C15ull;
    return size_t(hash >> (64 - GetterSlotBits));
}

bool IsEngineGetter(lua_CFunction function)
{
    for (size_t slot = GetterSlot(function);; slot = (slot + 1) % GetterSlots)
    {
        const lua_CFunction known = getterSlots[slot].load(std::memory_order_acquire);
        if (known == function)
            return true;
        if (!known)
            return false;
    }
}

// A full userdata large enough for a pointer whose metatable is a class's
// metatable, as the engine recorded it.
bool IsClassBox(lua_State* L, int index)
{
    return LuaBoxRecord::FindBox(L, index) != nullptr;
}

// Whether the box at 1 is of the class `name` or derives from it.
bool BoxIsKindOf(lua_State* L, const char* name)
{
    const LuaBoxRecord::Class* c = LuaBoxRecord::FindBox(L, 1);
    return c && LuaBoxRecord::IsKindOf(L, c, name);
}

// tolua.cast that never retypes: a box is given back unchanged when it is
// already of the class, an engine object comes back as its own box when it
// is of the class; everything else, and an unknown class, gives nil.
int CheckedCast(lua_State* L)
{
    const char* name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (!name || !LuaBoxRecord::FindByName(L, name) || !IsClassBox(L, 1))
    {
        lua_pushnil(L);
        return 1;
    }
    if (BoxIsKindOf(L, name))
    {
        lua_pushvalue(L, 1);
        return 1;
    }
    if (lua_objlen(L, 1) == sizeof(LuaObjectBox) && BoxIsKindOf(L, TypeName<Object>::value))
    {
        auto* object = *static_cast<Object**>(lua_touserdata(L, 1));
        std::string className = name;
        if (className.compare(0, 6, "const ") == 0)
            className.erase(0, 6);
        const ClassInfo* info = ClassRegistry::GetInstance().FindClass(className);
        if (object && info && object->IsKindOf(info))
        {
            LuaPushObject(L, object, className.c_str());
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

// The pointer of a class box that ownership may concern: not a member of
// an engine object, which is its owner's to destroy.
void* OwnablePointer(lua_State* L)
{
    if (!IsClassBox(L, 1) || lua_objlen(L, 1) == sizeof(LuaMemberBox))
        return nullptr;
    return *static_cast<void**>(lua_touserdata(L, 1));
}

// Calls the function a checked one replaced (upvalue 1) with the first
// `arguments` (as many as it reads).
int CallOriginal(lua_State* L, int arguments = 1, int results = 1)
{
    lua_settop(L, arguments);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, results);
    return results;
}

// tolua++'s "tolua_gc", which scripts may read (and replace), is told what
// Lua owns; the engine's own record decides.
void TellOwned(lua_State* L, int index, void* pointer)
{
    lua_checkstack(L, 4);
    if (!lua_getmetatable(L, index))
        return;
    LuaBoxRecord::PushName(L, LuaObjectBoxes::GcTableName);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, pointer);
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
    }
    lua_pop(L, 2);
}

// tolua.releaseownership: what Lua gives up here may later be taken back.
int CheckedRelease(lua_State* L)
{
    lua_settop(L, 1);
    void* pointer = OwnablePointer(L);
    if (!pointer || !LuaBoxRecord::IsOwned(L, pointer))
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    LuaObjectBoxes::ReleaseInState(L, pointer);
    LuaBoxRecord::MarkReleased(L, pointer);
    lua_pushboolean(L, 1);
    return 1;
}

// tolua.takeownership: only of what this state released (or made with
// `new` and gave to nobody). Anything else has an owner that would delete
// it again.
int CheckedTake(lua_State* L)
{
    lua_settop(L, 1);
    void* pointer = OwnablePointer(L);
    if (pointer && LuaBoxRecord::IsOwned(L, pointer))
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    if (!pointer || !LuaBoxRecord::TakeReleased(L, pointer))
        return luaL_error(L, "tolua.takeownership: the object is not one this script released");
    LuaBoxRecord::Own(L, pointer, LuaBoxRecord::FindBox(L, 1));
    TellOwned(L, 1, pointer);
    lua_pushboolean(L, 1);
    return 1;
}

// tolua.setpeer: a box's peer is a table, or nil for none (Lua would take
// any other value for a table).
int CheckedSetPeer(lua_State* L)
{
    lua_settop(L, 2);
    luaL_argcheck(L, lua_type(L, 1) == LUA_TUSERDATA, 1, "userdata expected");
    luaL_argcheck(L, lua_istable(L, 2) || lua_isnil(L, 2), 2, "table or nil expected");
    return CallOriginal(L, 2, 0);
}

// tolua.getpeer reads its argument off the top of the stack.
int CheckedGetPeer(lua_State* L)
{
    return CallOriginal(L);
}

// debug.setmetatable: a box of the engine keeps the class it was made with,
// and no other userdata, whatever its size, becomes one of a class: only
// the engine makes boxes, and it gives each its class as it makes it. Which
// tables are class metatables is the engine's record, not the registry's.
int CheckedSetMetatable(lua_State* L)
{
    lua_settop(L, 2);
    if (lua_type(L, 1) == LUA_TUSERDATA)
    {
        const void* old = lua_getmetatable(L, 1) ? lua_topointer(L, -1) : nullptr;
        lua_settop(L, 2);
        const void* given = lua_istable(L, 2) ? lua_topointer(L, 2) : nullptr;
        if (old != given && LuaBoxRecord::Find(L, old))
            return luaL_error(L, "the metatable of an engine object cannot be changed");
        if (old != given && LuaBoxRecord::Find(L, given))
            return luaL_error(L, "only the engine's own boxes take the metatable of a class");
    }
    return CallOriginal(L, 2, 1);
}

// tolua.inherit (table, box): the table stands for the engine object of the
// box from then on (".c_instance"). tolua++'s own writes wherever its
// arguments lie.
int CheckedInherit(lua_State* L)
{
    lua_settop(L, 2);
    luaL_argcheck(L, lua_istable(L, 1), 1, "table expected");
    luaL_argcheck(L, IsClassBox(L, 2), 2, "object of the engine expected");
    lua_pushliteral(L, ".c_instance");
    lua_pushvalue(L, 2);
    lua_rawset(L, 1);
    return 0;
}

// Replaces the function `name` of the table at `library` with `checked`,
// which calls it as its upvalue.
void ReplaceChecked(lua_State* L, int library, const char* name, lua_CFunction checked)
{
    lua_getfield(L, library, name);
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushcclosure(L, checked, 1);
    lua_setfield(L, library, name);
}

using LuaBoxRecord::HeaderOf;
using LuaBoxRecord::UserdataHeader;

// Whether a box of `length` bytes is one the engine makes for the kind: only
// LuaPushObject makes boxes of an engine object's size.
inline bool HoldsKind(size_t length, BoxKind kind)
{
    return (length == sizeof(LuaObjectBox)) == (kind == BoxKind::Object);
}

// Whether a string key is one tolua++ takes for a number (Lua's own
// conversion: digits, signs, points, "inf", "nan", hexadecimal).
bool IsNumberKey(lua_State* L, int index)
{
    size_t length = 0;
    const char* key = lua_tolstring(L, index, &length);
    const unsigned char first = length ? static_cast<unsigned char>(key[0]) : 0;
    const bool plain = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_';
    if (plain && first != 'i' && first != 'I' && first != 'n' && first != 'N')
        return false;
    return lua_isnumber(L, index) != 0;
}

// Whether the box at 1 has a peer table (tolua.setpeer): its environment is
// not the registry.
bool HasPeer(lua_State* L)
{
    if (LuaBoxRecord::HeaderKnown())
        return HeaderOf(lua_touserdata(L, 1)).environment != lua_topointer(L, LUA_REGISTRYINDEX);
    lua_getfenv(L, 1);
    const bool peer = !lua_rawequal(L, -1, LUA_REGISTRYINDEX);
    lua_settop(L, 2);
    return peer;
}

// tolua++'s class events read their arguments at fixed stack positions. A
// script may call one by hand (Qel.Actor.__newindex) with any number: they
// are cut or padded to the event's own count, then the event runs on the
// same stack.
struct ClassEvent
{
    const char* name;
    int arguments;
};
const ClassEvent classEvents[] = {{"__index", 2}, {"__newindex", 3}, {"__add", 2}, {"__sub", 2}, {"__mul", 2},
                                  {"__div", 2},   {"__lt", 2},       {"__le", 2},  {"__eq", 2}};
const size_t ClassEventCount = sizeof(classEvents) / sizeof(classEvents[0]);
// tolua++'s own events, the same in every class table.
lua_CFunction toluaEvents[ClassEventCount];

template <size_t event> int CallWithArguments(lua_State* L)
{
    if (lua_gettop(L) != classEvents[event].arguments)
        lua_settop(L, classEvents[event].arguments);
    return toluaEvents[event](L);
}

template <size_t... I>
constexpr std::array<lua_CFunction, ClassEventCount> MakeEventWrappers(std::index_sequence<I...>)
{
    return {&CallWithArguments<I>...};
}
const std::array<lua_CFunction, ClassEventCount> eventWrappers =
    MakeEventWrappers(std::make_index_sequence<ClassEventCount>{});

// Wraps tolua++'s events in the table on top; `learn`: the table is
// tolua++'s common class, whose events are its own.
void WrapClassEvents(lua_State* L, bool learn)
{
    for (size_t i = 0; i < ClassEventCount; ++i)
    {
        lua_getfield(L, -1, classEvents[i].name);
        const lua_CFunction event = lua_tocfunction(L, -1);
        lua_pop(L, 1);
        if (learn && event && !toluaEvents[i])
            toluaEvents[i] = event;
        if (!event || event != toluaEvents[i])
            continue;
        lua_pushstring(L, classEvents[i].name);
        lua_pushcfunction(L, eventWrappers[i]);
        lua_rawset(L, -3);
    }
}

// The class metatables' __index. For a box without a peer and a key that is
// a plain string it walks the class chain as tolua++'s event does (the
// member itself, then a variable's getter); everything else goes to that
// event (upvalue 1; upvalue 2 is ".get").
int ClassIndex(lua_State* L)
{
    // Called by hand, with any number of arguments.
    if (lua_gettop(L) != 2)
        lua_settop(L, 2);
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_type(L, 2) == LUA_TSTRING && !IsNumberKey(L, 2))
    {
        if (!HasPeer(L) && lua_getmetatable(L, 1))
        {
            bool array = false;
            for (bool first = true; !array && (first || lua_getmetatable(L, 3)); first = false)
            {
                if (!first)
                    lua_replace(L, 3); // obj key mt
                lua_pushvalue(L, 2);
                lua_rawget(L, 3);
                if (!lua_isnil(L, -1))
                    return 1;
                lua_pop(L, 1);
                lua_pushvalue(L, lua_upvalueindex(2)); // ".get"
                lua_rawget(L, 3);
                if (lua_istable(L, -1))
                {
                    lua_pushvalue(L, 2);
                    lua_rawget(L, -2);
                    if (lua_iscfunction(L, -1))
                    {
                        lua_CFunction getter = lua_tocfunction(L, -1);
                        if (!IsEngineGetter(getter))
                        {
                            // A script's: called as tolua++'s event calls
                            // it, with its own upvalues.
                            lua_pushvalue(L, 1);
                            lua_pushvalue(L, 2);
                            lua_call(L, 2, 1);
                            return 1;
                        }
                        lua_settop(L, 2);
                        if (getter(L) == 0)
                            lua_pushnil(L);
                        lua_settop(L, 3);
                        return 1;
                    }
                    array = !lua_isnil(L, -1); // tolua++'s own
                }
                lua_settop(L, 3);
            }
            if (!array)
            {
                lua_pushnil(L);
                return 1;
            }
            lua_settop(L, 2);
        }
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}
} // namespace

bool IsUserType(lua_State* L, int index, const char* type)
{
    if (!lua_getmetatable(L, index))
        return false;
    const void* metatable = lua_topointer(L, -1);
    lua_pop(L, 1);
    return LuaBoxRecord::IsUserType(L, metatable, type);
}

void RecordName(lua_CFunction function, const std::string& name)
{
    Names& names = GetNames();
    std::lock_guard<std::mutex> guard(names.lock);
    names.byFunction[function] = name;
}

void RecordGetter(lua_CFunction getter)
{
    std::lock_guard<std::mutex> guard(getterLock);
    size_t slot = GetterSlot(getter);
    for (lua_CFunction known; (known = getterSlots[slot].load(std::memory_order_relaxed));
         slot = (slot + 1) % GetterSlots)
        if (known == getter)
            return;
    // Half full at most, so that a look-up ends soon.
    if (++getterCount > GetterSlots / 2)
        throw std::length_error("too many getters for the record");
    getterSlots[slot].store(getter, std::memory_order_release);
}

const char* GetName(lua_CFunction function)
{
    Names& names = GetNames();
    std::lock_guard<std::mutex> guard(names.lock);
    auto it = names.byFunction.find(function);
    return it == names.byFunction.end() ? "?" : it->second.c_str();
}

void RecordSignature(lua_CFunction function, std::string (*signature)())
{
    Signatures& signatures = GetSignatures();
    std::lock_guard<std::mutex> guard(signatures.lock);
    signatures.derived[function] = signature;
}

void RecordSignature(lua_CFunction function, const char* text)
{
    Signatures& signatures = GetSignatures();
    std::lock_guard<std::mutex> guard(signatures.lock);
    signatures.written[function] = text;
}

std::string GetSignature(lua_CFunction function)
{
    std::string (*derive)() = nullptr;
    {
        Signatures& signatures = GetSignatures();
        std::lock_guard<std::mutex> guard(signatures.lock);
        auto written = signatures.written.find(function);
        if (written != signatures.written.end())
            return written->second;
        auto derived = signatures.derived.find(function);
        if (derived != signatures.derived.end())
            derive = derived->second;
    }
    return derive ? derive() : std::string();
}

std::string DefaultText(double value)
{
    char text[32];
    snprintf(text, sizeof text, "%.14g", value);
    return text;
}

std::string DescribeFailure(const std::exception& error)
{
    const auto* engine = dynamic_cast<const Qel::Exception::Generic*>(&error);
    const char* file = engine ? engine->GetFile() : nullptr;
    return file ? std::string(file) + ": " + error.what() : std::string(error.what());
}

void Fail(lua_State* L, lua_CFunction member, const std::string& text)
{
    // Operators and variables are called from tolua++'s C events: the
    // position is that of the nearest script function.
    lua_Debug ar;
    std::string where;
    for (int level = 1; lua_getstack(L, level, &ar); ++level)
    {
        lua_getinfo(L, "Sl", &ar);
        if (ar.currentline > 0)
        {
            where = std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + ": ";
            break;
        }
    }
    lua_pushfstring(L, "%s%s: %s", where.c_str(), GetName(member), text.c_str());
    HookErrors::Forget();
    lua_error(L);
    throw std::logic_error("lua_error returned"); // never reached
}

void FailMemory(lua_State* L)
{
    // The message Lua gives its own allocation failures; pushing it may
    // fail in turn, which is Lua's memory error as well.
    lua_pushstring(L, LDB::NotEnoughMemory);
    HookErrors::Forget();
    lua_error(L);
    throw std::logic_error("lua_error returned"); // never reached
}

void* ToPointer(lua_State* L, int index, const char* type, BoxState& state, BoxKind boxKind)
{
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    int kind = lua_type(L, index);
    if (kind == LUA_TUSERDATA && LuaBoxRecord::HeaderKnown())
    {
        void* block = lua_touserdata(L, index);
        const UserdataHeader& header = HeaderOf(block);
        if (header.length < sizeof(void*) || !header.metatable || !HoldsKind(header.length, boxKind) ||
            !LuaBoxRecord::IsUserType(L, header.metatable, type))
        {
            state = BoxState::WrongType;
            return nullptr;
        }
        void* pointer = *static_cast<void**>(block);
        state = pointer ? BoxState::Ok : BoxState::Deleted;
        return pointer;
    }
    if (kind == LUA_TNONE || kind == LUA_TNIL)
    {
        state = BoxState::Nil;
        return nullptr;
    }
    int box = index;
    if (kind == LUA_TTABLE)
    {
        // A table given an instance by tolua.inherit.
        lua_pushliteral(L, ".c_instance");
        lua_rawget(L, index);
        box = lua_gettop(L);
    }
    void* pointer = nullptr;
    if (lua_type(L, box) != LUA_TUSERDATA || lua_objlen(L, box) < sizeof(void*) ||
        !HoldsKind(lua_objlen(L, box), boxKind) || !IsUserType(L, box, type))
        state = BoxState::WrongType;
    else
    {
        pointer = *static_cast<void**>(lua_touserdata(L, box));
        state = pointer ? BoxState::Ok : BoxState::Deleted;
    }
    if (box != index)
        lua_pop(L, 1);
    return pointer;
}

std::string DescribeRefusal(lua_State* L, int index, const char* type, BoxState state, bool self)
{
    std::string what = "argument #" + std::to_string(index) + (self ? " (self)" : "");
    if (state == BoxState::Deleted)
        return what + " is an object that was deleted";
    // A box's class as the engine recorded it: the registry's name of its
    // metatable is the script's to change.
    const LuaBoxRecord::Class* boxClass = state == BoxState::Nil ? nullptr : LuaBoxRecord::FindBox(L, index);
    std::string found = state == BoxState::Nil ? "nil"
                        : boxClass             ? LuaBoxRecord::GetName(boxClass)
                                               : tolua_typename(L, index);
    if (state != BoxState::Nil && !boxClass)
        lua_pop(L, 1);
    return what + " must be a " + type + ", got " + found;
}

bool IsBoxOf(lua_State* L, int index, const char* type, BoxKind kind, bool allowNil)
{
    BoxState state;
    ToPointer(L, index, type, state, kind);
    return state == BoxState::Ok || (allowNil && state == BoxState::Nil && lua_gettop(L) >= index);
}

void PushEmbedded(lua_State* L, void* member, Object* owner, const char* type)
{
    if (!member || owner->IsRetired())
    {
        lua_pushnil(L);
        return;
    }
    // Lua calls below may run finalizers, which may destroy the owner.
    const uint32_t stamp = owner->GetStamp();
    LuaObjectBoxes::DestroyWatch watch(owner);
    lua_checkstack(L, 5);
    lua_getfield(L, LUA_REGISTRYINDEX, "qel_member_boxes");
    if (!lua_istable(L, -1))
    {
        // Weak values: a box nobody holds may go.
        lua_pop(L, 1);
        lua_newtable(L);
        lua_createtable(L, 0, 1);
        lua_pushliteral(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, "qel_member_boxes");
    }
    lua_pushlightuserdata(L, member);
    lua_rawget(L, -2);
    if (lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) == sizeof(LuaMemberBox))
    {
        // Stale when the owner died and another object took its place; a
        // box of another class at this address (a script may put any box
        // here) is not the member's.
        const auto* box = static_cast<const LuaMemberBox*>(lua_touserdata(L, -1));
        if (box->pointer == member && box->owner == owner && box->stamp == stamp && !watch.Destroyed() &&
            IsUserType(L, -1, type))
        {
            lua_remove(L, -2);
            return;
        }
    }
    lua_pop(L, 1);
    auto* box = static_cast<LuaMemberBox*>(lua_newuserdata(L, sizeof(LuaMemberBox)));
    if (watch.Destroyed())
    {
        lua_pop(L, 2);
        lua_pushnil(L);
        return;
    }
    *box = LuaMemberBox{member, owner, stamp};
    if (!LuaBoxRecord::PushMetatable(L, type))
        lua_pushnil(L);
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, member);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
    LuaBoxRecord::Track(L, box);
}

void ForgetPointer(lua_State* L, void* pointer, const char* type)
{
    LuaObjectBoxes::ReleaseInState(L, pointer);
    // The cache is the class's own when it has one (tolua++ keeps one per
    // class tree), else the registry's.
    lua_checkstack(L, 4);
    if (!LuaBoxRecord::PushMetatable(L, type))
        lua_newtable(L);
    LuaObjectBoxes::PushBoxCache(L, lua_gettop(L));
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, pointer);
        lua_rawget(L, -2);
        // Only a box of the engine that holds this pointer: a script may
        // have put anything there.
        if (IsClassBox(L, -1) && *static_cast<void**>(lua_touserdata(L, -1)) == pointer)
            *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
        lua_pop(L, 1);
        lua_pushlightuserdata(L, pointer);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 2);
}

namespace
{
// PushBox, leaving the class metatable under the box; `fresh` tells whether
// the box was made here (and so has that metatable).
const LuaBoxRecord::Class* PushBoxOverMetatable(lua_State* L, void* pointer, const char* type, bool& fresh)
{
    lua_checkstack(L, 5);
    const LuaBoxRecord::Class* boxClass = LuaBoxRecord::PushMetatable(L, type);
    if (!boxClass)
        luaL_error(L, "the class %s has lost its metatable", type);
    const int metatable = lua_gettop(L);
    LuaObjectBoxes::PushBoxCache(L, metatable);
    const int cache = lua_gettop(L);
    const bool cached = lua_istable(L, cache);
    if (cached)
    {
        lua_pushlightuserdata(L, pointer);
        lua_rawget(L, cache);
        // The engine's box of this address and class (or a class derived
        // from it), as only the engine writes a box's pointer and fixes its
        // class; whatever else a script put there is left alone.
        if (lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) == sizeof(void*) &&
            *static_cast<void**>(lua_touserdata(L, -1)) == pointer && IsUserType(L, -1, type))
        {
            lua_replace(L, cache);
            fresh = false;
            return boxClass;
        }
        lua_pop(L, 1);
    }
    *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = pointer;
    LuaObjectBoxes::SetUpBox(L, pointer, metatable, cached ? cache : 0);
    lua_replace(L, cache);
    fresh = true;
    return boxClass;
}
} // namespace

const LuaBoxRecord::Class* PushBox(lua_State* L, void* pointer, const char* type)
{
    if (!pointer)
    {
        lua_pushnil(L);
        return nullptr;
    }
    bool fresh = false;
    const LuaBoxRecord::Class* boxClass = PushBoxOverMetatable(L, pointer, type, fresh);
    lua_remove(L, -2);
    return boxClass;
}

void PushOwned(lua_State* L, void* pointer, const char* type)
{
    bool fresh = false;
    const LuaBoxRecord::Class* boxClass = PushBoxOverMetatable(L, pointer, type, fresh);
    // What may raise an error comes first: the caller frees the value when
    // anything fails, so Lua must not own it yet. A new copy is not listed in
    // tolua++'s "tolua_gc": the engine's record alone decides, and a copy is
    // made and collected with every value a script computes.
    if (!fresh)
    {
        lua_remove(L, -2);
        TellOwned(L, lua_gettop(L), pointer);
        LuaBoxRecord::Own(L, pointer, boxClass);
        return;
    }
    lua_remove(L, -2);
    LuaBoxRecord::Own(L, pointer, boxClass);
}

void RegisterOwned(lua_State* L, int index, const LuaBoxRecord::Class* as)
{
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    const LuaBoxRecord::Class* c = as ? as : LuaBoxRecord::FindBox(L, index);
    if (!c || lua_type(L, index) != LUA_TUSERDATA)
        return;
    void* pointer = *static_cast<void**>(lua_touserdata(L, index));
    LuaBoxRecord::Own(L, pointer, c);
    TellOwned(L, index, pointer);
}

int CollectObject(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA || lua_objlen(L, 1) != sizeof(LuaObjectBox))
        return 0;
    auto* object = static_cast<LuaObjectBox*>(lua_touserdata(L, 1))->pointer;
    // What the application keeps for itself is never Lua's to delete, as
    // `delete` refuses it.
    if (!object || DeferredDeletion::IsOwnedByEngine(object))
        return 0;
    DeferredDeletion::DeleteForScript(object);
    if (HookErrors::IsKept())
        HookErrors::RaiseFromFinalizer(L);
    return 0;
}

int CollectNothing(lua_State*)
{
    return 0;
}

void Registrar::BeginModule(const char* name)
{
    tolua_module(L, name, 0);
    tolua_beginmodule(L, name);
    path[depth++] = name ? name : "";
}

void Registrar::EndModule()
{
    tolua_endmodule(L);
    --depth;
}

void Registrar::Class(const char* name, const char* type, const char* base, lua_CFunction collector)
{
    LuaObjectBoxes::Open(L);
    tolua_cclass(L, name, type, base, collector);
    // The engine's own record of the class, and of its const form.
    const std::string constType = std::string("const ") + type;
    const std::string constBase = *base ? std::string("const ") + base : std::string();
    luaL_getmetatable(L, constType.c_str());
    LuaBoxRecord::Record(L, -1, constType.c_str(), constBase.c_str(), collector);
    lua_pop(L, 1);
    luaL_getmetatable(L, type);
    LuaBoxRecord::Record(L, -1, type, base, collector);
    // Called by a script, tolua++'s entry would delete whatever it is given.
    lua_pushliteral(L, ".collector");
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pushliteral(L, "__index");
    lua_pushliteral(L, "__index");
    lua_rawget(L, -3);
    if (lua_tocfunction(L, -1) != ClassIndex)
    {
        lua_pushliteral(L, ".get");
        lua_pushcclosure(L, ClassIndex, 2);
        lua_rawset(L, -3);
    }
    else
        lua_pop(L, 2);
    WrapClassEvents(L, false);
    lua_pop(L, 1);
}

void Registrar::BeginClass(const char* name)
{
    tolua_beginmodule(L, name);
    path[depth++] = name;
}

void Registrar::EndClass()
{
    tolua_endmodule(L);
    --depth;
}

void Registrar::Constant(const char* name, lua_Number value)
{
    tolua_constant(L, name, value);
}

std::string Registrar::GetPath(const char* name) const
{
    std::string result;
    for (int i = 0; i < depth; ++i)
        if (!path[i].empty())
            result += path[i] + ".";
    return result + name;
}

void OpenCheckedUtilities(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "tolua");
    if (lua_istable(L, -1))
    {
        int tolua = lua_gettop(L);
        lua_pushcfunction(L, CheckedCast);
        lua_setfield(L, tolua, "cast");
        ReplaceChecked(L, tolua, "takeownership", CheckedTake);
        ReplaceChecked(L, tolua, "releaseownership", CheckedRelease);
        ReplaceChecked(L, tolua, "setpeer", CheckedSetPeer);
        ReplaceChecked(L, tolua, "getpeer", CheckedGetPeer);
        lua_pushcfunction(L, CheckedInherit);
        lua_setfield(L, tolua, "inherit");
    }
    lua_pop(L, 1);
    lua_getfield(L, LUA_GLOBALSINDEX, "debug");
    if (lua_istable(L, -1))
        ReplaceChecked(L, lua_gettop(L), "setmetatable", CheckedSetMetatable);
    lua_pop(L, 1);
    luaL_getmetatable(L, "tolua_commonclass");
    if (lua_istable(L, -1))
        WrapClassEvents(L, true);
    lua_pop(L, 1);
    HookErrors::Install();
}
} // namespace Binding
} // namespace Qel
