// The Qel module: every bound class, function, field and constant.
#pragma once
#include "lua.hpp"

// Registers the module into the state (tolua++ first); 1.
int tolua_Qel_open(lua_State* L);

namespace Qel
{
namespace Binding
{
class Registrar;

// The value types, the BLEND_ constants and the math functions.
void RegisterValueTypes(Registrar& reg);
} // namespace Binding
} // namespace Qel
