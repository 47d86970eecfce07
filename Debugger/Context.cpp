/*
 * Runs the debugger inside the game. A Context owns a RemoteEngine whose worker thread pushes
 * received commands into a bounded CommandQueue, and the game thread drains it during start-up and
 * on every line the Lua hook reports. The hook keeps a frame list per followed thread, stops by
 * run mode, step target and breakpoints, and while stopped serves commands until the mode leaves
 * Break or the connection ends. Inspection requests run under a time budget that requests served
 * in one dispatch share. A recursive lock guards the context, and the queue has a mutex of its
 * own.
 */
#include "Debugger/Context.h"
#include "Debugger/CFunctionGuard.h"
#include "Debugger/ContextTable.h"
#include "Debugger/EvaluationDeadline.h"
#include "Debugger/ValueViews.h"
#include "Debugger/LDB.h"
#include "Debugger/RemoteEngine.h"
#include "Debugger/StandardLibraries.h"
#include "Debugger/ThreadIdentities.h"
#include "Debugger/LiveThreads.h"
#include "Debugger/ThreadSentinel.h"
#include "Platforms/Win32/WinApi.h"
#include <algorithm>
#include <boost/bind/bind.hpp>
#include <cstring>

namespace LDB
{
namespace Detail
{
typedef std::lock_guard<std::recursive_timed_mutex> Guard;
typedef std::chrono::steady_clock Clock;

// Commands still queued at destruction own their responses, which go with them.
CommandQueue::~CommandQueue()
{
    for (Command& command : commands)
        delete command.response;
}

bool CommandQueue::Push(const Command& command)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // Subtracting from the limit keeps the sum from overflowing: with 60 MiB queued a 5 MiB
        // payload is refused, since only 4 MiB remain. A refused command's response stays with the
        // caller.
        if (command.payload.size() > MaxQueuedBytes - bytes || commands.size() >= MaxQueuedCommands)
            return false;
        bytes += command.payload.size();
        commands.push_back(command);
    }
    queued.notify_all();
    return true;
}

bool CommandQueue::Pop(Command& command)
{
    std::lock_guard<std::mutex> guard(lock);
    if (commands.empty())
        return false;
    // The caller now owns the popped command's response.
    command = commands.front();
    commands.pop_front();
    bytes -= command.payload.size();
    return true;
}

void CommandQueue::Clear()
{
    std::lock_guard<std::mutex> guard(lock);
    for (Command& command : commands)
        delete command.response;
    commands.clear();
    bytes = 0;
}

bool CommandQueue::IsEmpty()
{
    std::lock_guard<std::mutex> guard(lock);
    return commands.empty();
}

void CommandQueue::WaitUntil(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> guard(lock);
    // Returns on a queued command, a Wake or the deadline, whichever comes first.
    queued.wait_until(guard, deadline, [this] { return !commands.empty() || woken; });
    // Cleared on every return, so one Wake ends at most one wait, and a Wake with no waiter ends
    // the next wait at once.
    woken = false;
}

void CommandQueue::Wake()
{
    std::lock_guard<std::mutex> guard(lock);
    woken = true;
    queued.notify_all();
}

Context::Context() : engine(new RemoteEngine(true))
{
    // The command handler runs on the engine's worker thread; the failure handler wakes the queue
    // so a game-thread wait notices the failure.
    engine->SetCommandHandler(boost::bind(&Context::QueueCommand, this, boost::placeholders::_1));
    engine->SetFailureHandler(boost::bind(&CommandQueue::Wake, &commands));
}

Context::~Context()
{
    Guard guard(lock);
    // The handlers are emptied first: they hold this context and its queue.
    engine->SetCommandHandler(RemoteEngine::CommandHandler());
    engine->SetFailureHandler(RemoteEngine::FailureHandler());
    if (mainState)
    {
        // Finalizers that run inside lua_close must not stop in the hook.
        hookEnabled = false;
        lua_sethook(mainState, nullptr, 0, 0);
        // The thread sentinels' finalizers run inside lua_close and still
        // need this context's records.
        lua_close(mainState);
        mainState = nullptr;
    }
    engine.reset();
    ContextTable::GetInstance().RemoveContext(this);
}

