#include "Debugger/LuaProfiler.h"
#include "Debugger/CFunctionGuard.h"
#include "Platforms/Win32/WinApi.h"
#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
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
};

struct Profiler
{
    ProfilerOutput output = nullptr;
    void* context = nullptr;
    int nesting = 0;
    std::uint64_t startTime = 0;
    Entry base{};
    Entry* current = nullptr; // null while stopped
    std::unique_ptr<ProfilerRow> baseRow;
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

// A row of "prof_table", or null for anything else a script put there.
ProfilerRow* ToRow(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(ProfilerRow))
        return nullptr;
    return static_cast<ProfilerRow*>(lua_touserdata(L, index));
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

// The address of this names, in the registry, the table that keeps the rows
// of a run's entries from the collector: a script may replace "prof_table"
// or drop rows from it while their functions run.
const char anchorsKey = 0;

void DropAnchors(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&anchorsKey));
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Keeps the row on the top of the stack alive until the run ends.
void AnchorRow(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&anchorsKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, const_cast<char*>(&anchorsKey));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushvalue(L, -2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// The row stays on the stack.
ProfilerRow* PushRow(lua_State* L, const char* key)
{
    PushTable(L);
    lua_pushstring(L, key);
    lua_rawget(L, -2);
    ProfilerRow* row = ToRow(L, -1);
    if (!row)
    {
        lua_pop(L, 1);
        row = static_cast<ProfilerRow*>(lua_newuserdata(L, sizeof(ProfilerRow)));
        *row = ProfilerRow{};
        lua_pushstring(L, key);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_remove(L, -2);
    return row;
}

void Enter(lua_State* L, lua_Debug* ar, std::uint64_t now)
{
    lua_getinfo(L, "nS", ar);
    char key[KeyCapacity];
    MakeKey(key, *ar);
    // Everything that can fail comes before the first change, so that an
    // error leaves the stack of entries as it was.
    ProfilerRow* row = PushRow(L, key);
    Entry* caller = profiler.current;
    if (!caller->child)
    {
        caller->child = new (std::nothrow) Entry{caller, nullptr, 0, NoCallee, nullptr};
        if (!caller->child)
            LDB::RaiseNotEnoughMemory(L);
    }
    // An entry's row was anchored when the entry took it in this run.
    if (caller->child->row != row)
        AnchorRow(L);
    lua_pop(L, 1);
    ++row->calls;
    caller->childStart = now;
    ++caller->row->calleeCalls;
    Entry* callee = caller->child;
    callee->enterTime = now;
    callee->row = row;
    callee->childStart = NoCallee;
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
        Enter(L, ar, now);
        break;
    case LUA_HOOKRET:
    case LUA_HOOKTAILRET:
        Leave(now);
        break;
    default:
        Output("ERROR: invalid profiler event %d\n", ar->event);
        break;
    }
}

void Hook(lua_State* L, lua_Debug* ar)
{
    // Threads that inherited the hook keep it after stop.
    if (!profiler.current)
        return;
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
    auto row = std::make_unique<ProfilerRow>();
    FreeChain();
    profiler.hookedThread = L;
    profiler.previousHook = lua_gethook(L);
    profiler.previousMask = lua_gethookmask(L);
    profiler.previousCount = lua_gethookcount(L);
    lua_sethook(L, Hook, LUA_MASKCALL | LUA_MASKRET, 0);
    profiler.base = Entry{nullptr, nullptr, 0, NoCallee, row.get()};
    profiler.baseRow = std::move(row);
    profiler.current = &profiler.base;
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
    DropAnchors(L);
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
    PushTable(L);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0)
    {
        const ProfilerRow* row = ToRow(L, -1);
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
