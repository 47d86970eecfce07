// How the error of a script hook reaches the script. A hook runs its method
// on the state's main thread; when the engine was entered from another thread
// of the state (a bound call made inside a coroutine), the error is raised in
// that thread, so that it reaches the innermost protected call there with its
// value. A hook that fails inside a NoThrowScope (an object being destroyed)
// keeps its error; the bound call raises it when it returns, a finalizer when
// it has run, and the main loop between the steps of a frame. With no script
// call on the stack (finalizers at the state's closing) it is reported as an
// unprotected Lua error.
//
// Every thunk records its thread (EngineEntry); a hook from another thread calls its method protected on
// the main thread (MustProtect, RouteError); a yield in the method is Lua's own error. Destructors that run
// hooks of other objects (~Actor, ~Application) open a Common/NoThrowScope. An error leaving a thunk drops
// what was kept meanwhile; the main loop raises kept errors through Qel::RaiseKeptErrors.
// Application::Render ends a frame that an error leaves, so MainLoop can run again.
#pragma once
#include "Common/NoThrowScope.h"
#include "lua.hpp"

namespace Qel
{
namespace Binding
{
// The thread of the innermost bound call in progress (null outside any).
class EngineEntry
{
public:
    explicit EngineEntry(lua_State* L) : previous(current) { current = L; }
    ~EngineEntry() { current = previous; }
    EngineEntry(const EngineEntry&) = delete;
    EngineEntry& operator=(const EngineEntry&) = delete;

    static lua_State* GetThread() { return current; }

private:
    static inline thread_local lua_State* current = nullptr;
    lua_State* previous;
};

namespace HookErrors
{
namespace Detail
{
// The main thread of the state whose error is kept, or null.
inline thread_local lua_State* keptIn = nullptr;
} // namespace Detail

inline bool IsKept()
{
    return Detail::keptIn != nullptr;
}

// The error value on top of `main` (popped) is kept, unless one is already.
void Keep(lua_State* main);

// Raises the kept error in L when L belongs to its state and no NoThrowScope
// is open; does nothing otherwise.
void Raise(lua_State* L);

// The same from a finalizer: with no script function below it, the error is
// reported as an unprotected Lua error (the state's panic function).
void RaiseFromFinalizer(lua_State* L);

// An error leaves a bound call: what was kept during it is dropped, the
// error that leaves is the one reported (Fail and FailMemory call this).
void Forget();

// The state closes: what it kept goes with it.
void ForgetState(lua_State* main);

// Installs the engine's safe point (Qel::RaiseKeptErrors).
void Install();
} // namespace HookErrors

// A bound call: records its thread for the hooks it runs and raises what
// they kept when it returns (the thunks of Binding.h do the same inline).
template <class F> int EnterEngine(lua_State* L, F&& body)
{
    EngineEntry entry(L);
    try
    {
        const int count = body();
        if (HookErrors::IsKept())
            HookErrors::Raise(L);
        return count;
    }
    catch (...)
    {
        if (HookErrors::IsKept())
            HookErrors::Forget();
        throw;
    }
}
} // namespace Binding
} // namespace Qel
