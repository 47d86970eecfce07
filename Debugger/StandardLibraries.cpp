#include "Debugger/StandardLibraries.h"
#include "Debugger/EvaluationDeadline.h"
#include "Debugger/PatternFunctions.h"
#include "Debugger/StringRepeat.h"
#include <climits>
#include <cstring>
#include <initializer_list>

namespace LDB
{
namespace Detail
{
namespace
{
// Lua's own unpack counts the range in an int, which overflows for the
// widest ranges and then pushes without end.
int Unpack(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    long long first = luaL_optint(L, 2, 1);
    long long last = lua_isnoneornil(L, 3) ? luaL_getn(L, 1) : luaL_checkint(L, 3);
    if (first > last)
        return 0;
    long long count = last - first + 1;
    if (count >= INT_MAX || !lua_checkstack(L, static_cast<int>(count)))
        return luaL_error(L, "too many results to unpack");
    for (long long i = first; i <= last; ++i)
        lua_rawgeti(L, 1, static_cast<int>(i));
    return static_cast<int>(count);
}

// Lua's own debug.getinfo, out of the scripts' reach.
lua_CFunction luaGetInfo = nullptr;

// debug.getinfo without the option '>', with which Lua's takes a function
// from the top of a stack that has none there.
int GetInfo(lua_State* L)
{
    int options = lua_type(L, 1) == LUA_TTHREAD ? 3 : 2;
    if (std::strchr(luaL_optstring(L, options, ""), '>'))
        return luaL_argerror(L, options, "invalid option");
    return luaGetInfo(L);
}

// Lua's loader trusts a precompiled chunk (it has no verifier), so crafted
// bytecode could reach any memory: scripts load text only.
const char* const Precompiled = "precompiled chunks are not loaded";

// nil and the message in place of what failed to load, as Lua's load does.
int LoadResult(lua_State* L, int status)
{
    if (status == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int LoadString(lua_State* L)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const char* name = luaL_optstring(L, 2, text);
    if (length > 0 && text[0] == LUA_SIGNATURE[0])
    {
        lua_pushnil(L);
        lua_pushstring(L, Precompiled);
        return 2;
    }
    return LoadResult(L, luaL_loadbuffer(L, text, length, name));
}

struct PieceReader
{
    bool first = true;
    bool precompiled = false;
};

// Lua's reader of load's function, which keeps each piece in slot 3; an
// empty first piece ends the chunk there, so only the first one tells.
const char* ReadPiece(lua_State* L, void* data, size_t* size)
{
    PieceReader& reader = *static_cast<PieceReader*>(data);
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1))
    {
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1))
        luaL_error(L, "reader function must return a string");
    lua_replace(L, 3);
    const char* piece = lua_tolstring(L, 3, size);
    if (reader.first)
    {
        reader.first = false;
        if (*size > 0 && piece[0] == LUA_SIGNATURE[0])
        {
            reader.precompiled = true;
            *size = 0;
            return nullptr;
        }
    }
    return piece;
}

int Load(lua_State* L)
{
    const char* name = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 3);
    PieceReader reader;
    const int status = lua_load(L, ReadPiece, &reader, name);
    if (reader.precompiled)
    {
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_pushstring(L, Precompiled);
        return 2;
    }
    return LoadResult(L, status);
}

void OpenSafeForms(lua_State* L)
{
    lua_pushcfunction(L, Unpack);
    lua_setfield(L, LUA_GLOBALSINDEX, "unpack");
    lua_pushcfunction(L, LoadString);
    lua_setfield(L, LUA_GLOBALSINDEX, "loadstring");
    lua_pushcfunction(L, Load);
    lua_setfield(L, LUA_GLOBALSINDEX, "load");
    if (lua_CFunction own = ReplaceDebugFunction(L, "getinfo", GetInfo))
        luaGetInfo = own;
}
} // namespace

lua_CFunction ReplaceDebugFunction(lua_State* L, const char* name, lua_CFunction replacement)
{
    lua_CFunction own = nullptr;
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_DBLIBNAME);
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, name);
        own = lua_tocfunction(L, -1);
        lua_pop(L, 1);
        if (own == replacement)
            own = nullptr;
        if (own)
        {
            lua_pushcfunction(L, replacement);
            lua_setfield(L, -2, name);
        }
    }
    lua_pop(L, 1);
    return own;
}

void OpenStandardLibraries(lua_State* L)
{
    static const luaL_Reg libraries[] = {
        {"", luaopen_base},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_DBLIBNAME, luaopen_debug},
    };
    for (const luaL_Reg& library : libraries)
    {
        lua_pushcfunction(L, library.func);
        lua_pushstring(L, library.name);
        lua_call(L, 1, 0);
    }

    // Scripts load only from the mounted bundles and print through Print.
    for (const char* name : {"dofile", "loadfile", "print"})
    {
        lua_pushnil(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_DBLIBNAME);
    if (lua_istable(L, -1))
    {
        lua_pushnil(L);
        lua_setfield(L, -2, "debug");
    }
    lua_pop(L, 1);

    OpenSafeForms(L);
    OpenPatternFunctions(L);
    OpenStringRepeat(L);
    OpenDeadlineGuards(L);
}
} // namespace Detail
} // namespace LDB
