#include "Debugger/Context.h"
#include "Debugger/CFunctionGuard.h"
#include "Debugger/ContextTable.h"
#include "Debugger/LDB.h"
#include "Debugger/StandardLibraries.h"
#include "Debugger/ThreadSentinel.h"
#include <algorithm>

namespace LDB
{
namespace Detail
{
typedef std::lock_guard<std::recursive_timed_mutex> Guard;

Context::Context() = default;

Context::~Context()
{
    Guard guard(lock);
    if (mainState)
    {
        // The thread sentinels' finalizers run inside lua_close and still
        // need this context's records.
        lua_close(mainState);
        mainState = nullptr;
    }
    ContextTable::GetInstance().RemoveContext(this);
}

int Context::Open(lua_State* L)
{
    {
        Guard guard(lock);
        ContextTable::GetInstance().Add(L, this);
        mainState = L;
        mainRecord.state = L;
        OpenLibraries();
        runMode = RUN;
        activeThreads.push_back(&mainRecord);
    }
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
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, function.func, 1);
        lua_setfield(L, -2, function.name);
    }
    lua_pop(L, 1);

    OpenThreadSentinels(L);
}

int Context::Connect()
{
    // This build has no network client, so no front end can answer.
    return -1;
}

bool Context::IsConnected() const
{
    return false;
}

int Context::PCall(lua_State* L, int nargs, int nresults, int errfunc)
{
    Guard guard(lock);
    aborted = false;
    int status = lua_pcall(L, nargs, nresults, errfunc);
    if (status == 0)
        return 0;
    if (aborted)
    {
        lua_pop(L, 1);
        return status;
    }
    ReportError(lua_tostring(L, -1));
    return status;
}

void Context::ReportError(const char* text)
{
    if (!text)
        return;
    if (!IsConnected())
        PanicBox(text);
}

void Context::Output(const char* text)
{
    if (!text || !IsConnected())
        return;
}

ThreadRecord* Context::FindThread(lua_State* co)
{
    Guard guard(lock);
    if (co == mainState)
        return &mainRecord;
    auto found = threads.find(co);
    return found == threads.end() ? nullptr : &found->second;
}

ThreadRecord& Context::AddThread(lua_State* co)
{
    Guard guard(lock);
    ThreadRecord& record = threads[co];
    record.state = co;
    record.frames.clear();
    record.serial = nextSerial++;
    if (record.serial == 0)
        record.serial = nextSerial++;
    return record;
}

void Context::PushThread(lua_State* co)
{
    Guard guard(lock);
    ThreadRecord* record = FindThread(co);
    activeThreads.push_back(record ? record : &AddThread(co));
}

void Context::PopThread(lua_State* co)
{
    Guard guard(lock);
    if (!activeThreads.empty() && activeThreads.back()->state == co && activeThreads.back() != &mainRecord)
        activeThreads.pop_back();
}

void Context::ForgetThread(lua_State* co, std::uint32_t serial)
{
    Guard guard(lock);
    if (co == mainState)
        return;
    auto found = threads.find(co);
    if (found == threads.end() || (serial != 0 && found->second.serial != serial))
        return;
    ThreadRecord* record = &found->second;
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
}

void Context::OnHook(lua_State* L, lua_Debug* ar)
{
    if (!hookEnabled || busy)
        return;
    Guard guard(lock);
    if (activeThreads.empty())
        return;
    lua_getinfo(L, "nSl", ar);
    std::vector<lua_Debug>& frames = activeThreads.back()->frames;
    switch (ar->event)
    {
    case LUA_HOOKCALL:
        frames.push_back(*ar);
        break;
    case LUA_HOOKRET:
    case LUA_HOOKTAILRET:
        if (!frames.empty())
            frames.pop_back();
        break;
    default:
        break;
    }
}
} // namespace Detail
} // namespace LDB