int Context::Open(lua_State* L)
{
    {
        Guard guard(lock);
        // Registered so that Hook can find this context by state.
        ContextTable::GetInstance().Add(L, this);
        mainState = L;
        mainRecord.state = L;
        // The main record takes the first serial; AddThread hands out the later ones.
        mainRecord.serial = nextSerial++;
        OpenLibraries();
        runMode = RUN;
        // The main record is the bottom of the active-thread chain.
        activeThreads.push_back(&mainRecord);
    }
    // A failed connection or start leaves the hook off and the game running undebugged; Open
    // returns 0 either way.
    if (Connect() < 0)
        hookEnabled = false;
    else if (hookEnabled)
        lua_sethook(L, Hook, HOOK_MASK, 0);
    return 0;
}

void Context::OpenLibraries()
{
    lua_State* L = mainState;
    lua_atpanic(L, Panic);
    OpenStandardLibraries(L);

    lua_pushcfunction(L, Guarded<Assert>);
    lua_setfield(L, LUA_GLOBALSINDEX, "assert");

    static const luaL_Reg coroutineFunctions[] = {
        {"create", Guarded<CoroutineCreate>},
        {"resume", Guarded<CoroutineResume>},
    };
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_COLIBNAME);
    for (const luaL_Reg& function : coroutineFunctions)
    {
        // Each wrapper gets the context as its one upvalue and replaces the standard function of
        // that name in the coroutine table.
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, function.func, 1);
        lua_setfield(L, -2, function.name);
    }
    lua_pop(L, 1);

    OpenInspection(L);
    OpenThreadSentinels(L);
    OpenLiveThreads(L);
    OpenThreadIdentities(L);
}

int Context::Connect()
{
    const char* host = nullptr;
    std::uint16_t port = 0;
    GetServerAddress(&host, &port);
    // A missing host is passed as an empty string.
    if (engine->StartConnection(host ? host : "", port, IsServerHostConfigured()) < 0)
        return -1;
    return WaitForStart();
}

namespace
{
// Requests served together share one evaluation time limit, so that what a
// front end queues holds the game once, not once per request.
class SharedLimitScope
{
public:
    SharedLimitScope(bool& sharing, Clock::duration& spent)
        : sharing(sharing), spent(spent), outermost(!sharing)
    {
        sharing = true;
    }
    ~SharedLimitScope()
    {
        // Only the scope that found sharing off resets it, so nested scopes keep adding to one
        // total.
        if (!outermost)
            return;
        sharing = false;
        spent = Clock::duration::zero();
    }
    SharedLimitScope(const SharedLimitScope&) = delete;
    SharedLimitScope& operator=(const SharedLimitScope&) = delete;

private:
    bool& sharing;
    Clock::duration& spent;
    bool outermost;
};
} // namespace

int Context::DispatchSharingOneLimit()
{
    Guard guard(lock);
    SharedLimitScope scope(sharingLimit, sharedSpent);
    return DispatchCommand();
}

int Context::WaitForStart()
{
    Guard guard(lock);
    // The whole wait is one start-up: the game starts at most one limit late.
    SharedLimitScope scope(sharingLimit, sharedSpent);
    // Start-up gives the front end ten seconds to send Start; a failed engine or a Disconnect ends
    // the wait sooner with -1.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    for (;;)
    {
        if (started)
            return 0;
        if (engine->HasFailed())
            return -1;
        if (DispatchCommand() != 0)
            return -1;
        // Checked again because Start is applied inside DispatchCommand.
        if (started)
            return 0;
        Clock::time_point now = Clock::now();
        if (now >= deadline)
            return -1;
        // Waits in slices of at most 100 ms, so an engine failure is noticed soon even if no Wake
        // arrives.
        commands.WaitUntil(std::min(deadline, now + std::chrono::milliseconds(100)));
    }
}

// Runs on the worker thread.
void Context::QueueCommand(const Command& command)
{
    if (commands.Push(command))
        return;
    // The queue refused the command, so its response is deleted here and the front end is dropped.
    delete command.response;
    engine->Abandon("Debugger: the front end sends more than the game takes; the game runs on without "
                    "debugging.\n");
}

bool Context::IsConnected() const
{
    return engine->IsConnected();
}

