#include "Debugger/EvaluationDeadline.h"
#include "Debugger/StandardLibraries.h"
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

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
// Where the outermost budget's frame lies on the game thread's stack.
thread_local std::uintptr_t stackBase = 0;
// Each call runs on a fresh thread, whose count of nested C calls starts
// at nought: Lua's own limit does not see calls nested through the engine
// (a script hook calling the engine that calls it again), the stack does.
const std::uintptr_t NestedStackBytes = 1 << 20;

const int InstructionsPerCheck = 1000;
const char* const TooLong = "evaluation took too long";
const char* const WatchdogLine = "Debugger: an evaluation ran on past its time limit in code that Lua cannot "
                                 "interrupt (a finalizer or an error handler); the game ends.\n";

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

// Ends the process when the game thread stays in one request past the time
// it was given: by then it runs where no hook reaches. Its thread lives only
// while a request runs, so a game that is not being debugged has none.
class Watchdog
{
public:
    static Watchdog& Get()
    {
        static Watchdog watchdog;
        return watchdog;
    }

    void Watch(Clock::time_point until)
    {
        std::lock_guard<std::mutex> guard(lock);
        limit = until;
        watching = true;
        changed.notify_all();
        if (thread.joinable())
            return;
        try
        {
            thread = std::thread(&Watchdog::Run, this);
        }
        catch (const std::system_error&)
        {
            // Without a thread the request keeps only its hooks.
            watching = false;
        }
    }

    void Release()
    {
        std::thread ending;
        {
            std::lock_guard<std::mutex> guard(lock);
            watching = false;
            changed.notify_all();
            ending = std::move(thread);
        }
        if (ending.joinable())
            ending.join();
    }

    ~Watchdog() { Release(); }

private:
    Watchdog() = default;

    void Run()
    {
        std::unique_lock<std::mutex> guard(lock);
        while (watching)
        {
            if (Clock::now() < limit)
            {
                changed.wait_until(guard, limit);
                continue;
            }
            // The game thread is stuck: nothing that runs exit handlers
            // beside it is safe.
            std::fputs(WatchdogLine, stderr);
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
    Clock::time_point limit;
    bool watching = false;
};

// xpcall under a budget: the handler runs once the error has unwound, so
// that the hooks that end the request reach it. Outside one, Lua's own.
int XPCall(lua_State* L)
{
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    if (!EvaluationBudget::IsActive())
    {
        lua_insert(L, 1);
        int status = lua_pcall(L, 0, LUA_MULTRET, 1);
        lua_pushboolean(L, status == 0);
        lua_replace(L, 1);
        return lua_gettop(L);
    }
    lua_pushvalue(L, 1);
    int status = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (status == 0)
    {
        lua_pushboolean(L, 1);
        lua_replace(L, 2);
        lua_remove(L, 1);
        return lua_gettop(L);
    }
    if (status == LUA_ERRRUN)
    {
        lua_pushvalue(L, 2);
        lua_insert(L, -2);
        if (lua_pcall(L, 1, 1, 0) != 0)
        {
            lua_pop(L, 1);
            lua_pushliteral(L, "error in error handling");
        }
    }
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
}

// Lua's own debug.sethook, kept out of the scripts' reach (an upvalue is not).
std::atomic<lua_CFunction> luaSetHook{nullptr};

// debug.sethook, refused under a budget: a script's hook would replace the
// one that ends the request.
int SetHook(lua_State* L)
{
    if (EvaluationBudget::IsActive())
        return luaL_error(L, "hooks cannot be changed while the debugger evaluates");
    // Called in place, so that its errors name this function as Lua's do.
    return luaSetHook.load()(L);
}
} // namespace

EvaluationBudget::EvaluationBudget(std::chrono::milliseconds limit)
{
    if (budgets++ != 0)
        return;
    stackBase = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    Clock::time_point now = Clock::now();
    deadline = now + limit;
    Watchdog::Get().Watch(deadline + std::max(limit, GraceAfterLimit));
}

EvaluationBudget::~EvaluationBudget()
{
    if (--budgets == 0)
        Watchdog::Get().Release();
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
    // The stack grows down.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here < stackBase && stackBase - here > NestedStackBytes)
    {
        lua_settop(L, function - 1);
        lua_pushliteral(L, "C stack overflow");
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

bool IsWatchedByDeadline(lua_State* L)
{
    return lua_gethook(L) == DeadlineHook;
}

ThreadDeadline::ThreadDeadline(lua_State* thread)
{
    if (budgets == 0 || IsWatchedByDeadline(thread))
        return;
    co = thread;
    hook = lua_gethook(co);
    mask = lua_gethookmask(co);
    count = lua_gethookcount(co);
    lua_sethook(co, DeadlineHook, LUA_MASKCOUNT, InstructionsPerCheck);
}

ThreadDeadline::~ThreadDeadline()
{
    if (co)
        lua_sethook(co, hook, mask, count);
}

void OpenDeadlineGuards(lua_State* L)
{
    lua_pushcfunction(L, XPCall);
    lua_setfield(L, LUA_GLOBALSINDEX, "xpcall");
    if (lua_CFunction own = ReplaceDebugFunction(L, "sethook", SetHook))
        luaSetHook = own;
}
} // namespace Detail
} // namespace LDB
