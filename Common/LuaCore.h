// The script host: the one Lua state of the process, created over the memory
// manager and opened through the debugger client, with the engine's own
// require, Print, GetScriptPath and GetScriptDirectory. Scripts load only
// from the mounted bundles.
#pragma once
#include "lua.hpp"
#include <string>

namespace Qel
{
namespace LuaCore
{
// Size of the buffer a script file is read through.
const int ReadBufferSize = 32768;

// The new state with the libraries, the package table and the host's
// globals; null only when no state can be created.
lua_State* CreateState();

// Compiles a script file of the bundles. 0 with the chunk pushed, else a Lua
// status with an error text pushed.
int LoadScriptFile(lua_State* L, const char* fileName);

// Calls the script's global Cleanup, if any, then closes the state.
void Cleanup(lua_State* L);

// Installs package, require, GetScriptPath, GetScriptDirectory and Print.
int OpenPackage(lua_State* L);

// A file name or path argument that holds a zero byte would name another
// file to the file system, which stops at that byte. Gives the refusal
// ("argument #2 holds a zero byte, which no file or path may hold"), or an empty text
// for any other argument.
std::string RefusePathArgument(lua_State* L, int index);

// The host's Lua globals.
int Require(lua_State* L);
int GetScriptPath(lua_State* L);
int GetScriptDirectory(lua_State* L);
int Print(lua_State* L);
} // namespace LuaCore
} // namespace Qel

namespace Qel
{
class Object;
} // namespace Qel

// Pushes the script's box of an engine object, nil for null. The box's class
// is the most derived one bound to scripts (a type name holding "Lua__"
// names a wrapper class and is taken as it is); one box per object while it
// lives, so that a script sees the same value each time.
void LuaPushObject(lua_State* L, Qel::Object* object, const char* typeName);
