// A debugger context: attached to one main Lua state, it owns the state from
// opening to closing and follows the coroutines created in it.
#pragma once
#include "lua.hpp"
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace LDB
{
namespace Detail
{
// One running Lua thread and the call frames the hook has seen in it.
struct ThreadRecord
{
    lua_State* state = nullptr;
    std::vector<lua_Debug> frames;
    // Tells a record from a later one of a thread reusing the same address.
    std::uint32_t serial = 0;
};

class Context
{
public:
    enum RunMode
    {
        RUN = 1,
        STEP_INTO = 2,
        STEP_OVER = 3,
        STEP_OUT = 4,
        BREAK = 5
    };

    // Debug hook mask: calls, returns and lines.
    static const int HOOK_MASK = LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE;

    Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    // Closes the main state.
    virtual ~Context();

    // Opens the context on L. 0, or -1 when L could not be registered.
    int Open(lua_State* L);
    bool IsConnected() const;
    int PCall(lua_State* L, int nargs, int nresults, int errfunc);
    // Sends an error to the front end, or ends the process when there is none.
    void ReportError(const char* text);
    void Output(const char* text);

    // Coroutine bookkeeping.
    ThreadRecord& AddThread(lua_State* co);
    void PushThread(lua_State* co);
    void PopThread(lua_State* co);
    // Drops co's record and table entry; with a serial, only when the record
    // still is the one that serial names.
    void ForgetThread(lua_State* co, std::uint32_t serial = 0);
    ThreadRecord* FindThread(lua_State* co);

    lua_State* GetMainState() const { return mainState; }
    lua_State* GetCurrentState();
    bool IsHookEnabled() const { return hookEnabled; }
    std::size_t GetActiveThreadCount();
    std::size_t GetThreadCount();
    std::recursive_timed_mutex& GetLock() { return lock; }

    // The Lua-facing functions the context installs.
    static int Panic(lua_State* L);
    static int Assert(lua_State* L);
    static int CoroutineCreate(lua_State* L);
    static int CoroutineResume(lua_State* L);
    static void Hook(lua_State* L, lua_Debug* ar);

private:
    void OpenLibraries();
    int Connect();
    void OnHook(lua_State* L, lua_Debug* ar);

    std::recursive_timed_mutex lock;
    int runMode = RUN;
    bool aborted = false;
    bool hookEnabled = true;
    bool busy = false;
    lua_State* mainState = nullptr;
    ThreadRecord mainRecord;
    std::map<lua_State*, ThreadRecord> threads;
    std::vector<ThreadRecord*> activeThreads;
    std::uint32_t nextSerial = 1;
};
} // namespace Detail
} // namespace LDB
