// Script handles of engine objects. A box holds the object's address and the
// stamp the object had when the box was made; every live box is known here,
// so that destroying an object empties its boxes and ends Lua's ownership of
// it in every state.
#pragma once
#include "lua.hpp"
#include <cstddef>
#include <cstdint>

namespace Qel
{
class Object;
namespace LuaClasses
{
struct Class;
}

// The pointer comes first: tolua_tousertype reads it.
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

namespace LuaObjectBoxes
{
// Lua 5.1 keeps a full userdata's metatable, environment and size in a
// header right before its block, and allocates and frees both as one block.
// Read only where a probe found this layout.
struct UserdataHeader
{
    const void* next;
    unsigned char type;
    unsigned char marked;
    const void* metatable;
    const void* environment;
    size_t length;
};

// tolua++'s table of what Lua owns, for PushName.
extern const char GcTableName[];

// Pushes the string `name` (a literal: its address keys a copy kept in the
// registry, which spares hashing it on every push; a copy a script changed
// is made again).
void PushName(lua_State* L, const char* name);

// Pushes the box cache of the class whose metatable is at `metatable`: its
// "tolua_ubox" when that is set, else the registry's, whatever either holds.
void PushBoxCache(lua_State* L, int metatable);
// The box on top, just made for `pointer`, goes into the cache at `cache`
// (0: none) and gets the class metatable at `metatable` and no peer (the
// registry as its environment).
void SetUpBox(lua_State* L, void* pointer, int metatable, int cache);

// Once per state, on its main thread, after tolua_open and before the first
// class is registered; later calls do nothing.
void Open(lua_State* L);

// The main thread of an opened state (null for one never opened).
lua_State* GetMainThread(lua_State* L);

// A box just made in the state (any of its threads).
void Track(lua_State* L, LuaObjectBox* box);
void Track(lua_State* L, LuaMemberBox* box);

// Lua owns the object no more, in any state; its boxes stay valid.
void ReleaseOwnership(Object* object);
// The state's collector no longer runs on the pointer (of any class).
void ReleaseInState(lua_State* L, void* pointer);

// Boxes alive in all states.
size_t GetTrackedCount();

// Lua owns the pointer in this state, as a box of the class `as` (or of a
// class derived from it): such a box's collector runs on it. Kept out of
// scripts' reach; tolua++'s "tolua_gc" is only told (of all but value
// copies).
void Own(lua_State* L, void* pointer, const LuaClasses::Class* as);
bool IsOwned(lua_State* L, void* pointer);

// tolua.releaseownership in this state: only such a pointer may be taken
// back with tolua.takeownership. Whoever else takes the pointer over (an
// owning collection, a class) or destroys it ends the claim.
void MarkReleased(lua_State* L, void* pointer);
// True once per released pointer, which is then no longer marked.
bool TakeReleased(lua_State* L, void* pointer);

// Grows each time a state closes: what was known of closed states (by their
// registry's address) is stale once it changed.
uint64_t GetClosedStateCount();

// Runs after the boxes of a destroyed object were emptied (main thread).
void AddDestroyListener(void (*listener)(Object* object));

// Watches an object across a call that may run finalizers (an allocation
// in the state): Destroyed() tells whether it was destroyed meanwhile.
class DestroyWatch
{
public:
    explicit DestroyWatch(const Object* object);
    ~DestroyWatch();
    DestroyWatch(const DestroyWatch&) = delete;
    DestroyWatch& operator=(const DestroyWatch&) = delete;
    bool Destroyed() const { return object == nullptr; }

private:
    friend struct WatchAccess;
    const Object* object;
    DestroyWatch* next;
};
} // namespace LuaObjectBoxes
} // namespace Qel