int Context::PCall(lua_State* L, int nargs, int nresults, int errfunc)
{
    Guard guard(lock);
    // Reset so that only an abort during this call counts.
    aborted = false;
    int status = lua_pcall(L, nargs, nresults, errfunc);
    if (status == 0)
        return 0;
    // Set by WaitWhileStopped just before it raises the empty error that unwinds the script.
    if (aborted)
    {
        // The error raised to unwind the script says nothing of its own.
        lua_pop(L, 1);
        lua_pushliteral(L, "Script aborted by the debugger");
        return status;
    }
    ReportError(lua_tostring(L, -1));
    return status;
}

void Context::ReportError(const char* text)
{
    if (!text)
        return;
    // Without a connection the text goes to PanicBox first.
    if (!IsConnected())
        PanicBox(text);
    Guard guard(lock);
    ErrorLocation location = ParseErrorLocation(text);
    OutputRecord record;
    record.kind = OutputRecord::ERROR_REPORT;
    record.text = location.message + "\n";
    record.source = location.source;
    record.line = location.line;
    record.backtrace = GetBacktrace();
    // The innermost backtrace frame with a known line replaces the location parsed from the text;
    // with none, the parsed one stays.
    for (const BacktraceItem& item : record.backtrace)
    {
        if (item.line >= 0)
        {
            record.source = item.source;
            record.line = item.line;
            break;
        }
    }
    engine->SendOutput(record);
    // An error report is often the last thing before the process ends.
    engine->Flush(std::chrono::seconds(1));
}

void Context::Output(const char* text)
{
    if (!text || !IsConnected())
        return;
    OutputRecord record;
    record.text = text;
    engine->SendOutput(record);
}

ThreadRecord* Context::FindThread(lua_State* co)
{
    Guard guard(lock);
    // The main state lives outside the map.
    if (co == mainState)
        return &mainRecord;
    auto found = threads.find(co);
    return found == threads.end() ? nullptr : &found->second;
}

ThreadRecord& Context::AddThread(lua_State* co)
{
    Guard guard(lock);
    // An existing record for the same state is reused with fresh frames and a fresh serial.
    ThreadRecord& record = threads[co];
    record.state = co;
    record.frames.clear();
    record.serial = nextSerial++;
    // Serial 0 is skipped when the counter wraps, since 0 names no thread to IdentityOf and the
    // stopped or current thread to FindRecord.
    if (record.serial == 0)
        record.serial = nextSerial++;
    return record;
}

void Context::PushThread(lua_State* co)
{
    Guard guard(lock);
    ThreadRecord* record = FindThread(co);
    if (!record)
        record = &AddThread(co);
    // How many frames the resumer had when this thread was resumed; GetBacktrace splits the
    // resumer's frames there. The first thread in an empty chain gets 0.
    record->resumerFrames = activeThreads.empty() ? 0 : activeThreads.back()->frames.size();
    activeThreads.push_back(record);
}

void Context::PopThread(lua_State* co)
{
    Guard guard(lock);
    // Only the innermost thread is popped, and only when it is co; the main record is never popped
    // here.
    if (!activeThreads.empty() && activeThreads.back()->state == co && activeThreads.back() != &mainRecord)
    {
        // A step that leaves its coroutine by yield or end stops in the resumer.
        if ((runMode == STEP_OVER || runMode == STEP_OUT) && stepState == co)
            EnterBreak();
        activeThreads.pop_back();
    }
}

void Context::ForgetThread(lua_State* co, std::uint32_t serial)
{
    Guard guard(lock);
    if (co == mainState)
        return;
    auto found = threads.find(co);
    // Serial 0 forgets whatever record co has; a nonzero serial must match, so a forget meant for
    // an earlier record of the same state leaves a newer one alone.
    if (found == threads.end() || (serial != 0 && found->second.serial != serial))
        return;
    ThreadRecord* record = &found->second;
    // Every chain entry pointing at the record goes before the record itself.
    activeThreads.erase(std::remove(activeThreads.begin(), activeThreads.end(), record), activeThreads.end());
    threads.erase(found);
    ContextTable::GetInstance().Remove(co);
}

lua_State* Context::GetCurrentState()
{
    Guard guard(lock);
    return activeThreads.empty() ? nullptr : activeThreads.back()->state;
}

std::size_t Context::GetActiveThreadCount()
{
    Guard guard(lock);
    return activeThreads.size();
}

