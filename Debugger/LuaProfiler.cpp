#include "Debugger/LuaProfiler.h"
#include "Debugger/CFunctionGuard.h"
#include "Debugger/EvaluationDeadline.h"
#include "Platforms/Win32/WinApi.h"
#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
const char* const TableName = "prof_table";
const std::uint64_t NoCallee = ~std::uint64_t(0);
// Keys hold at most 255 characters.
const std::size_t KeyCapacity = 256;
const int RuleWidth = 90;

// One level of the call stack. Entries are kept once allocated: each holds
// the entry one level deeper for the next call at that depth.
struct Entry
{
    Entry* parent;
    Entry* child;
    std::uint64_t enterTime;
    std::uint64_t childStart; // NoCallee while no callee runs
    ProfilerRow* row;
    // Where the function's frame is: its thread and call-info slot, and
    // what tells it from another function there (for Lua functions).
    lua_State* thread;
    int slot;
    const char* source;
    int lineDefined;
};

struct StateRows;

struct Profiler
{
    ProfilerOutput output = nullptr;
    void* context = nullptr;
    int nesting = 0;
    std::uint64_t startTime = 0;
    Entry base{};
    Entry* current = nullptr; // null while stopped
    std::unique_ptr<ProfilerRow> baseRow;
    // The rows of the state the run is in; null while stopped.
    StateRows* rows = nullptr;
    const void* registry = nullptr;
    bool baseLeaveAllowed = false;
    // The hook that start replaced on its thread (a connected debugger's),
    // put back by stop.
    lua_State* hookedThread = nullptr;
    lua_Hook previousHook = nullptr;
    int previousMask = 0;
    int previousCount = 0;
} profiler;

std::uint64_t Counter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return std::uint64_t(now.QuadPart);
}

std::uint64_t Now()
{
    return Counter() - profiler.startTime;
}

void Output(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Output(const char* format, ...)
{
    if (!profiler.output)
        return;
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    std::string text(std::size_t(length), '\0');
    va_start(arguments, format);
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    profiler.output(profiler.context, text.c_str());
}

void FreeChain()
{
    Entry* entry = profiler.base.child;
    while (entry)
    {
        Entry* next = entry->child;
        delete entry;
        entry = next;
    }
    profiler.base.child = nullptr;
}

void ForgetRun()
{
    FreeChain();
    profiler.current = nullptr;
    profiler.baseRow.reset();
    profiler.rows = nullptr;
    profiler.registry = nullptr;
    profiler.nesting = 0;
    profiler.hookedThread = nullptr;
}

// "source.line:name". A long source is cut so that the line and the name,
// which tell functions apart, stay whole. Built by hand: this runs on every
// call of a profiled script.
void MakeKey(char (&key)[KeyCapacity], const lua_Debug& ar)
{
    char tail[KeyCapacity];
    tail[0] = '.';
    char* end = std::to_chars(tail + 1, tail + 16, ar.linedefined).ptr;
    *end++ = ':';
    const char* name = ar.name ? ar.name : "(null)";
    std::size_t nameLength = strnlen(name, std::size_t(tail + KeyCapacity - 1 - end));
    std::memcpy(end, name, nameLength);
    std::size_t tailLength = std::size_t(end - tail) + nameLength;
    const char* source = ar.source ? ar.source : "";
    std::size_t sourceLength = strnlen(source, KeyCapacity - 1 - tailLength);
    std::memcpy(key, source, sourceLength);
    std::memcpy(key + sourceLength, tail, tailLength);
    key[sourceLength + tailLength] = '\0';
}

// The rows the profiler made in one state. Their addresses tell them from
// anything else a script puts into "prof_table" (the debug library lets a
// script place any userdata there, or give it any metatable or
// environment), so they are kept for the life of the state: an address
// never names another object while the state lives. They are kept in a
// table on the stack of a thread that never runs, beyond the debug
// library's reach, and that thread is held by a keeper referenced from
// nowhere, whose finalizer makes the next keeper: a script can find neither
// to drop them.
struct StateRows
{
    lua_State* vault = nullptr; // its stack: the table of kept rows
    int kept = 0;
    std::unordered_set<const void*> rows;
};

// By the address of the state's registry. A closed state's entry is
// replaced when a new state at its address opens the profiler, before any
// script there can call it.
std::unordered_map<const void*, StateRows> states;

const void* RegistryOf(lua_State* L)
{
    return lua_topointer(L, LUA_REGISTRYINDEX);
}

// Arguments: a keeper's metatable and environment.
int MakeKeeper(lua_State* L)
{
    lua_newuserdata(L, 0);
    lua_pushvalue(L, 1);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, 2);
    lua_setfenv(L, -2);
    return 0;
}

