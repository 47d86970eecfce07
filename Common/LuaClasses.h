// The engine's own record of the classes bound in each Lua state, keyed by
// the metatables it registered. tolua++ keeps the same facts in Lua tables
// (the registry's name of a metatable, "tolua_super", the class tables),
// which scripts can rewrite through the debug library; what a box is, which
// metatable a new box gets and which collector runs are read from here.
#pragma once
#include "lua.hpp"

namespace Qel
{
namespace LuaClasses
{
struct Class;

// Records the class metatable at `index`, registered as `name` with the
// base class `base` ("" for none), whose boxes Lua owns run `collector`
// (null: nothing). Made at registration, before scripts run.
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

// Pushes the metatable of the class named `name` and gives the class. Null,
// with nothing pushed, for a name that is no class, and for a class whose
// metatable a script took out of every place the engine keeps it. Uses
// three slots of the stack.
const Class* PushMetatable(lua_State* L, const char* name);

// The state with this registry is gone (or a new state took its address).
void Forget(const void* registry);
} // namespace LuaClasses
} // namespace Qel
