// Reads a byte stream as the debugger connection does: frame after frame,
// each length checked before its payload is taken, each payload checked for
// its type, then read field by field as the dispatcher reads it. The frames
// that pass then go, in order, to a live debugger context whose script is
// stopped inside a coroutine and inside the main thread, as the game thread
// would serve them from a front end.
#include "Debugger/Command.h"
#include "Debugger/Context.h"
#include "Debugger/ContextTable.h"
#include "Debugger/EvaluationDeadline.h"
#include "Debugger/LDB.h"
#include "Debugger/RemoteEngine.h"
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace LDB;
using namespace LDB::Detail;

namespace
{
const std::vector<Command>* served = nullptr;

// Lua heap of a run; past it allocations fail as Lua memory errors.
const std::size_t HeapLimit = 32u << 20;
std::size_t heapUsed = 0;

void* Allocate(void*, void* block, std::size_t oldSize, std::size_t newSize)
{
    if (newSize == 0)
    {
        heapUsed -= oldSize;
        std::free(block);
        return nullptr;
    }
    if (newSize > oldSize && newSize - oldSize > HeapLimit - heapUsed)
        return nullptr;
    void* resized = std::realloc(block, newSize);
    if (resized)
        heapUsed = heapUsed - oldSize + newSize;
    return resized;
}

// Called where the script stands still: each frame is queued and served, as
// the hook serves them at a line event.
int Serve(lua_State* L)
{
    Context* context = ContextTable::GetInstance().Find(L);
    // An evaluation may call serve() again.
    static bool serving = false;
    if (!context || !served || serving)
        return 0;
    struct Serving
    {
        Serving() { serving = true; }
        ~Serving() { serving = false; }
    } scope;
    // Evaluations the input makes endless end quickly.
    EvaluationBudget budget(std::chrono::milliseconds(20));
    for (const Command& command : *served)
    {
        context->GetEngine().Deliver(command);
        context->DispatchCommand();
    }
    return 0;
}

const char* const Script = "local up = {1, 'two', x = {}}\n"
                           "local function inner(a, b)\n"
                           "  local t = setmetatable({k = a}, {__index = up})\n"
                           "  serve()\n"
                           "  return t\n"
                           "end\n"
                           "local co = coroutine.create(function(x)\n"
                           "  local y = x\n"
                           "  coroutine.yield(inner(y, 2))\n"
                           "end)\n"
                           "coroutine.resume(co, 'c')\n"
                           "inner(3, 'four')\n";

void ServeLive(const std::vector<Command>& commands)
{
    lua_State* L = lua_newstate(Allocate, nullptr);
    if (!L)
        return;
    OpenContext(L);
    // What scripts may do with the debug library is not the client's concern.
    lua_pushnil(L);
    lua_setglobal(L, "debug");
    lua_register(L, "serve", Serve);
    served = &commands;
    // Not through the client's protected call: with no front end, an error
    // there ends the process, and evaluations may well break the script.
    if (luaL_loadstring(L, Script) == 0)
        lua_pcall(L, 0, 0, 0);
    served = nullptr;
    CloseContext(L);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Nobody listens there: contexts run without a front end.
    setenv("BRISKO_DEBUGGER_HOST", "127.0.0.1", 1);
    setenv("BRISKO_DEBUGGER_PORT", "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<Command> commands;
    std::size_t offset = 0;
    while (size - offset >= CommandHeader::SIZE)
    {
        CommandHeader header = CommandHeader::Decode(data + offset);
        offset += CommandHeader::SIZE;
        if (header.length > MaxPayloadLength || header.length > size - offset)
            break;
        std::string payload(reinterpret_cast<const char*>(data + offset), header.length);
        offset += header.length;
        if (!IsPayloadWellFormed(header.type, payload))
            break;

        // Every record reader over the same bytes, whatever the type says.
        LuaVar var;
        OutputRecord record;
        Breakpoint breakpoint;
        std::vector<std::string> texts;
        std::vector<LuaVar> vars;
        std::vector<BacktraceItem> items;
        FrameRef frame;
        PayloadReader(payload).Var(var);
        PayloadReader(payload).Output(record);
        PayloadReader(payload).Point(breakpoint);
        PayloadReader(payload).Strings(texts);
        PayloadReader(payload).Vars(vars);
        PayloadReader(payload).Backtrace(items);
        PayloadReader(payload).Frame(frame);

        Command command;
        command.header = header;
        command.payload = payload;
        commands.push_back(command);
    }
    if (!commands.empty())
        ServeLive(commands);
    return 0;
}
