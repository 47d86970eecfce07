// Lua code run for the front end (evaluations, display functions) must end.
// Inside the debug hook Lua runs no hooks on the stopped thread, so such code
// runs on a thread of its own, where an instruction-count hook raises an
// error once the request's time is up. Every other thread the code reaches
// counts against the same time: coroutines through the debugger's own hook
// (or ThreadDeadline, where the game changed a coroutine's hook), the
// engine's script hooks through CallWithDeadline, native loops (the pattern
// functions, string.rep) through CheckDeadline. Calls nested through the
// engine each get a fresh thread, which Lua's limit of nested C calls does
// not follow: past a megabyte of stack under the outermost budget they fail
// with Lua's "C stack overflow" instead.
//
// The limit is 3 s per request (a context's SetEvaluationTimeLimit changes
// it; tests whose outcome must not depend on the machine's speed lengthen
// it), and the error is "evaluation took too long"; code asked for after the
// request's time ran out (the rest of a list) does not start.
//
// Lua runs no hooks at all in finalizers, nor in an error handler called for
// an error raised by a hook, and such code cannot be interrupted. A watchdog
// thread ends the game with one line on the standard error when a request
// runs past its time by as much again (at least GraceAfterLimit): a game
// frozen for good, with nobody told why, is worse.
#pragma once
#include "lua.hpp"
#include <chrono>

namespace LDB
{
namespace Detail
{
const std::chrono::milliseconds EvaluationTimeLimit(3000);
const std::chrono::milliseconds GraceAfterLimit(2000);

// While one lives, code run through CallWithDeadline must end within limit
// of the outermost one's start.
class EvaluationBudget
{
public:
    explicit EvaluationBudget(std::chrono::milliseconds limit = EvaluationTimeLimit);
    ~EvaluationBudget();
    EvaluationBudget(const EvaluationBudget&) = delete;
    EvaluationBudget& operator=(const EvaluationBudget&) = delete;

    static bool IsActive();
};

// As lua_pcall(L, nargs, nresults, 0). Under a budget the call runs on a
// fresh thread that the deadline watches; past it the status is LUA_ERRRUN
// with the error "evaluation took too long".
int CallWithDeadline(lua_State* L, int nargs, int nresults);

// Native code that may run long calls this now and then, since the count
// hook cannot stop it: under a budget whose time is up it raises "evaluation
// took too long" in L. Other hooks call it too.
void CheckDeadline(lua_State* L);

// Whether L runs under the deadline's own hook.
bool IsWatchedByDeadline(lua_State* L);

// While one lives under a budget, the code co runs counts against it, also
// when a script took co's hook away or gave it one of its own; co's hook
// is given back at the end.
class ThreadDeadline
{
public:
    explicit ThreadDeadline(lua_State* co);
    ~ThreadDeadline();
    ThreadDeadline(const ThreadDeadline&) = delete;
    ThreadDeadline& operator=(const ThreadDeadline&) = delete;

private:
    lua_State* co = nullptr;
    lua_Hook hook = nullptr;
    int mask = 0;
    int count = 0;
};

// Replaces xpcall and debug.sethook (when present) with forms that keep the
// deadline: under a budget xpcall calls its handler after the error has
// unwound, where hooks run, and debug.sethook refuses to change hooks.
void OpenDeadlineGuards(lua_State* L);
} // namespace Detail
} // namespace LDB
