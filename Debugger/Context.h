// A debugger context: attached to one main Lua state, it owns the state from
// opening to closing and follows the coroutines created in it.
//
// Context.cpp: start-up wait for the front end's Start (a failed attempt wakes it through the engine's
// failure handler), the command queue and dispatch, run modes, the hook and the stop loop (the game thread
// waits at most 1 s at a time for commands), error reports. Frames are matched to Lua's call-info slots, so
// calls an error unwound leave no stale frames behind. The requests served in one go share one evaluation
// limit (DispatchSharingOneLimit): the whole wait for Start, and each line of a running game, so a queue of
// endless evaluations holds the game once and the rest are answered as too long without running; while the
// program is stopped each request has its own.
//
// Coroutines: the context table (ContextTable.h) has 256 entries, one of them the main state's, so 255
// coroutines live at once; coroutine.create raises "Too many contexts" when none is free, after a full
// collection has freed what scripts abandoned. A coroutine leaves its entry when it finishes or is
// collected (its ThreadSentinel). coroutine.resume raises the coroutine's error in the caller.
#pragma once
#include "Debugger/Command.h"
#include "Debugger/EvaluationDeadline.h"
#include "lua.hpp"
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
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
    // Tells a record from a later one of a thread reusing the same address;
    // also the thread's identity on the wire.
    std::uint32_t serial = 0;
    // How many frames the thread that resumed this one had then.
    std::size_t resumerFrames = 0;
};

class RemoteEngine;

// Commands received on the worker thread, waiting for the game thread.
class CommandQueue
{
public:
    CommandQueue() = default;
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;
    // Replies never taken still own their response objects.
    ~CommandQueue();

    // False, and nothing queued, when the command's payload would take the
    // queue past MaxQueuedBytes, or it holds MaxQueuedCommands already.
    bool Push(const Command& command);
    bool Pop(Command& command);
    bool IsEmpty();
    void Clear();
    // Returns when a command is queued, Wake was called or the deadline has
    // passed.
    void WaitUntil(std::chrono::steady_clock::time_point deadline);
    void Wake();

private:
    std::mutex lock;
    std::condition_variable queued;
    std::deque<Command> commands;
    std::size_t bytes = 0;
    bool woken = false;
};

// Where an error text says it happened.
struct ErrorLocation
{
    std::string message;
    std::string source;
    int line = -1;
};

class Context
{
public:
    // How the game thread goes on from the current line.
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

    // Opens the context on L and tries to reach the front end. Always 0:
    // without a front end the state runs unhooked.
    int Open(lua_State* L);
    bool IsConnected() const;
    RemoteEngine& GetEngine() { return *engine; }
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
    // Whether the record's thread is still alive: a thread collected and a
    // new one at its address are told apart by the identity table.
    bool IsLive(const ThreadRecord& record);

    lua_State* GetMainState() const { return mainState; }
    lua_State* GetCurrentState();
    bool IsHookEnabled() const { return hookEnabled; }
    std::size_t GetActiveThreadCount();
    std::size_t GetThreadCount();
    std::recursive_timed_mutex& GetLock() { return lock; }
    RunMode GetRunMode() const { return runMode; }
    std::int32_t GetUpdateNumber() const { return static_cast<std::int32_t>(updateNumber); }
    bool IsAborted() const { return aborted; }
    const std::set<Breakpoint>& GetBreakpoints() const { return breakpoints; }

    // Run control.
    // Acts on every queued command: 0, or -1 once a Disconnect was taken.
    // Once the engine dropped its front end the queue is emptied instead.
    int DispatchCommand();
    void SetRunMode(RunMode requested);
    void EnterBreak();
    std::vector<BacktraceItem> GetBacktrace();

