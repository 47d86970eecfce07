// Lua code run for the front end (evaluations, display functions) must end.
// Inside the debug hook Lua runs no hooks on the stopped thread, so such code
// runs on a thread of its own, where an instruction-count hook raises an
// error once the request's time is up.
//
// The limit is 3 s per request (a context's SetEvaluationTimeLimit changes it; tests whose outcome must not
// depend on the machine's speed lengthen it), and the error is "evaluation took too long"; code asked for
// after the request's time ran out (the rest of a list) does not start. Native code that may run long (the
// pattern functions) calls CheckDeadline as it goes.
#pragma once
#include "lua.hpp"
#include <chrono>

namespace LDB
{
namespace Detail
{
const std::chrono::milliseconds EvaluationTimeLimit(3000);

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
// took too long" in L.
void CheckDeadline(lua_State* L);
} // namespace Detail
} // namespace LDB
