// The debugger client as the script host sees it: every Lua state is opened,
// run and closed through these functions. Without a debugger front end the
// state runs unhooked and output goes nowhere but the engine log.
#pragma once
#include "lua.hpp"
#include <cstdint>

namespace LDB
{
// Attaches a debugger context to the main state L: opens the libraries,
// installs the panic function and tries to reach a front end. 0, or -1 when
// the context could not be opened.
int OpenContext(lua_State* L);

// Whether L's context has a live connection to a front end.
bool IsConnected(lua_State* L);

// Destroys the context (and with it the state) when L is a context's main
// state; does nothing for a coroutine.
void CloseContext(lua_State* L);

// lua_pcall that reports errors to the debugger; without a front end an
// error ends the process ("Lua error has occurred", exit code 1).
int PCall(lua_State* L, int nargs, int nresults, int errfunc);

// The game window, brought to the front when a stopped program continues.
int SetMainWindow(void* window);

// Host and port of the debugger front end; either pointer may be null.
// "localhost" and 51482 unless the environment variables
// BRISKO_DEBUGGER_HOST and BRISKO_DEBUGGER_PORT name others.
void GetServerAddress(const char** host, std::uint16_t* port);

// Sends text to a connected front end; nothing when there is none.
int Output(lua_State* L, const char* text);

// Shows text (when not null) in a box captioned "Lua error has occurred",
// then ends the process with exit code 1.
[[noreturn]] void PanicBox(const char* text);

namespace Detail
{
// The handle given to SetMainWindow, or null.
void* GetMainWindow();
// Whether the user named the front end's host; only then may it be another
// machine.
bool IsServerHostConfigured();
} // namespace Detail
} // namespace LDB