std::size_t Context::GetThreadCount()
{
    Guard guard(lock);
    return threads.size();
}

void Context::Hook(lua_State* L, lua_Debug* ar)
{
    if (Context* context = ContextTable::GetInstance().Find(L))
        context->OnHook(L, ar);
    else
        // A thread the context does not follow (coroutine.wrap's) inherited
        // the hook: a request's time still counts there.
        CheckDeadline(L);
}

// Lua raises errors without return events, so frames of calls an error left
// behind are recognised by their call-info slot: none can lie at or above
// the slot of a later event.
void Context::UpdateFrames(std::vector<lua_Debug>& frames, lua_Debug* ar)
{
    // Example: frames at slots 1, 2 and 5 and a call at slot 3 drop the 5 and push the 3. A return
    // keeps the frame at its own slot, which OnHook pops after its step check; a line event
    // updates the frame at its slot or pushes a new one.
    switch (ar->event)
    {
    case LUA_HOOKCALL:
        while (!frames.empty() && frames.back().i_ci >= ar->i_ci)
            frames.pop_back();
        frames.push_back(*ar);
        break;
    case LUA_HOOKRET:
    case LUA_HOOKTAILRET:
        while (!frames.empty() && frames.back().i_ci > ar->i_ci)
            frames.pop_back();
        break;
    default:
        while (!frames.empty() && frames.back().i_ci > ar->i_ci)
            frames.pop_back();
        if (!frames.empty() && frames.back().i_ci == ar->i_ci)
            frames.back() = *ar;
        else
            frames.push_back(*ar);
        break;
    }
}

void Context::OnHook(lua_State* L, lua_Debug* ar)
{
    // A context whose connection failed, or that runs without the debugger, ignores every hook.
    if (!hookEnabled)
        return;
    // A request's code reaches the coroutines it makes or resumes: their
    // time is the request's.
    if (busy)
        return CheckDeadline(L);
    Guard guard(lock);
    if (activeThreads.empty())
        return;
    ThreadRecord* record = activeThreads.back();
    // A hook from a thread other than the innermost is matched by lookup; an unknown thread is
    // ignored.
    if (record->state != L && !(record = FindThread(L)))
        return;
    // Fills the name, source and line fields that the frame list and the backtrace use.
    lua_getinfo(L, "nSl", ar);
    std::vector<lua_Debug>& frames = record->frames;
    UpdateFrames(frames, ar);
    switch (ar->event)
    {
    case LUA_HOOKCALL:
        return;
    case LUA_HOOKRET:
    case LUA_HOOKTAILRET:
        // The returning frame is still in frames here: stepping out at depth 3 stops when a
        // depth-3 frame returns, not when a deeper call returns at depth 4.
        if (runMode == STEP_OUT && L == stepState && frames.size() <= stepFrames.size())
            EnterBreak();
        if (!frames.empty() && frames.back().i_ci == ar->i_ci)
            frames.pop_back();
        return;
    default:
        break;
    }
    // Step Into stops on any line in any followed thread; Step Over only in the step's thread at
    // or above its starting depth.
    if (runMode == STEP_INTO)
        EnterBreak();
    else if (runMode == STEP_OVER && L == stepState && frames.size() <= stepFrames.size())
        EnterBreak();
    if (!breakpoints.empty() && ar->source && breakpoints.count(Breakpoint{ar->source, ar->currentline - 1}))
        EnterBreak();
    // While this line waits, stoppedRecord names its thread, which FindRecord answers for identity
    // 0; the previous value comes back after, so nested stops restore it.
    struct StoppedScope
    {
        StoppedScope(ThreadRecord*& stopped, ThreadRecord* record) : stopped(stopped), previous(stopped)
        {
            stopped = record;
        }
        ~StoppedScope() { stopped = previous; }
        ThreadRecord*& stopped;
        ThreadRecord* previous;
    } stoppedScope(stoppedRecord, record);
    WaitWhileStopped(L, ar);
}

