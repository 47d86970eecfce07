// The program's main: single instance, game data, the Lua state and the run
// of "Main.lua". The platform entry calls it once the process-wide services
// exist.
//
// The process entry (Game/Main.cpp) opens closed standard streams on /dev/null before anything else and
// sets the application's exiting flag after this main returns. Every message box writes its caption and
// text to standard error first, with a display too, so that logs keep them; it does not repeat the report
// the debug output just wrote (test: XvfbGame.MessageBoxesAreLoggedToStandardErrorToo). End to end:
// tests/e2e/Startup_test.cpp (the program from outside), tests/e2e/HostileData_test.cpp (one case table per
// area of hostile data; every run of the harness has a time limit).
#pragma once
#include "lua.hpp"

// Runs a script file of the bundles; any failure is a panic. 0.
int RunScript(lua_State* L, const char* fileName);

// Output callback of the script profiler; context is the Lua state.
void LuaPrintHook(void* context, const char* text);

// argc is 1 and argv holds the command line; neither is read.
int BriskoMain(int argc, char** argv);
