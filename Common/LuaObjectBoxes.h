// Script handles of engine objects, on the object's side: destroying an
// object empties its boxes and ends Lua's ownership of it in every state
// (Common/LuaBoxRecord keeps what is known of each state), and the class
// metatables' finalizer runs the collector the engine recorded.
//
// Also here: the box caches (PushBoxCache, SetUpBox), ReleaseOwnership (an owning collection takes its
// items over from Lua) and DestroyWatch, under which LuaPushObject (Common/LuaCore.cpp) boxes an object as
// {pointer, stamp}, reading the object before any Lua call. The collector of engine objects leaves what the
// engine holds (DeferredDeletion::IsOwnedByEngine), as delete does. tolua.takeownership takes only what
// this state released (releaseownership, or a new/Created object nobody took over). An object's collections
// are pushed as LuaMemberBoxes (Embedded<T> results): tracked under the owner, they empty when the owner is
// destroyed. The finalizer (CollectBox) runs the collector registered for the class (SetCollector),
// never the class table's ".collector".
#pragma once
#include "Common/LuaBoxRecord.h"

namespace Qel
{
namespace LuaObjectBoxes
{
// tolua++'s table of what Lua owns, for LuaBoxRecord::PushName.
extern const char GcTableName[];

// Pushes the box cache of the class whose metatable is at `metatable`: its
// "tolua_ubox" when that is set, else the registry's, whatever either holds.
void PushBoxCache(lua_State* L, int metatable);
// The box on top, just made for `pointer`, goes into the cache at `cache`
// (0: none) and gets the class metatable at `metatable` and no peer (the
// registry as its environment).
void SetUpBox(lua_State* L, void* pointer, int metatable, int cache);

// Once per state, on its main thread, after tolua_open and before the first
// class is registered: opens the state's record and puts the engine's
// finalizer in tolua++'s place; later calls do nothing.
void Open(lua_State* L);

// Lua owns the object no more, in any state; its boxes stay valid.
void ReleaseOwnership(Object* object);
// The state's collector no longer runs on the pointer (of any class).
void ReleaseInState(lua_State* L, void* pointer);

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
