/*
 * Maps each Lua state, main or coroutine, to its debugger context in a fixed array of 256 entries
 * guarded by one recursive mutex, where a null state marks a free slot. Add and TryAdd fill the
 * first free slot, Find returns the first match, and Remove and RemoveContext clear every match.
 * Nothing rejects duplicates: adding the same state twice uses two slots, and Find answers with
 * the earlier one.
 */
#include "Debugger/ContextTable.h"
#include <stdexcept>

namespace LDB
{
namespace Detail
{
ContextTable& ContextTable::GetInstance()
{
    static ContextTable table;
    return table;
}

Context* ContextTable::Find(lua_State* L)
{
    if (!L)
        return nullptr;
    std::lock_guard<std::recursive_timed_mutex> guard(lock);
    for (const Entry& entry : entries)
        if (entry.state == L)
            return entry.context;
    return nullptr;
}

void ContextTable::Add(lua_State* L, Context* context)
{
    if (!TryAdd(L, context))
        throw std::runtime_error("Too many contexts");
}

bool ContextTable::TryAdd(lua_State* L, Context* context)
{
    std::lock_guard<std::recursive_timed_mutex> guard(lock);
    for (Entry& entry : entries)
    {
        if (!entry.state)
        {
            entry.state = L;
            entry.context = context;
            return true;
        }
    }
    return false;
}

void ContextTable::Remove(lua_State* L)
{
    std::lock_guard<std::recursive_timed_mutex> guard(lock);
    for (Entry& entry : entries)
        if (entry.state == L)
            entry = Entry{};
}

void ContextTable::RemoveContext(Context* context)
{
    std::lock_guard<std::recursive_timed_mutex> guard(lock);
    for (Entry& entry : entries)
        if (entry.state && entry.context == context)
            entry = Entry{};
}

int ContextTable::GetCount()
{
    std::lock_guard<std::recursive_timed_mutex> guard(lock);
    int count = 0;
    for (const Entry& entry : entries)
        if (entry.state)
            ++count;
    return count;
}
} // namespace Detail
} // namespace LDB