// Every line event serves the queued commands; while the mode is Break the
// game thread stays here, waking at least once a second.
void Context::WaitWhileStopped(lua_State* L, lua_Debug* ar)
{
    // previous starts at Run so the first pass in Break always sends an update state.
    RunMode previous = RUN;
    // A running game is held at most one limit at a line; a stopped one is
    // held by the front end's choice, and each request there has its own.
    int result = DispatchSharingOneLimit();
    while (result == 0 && engine->IsConnected())
    {
        // Leaving Break, by Continue or a step command, returns to the script.
        if (runMode != BREAK)
            return;
        if (refreshRequested || previous != BREAK)
        {
            refreshRequested = false;
            // The waiter goes with the update; if sending fails it is answered and deleted here at
            // once.
            UpdateResponseWaiter* waiter = new UpdateResponseWaiter(*this);
            ++updateNumber;
            if (!engine->SendUpdateState(ar->source ? ar->source : "", ar->currentline, updateNumber,
                                         previous == BREAK, waiter))
            {
                waiter->OnResponse();
                delete waiter;
            }
        }
        previous = runMode;
        // Sleeps at most a second when nothing is queued, then serves whatever came.
        if (commands.IsEmpty())
            commands.WaitUntil(Clock::now() + std::chrono::seconds(1));
        result = DispatchCommand();
    }
    // A connection dropped for the front end's misbehaviour leaves the game
    // running as if it had never connected.
    if (engine->IsAbandoned())
        return RunWithoutDebugger();
    // The front end went away: the script is ended at this line.
    aborted = true;
    // The empty error unwinds the script and PCall, seeing aborted, replaces the message;
    // luaL_error does not return.
    luaL_error(L, "");
}

void Context::RunWithoutDebugger()
{
    Guard guard(lock);
    // With the hook off, later hook calls return at once.
    hookEnabled = false;
    runMode = RUN;
    // Queued commands are dropped with their responses.
    commands.Clear();
    // Suspended coroutines keep their hooks, which return at once.
    for (ThreadRecord* record : activeThreads)
        lua_sethook(record->state, nullptr, 0, 0);
}

int Context::DispatchCommand()
{
    Guard guard(lock);
    Command command;
    while (commands.Pop(command))
    {
        // A dropped front end is not answered: what it left queued would
        // only hold the game.
        if (engine->IsAbandoned())
        {
            // The popped command's response is deleted along with the rest of the queue.
            delete command.response;
            commands.Clear();
            return 0;
        }
        // A command carrying a response is a reply to one this side sent: it is answered, not
        // executed.
        if (command.response)
        {
            command.response->OnResponse();
            delete command.response;
            continue;
        }
        // Disconnect returns -1 at once, leaving any later commands queued.
        if (command.header.type == COMMAND_DISCONNECT)
            return -1;
        Execute(command);
    }
    return 0;
}

void Context::Execute(const Command& command)
{
    PayloadReader reader(command.payload);
    if (ApplyControl(command, reader))
        return;
    // Only the evaluation and inspection types are requests; the rest, replies included, are
    // ignored here.
    if (command.header.type >= COMMAND_EVALUATE_LIST && command.header.type <= COMMAND_GET_BACKTRACE)
        Inspect(command, reader);
}

bool Context::ApplyControl(const Command& command, PayloadReader& reader)
{
    switch (command.header.type)
    {
    case COMMAND_START:
        started = true;
        return true;
    case COMMAND_REFRESH:
        refreshRequested = true;
        return true;
    case COMMAND_SET_UPDATE_NUMBER:
    {
        std::uint32_t number;
        // The number is compared as signed: 5 over a current 3 is taken, 2 is ignored.
        if (reader.U32(number) && static_cast<std::int32_t>(number) > static_cast<std::int32_t>(updateNumber))
            updateNumber = number;
        return true;
    }
    case COMMAND_ADD_BREAKPOINT:
    case COMMAND_REMOVE_BREAKPOINT:
    {
        Breakpoint breakpoint;
        // A damaged breakpoint payload is ignored, still counting as handled.
        if (!reader.Point(breakpoint))
            return true;
        if (command.header.type == COMMAND_ADD_BREAKPOINT)
            breakpoints.insert(breakpoint);
        else
            breakpoints.erase(breakpoint);
        return true;
    }
    case COMMAND_STEP_INTO:
        SetRunMode(STEP_INTO);
        return true;
    case COMMAND_STEP_OVER:
        SetRunMode(STEP_OVER);
        return true;
    case COMMAND_STEP_OUT:
        SetRunMode(STEP_OUT);
        return true;
    case COMMAND_BREAK:
        SetRunMode(BREAK);
        return true;
    case COMMAND_CONTINUE:
        SetRunMode(RUN);
        return true;
    default:
        return false;
    }
}

