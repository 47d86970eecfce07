#include "Debugger/EvaluationDeadline.h"

namespace LDB
{
namespace Detail
{
namespace
{
typedef std::chrono::steady_clock Clock;

// Budgets live on the game thread, the only one that runs Lua.
thread_local int budgets = 0;
thread_local Clock::time_point deadline;

const int InstructionsPerCheck = 1000;
const char* const TooLong = "evaluation took too long";

void DeadlineHook(lua_State* L, lua_Debug*)
{
    // A thread made during the call inherited the hook and outlived it.
    if (budgets == 0)
    {
        lua_sethook(L, nullptr, 0, 0);
        return;
    }
    if (Clock::now() < deadline)
        return;
    // From now on every instruction fails, so a pcall inside the code
    // cannot keep it going.
    lua_sethook(L, DeadlineHook, LUA_MASKCOUNT, 1);
    lua_pushstring(L, TooLong);
    lua_error(L);
}
} // namespace

EvaluationBudget::EvaluationBudget(std::chrono::milliseconds limit)
{
    if (budgets++ == 0)
        deadline = Clock::now() + limit;
}

EvaluationBudget::~EvaluationBudget()
{
    --budgets;
}

bool EvaluationBudget::IsActive()
{
    return budgets > 0;
}

int CallWithDeadline(lua_State* L, int nargs, int nresults)
{
    if (!EvaluationBudget::IsActive())
        return lua_pcall(L, nargs, nresults, 0);
    int function = lua_gettop(L) - nargs;
    // The budget is the request's: code asked for after it ran out does
    // not start, however little it would take.
    if (Clock::now() >= deadline)
    {
        lua_settop(L, function - 1);
        lua_pushstring(L, TooLong);
        return LUA_ERRRUN;
    }
    lua_State* thread = lua_newthread(L);
    lua_insert(L, function);
    lua_xmove(L, thread, nargs + 1);
    lua_sethook(thread, DeadlineHook, LUA_MASKCOUNT, InstructionsPerCheck);
    int status = lua_pcall(thread, nargs, nresults, 0);
    int results = lua_gettop(thread);
    if (!lua_checkstack(L, results))
    {
        lua_settop(thread, 0);
        lua_pushliteral(thread, "too many results");
        results = 1;
        status = LUA_ERRRUN;
    }
    lua_xmove(thread, L, results);
    lua_remove(L, function);
    return status;
}

void CheckDeadline(lua_State* L)
{
    if (budgets == 0 || Clock::now() < deadline)
        return;
    // Without the position luaL_error would add: the text is the request's.
    lua_pushstring(L, TooLong);
    lua_error(L);
}
} // namespace Detail
} // namespace LDB
