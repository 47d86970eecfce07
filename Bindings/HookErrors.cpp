#include "Bindings/HookErrors.h"
#include "Common/LuaObjectBoxes.h"
#include <cstdlib>

namespace Qel
{
namespace Binding
{
namespace HookErrors
{
namespace
{
// The registry key of the kept value.
char keptKey;

// Pushes the kept value on L (a thread of its state) and lets go of it.
void Take(lua_State* L)
{
    Detail::keptIn = nullptr;
    lua_pushlightuserdata(L, &keptKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, &keptKey);
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

bool KeptFor(lua_State* L)
{
    return Detail::keptIn && !NoThrowScope::IsOpen() && LuaBoxRecord::GetMainThread(L) == Detail::keptIn;
}

void RaiseAtSafePoint()
{
    lua_State* L = EngineEntry::GetThread();
    if (!L || LuaBoxRecord::GetMainThread(L) != Detail::keptIn)
        L = Detail::keptIn;
    if (L)
        Raise(L);
}
} // namespace

void Keep(lua_State* main)
{
    if (Detail::keptIn)
    {
        lua_pop(main, 1);
        return;
    }
    lua_pushlightuserdata(main, &keptKey);
    lua_insert(main, -2);
    lua_rawset(main, LUA_REGISTRYINDEX);
    Detail::keptIn = main;
}

void Raise(lua_State* L)
{
    if (!KeptFor(L))
        return;
    Take(L);
    lua_error(L);
}

void RaiseFromFinalizer(lua_State* L)
{
    if (!KeptFor(L))
        return;
    lua_Debug ar;
    if (lua_getstack(L, 1, &ar))
    {
        Take(L);
        lua_error(L);
    }
    // The state is closing: Lua would swallow an error raised here.
    Take(L);
    const lua_CFunction panic = lua_atpanic(L, nullptr);
    lua_atpanic(L, panic);
    if (panic)
        panic(L);
    std::exit(EXIT_FAILURE);
}

void Forget()
{
    if (!NoThrowScope::IsOpen())
        Detail::keptIn = nullptr;
}

void ForgetState(lua_State* main)
{
    if (Detail::keptIn == main)
        Detail::keptIn = nullptr;
}

void Install()
{
    Qel::Detail::raiseKeptErrors = RaiseAtSafePoint;
}
} // namespace HookErrors
} // namespace Binding
} // namespace Qel
