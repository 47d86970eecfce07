// The program's main: single instance, game data, the Lua state and the run
// of "Main.lua". The platform entry calls it once the process-wide services
// exist.
#pragma once
#include "lua.hpp"

// Runs a script file of the bundles; any failure is a panic. 0.
int RunScript(lua_State* L, const char* fileName);

// Output callback of the script profiler; context is the Lua state.
void LuaPrintHook(void* context, const char* text);

// argc is 1 and argv holds the command line; neither is read.
int BriskoMain(int argc, char** argv);
