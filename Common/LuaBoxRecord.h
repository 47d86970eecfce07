// What the engine knows of each Lua state that opened its module, in one
// record per state: the classes bound there (keyed by the metatables the
// registrar made), what Lua owns and as which class, what a script released,
// and every box made there, so that destroying an object empties its boxes.
// tolua++ keeps some of the same facts in Lua tables (the registry's name of
// a metatable, "tolua_super", "tolua_gc"), which scripts can rewrite through
// the debug library; what a box is, which metatable a new box gets, who owns
// a pointer and which collector runs are read from here.
//
// The record of a state ends when the state closes (its sentinel's
// finalizer, or the free of its main thread's block, whichever comes first),
// or when a new state opens at its registry's address.
//
// The record holds, per state (found by its registry's address): the classes (each class metatable the
// registrar made, keyed by its address, with its name, base and collector: Record, Find, FindBox,
// FindByName, IsKindOf); ownership (what Lua owns and as which class, in a Common/PointerTable with open
// addressing, so no allocation per value a script makes; what tolua.releaseownership gave back: Own,
// OwnedAs, EndOwnership, MarkReleased, TakeReleased); every live box, under the object whose destruction
// empties it (Track, Forget, EmptyBoxes); and the state's main thread. Over it: a per-thread, direct-mapped
// table of positive answers by (metatable, type name's address), used by Find and by the type checks of
// every thunk (IsUserType, inline), dropped whenever a state opens or closes; and one table in the
// registry, the anchors, which holds each class metatable under its name and, under the address of a
// literal name, that class's metatable or the name's string (PushMetatable, PushName), checked when read,
// so a push hashes no string. The record watches the state's allocator (lua_setallocf), which also forgets
// a box freed without a finalizer (its class table's "__gc" taken away); a sentinel a script takes out of
// the registry and lets be collected is replaced. This file also probes, once, the header Lua 5.1 keeps
// before a full userdata's block (UserdataHeader, HeaderKnown): a box's metatable, environment (its peer)
// and size are read from it, not through the API, once the probe passed; the API serves otherwise. Tests:
// PointerTable_test, one table of rewritten tables in tests/e2e/BindingTables_test.cpp.
#pragma once
#include "lua.hpp"
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace Qel
{
class Object;

// The box of an engine object. The pointer comes first: tolua_tousertype
// reads it.
struct LuaObjectBox
{
    Object* pointer;
    uint32_t stamp;
};

// The box of a member embedded in an engine object (an object's collection):
// the member's address first (tolua_tousertype reads it), then its owner and
// the owner's stamp. It empties when the owner is destroyed.
struct LuaMemberBox
{
    void* pointer;
    Object* owner;
    uint32_t stamp;
};
static_assert(sizeof(LuaMemberBox) != sizeof(LuaObjectBox), "the collector tells the boxes by their size");

namespace LuaBoxRecord
{
struct Class;

// ---- The state

// Starts the state's record, on its main thread, after tolua_open and before
// the first class is registered: true when this call started it (later calls
// do nothing). LuaObjectBoxes::Open calls it and adds the boxes' finalizer.
bool Open(lua_State* L);

// The main thread of an opened state (null for one never opened).
lua_State* GetMainThread(lua_State* L);
// The main threads of the states open now.
std::vector<lua_State*> GetOpenStates();

// ---- Classes

// Records the class metatable at `index`, registered as `name` with the
// base class `base` ("" for none), whose boxes Lua owns run `collector`
// (null: nothing).
void Record(lua_State* L, int index, const char* name, const char* base, lua_CFunction collector);

// The class of a metatable of the state, null for any other table.
const Class* Find(lua_State* L, const void* metatable);
// The class of the value at `index` when it is a box the engine can have
// made: a full userdata that holds at least a pointer, with a class
// metatable. Null otherwise.
const Class* FindBox(lua_State* L, int index);
// The class recorded under the name, null for none.
const Class* FindByName(lua_State* L, const char* name);

const char* GetName(const Class* c);
lua_CFunction GetCollector(const Class* c);
// Whether the class is `type` or derives from it; a class is also its const
// form ("const Qel::Vector2"), a const class only that.
bool IsKindOf(lua_State* L, const Class* c, const char* type);
// The same for the class whose metatable is given (non-null); `type` is a
// name whose address stays (answers are kept by it).
inline bool IsUserType(lua_State* L, const void* metatable, const char* type);

// Pushes the metatable of the class named `name` and gives the class. Null,
// with nothing pushed, for a name that is no class, and for a class whose
// metatable a script took out of every place the engine keeps it (the
// registry's entry of the name, the record's anchor). Needs two free slots
// of the stack (it makes room for more where it needs them).
const Class* PushMetatable(lua_State* L, const char* name);

// Pushes the string `name`, a literal. Needs two free slots of the stack.
void PushName(lua_State* L, const char* name);

// ---- Ownership

// Lua owns the pointer in this state, as a box of the class `as` (or of a
// class derived from it): such a box's collector runs on it. tolua++'s
// "tolua_gc" is only told (of all but value copies).
void Own(lua_State* L, void* pointer, const Class* as);
// As which class Lua owns the pointer, null when it does not.
const Class* OwnedAs(lua_State* L, void* pointer);
bool IsOwned(lua_State* L, void* pointer);
// Lua owns the pointer no more in this state, nor may take it back.
void EndOwnership(lua_State* L, void* pointer);
// Ends the ownership when Lua owns the pointer exactly as `as`; otherwise
// gives the class it is owned as (null: not owned) and changes nothing.
const Class* EndOwnershipAs(lua_State* L, void* pointer, const Class* as);

// tolua.releaseownership in this state: only such a pointer may be taken
// back with tolua.takeownership. Whoever else takes the pointer over (an
// owning collection, a class) or destroys it ends the claim.
void MarkReleased(lua_State* L, void* pointer);
// True once per released pointer, which is then no longer marked.
bool TakeReleased(lua_State* L, void* pointer);

// ---- Boxes

// A box just made in the state (any of its threads), kept until it is
// freed or its object destroyed.
void Track(lua_State* L, LuaObjectBox* box);
void Track(lua_State* L, LuaMemberBox* box);
// A box about to be freed, with the object it is kept under.
void Forget(lua_State* L, Object* key, const void* box);
// The object is destroyed: its boxes empty and leave the record, and no
// state may take it back. Gives the states (main threads) that had boxes.
std::vector<lua_State*> EmptyBoxes(Object* object);
// The states (main threads) that hold boxes of the object.
std::vector<lua_State*> StatesWithBoxes(Object* object);
// Boxes alive in all states.
size_t GetTrackedCount();

// ---- Lua's userdata header

// Lua 5.1 keeps a full userdata's metatable, environment and size in a
// header right before its block, and allocates and frees both as one block.
// Read only once HeaderKnown(): the first Open probes this layout.
struct UserdataHeader
{
    const void* next;
    unsigned char type;
    unsigned char marked;
    const void* metatable;
    const void* environment;
    size_t length;
};

namespace Detail
{
extern std::atomic<bool> headerKnown;
// Grows whenever a state opens or closes: a metatable's address names its
// class only while its state lives.
extern std::atomic<uint64_t> generation;

// Positive answers by (metatable, type), per thread; a null type asks for
// the class alone.
struct Answer
{
    const void* metatable;
    const char* type;
    const Class* found;
};
constexpr size_t AnswerCount = 1024;
struct Answers
{
    uint64_t generation = 0;
    Answer answers[AnswerCount] = {};
};
// This thread's answers (24 KB), made at its first question and freed when
// it ends: kept in the static thread-local block, they would sit on the
// stack of every thread, most of which never ask.
inline thread_local Answers* answers = nullptr;
Answers& MakeAnswers();

inline Answer& AnswerFor(const void* metatable, const char* type)
{
    Answers* cache = answers;
    if (__builtin_expect(cache == nullptr, 0))
        cache = &MakeAnswers();
    const uint64_t now = generation.load(std::memory_order_acquire);
    if (cache->generation != now)
    {
        std::fill(std::begin(cache->answers), std::end(cache->answers), Answer{});
        cache->generation = now;
    }
    const auto a = reinterpret_cast<uintptr_t>(metatable);
    const auto b = reinterpret_cast<uintptr_t>(type);
    return cache->answers[size_t((a >> 4) ^ (b >> 3) ^ (b >> 11)) % AnswerCount];
}

// IsUserType past its kept answers.
bool AskIsUserType(lua_State* L, const void* metatable, const char* type, Answer& answer);
} // namespace Detail

inline bool HeaderKnown()
{
    return Detail::headerKnown.load(std::memory_order_relaxed);
}

inline const UserdataHeader& HeaderOf(const void* block)
{
    return static_cast<const UserdataHeader*>(block)[-1];
}

__attribute__((always_inline)) inline bool IsUserType(lua_State* L, const void* metatable, const char* type)
{
    Detail::Answer& answer = Detail::AnswerFor(metatable, type);
    if (answer.metatable == metatable && answer.type == type)
        return true;
    return Detail::AskIsUserType(L, metatable, type, answer);
}
} // namespace LuaBoxRecord
} // namespace Qel
