// The engine's pattern functions against Lua's own on the same input: the
// same results or the same error, for every function and kind of
// replacement. Inputs whose matching backtracks for long are skipped: the
// engine's run ends at a short deadline, and Lua's is then not started.
#include "Debugger/EvaluationDeadline.h"
#include "Debugger/StandardLibraries.h"
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Kept small, so that a run takes microseconds unless it backtracks.
const std::size_t MaxPattern = 64;
const std::size_t MaxSubject = 512;

struct Call
{
    const char* function;
    // 0 none, 1 the text "[%1|%0]", 2 a table, 3 a function, 4 true as find's plain flag
    int extra;
};

const Call Calls[] = {
    {"find", 0}, {"find", 4}, {"match", 0}, {"gmatch", 0}, {"gsub", 1}, {"gsub", 2}, {"gsub", 3},
};

lua_State* NewState(bool engine)
{
    lua_State* L = luaL_newstate();
    if (engine)
        LDB::Detail::OpenStandardLibraries(L);
    else
        luaL_openlibs(L);
    // gmatch is run to its end by a helper of the same text in both.
    const char* helper =
        "function collect(f, s, p)\n"
        "  local parts = {}\n"
        "  for a, b, c in f(s, p) do\n"
        "    parts[#parts + 1] = tostring(a) .. ',' .. tostring(b) .. ',' .. tostring(c)\n"
        "    if #parts > 1000 then break end\n"
        "  end\n"
        "  return table.concat(parts, ';')\n"
        "end\n"
        "replacements = {a = 'A', b = false, ['1'] = 7}\n"
        "function replace(a, b) if a == 'b' then return nil end return tostring(a) .. '!' end\n";
    if (luaL_dostring(L, helper) != 0)
        std::abort();
    return L;
}

std::string Run(lua_State* L, const Call& call, const std::string& subject, const std::string& pattern,
                lua_Integer init)
{
    lua_settop(L, 0);
    lua_getglobal(L, "string");
    bool collect = std::strcmp(call.function, "gmatch") == 0;
    if (collect)
        lua_getglobal(L, "collect");
    lua_getfield(L, 1, call.function);
    lua_pushlstring(L, subject.data(), subject.size());
    lua_pushlstring(L, pattern.data(), pattern.size());
    switch (call.extra)
    {
    case 1:
        lua_pushliteral(L, "[%1|%0]");
        break;
    case 2:
        lua_getglobal(L, "replacements");
        break;
    case 3:
        lua_getglobal(L, "replace");
        break;
    case 4:
        lua_pushinteger(L, init);
        lua_pushboolean(L, 1);
        break;
    default:
        if (!collect)
            lua_pushinteger(L, init);
        break;
    }
    int status = lua_pcall(L, lua_gettop(L) - 2, LUA_MULTRET, 0);
    std::string shown = status == 0 ? "ok" : "error";
    for (int i = 2; i <= lua_gettop(L); ++i)
    {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, i, &length);
        shown += std::string("|") + lua_typename(L, lua_type(L, i)) + ":" +
                 (text ? std::string(text, length) : std::string());
    }
    return shown;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    static lua_State* engine = NewState(true);
    static lua_State* plain = NewState(false);
    const Call& call = Calls[data[0] % (sizeof(Calls) / sizeof(Calls[0]))];
    lua_Integer init = static_cast<std::int8_t>(data[1]);
    std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    // The pattern, then a 0xFF byte, then the subject.
    std::size_t split = rest.find('\xff');
    std::string pattern = rest.substr(0, split);
    std::string subject = split == std::string::npos ? std::string() : rest.substr(split + 1);
    if (pattern.size() > MaxPattern || subject.size() > MaxSubject)
        return 0;
    std::string own;
    {
        LDB::Detail::EvaluationBudget budget(std::chrono::milliseconds(50));
        own = Run(engine, call, subject, pattern, init);
    }
    if (own == "error|string:evaluation took too long")
        return 0;
    std::string lua = Run(plain, call, subject, pattern, init);
    if (own != lua)
    {
        std::fprintf(stderr, "string.%s differs:\n  engine: %s\n  Lua:    %s\n", call.function, own.c_str(),
                     lua.c_str());
        std::abort();
    }
    return 0;
}
