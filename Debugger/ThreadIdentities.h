// Which live coroutine each identity sent to the front end names. The table
// holds its threads weakly, so the collector clears an entry in the same
// cycle that frees its thread: an identity found here names a live thread,
// however long the thread's own record outlives it.
//
// Every request resolves identities through it, so a record waiting for its sentinel names nothing.
// Fragment 70-program.
#pragma once
#include "lua.hpp"
#include <cstdint>

namespace LDB
{
namespace Detail
{
// Creates the table in L's registry.
void OpenThreadIdentities(lua_State* L);
// Names the thread at stack index threadIndex of L by identity.
void RegisterThreadIdentity(lua_State* L, int threadIndex, std::uint32_t identity);
// The live thread that identity names, or null.
lua_State* FindThreadByIdentity(lua_State* L, std::uint32_t identity);
} // namespace Detail
} // namespace LDB
