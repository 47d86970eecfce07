// The Lua functions a context installs: the panic function, assert and the
// coroutine functions that keep the context's thread records.
#include "Debugger/Context.h"
#include "Debugger/ContextTable.h"
#include "Debugger/LDB.h"
#include "Debugger/LiveThreads.h"
#include "Debugger/ThreadIdentities.h"
#include "Debugger/ThreadSentinel.h"
#include <optional>

namespace LDB
{
namespace Detail
{
namespace
{
typedef std::lock_guard<std::recursive_timed_mutex> Guard;

Context* GetUpvalueContext(lua_State* L)
{
    return static_cast<Context*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Why co cannot be resumed from L, or null when it is suspended.
const char* GetResumeProblem(lua_State* L, lua_State* co)
{
    if (co == L)
        return "non-suspended";
    switch (lua_status(co))
    {
    case LUA_YIELD:
        return nullptr;
    case 0:
    {
        lua_Debug ar;
        if (lua_getstack(co, 0, &ar) > 0)
            return "non-suspended";
        return lua_gettop(co) == 0 ? "dead" : nullptr;
    }
    default:
        return "dead";
    }
}

bool AddThreadToTable(lua_State* L, lua_State* co, Context* context)
{
    ContextTable& table = ContextTable::GetInstance();
    // A fresh thread may sit where a collected one did; its entry is stale.
    table.Remove(co);
    if (table.TryAdd(co, context))
        return true;
    // Abandoned coroutines free their entries only when collected: the first
    // cycle clears the weak entries, the second finalizes their sentinels.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return table.TryAdd(co, context);
}
} // namespace

int Context::Panic(lua_State* L)
{
    const char* text = lua_gettop(L) > 0 ? lua_tostring(L, -1) : nullptr;
    if (Context* context = ContextTable::GetInstance().Find(L))
        context->ReportError(text);
    PanicBox(text);
}

int Context::Assert(lua_State* L)
{
    if (lua_toboolean(L, 1))
        return 0;
    int type = lua_type(L, 2);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        return luaL_error(L, "%s", lua_tostring(L, 2));
    return luaL_error(L, "%s", "assertion failed!");
}

int Context::CoroutineCreate(lua_State* L)
{
    Context* context = GetUpvalueContext(L);
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_atpanic(co, Panic);

    Guard guard(context->lock);
    if (context->hookEnabled)
        lua_sethook(co, Hook, HOOK_MASK, 0);
    std::uint32_t serial = context->nextSerial++;
    if (serial == 0)
        serial = context->nextSerial++;
    ThreadSentinel* sentinel = AttachThreadSentinel(L, -1, context, serial);
    if (!AddThreadToTable(L, co, context))
    {
        sentinel->context = nullptr;
        return luaL_error(L, "Too many contexts");
    }
    ThreadRecord& record = context->threads[co];
    record.state = co;
    record.frames.clear();
    record.serial = serial;
    RegisterThreadIdentity(L, -1, serial);
    RecordLiveThread(L, -1);
    return 1;
}

int Context::CoroutineResume(lua_State* L)
{
    Context* context = GetUpvalueContext(L);
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    if (const char* problem = GetResumeProblem(L, co))
        return luaL_error(L, "cannot resume %s coroutine", problem);
    ThreadRecord* known = context->FindThread(co);
    if (!known || !context->IsLive(*known))
    {
        std::uint32_t serial = context->AddThread(co).serial;
        AttachThreadSentinel(L, 1, context, serial);
        RegisterThreadIdentity(L, 1, serial);
    }

    int nargs = lua_gettop(L) - 1;
    if (!lua_checkstack(co, nargs))
        return luaL_error(L, "too many arguments to resume");
    lua_xmove(L, co, nargs);

    context->PushThread(co);
    int status;
    {
        // A request's code may resume a coroutine whose hook the game took
        // away or replaced: its time is the request's all the same. Under
        // the debugger's own hook it is already.
        std::optional<ThreadDeadline> deadline;
        if (lua_gethook(co) != Hook)
            deadline.emplace(co);
        status = lua_resume(co, nargs);
    }
    context->PopThread(co);
    if (status != 0 && status != LUA_YIELD)
    {
        context->ForgetThread(co);
        lua_xmove(co, L, 1);
        int type = lua_type(L, -1);
        if (type == LUA_TSTRING || type == LUA_TNUMBER)
            return luaL_error(L, "%s", lua_tostring(L, -1));
        // An error object that is no text travels on unchanged.
        return lua_error(L);
    }
    if (status == 0)
        context->ForgetThread(co);

    int nresults = lua_gettop(co);
    if (!lua_checkstack(L, nresults + 1))
        return luaL_error(L, "too many results to resume");
    lua_pushboolean(L, 1);
    lua_xmove(co, L, nresults);
    return nresults + 1;
}
} // namespace Detail
} // namespace LDB
