#include "Debugger/LiveThreads.h"
#include "Debugger/CFunctionGuard.h"
#include "Debugger/ThreadSentinel.h"
#include <mutex>
#include <set>

namespace LDB
{
namespace
{
char recordsKey;
char recordMetatableKey;

std::mutex recordsLock;
// The records' addresses: a userdata given the metatable by a script is
// not among them, so its finalizer changes nothing.
std::set<const void*>& Records()
{
    static std::set<const void*> records;
    return records;
}

int FinalizeRecord(lua_State* L)
{
    const void* record = lua_touserdata(L, 1);
    std::lock_guard<std::mutex> guard(recordsLock);
    Records().erase(record);
    return 0;
}
} // namespace

namespace Detail
{
void OpenLiveThreads(lua_State* L)
{
    OpenWeakKeyedRecords(L, &recordsKey, &recordMetatableKey, Guarded<FinalizeRecord>);
}

void RecordLiveThread(lua_State* L, int threadIndex)
{
    if (threadIndex < 0)
        threadIndex = lua_gettop(L) + threadIndex + 1;
    PushWeakKeyedRecords(L, &recordsKey);
    lua_pushvalue(L, threadIndex);
    void* record = lua_newuserdata(L, 1);
    PushRecordMetatable(L, &recordMetatableKey, Guarded<FinalizeRecord>);
    lua_setmetatable(L, -2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    // Counted only once it is stored: a memory error above leaves nothing behind.
    std::lock_guard<std::mutex> guard(recordsLock);
    Records().insert(record);
}
} // namespace Detail

std::size_t GetLiveThreadCount()
{
    std::lock_guard<std::mutex> guard(recordsLock);
    return Records().size();
}
} // namespace LDB