void Context::Inspect(const Command& command, PayloadReader& reader)
{
    // Inspection runs Lua code of its own, which the hook must not follow.
    struct BusyScope
    {
        // While busy, OnHook only checks the deadline.
        explicit BusyScope(bool& flag) : flag(flag) { flag = true; }
        ~BusyScope() { flag = false; }
        bool& flag;
    } busyScope(busy);
    // Every request has a few seconds for the Lua code it runs, or what is
    // left of the limit the requests served with it share.
    struct SpentScope
    {
        // Only sharing requests add their time to the shared total, when the scope ends.
        SpentScope(bool sharing, Clock::duration& spent) : spent(sharing ? &spent : nullptr) {}
        ~SpentScope()
        {
            if (spent)
                *spent += Clock::now() - began;
        }
        Clock::duration* spent;
        Clock::time_point began = Clock::now();
    } spentScope(sharingLimit, sharedSpent);
    std::chrono::milliseconds limit = evaluationTimeLimit;
    // With a 3000 ms limit and 2500 ms already spent the request gets 500 ms; with 4000 ms spent
    // it gets 0, never less.
    if (sharingLimit)
        limit = std::max(std::chrono::milliseconds::zero(),
                         evaluationTimeLimit -
                             std::chrono::duration_cast<std::chrono::milliseconds>(sharedSpent));
    EvaluationBudget budget(limit);
    switch (command.header.type)
    {
    case COMMAND_EVALUATE_LIST:
    {
        ExpressionListRequest request;
        reader.Strings(request.expressions);
        // The frame is read last, so any earlier short read means no reply.
        if (reader.Frame(request.frame))
            engine->SendVariables(command, EvaluateList(request.expressions, request.frame));
        return;
    }
    case COMMAND_EVALUATE:
    case COMMAND_EVALUATE_ONE:
    {
        ExpressionRequest request;
        reader.String(request.expression);
        if (!reader.Frame(request.frame))
            return;
        if (command.header.type == COMMAND_EVALUATE)
            engine->SendVariables(command, Evaluate(request.frame, request.expression));
        else
            engine->SendVariable(command, EvaluateOne(request.frame, request.expression));
        return;
    }
    case COMMAND_GET_FIELDS:
    {
        LuaVar var;
        if (reader.Var(var))
            engine->SendVariables(command, CollectFields(var));
        return;
    }
    case COMMAND_GET_LOCALS:
    {
        LocalsRequest request;
        reader.Frame(request.frame);
        reader.Bool(request.locals);
        reader.Bool(request.upvalues);
        // Only a payload with all four fields read gets a reply.
        if (reader.Bool(request.environment))
            engine->SendVariables(command, CollectFrame(request));
        return;
    }
    case COMMAND_GET_GLOBALS:
        return engine->SendVariables(command, CollectGlobals());
    case COMMAND_GET_REGISTRY:
        return engine->SendVariables(command, CollectRegistry());
    case COMMAND_GET_STACK:
        return engine->SendVariables(command, CollectStack());
    case COMMAND_GET_BACKTRACE:
        return engine->SendBacktrace(command, GetBacktrace());
    default:
        return;
    }
}

void Context::SetRunMode(RunMode requested)
{
    Guard guard(lock);
    RunMode current = runMode;
    if (requested == current)
        return;
    switch (current)
    {
    // From Run only Break is taken.
    case RUN:
        if (requested == BREAK)
        {
            runMode = BREAK;
            engine->SendRunState(true);
        }
        break;
    case STEP_INTO:
    case STEP_OVER:
    case STEP_OUT:
        if (requested == BREAK)
        {
            engine->SendRunState(true);
            runMode = BREAK;
        }
        break;
    // In Break nothing changes while stop notifications wait for their answers; after that, Run
    // and the steps are taken.
    case BREAK:
        // The front end must first answer the stop notification.
        if (pendingResponses > 0)
            break;
        if (requested == RUN)
        {
            // The game's main window, if any, comes to the front on Continue.
            if (HWND window = static_cast<HWND>(GetMainWindow()))
                SetForegroundWindow(window);
            runMode = RUN;
            engine->SendRunState(false);
        }
        else if (requested >= STEP_INTO && requested <= STEP_OUT)
        {
            runMode = requested;
            engine->SendRunState(false);
        }
        break;
    default:
        break;
    }
    // Entering Step Over or Step Out records the innermost thread and a copy of its frames; OnHook
    // compares depths against that copy.
    if (runMode != current && (runMode == STEP_OVER || runMode == STEP_OUT) && !activeThreads.empty())
    {
        stepState = activeThreads.back()->state;
        stepFrames = activeThreads.back()->frames;
    }
}

