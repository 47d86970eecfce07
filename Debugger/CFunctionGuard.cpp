#include "Debugger/CFunctionGuard.h"
#include "Common/Exception.h"
#include <exception>
#include <new>

namespace LDB
{
int RaiseNotEnoughMemory(lua_State* L)
{
    // Lua keeps its own copy of the text, so pushing it needs no memory.
    lua_pushstring(L, NotEnoughMemory);
    return lua_error(L);
}

int CallGuarded(lua_State* L, lua_CFunction function)
{
    try
    {
        return function(L);
    }
    catch (const std::bad_alloc&)
    {
        // The frame is abandoned: its values make room for the message.
        lua_settop(L, 0);
        lua_pushstring(L, NotEnoughMemory);
    }
    catch (const Qel::Exception::Memory&)
    {
        lua_settop(L, 0);
        lua_pushstring(L, NotEnoughMemory);
    }
    catch (const std::exception& exception)
    {
        lua_settop(L, 0);
        lua_pushstring(L, exception.what());
    }
    return lua_error(L);
}
} // namespace LDB