// The keeper's finalizer. Hooks are off while finalizers run, so no script
// sees the keeper. Should memory run out here, the vault goes with the next
// collection: its rows are forgotten, and a run counting into them ends at
// its next event, before it writes.
int RenewKeeper(lua_State* L)
{
    lua_settop(L, 1);
    lua_getfenv(L, 1);
    lua_rawgeti(L, 2, 2);
    lua_getmetatable(L, 1);
    lua_pushvalue(L, 2);
    if (lua_pcall(L, 2, 0, 0) == 0)
        return 0;
    lua_rawgeti(L, 2, 1);
    auto found = states.find(RegistryOf(L));
    if (found != states.end() && found->second.vault == lua_tothread(L, -1))
        found->second = StateRows{};
    return 0;
}

void OpenVault(lua_State* L, StateRows& state)
{
    lua_checkstack(L, 5);
    lua_State* vault = lua_newthread(L);
    lua_newtable(L);
    lua_xmove(L, vault, 1);
    lua_createtable(L, 2, 0);
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, 1);
    lua_pushcfunction(L, MakeKeeper);
    lua_rawseti(L, -2, 2);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, RenewKeeper);
    lua_setfield(L, -2, "__gc");
    // Made here rather than by a call, which a script's hook would see.
    lua_newuserdata(L, 0);
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -3);
    lua_setfenv(L, -2);
    lua_pop(L, 4);
    state = StateRows{};
    state.vault = vault;
}

// Keeps the row on the top of the stack for the life of the state.
void Keep(lua_State* L, StateRows& state, const ProfilerRow* row)
{
    lua_pushvalue(state.vault, 1);
    lua_xmove(state.vault, L, 1);
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, state.kept + 1);
    lua_pop(L, 1);
    ++state.kept;
    state.rows.insert(row);
}

// A row of "prof_table" that the profiler made, or null for anything else.
// `known` is a row of this state.
ProfilerRow* ToRow(lua_State* L, int index, const StateRows* state, const ProfilerRow* known = nullptr)
{
    if (lua_type(L, index) != LUA_TUSERDATA)
        return nullptr;
    auto* row = static_cast<ProfilerRow*>(lua_touserdata(L, index));
    if (row == known || (state && state->rows.count(row)))
        return row;
    return nullptr;
}

// Pushes "prof_table"; scripts reach the registry through the debug
// library, so a value that is not a table is replaced.
void PushTable(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, TableName);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, TableName);
}