    // Inspection. state is a thread identity from the wire, 0 for the
    // current thread; an identity of no live thread gives an empty list.
    std::vector<LuaVar> EvaluateList(const std::vector<std::string>& expressions, const FrameRef& frame);
    std::vector<LuaVar> Evaluate(const FrameRef& frame, const std::string& expression);
    LuaVar EvaluateOne(const FrameRef& frame, const std::string& expression);
    std::vector<LuaVar> CollectFields(const LuaVar& var);
    std::vector<LuaVar> CollectFrame(const LocalsRequest& request);
    std::vector<LuaVar> CollectGlobals();
    std::vector<LuaVar> CollectRegistry();
    std::vector<LuaVar> CollectStack();
    static ErrorLocation ParseErrorLocation(const std::string& text);
    // The time each request has for the Lua code it runs (EvaluationTimeLimit
    // unless set). Game thread only.
    void SetEvaluationTimeLimit(std::chrono::milliseconds limit) { evaluationTimeLimit = limit; }
    // Loads and runs expression in the scope of the frame level of L: 0 with
    // the results on the stack, -1 with the error value on it.
    int RunExpression(lua_State* L, int level, const std::string& expression);

    // The Lua-facing functions the context installs.
    static int Panic(lua_State* L);
    static int Assert(lua_State* L);
    static int CoroutineCreate(lua_State* L);
    static int CoroutineResume(lua_State* L);
    static void Hook(lua_State* L, lua_Debug* ar);

private:
    friend class UpdateResponseWaiter;

    void OpenLibraries();
    int Connect();
    int WaitForStart();
    void QueueCommand(const Command& command);
    void Execute(const Command& command);
    // Start, refresh, update number, breakpoints and run modes: false for
    // any other command.
    bool ApplyControl(const Command& command, PayloadReader& reader);
    // Answers an inspection request, with the hook kept out of the Lua code
    // it runs.
    void Inspect(const Command& command, PayloadReader& reader);
    void OnHook(lua_State* L, lua_Debug* ar);
    void WaitWhileStopped(lua_State* L, lua_Debug* ar);
    // Serves the queue with one time limit for all its requests together.
    int DispatchSharingOneLimit();
    // After the engine dropped its connection: no more stops or hooks.
    void RunWithoutDebugger();
    void UpdateFrames(std::vector<lua_Debug>& frames, lua_Debug* ar);
    ThreadRecord* FindRecord(std::uint32_t identity);
    lua_State* ResolveState(std::uint32_t identity);
    std::uint32_t IdentityOf(lua_State* L);
    LuaVar MakeVar(lua_State* L, const std::string& name, int slot);
    void CollectTable(lua_State* L, int slot, std::vector<LuaVar>& vars);
    // The globals or the registry: a pseudo-index of the current state.
    std::vector<LuaVar> CollectPseudoTable(int index);

    std::recursive_timed_mutex lock;
    RunMode runMode = RUN;
    bool aborted = false;
    bool hookEnabled = true;
    bool busy = false;
    // Counted in unsigned arithmetic, compared as signed.
    std::uint32_t updateNumber = 0;
    std::int32_t pendingResponses = 0;
    bool refreshRequested = false;
    bool started = false;
    lua_State* mainState = nullptr;
    ThreadRecord mainRecord;
    std::map<lua_State*, ThreadRecord> threads;
    std::vector<ThreadRecord*> activeThreads;
    // The thread stopped in: not always the last resumed one, since the
    // engine runs script hooks on the main thread.
    ThreadRecord* stoppedRecord = nullptr;
    lua_State* stepState = nullptr;
    std::vector<lua_Debug> stepFrames;
    CommandQueue commands;
    std::unique_ptr<RemoteEngine> engine;
    std::set<Breakpoint> breakpoints;
    std::uint32_t nextSerial = 1;
    std::chrono::milliseconds evaluationTimeLimit = EvaluationTimeLimit;
    // Set while requests share one limit, with the time they have taken.
    bool sharingLimit = false;
    std::chrono::steady_clock::duration sharedSpent{};
};

// Waits for the front end's answer to a stop notification; run modes do not
// change while one is outstanding.
class UpdateResponseWaiter : public Command::Response
{
public:
    explicit UpdateResponseWaiter(Context& context) : context(context) { ++context.pendingResponses; }
    void OnResponse() override { --context.pendingResponses; }

private:
    Context& context;
};
} // namespace Detail
} // namespace LDB