void Context::EnterBreak()
{
    Guard guard(lock);
    // Break and unknown modes are left as they are; every other mode becomes Break and reports it.
    switch (runMode)
    {
    case RUN:
        runMode = BREAK;
        engine->SendRunState(true);
        break;
    case STEP_INTO:
    case STEP_OVER:
    case STEP_OUT:
        engine->SendRunState(true);
        runMode = BREAK;
        break;
    default:
        break;
    }
}

std::vector<BacktraceItem> Context::GetBacktrace()
{
    Guard guard(lock);
    std::vector<BacktraceItem> items;
    // Adds frames to-1 down to from, innermost first, each numbered by its position in the whole
    // list.
    auto add = [&items](const ThreadRecord& record, std::size_t from, std::size_t to)
    {
        for (std::size_t i = to; i-- > from;)
        {
            const lua_Debug& frame = record.frames[i];
            BacktraceItem item;
            item.state = record.serial;
            item.function = DescribeFunction(frame);
            item.source = frame.source ? frame.source : "";
            item.shortSource = frame.short_src;
            item.line = frame.currentline;
            item.level = std::uint32_t(items.size());
            items.push_back(item);
        }
    };
    const std::size_t count = activeThreads.size();
    // Frames a thread gained after it resumed the next one in the chain were
    // called from there, through the engine's script hooks: the innermost.
    for (std::size_t i = count; i-- > 1;)
    {
        const ThreadRecord& resumer = *activeThreads[i - 1];
        // Example: main with 5 frames resumed a coroutine at 3 and the coroutine has 2; this pass
        // adds main's frames 4 and 3, the loop below the coroutine's 1 and 0, then main's 2, 1 and
        // 0.
        add(resumer, std::min(activeThreads[i]->resumerFrames, resumer.frames.size()), resumer.frames.size());
    }
    for (std::size_t i = count; i-- > 0;)
    {
        const ThreadRecord& record = *activeThreads[i];
        std::size_t to = record.frames.size();
        // A thread's frames stop where it resumed the next thread in the chain.
        if (i + 1 < count)
            to = std::min(to, activeThreads[i + 1]->resumerFrames);
        add(record, 0, to);
    }
    return items;
}

ThreadRecord* Context::FindRecord(std::uint32_t identity)
{
    // Identity 0 means the thread stopped at the current line, else the innermost active thread.
    if (identity == 0)
    {
        if (stoppedRecord)
            return stoppedRecord;
        return activeThreads.empty() ? nullptr : activeThreads.back();
    }
    if (mainRecord.serial == identity)
        return &mainRecord;
    // A record outlives its thread until the thread's sentinel is finalized,
    // a collection later; the identity table forgets the thread at once.
    lua_State* running = GetCurrentState();
    // The identity table is read from the running state, or the main state when no thread is
    // active.
    lua_State* co = FindThreadByIdentity(running ? running : mainState, identity);
    auto found = co ? threads.find(co) : threads.end();
    // The record must still carry the identity asked for.
    return found != threads.end() && found->second.serial == identity ? &found->second : nullptr;
}

bool Context::IsLive(const ThreadRecord& record)
{
    if (&record == &mainRecord)
        return true;
    lua_State* running = GetCurrentState();
    // A record is live while the identity table maps its serial back to its own state.
    return FindThreadByIdentity(running ? running : mainState, record.serial) == record.state;
}

lua_State* Context::ResolveState(std::uint32_t identity)
{
    ThreadRecord* record = FindRecord(identity);
    return record ? record->state : nullptr;
}

std::uint32_t Context::IdentityOf(lua_State* L)
{
    ThreadRecord* record = FindThread(L);
    // An unfollowed state gets 0.
    return record ? record->serial : 0;
}
} // namespace Detail
} // namespace LDB
