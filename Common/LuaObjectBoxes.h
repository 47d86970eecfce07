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
// Once per state, on its main thread, after tolua_open and before the first
// class is registered; later calls do nothing.
void Open(lua_State* L);

// A box just made in the state (any of its threads).
void Track(lua_State* L, LuaObjectBox* box);
void Track(lua_State* L, LuaMemberBox* box);

// Lua owns the object no more, in any state; its boxes stay valid.
void ReleaseOwnership(Object* object);
// The state's collector no longer runs on the pointer (of any class).
void ReleaseInState(lua_State* L, void* pointer);

// Boxes alive in all states.
size_t GetTrackedCount();
} // namespace LuaObjectBoxes
} // namespace Qel