ProfilerRow* FindRow(lua_State* L, const char* key, StateRows& state, const ProfilerRow* known)
{
    PushTable(L);
    lua_pushstring(L, key);
    lua_rawget(L, -2);
    ProfilerRow* row = ToRow(L, -1, &state, known);
    if (!row)
    {
        lua_pop(L, 1);
        row = static_cast<ProfilerRow*>(lua_newuserdata(L, sizeof(ProfilerRow)));
        *row = ProfilerRow{};
        Keep(L, state, row);
        lua_pushstring(L, key);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_pop(L, 2);
    return row;
}

void Leave(std::uint64_t now);

bool IsFunctionOf(const Entry& entry, const lua_Debug& ar)
{
    return entry.lineDefined >= 0 && entry.source == ar.source && entry.lineDefined == ar.linedefined;
}

// Lua sends no return events for the frames an error unwinds: an entry of
// this thread at or above the slot of a call that starts now, or above the
// slot of one that returns now, lost its frame, and is closed now. A tail
// call is the exception: its function was entered one slot above the frame
// it took over, which is the caller of a call and the returning function of
// a return.
void CloseGone(lua_State* L, lua_Debug* ar, bool returning, std::uint64_t now)
{
    const int slot = ar->i_ci;
    for (;;)
    {
        Entry* entry = profiler.current;
        if (!entry->parent || entry->thread != L || entry->slot < slot || (returning && entry->slot == slot))
            return;
        if (entry->slot == slot + (returning ? 1 : 0) && entry->lineDefined >= 0)
        {
            lua_Debug frame;
            if (returning)
                lua_getinfo(L, "S", ar);
            else if (lua_getstack(L, 1, &frame))
                lua_getinfo(L, "S", &frame);
            else
                frame.source = nullptr;
            if (IsFunctionOf(*entry, returning ? *ar : frame))
            {
                entry->slot = returning ? slot : slot - 1;
                return;
            }
        }
        Leave(now);
    }
}

// One thread runs at a time: entries of other threads above the newest
// entry of the thread an event comes from belong to coroutines that yielded
// or died since, whose frames are not on the running stack. They are closed
// at the yield or error, so that the resumer's calls and returns meet its
// own entries. Without an entry of its own the thread was resumed from
// those below.
void CloseOtherThreads(lua_State* L, std::uint64_t now)
{
    Entry* own = profiler.current;
    if (!own->parent || own->thread == L)
        return;
    do
        own = own->parent;
    while (own->parent && own->thread != L);
    if (!own->parent)
        return;
    while (profiler.current != own)
        Leave(now);
}

// A return of a frame entered before its thread's entries were closed (a
// coroutine resumed after a yield) has no entry of its own.
bool HasNoEntry(lua_State* L)
{
    return profiler.current->parent && profiler.current->thread != L;
}

void Enter(lua_State* L, lua_Debug* ar, std::uint64_t now)
{
    lua_getinfo(L, "nS", ar);
    CloseGone(L, ar, false, now);
    char key[KeyCapacity];
    MakeKey(key, *ar);
    Entry* caller = profiler.current;
    // Everything that can fail comes before the first change, so that an
    // error leaves the stack of entries as it was.
    ProfilerRow* row = FindRow(L, key, *profiler.rows, caller->child ? caller->child->row : nullptr);
    // The collection that ran meanwhile may have lost the rows.
    if (!profiler.rows->vault)
    {
        ForgetRun();
        return;
    }
    if (!caller->child)
    {
        caller->child =
            new (std::nothrow) Entry{caller, nullptr, 0, NoCallee, nullptr, nullptr, 0, nullptr, 0};
        if (!caller->child)
            LDB::RaiseNotEnoughMemory(L);
    }
    ++row->calls;
    caller->childStart = now;
    ++caller->row->calleeCalls;
    Entry* callee = caller->child;
    callee->enterTime = now;
    callee->row = row;
    callee->childStart = NoCallee;
    callee->thread = L;
    callee->slot = ar->i_ci;
    callee->source = ar->source;
    callee->lineDefined = ar->linedefined;
    ++row->active;
    profiler.current = callee;
}

// Unsigned arithmetic throughout: a recursive activation's time is taken
// off its own callee time here after its parent added it.
void Leave(std::uint64_t now)
{
    Entry* entry = profiler.current;
    Entry* parent = entry->parent;
    if (!parent)
    {
        if (!profiler.baseLeaveAllowed)
            Output("WARNING: prof_leave at stack base, ignored\n");
        profiler.baseLeaveAllowed = false;
        return;
    }
    ProfilerRow* row = entry->row;
    --row->active;
    profiler.current = parent;
    if (row->active > 0)
        row->calleeTime += entry->enterTime - now;
    else
        row->fullTime += now - entry->enterTime;
    parent->row->calleeTime += now - parent->childStart;
    parent->childStart = NoCallee;
}

void HandleEvent(lua_State* L, lua_Debug* ar)
{
    std::uint64_t now = Now();
    switch (ar->event)
    {
    case LUA_HOOKCALL:
        CloseOtherThreads(L, now);
        Enter(L, ar, now);
        break;
    case LUA_HOOKRET:
        CloseOtherThreads(L, now);
        if (HasNoEntry(L))
            break;
        CloseGone(L, ar, true, now);
        Leave(now);
        break;
    case LUA_HOOKTAILRET:
        if (HasNoEntry(L))
            break;
        Leave(now);
        break;
    default:
        Output("ERROR: invalid profiler event %d\n", ar->event);
        break;
    }
}

void Hook(lua_State* L, lua_Debug* ar)
{
    // Threads that inherited the hook keep it after stop, and those of
    // another state have rows of their own.
    if (!profiler.current || RegistryOf(L) != profiler.registry)
        return;
    if (!profiler.rows->vault)
    {
        ForgetRun();
        return;
    }
    bool outOfMemory = false;
    try
    {
        HandleEvent(L, ar);
    }
    catch (const std::bad_alloc&)
    {
        outOfMemory = true;
    }
    if (outOfMemory)
        LDB::RaiseNotEnoughMemory(L);
}

int Start(lua_State* L)
{
    if (profiler.nesting > 0)
    {
        ++profiler.nesting;
        return 0;
    }
    // Its hook would replace the one that ends a request of the debugger.
    if (LDB::Detail::EvaluationBudget::IsActive())
        return 0;
    auto found = states.find(RegistryOf(L));
    if (found == states.end())
        return 0;
    if (!found->second.vault)
        OpenVault(L, found->second);
    auto row = std::make_unique<ProfilerRow>();
    FreeChain();
    profiler.hookedThread = L;
    profiler.previousHook = lua_gethook(L);
    profiler.previousMask = lua_gethookmask(L);
    profiler.previousCount = lua_gethookcount(L);
    lua_sethook(L, Hook, LUA_MASKCALL | LUA_MASKRET, 0);
    profiler.base = Entry{nullptr, nullptr, 0, NoCallee, row.get(), nullptr, 0, nullptr, 0};
    profiler.baseRow = std::move(row);
    profiler.current = &profiler.base;
    profiler.rows = &found->second;
    profiler.registry = found->first;
    profiler.baseLeaveAllowed = true;
    profiler.nesting = 1;
    profiler.startTime = Counter();
    return 0;
}

// Ends one start; the last one closes every open function at the current
// time and takes the hook away.
void StopOnce(lua_State* L)
{
    // A stop without a running profiler leaves the count at zero, so that
    // the next start starts.
    if (profiler.nesting <= 0)
        return;
    if (--profiler.nesting > 0)
        return;
    // Called from a hooked thread, the call to stop or dump is itself open:
    // its entry is the one expected above the base.
    bool ownCallOpen = lua_gethook(L) == Hook;
    Entry* level = profiler.current;
    if (ownCallOpen && level->parent)
        level = level->parent;
    bool elsewhere = level != &profiler.base;
    std::uint64_t now = Now();
    while (profiler.current != &profiler.base)
        Leave(now);
    if (lua_gethook(L) == Hook)
    {
        if (L == profiler.hookedThread && profiler.previousHook != Hook)
            lua_sethook(L, profiler.previousHook, profiler.previousMask, profiler.previousCount);
        else
            lua_sethook(L, nullptr, 0, 0);
    }
    ForgetRun();
    // Last: the run has ended even when the text finds no memory.
    if (elsewhere)
        Output("WARNING: profiler stopped at a different stack level.\n");
}

int Stop(lua_State* L)
{
    StopOnce(L);
    return 0;
}

struct Record
{
    std::string module;
    std::string function;
    std::uint32_t calls;
    std::int64_t fullTime;
    std::int64_t ownTime;
};

// Whole tenths of a millisecond, without overflow for any run length.
std::int64_t ToTenthsOfMilliseconds(std::int64_t ticks, std::int64_t frequency)
{
    return ticks / frequency * 10000 + ticks % frequency * 10000 / frequency;
}

std::vector<Record> CollectRecords(lua_State* L)
{
    std::vector<Record> records;
    auto found = states.find(RegistryOf(L));
    const StateRows* state = found == states.end() ? nullptr : &found->second;
    PushTable(L);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0)
    {
        const ProfilerRow* row = ToRow(L, -1, state);
        // lua_tolstring would turn a number key into a string and upset
        // the traversal.
        if (row && lua_type(L, -2) == LUA_TSTRING)
        {
            std::size_t length = 0;
            const char* key = lua_tolstring(L, -2, &length);
            std::string text(key, length);
            std::size_t colon = text.rfind(':');
            Record record;
            record.module = colon == std::string::npos ? text : text.substr(0, colon);
            record.function = colon == std::string::npos ? std::string() : text.substr(colon + 1);
            record.calls = row->calls;
            record.fullTime = std::int64_t(row->fullTime);
            record.ownTime = std::int64_t(row->fullTime - row->calleeTime);
            records.push_back(std::move(record));
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return records;
}

int Dump(lua_State* L)
{
    while (profiler.nesting > 0)
        StopOnce(L);
    std::vector<Record> records = CollectRecords(L);
    // Equal times in name order, so that a report reads the same every run.
    std::sort(records.begin(), records.end(),
              [](const Record& a, const Record& b)
              {
                  if (a.fullTime != b.fullTime)
                      return a.fullTime > b.fullTime;
                  if (a.function != b.function)
                      return a.function < b.function;
                  return a.module < b.module;
              });
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0)
        frequency.QuadPart = 1;

    const std::string rule(RuleWidth, '-');
    Output("%8s %11s %11s %25s %s\n", "Calls", "Full Time", "Own Time", "Function", "Module");
    Output("%s\n", rule.c_str());
    std::int64_t total = 0;
    for (const Record& record : records)
    {
        std::int64_t full = ToTenthsOfMilliseconds(record.fullTime, frequency.QuadPart);
        std::int64_t own = ToTenthsOfMilliseconds(record.ownTime, frequency.QuadPart);
        total += own;
        // Unsigned: a count past 2^31 stays a count.
        Output("%8u %11.4f %11.4f %25s %s\n", record.calls, double(full) / 10000.0, double(own) / 10000.0,
               record.function.c_str(), record.module.c_str());
    }
    Output("%s\n", rule.c_str());
    Output("  Total:  %11.4f\n", double(total) / 10000.0);
    return 0;
}
} // namespace

int luaopen_profiler(lua_State* L, ProfilerOutput output, void* context)
{
    // Entries of a run in a closed state would point into its rows.
    ForgetRun();
    OpenVault(L, states[RegistryOf(L)]);
    profiler.output = output;
    profiler.context = context;
    static const luaL_Reg functions[] = {
        {"start", LDB::Guarded<Start>},
        {"stop", LDB::Guarded<Stop>},
        {"dump", LDB::Guarded<Dump>},
        {nullptr, nullptr},
    };
    luaL_register(L, "profiler", functions);
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, TableName);
    return 1;
}
