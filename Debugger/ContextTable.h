// Which debugger context each Lua state (main state or coroutine) belongs to.
#pragma once
#include "lua.hpp"
#include <mutex>

namespace LDB
{
namespace Detail
{
class Context;

class ContextTable
{
public:
    enum
    {
        MAX_ENTRIES = 256
    };

    // The process-wide table, created on first use.
    static ContextTable& GetInstance();

    // The context of L, or null.
    Context* Find(lua_State* L);
    // Puts {L, context} in the first free entry; throws std::runtime_error
    // "Too many contexts" when every entry is used.
    void Add(lua_State* L, Context* context);
    // As Add, but answers false instead of throwing.
    bool TryAdd(lua_State* L, Context* context);
    // Clears every entry of L.
    void Remove(lua_State* L);
    // Clears every entry of the context.
    void RemoveContext(Context* context);
    int GetCount();

private:
    struct Entry
    {
        lua_State* state;
        Context* context;
    };

    Entry entries[MAX_ENTRIES] = {};
    std::recursive_timed_mutex lock;
};
} // namespace Detail
} // namespace LDB
