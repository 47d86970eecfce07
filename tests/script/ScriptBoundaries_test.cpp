// The two places where engine code meets scripts, the debugger's guard and
// the Qel module's thunks, tell scripts the same thing for the same failure.
#include "Bindings/Binding.h"
#include "Common/Exception.h"
#include "Debugger/CFunctionGuard.h"
#include <gtest/gtest.h>
#include <lua.hpp>
#include <new>
#include <string>

namespace
{
void ThrowBadAlloc()
{
    throw std::bad_alloc();
}
void ThrowManagerMemory()
{
    // What the memory manager throws when an allocation fails.
    throw Qel::Exception::Memory("Failed to allocate memory");
}

int GuardedBadAlloc(lua_State*)
{
    ThrowBadAlloc();
    return 0;
}
int GuardedManagerMemory(lua_State*)
{
    ThrowManagerMemory();
    return 0;
}

// The error text a script's pcall gets from the function.
std::string ErrorOf(lua_CFunction function)
{
    lua_State* L = luaL_newstate();
    lua_pushcfunction(L, function);
    std::string text = lua_pcall(L, 0, 0, 0) == 0 ? "<no error>" : lua_tostring(L, -1);
    lua_close(L);
    return text;
}

TEST(ScriptBoundaries, MemoryFailuresGiveScriptsOneText)
{
    const struct
    {
        const char* failure;
        lua_CFunction guard;
        lua_CFunction thunk;
    } cases[] = {
        {"std::bad_alloc", LDB::Guarded<GuardedBadAlloc>, Qel::Binding::Function<&ThrowBadAlloc>::Call},
        {"Qel::Exception::Memory", LDB::Guarded<GuardedManagerMemory>,
         Qel::Binding::Function<&ThrowManagerMemory>::Call},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ("not enough memory", ErrorOf(c.guard)) << c.failure;
        EXPECT_EQ("not enough memory", ErrorOf(c.thunk)) << c.failure;
    }
}
} // namespace
