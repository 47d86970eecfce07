/*
 * Turns Lua values into the text, types and references the front end shows, and answers its
 * requests for a frame's variables, a value's fields, the globals, the registry, the stack and
 * evaluated expressions. A value with fields gets a number in a registry table whose keys and
 * values are weak, so a later request can list its fields again for as long as it lives. Display
 * goes first through the functions in the global table LDB, which scripts may replace, and falls
 * back to the plain forms here. An evaluation wraps the expression in a function whose environment
 * is a proxy that reaches the inspected frame. Its helpers are set as globals before the call and
 * removed after it. The Context methods that reach a state take the context's lock first.
 */
#include "Debugger/ValueViews.h"
#include "Debugger/CFunctionGuard.h"
#include "Debugger/Context.h"
#include "Debugger/EvaluationDeadline.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace LDB
{
namespace Detail
{
namespace
{
typedef std::lock_guard<std::recursive_timed_mutex> Guard;

// Its address keys the value table in the registry.
char valueTableKey;

// Chunk name of every evaluation; ParseErrorLocation recognises it inside an error's "[string
// ...]" source and then keeps only the message.
const char* const EvaluationChunkName = "__LLDEBUG_DUMMY_FUNCTION__";
// Name Lua gives to a frame's internal stack slots; every listing and look-up here skips it.
const char* const Temporary = "(*temporary)";
// Pseudo name under which a value's metatable is listed, and which PushFrameVariable resolves to
// the environment's metatable.
const char* const MetatableName = "(*metatable)";

// A level from the wire: values past the signed range stand for negative
// levels; no stack is deeper than Lua's call limit, so larger ones are cut
// there, leaving room to count from them.
int ClampLevel(std::uint32_t level)
{
    // 2^20. The wire value 4294967295 casts to -1, and 5000000 is cut to 1048576.
    const std::int32_t deepest = 1 << 20;
    return std::min(static_cast<std::int32_t>(level), deepest);
}

int AbsoluteIndex(lua_State* L, int index)
{
    // Pseudo-indices such as LUA_GLOBALSINDEX, and positive indices, stay as they are. A negative
    // index becomes absolute so that it names the same slot after the caller pushes more: with a
    // top of 5, -1 gives 5.
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

std::string ToText(lua_State* L, int index)
{
    std::size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    // lua_tolstring gives null for anything but strings and numbers, which yields ""; the length
    // keeps embedded zeros.
    return text ? std::string(text, length) : std::string();
}

// Calls field of the global table "LDB" with the value in protected mode;
// false when there is no such field or the call failed.
bool CallDisplayFunction(lua_State* L, int index, const char* field, std::string& text)
{
    index = AbsoluteIndex(L, index);
    lua_checkstack(L, 4);
    // Raw look-ups: a script's strict globals must not raise here.
    lua_pushliteral(L, "LDB");
    lua_rawget(L, LUA_GLOBALSINDEX);
    // If LDB is missing or a script replaced it with a non-table, the caller falls back to the
    // plain form.
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    lua_pushstring(L, field);
    lua_rawget(L, -2);
    // Drops the LDB table and leaves only the field.
    lua_remove(L, -2);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    lua_pushvalue(L, index);
    // The value is the only argument and one result is kept. A failure of the call, including a
    // field that cannot be called, gives false. A result that is neither string nor number reads
    // as "".
    if (CallWithDeadline(L, 1, 1) != 0)
    {
        lua_pop(L, 1);
        return false;
    }
    text = ToText(L, -1);
    lua_pop(L, 1);
    return true;
}

std::string PlainVariableText(lua_State* L, int index)
{
    index = AbsoluteIndex(L, index);
    lua_checkstack(L, 4);
    // luaL_getmetafield pushes only when the field exists; when it is absent, the type switch
    // decides.
    if (luaL_getmetafield(L, index, "__tostring"))
    {
        lua_pushvalue(L, index);
        if (CallWithDeadline(L, 1, 1) == 0)
        {
            std::string text = ToText(L, -1);
            lua_pop(L, 1);
            return text;
        }
        // Pops what the failed call left, so the plain form follows.
        lua_pop(L, 1);
    }
    // Scalars take RawText's form; tables, functions, userdata and threads show only their
    // address, without the type name that RawText adds.
    switch (lua_type(L, index))
    {
    case LUA_TNONE:
    case LUA_TNIL:
    case LUA_TBOOLEAN:
    case LUA_TNUMBER:
    case LUA_TSTRING:
        return RawText(L, index);
    default:
    {
        char text[64];
        std::snprintf(text, sizeof(text), "%p", lua_topointer(L, index));
        return text;
    }
    }
}

bool HasFields(lua_State* L, int index)
{
    index = AbsoluteIndex(L, index);
    // Strings share a metatable but have no fields to list, so they are checked before the
    // metatable.
    if (lua_isstring(L, index))
        return false;
    // Any other value with a metatable counts, since its metatable is listed as a field.
    if (lua_getmetatable(L, index))
    {
        lua_pop(L, 1);
        return true;
    }
    if (!lua_istable(L, index))
        return false;
    // A table without a metatable has fields only when lua_next finds a first key. That pushes a
    // key and a value, and both are popped.
    lua_pushnil(L);
    if (lua_next(L, index))
    {
        lua_pop(L, 2);
        return true;
    }
    return false;
}

// A reference read from the value table, which scripts can write: a whole
// number from 1 to one below the largest int, so that the next one fits too.
bool ToReference(lua_State* L, int index, int& reference)
{
    if (lua_type(L, index) != LUA_TNUMBER)
        return false;
    lua_Number number = lua_tonumber(L, index);
    // The negated form also rejects NaN. The values 0, 2.5 and 2147483647 are all refused.
    if (!(number >= 1 && number < lua_Number(std::numeric_limits<int>::max())) ||
        number != std::floor(number))
        return false;
    reference = int(number);
    return true;
}

// The value's index in the value table, given one when it is new; -1 for
// values without fields to come back to. Strings share a metatable but have
// no fields, and the weak table would never let them go.
int Reference(lua_State* L, int index)
{
    index = AbsoluteIndex(L, index);
    // Checked before the metatable for the reason in the comment above.
    if (lua_isstring(L, index))
        return -1;
    bool hasMetatable = lua_getmetatable(L, index) != 0;
    if (hasMetatable)
        lua_pop(L, 1);
    // Numbers, booleans, nil and functions without a metatable get -1, and so does the light
    // userdata that keys this table in the registry.
    if ((!lua_istable(L, index) && !hasMetatable) || IsValueTableKey(L, index))
        return -1;
    lua_checkstack(L, 4);
    // Created on first use.
    PushValueTable(L, true);
    int table = lua_gettop(L);
    lua_pushvalue(L, index);
    // Looks up the value → number entry.
    lua_rawget(L, table);
    int reference;
    // A known value's number slot may have been cleared by the weak values or written by a script;
    // it is set back so CollectFields finds the value again.
    if (ToReference(L, -1, reference))
    {
        lua_pop(L, 1);
        lua_rawgeti(L, table, reference);
        bool same = lua_rawequal(L, -1, index) != 0;
        lua_pop(L, 1);
        if (!same)
        {
            lua_pushvalue(L, index);
            lua_rawseti(L, table, reference);
        }
    }
    else
    {
        lua_pop(L, 1);
        // Slot 0 holds the next number to give.
        lua_rawgeti(L, table, 0);
        bool counted = ToReference(L, -1, reference);
        lua_pop(L, 1);
        // A script may have set the counter to anything: the references go
        // on past the table's border then, or there are none left.
        if (!counted)
        {
            // If slots 1 to 7 are filled, the new reference is 8.
            std::size_t border = lua_objlen(L, table);
            if (border >= std::size_t(std::numeric_limits<int>::max() - 1))
            {
                lua_pop(L, 1);
                return -1;
            }
            reference = int(border) + 1;
        }
        // Two entries per value: value → number for the next call, and number → value for
        // CollectFields. The counter then moves on, so with counter 3 the value gets 3, t[3] =
        // value and t[0] = 4.
        lua_pushvalue(L, index);
        lua_pushinteger(L, reference);
        lua_rawset(L, table);
        lua_pushvalue(L, index);
        lua_rawseti(L, table, reference);
        lua_pushinteger(L, reference + 1);
        lua_rawseti(L, table, 0);
    }
    lua_pop(L, 1);
    return reference;
}

// Pushes onto L the value of the variable called name in the frame at level
// of target (L itself or another thread), looking at its locals, its
// upvalues and, with environment, its environment table. Nothing is pushed
// when there is none.
bool PushFrameVariable(lua_State* L, lua_State* target, int level, const char* name, bool environment)
{
    lua_Debug ar;
    // A level past the stack's depth gives false with nothing pushed.
    if (!lua_getstack(target, level, &ar))
        return false;
    lua_checkstack(L, 8);
    lua_checkstack(target, 2);
    for (int i = 1;; ++i)
    {
        // lua_getlocal pushes the local's value on target; it moves to L on a match and is popped
        // otherwise.
        const char* local = lua_getlocal(target, &ar, i);
        if (!local)
            break;
        if (std::strcmp(local, Temporary) != 0 && std::strcmp(local, name) == 0)
        {
            lua_xmove(target, L, 1);
            return true;
        }
        lua_pop(target, 1);
    }
    // After the locals, the frame's function is pushed on L for its upvalues and environment.
    lua_getinfo(target, "f", &ar);
    lua_xmove(target, L, 1);
    int function = lua_gettop(L);
    for (int i = 1;; ++i)
    {
        // lua_getupvalue pushes onto L; on a match the function below is removed, so only the
        // value stays.
        const char* upvalue = lua_getupvalue(L, function, i);
        if (!upvalue)
            break;
        if (std::strcmp(upvalue, Temporary) != 0 && std::strcmp(upvalue, name) == 0)
        {
            lua_remove(L, function);
            return true;
        }
        lua_pop(L, 1);
    }
    if (environment)
    {
        lua_getfenv(L, function);
        int env = lua_gettop(L);
        // Matches the name under which GetLocals and CollectTable list the environment's
        // metatable.
        if (std::strcmp(name, MetatableName) == 0)
        {
            if (lua_getmetatable(L, env))
            {
                lua_remove(L, env);
                lua_remove(L, function);
                return true;
            }
        }
        else if (lua_istable(L, env))
        {
            lua_pushnil(L);
            while (lua_next(L, env))
            {
                // Keys compare by RawText, so the name "1" finds the number key 1 and "true" finds
                // the key true. RawText converts a copy of a number key, so lua_next goes on
                // working. On a match, the key, the environment and the function are removed.
                if (RawText(L, -2) == name)
                {
                    lua_remove(L, -2);
                    lua_remove(L, env);
                    lua_remove(L, function);
                    return true;
                }
                lua_pop(L, 1);
            }
        }
    }
    // No match: the function, the environment and anything above them are dropped.
    lua_settop(L, function - 1);
    return false;
}

// Assigns the value on top of L (popping it) to the variable called name
// in the frame at level of target, as PushFrameVariable finds it; an
// environment entry must exist already.
bool SetFrameVariable(lua_State* L, lua_State* target, int level, const char* name, bool environment)
{
    // The value's slot; on success the value and everything pushed after it are dropped.
    int value = lua_gettop(L);
    lua_Debug ar;
    if (!lua_getstack(target, level, &ar))
        return false;
    lua_checkstack(L, 8);
    lua_checkstack(target, 2);
    for (int i = 1;; ++i)
    {
        const char* local = lua_getlocal(target, &ar, i);
        if (!local)
            break;
        // Only the name is needed, so the local's value is popped at once.
        lua_pop(target, 1);
        if (std::strcmp(local, Temporary) != 0 && std::strcmp(local, name) == 0)
        {
            lua_pushvalue(L, value);
            lua_xmove(L, target, 1);
            // The copy moved to target is popped by lua_setlocal.
            lua_setlocal(target, &ar, i);
            lua_settop(L, value - 1);
            return true;
        }
    }
    lua_getinfo(target, "f", &ar);
    lua_xmove(target, L, 1);
    int function = lua_gettop(L);
    for (int i = 1;; ++i)
    {
        const char* upvalue = lua_getupvalue(L, function, i);
        if (!upvalue)
            break;
        lua_pop(L, 1);
        if (std::strcmp(upvalue, Temporary) != 0 && std::strcmp(upvalue, name) == 0)
        {
            lua_pushvalue(L, value);
            // lua_setupvalue pops the copy pushed just above.
            lua_setupvalue(L, function, i);
            lua_settop(L, value - 1);
            return true;
        }
    }
    if (environment)
    {
        lua_getfenv(L, function);
        int env = lua_gettop(L);
        // Only keys that already exist can be matched. After the field's value is popped the key
        // is on top, and lua_settable assigns env[key] and pops both.
        if (lua_istable(L, env))
        {
            lua_pushnil(L);
            while (lua_next(L, env))
            {
                lua_pop(L, 1);
                if (RawText(L, -1) == name)
                {
                    lua_pushvalue(L, value);
                    lua_settable(L, env);
                    lua_settop(L, value - 1);
                    return true;
                }
            }
        }
    }
    // On failure the stack is cut back to the value, which stays on top.
    lua_settop(L, value);
    return false;
}

// The evaluation's closures hold the inspected frame: its level, then its
// thread. The evaluated code runs on a thread of its own, where level 1 is
// the function the chunk builds.
int InspectedLevel(lua_State* L)
{
    // The level is upvalue 1; lua_tointeger gives 0 if it is not a number.
    return static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)));
}

lua_State* InspectedThread(lua_State* L)
{
    // Upvalue 2 is the thread; without one the running thread is inspected.
    lua_State* target = lua_tothread(L, lua_upvalueindex(2));
    return target ? target : L;
}

int ProxyIndex(lua_State* L)
{
    const char* name = luaL_checkstring(L, 2);
    // Level 1 of the running thread is the function that indexed the proxy, the evaluation's
    // wrapper. Its own locals LDB and getlocals are tried first, without its environment, which is
    // this proxy. Then the inspected frame is tried with its environment.
    if (PushFrameVariable(L, L, 1, name, false) ||
        PushFrameVariable(L, InspectedThread(L), InspectedLevel(L), name, true))
        return 1;
    // Unknown names read as nil, as absent globals do.
    lua_pushnil(L);
    return 1;
}

int ProxyNewIndex(lua_State* L)
{
    const char* name = luaL_checkstring(L, 2);
    lua_settop(L, 3);
    lua_pushvalue(L, 3);
    // Each attempt gets its own copy of the value at index 3.
    if (SetFrameVariable(L, L, 1, name, false))
        return 0;
    lua_pushvalue(L, 3);
    if (SetFrameVariable(L, InspectedThread(L), InspectedLevel(L), name, true))
        return 0;
    // New globals cannot be made from an evaluation.
    return luaL_error(L, "Variable '%s' doesn't exist here.", name);
}

// Gives the calling function an empty environment whose look-ups and
// assignments reach the inspected frame.
int SetEnvironmentProxy(lua_State* L)
{
    // The proxy stays empty, so every read and write reaches the metamethods.
    lua_newtable(L);
    int proxy = lua_gettop(L);
    lua_newtable(L);
    // Both closures take this closure's level and thread as their upvalues.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushcclosure(L, Guarded<ProxyIndex>, 2);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushcclosure(L, Guarded<ProxyNewIndex>, 2);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, proxy);
    lua_Debug ar;
    // Level 1 is the function that called this helper, the wrapper the prefix builds; its
    // environment is replaced by the proxy. Without a caller frame nothing changes.
    if (lua_getstack(L, 1, &ar))
    {
        lua_getinfo(L, "f", &ar);
        lua_pushvalue(L, proxy);
        lua_setfenv(L, -2);
    }
    return 0;
}

bool IsChoice(lua_State* L, int index, bool fallback)
{
    // Any non-boolean, nil included, gives the fallback.
    return lua_isboolean(L, index) ? lua_toboolean(L, index) != 0 : fallback;
}

// getlocals([locals [, upvalues [, environment]]]): the inspected frame's
// names and values in one table; later names replace earlier ones.
int GetLocals(lua_State* L)
{
    // The choices are read before settop(0) clears the arguments.
    bool locals = IsChoice(L, 1, true);
    bool upvalues = IsChoice(L, 2, true);
    bool environment = IsChoice(L, 3, false);
    lua_State* target = InspectedThread(L);
    lua_Debug ar;
    // If the inspected frame is gone, nothing is returned.
    if (!lua_getstack(target, InspectedLevel(L), &ar))
        return 0;
    // The result table sits at index 1.
    lua_settop(L, 0);
    lua_checkstack(L, 8);
    lua_checkstack(target, 2);
    lua_newtable(L);
    if (locals)
    {
        for (int i = 1;; ++i)
        {
            const char* name = lua_getlocal(target, &ar, i);
            if (!name)
                break;
            if (std::strcmp(name, Temporary) == 0)
            {
                lua_pop(target, 1);
                continue;
            }
            lua_xmove(target, L, 1);
            lua_pushstring(L, name);
            lua_insert(L, -2);
            // Stored name → value, so a repeated name keeps the later value: an upvalue replaces a
            // local of the same name, and an environment entry replaces both.
            lua_rawset(L, 1);
        }
    }
    // The function is fetched even without upvalues, since the environment needs it.
    lua_getinfo(target, "f", &ar);
    lua_xmove(target, L, 1);
    int function = lua_gettop(L);
    if (upvalues)
    {
        for (int i = 1;; ++i)
        {
            const char* name = lua_getupvalue(L, function, i);
            if (!name)
                break;
            if (std::strcmp(name, Temporary) == 0)
            {
                lua_pop(L, 1);
                continue;
            }
            lua_pushstring(L, name);
            lua_insert(L, -2);
            lua_rawset(L, 1);
        }
    }
    if (environment)
    {
        lua_getfenv(L, function);
        int env = lua_gettop(L);
        // Stored before the environment's fields, so a field named "(*metatable)" wins.
        if (lua_getmetatable(L, env))
        {
            lua_pushstring(L, MetatableName);
            lua_insert(L, -2);
            lua_rawset(L, 1);
        }
        if (lua_istable(L, env))
        {
            lua_pushnil(L);
            while (lua_next(L, env))
            {
                // Keys become text, so the keys 1 and "1" land on one name, and the later one
                // wins.
                std::string key = RawText(L, -2);
                lua_pushlstring(L, key.data(), key.size());
                lua_insert(L, -2);
                lua_rawset(L, 1);
            }
        }
    }
    // Drops the function and environment, leaving the result table.
    lua_settop(L, 1);
    return 1;
}

// Gives the pieces to lua_load in order.
struct ChunkReader
{
    const std::string* pieces[3];
    int count;
    int next;
};

const char* ReadChunk(lua_State*, void* data, std::size_t* size)
{
    auto* reader = static_cast<ChunkReader*>(data);
    while (reader->next < reader->count)
    {
        const std::string* piece = reader->pieces[reader->next++];
        // lua_load takes a piece of size 0 as the chunk's end, so empty pieces are skipped.
        if (!piece->empty())
        {
            *size = piece->size();
            return piece->data();
        }
    }
    *size = 0;
    // Past the last piece, the chunk ends.
    return nullptr;
}

// The helpers of an evaluation in the frame at level of L; a negative level
// removes them.
void SetEvaluationGlobals(lua_State* L, int level)
{
    // Raw sets bypass any __newindex the globals table has.
    lua_pushliteral(L, "__LDB_setmetatable__");
    if (level >= 0)
    {
        lua_pushinteger(L, level);
        // The closures capture the level and the thread L itself, which ProxyIndex and GetLocals
        // then inspect.
        lua_pushthread(L);
        lua_pushcclosure(L, Guarded<SetEnvironmentProxy>, 2);
    }
    else
        lua_pushnil(L);
    lua_rawset(L, LUA_GLOBALSINDEX);
    lua_pushliteral(L, "__LDB_getlocals__");
    if (level >= 0)
    {
        lua_pushinteger(L, level);
        lua_pushthread(L);
        lua_pushcclosure(L, Guarded<GetLocals>, 2);
    }
    else
        lua_pushnil(L);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

void AppendTableListing(lua_State* L, int index, std::string& text)
{
    index = AbsoluteIndex(L, index);
    lua_checkstack(L, 4);
    // The metatable comes first, then each field as ",\n    key = value": for {x = 1} that gives
    // ",\n    x = 1". A non-table value lists only its metatable.
    if (lua_getmetatable(L, index))
    {
        text += ",\n    ";
        text += MetatableName;
        text += " = " + DisplayText(L, -1);
        lua_pop(L, 1);
    }
    if (!lua_istable(L, index))
        return;
    lua_pushnil(L);
    while (lua_next(L, index))
    {
        text += ",\n    " + RawText(L, -2) + " = " + DisplayText(L, -1);
        lua_pop(L, 1);
    }
}

int LuaRawText(lua_State* L)
{
    std::string text = RawText(L, 1);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int LuaVariableText(lua_State* L)
{
    std::string text = PlainVariableText(L, 1);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int LuaDetailText(lua_State* L)
{
    int count = lua_gettop(L);
    std::string text;
    for (int i = 1; i <= count; ++i)
    {
        if (i > 1)
            text += ",\n";
        // luaL_callmeta pushes the result only when __tostring exists; such a value gets no field
        // listing.
        if (luaL_callmeta(L, i, "__tostring"))
        {
            text += ToText(L, -1);
            lua_pop(L, 1);
            continue;
        }
        text += DisplayText(L, i);
        AppendTableListing(L, i, text);
    }
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int LuaValueTable(lua_State* L)
{
    // Without create, this pushes nil when no value table has been made yet.
    PushValueTable(L, false);
    return 1;
}
} // namespace

const char* TypeName(int type)
{
    static const char* const names[] = {"nil",   "boolean",  "lightuserdata", "number", "string",
                                        "table", "function", "userdata",      "thread"};
    // Indices follow LUA_TNIL (0) to LUA_TTHREAD (8); LUA_TNONE (-1) and any other type give "".
    return type >= 0 && type < 9 ? names[type] : "";
}

std::string RawText(lua_State* L, int index)
{
    switch (lua_type(L, index))
    {
    case LUA_TNONE:
        return "none";
    case LUA_TNIL:
        return "nil";
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER:
    {
        // Converting in place would turn a key into a string under lua_next.
        lua_pushvalue(L, index);
        std::string text = ToText(L, -1);
        lua_pop(L, 1);
        return text;
    }
    case LUA_TSTRING:
        return ToText(L, index);
    default:
    {
        char text[512];
        // For example "table: 0x..." .
        std::snprintf(text, sizeof(text), "%s: %p", TypeName(lua_type(L, index)), lua_topointer(L, index));
        return text;
    }
    }
}

std::string DisplayText(lua_State* L, int index)
{
    std::string text;
    // LDB.tostring is by default LuaRawText, but a script's replacement wins; if the call fails,
    // RawText is used.
    if (CallDisplayFunction(L, index, "tostring", text))
        return text;
    return RawText(L, index);
}

std::string VariableText(lua_State* L, int index)
{
    std::string text;
    if (CallDisplayFunction(L, index, "tostring_for_varvalue", text))
        return text;
    return PlainVariableText(L, index);
}

std::string DescribeFunction(const lua_Debug& ar)
{
    if (ar.name)
        return ar.name;
    // what may be null, so it is read as "" for the comparisons.
    const char* what = ar.what ? ar.what : "";
    if (std::strcmp(what, "main") == 0)
        return "main_chunk";
    if (std::strcmp(what, "C") == 0 || std::strcmp(what, "tail") == 0)
        return "?";
    // For example "no name [defined <foo.lua:12>]".
    return std::string("no name [defined <") + ar.short_src + ":" + std::to_string(ar.linedefined) + ">]";
}

void OpenInspection(lua_State* L)
{
    static const luaL_Reg functions[] = {{"tostring", Guarded<LuaRawText>},
                                         {"tostring_for_varvalue", Guarded<LuaVariableText>},
                                         {"tostring_detail", Guarded<LuaDetailText>},
                                         {"get_luavar_table", Guarded<LuaValueTable>},
                                         {nullptr, nullptr}};
    // luaL_register makes or fills the global LDB and leaves it on the stack.
    luaL_register(L, "LDB", functions);
    lua_pop(L, 1);
}

void PushValueTable(lua_State* L, bool create)
{
    lua_pushlightuserdata(L, &valueTableKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // Whatever is stored there is pushed as it is; when nothing is stored and create is false, nil
    // is pushed.
    if (!lua_isnil(L, -1) || !create)
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    // With "vk", neither a value nor its number keeps the value alive.
    lua_pushliteral(L, "vk");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushinteger(L, 1);
    // Slot 0, the counter, starts at 1.
    lua_rawseti(L, -2, 0);
    lua_pushlightuserdata(L, &valueTableKey);
    // A copy stays on top for the caller.
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

bool IsValueTableKey(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TLIGHTUSERDATA && lua_touserdata(L, index) == &valueTableKey;
}

// Context operations that serve the front end's requests.

LuaVar Context::MakeVar(lua_State* L, const std::string& name, int slot)
{
    slot = AbsoluteIndex(L, slot);
    LuaVar var;
    var.state = IdentityOf(L);
    var.name = name;
    var.value = VariableText(L, slot);
    var.type = lua_type(L, slot);
    // The reference is -1 for values without fields.
    var.reference = Reference(L, slot);
    var.hasFields = HasFields(L, slot);
    return var;
}

void Context::CollectTable(lua_State* L, int slot, std::vector<LuaVar>& vars)
{
    slot = AbsoluteIndex(L, slot);
    lua_checkstack(L, 8);
    // The pseudo-index compares against the registry table itself, so the copy CollectPseudoTable
    // pushes counts.
    bool registry = lua_rawequal(L, slot, LUA_REGISTRYINDEX) != 0;
    // The metatable is listed first, for userdata as well as tables.
    if (lua_getmetatable(L, slot))
    {
        vars.push_back(MakeVar(L, MetatableName, -1));
        lua_pop(L, 1);
    }
    if (!lua_istable(L, slot))
        return;
    // Past the largest reply the list is refused anyway: stop growing it.
    std::size_t size = WireSize(vars);
    lua_pushnil(L);
    while (size <= MaxReplyLength && lua_next(L, slot))
    {
        // This skips the registry entry that holds the value table; listing it would give the
        // value table a reference inside itself.
        if (!(registry && IsValueTableKey(L, -2)))
        {
            vars.push_back(MakeVar(L, RawText(L, -2), -1));
            size += WireSize(vars.back());
        }
        lua_pop(L, 1);
    }
    // Stopped on size: the key lua_next left must be popped. When lua_next ends the traversal it
    // pops the key itself.
    if (size > MaxReplyLength)
        lua_pop(L, 1);
}

std::vector<LuaVar> Context::CollectFields(const LuaVar& var)
{
    Guard guard(lock);
    std::vector<LuaVar> vars;
    lua_State* L = GetCurrentState();
    // A type of -1 (LUA_TNONE) or a missing reference lists nothing.
    if (!L || var.type == -1 || var.reference < 0)
        return vars;
    int top = lua_gettop(L);
    lua_checkstack(L, 4);
    // Not created here: without a value table, no reference was ever given.
    PushValueTable(L, false);
    if (lua_istable(L, -1))
    {
        lua_rawgeti(L, -1, var.reference);
        CollectTable(L, -1, vars);
    }
    lua_settop(L, top);
    return vars;
}

std::vector<LuaVar> Context::CollectFrame(const LocalsRequest& request)
{
    Guard guard(lock);
    std::vector<LuaVar> vars;
    lua_State* L = GetCurrentState();
    // The frame's thread may differ from the running one.
    lua_State* target = ResolveState(request.frame.state);
    lua_Debug ar;
    int level = ClampLevel(request.frame.level);
    // Negative levels are refused.
    if (!L || !target || level < 0 || !lua_getstack(target, level, &ar))
        return vars;
    std::uint32_t identity = IdentityOf(target);
    int top = lua_gettop(L);
    lua_checkstack(L, 8);
    lua_checkstack(target, 4);
    auto add = [&](const char* name)
    {
        // The value is made on the running thread; it belongs to target.
        lua_xmove(target, L, 1);
        LuaVar var = MakeVar(L, name, -1);
        var.state = identity;
        vars.push_back(var);
        lua_pop(L, 1);
    };
    if (request.locals)
    {
        for (int i = 1;; ++i)
        {
            const char* name = lua_getlocal(target, &ar, i);
            if (!name)
                break;
            if (std::strcmp(name, Temporary) == 0)
                lua_pop(target, 1);
            else
                add(name);
        }
    }
    // The function is always moved over, since the upvalues and the environment are read from it
    // on L.
    lua_getinfo(target, "f", &ar);
    lua_xmove(target, L, 1);
    int function = lua_gettop(L);
    if (request.upvalues)
    {
        for (int i = 1;; ++i)
        {
            const char* name = lua_getupvalue(L, function, i);
            if (!name)
                break;
            if (std::strcmp(name, Temporary) != 0)
                vars.push_back(MakeVar(L, name, -1));
            lua_pop(L, 1);
        }
    }
    if (request.environment)
    {
        lua_getfenv(L, function);
        // The environment is listed like any table, metatable first; settop removes it afterwards.
        CollectTable(L, -1, vars);
    }
    // MakeVar stamps L's identity, but these values belong to target's frame.
    if (target != L)
        for (LuaVar& var : vars)
            var.state = identity;
    lua_settop(L, top);
    return vars;
}

std::vector<LuaVar> Context::CollectPseudoTable(int index)
{
    Guard guard(lock);
    std::vector<LuaVar> vars;
    if (lua_State* L = GetCurrentState())
    {
        // The pseudo-index is copied to a real slot so CollectTable can traverse it.
        lua_pushvalue(L, index);
        CollectTable(L, -1, vars);
        lua_pop(L, 1);
    }
    return vars;
}

std::vector<LuaVar> Context::CollectGlobals()
{
    return CollectPseudoTable(LUA_GLOBALSINDEX);
}

std::vector<LuaVar> Context::CollectRegistry()
{
    return CollectPseudoTable(LUA_REGISTRYINDEX);
}

std::vector<LuaVar> Context::CollectStack()
{
    Guard guard(lock);
    std::vector<LuaVar> vars;
    lua_State* L = GetCurrentState();
    if (!L)
        return vars;
    int top = lua_gettop(L);
    for (int slot = 1; slot <= top; ++slot)
    {
        char name[32];
        // Each slot from 1 to the top, named "stack:1", "stack:2" and so on.
        std::snprintf(name, sizeof(name), "stack:%d", slot);
        vars.push_back(MakeVar(L, name, slot));
    }
    return vars;
}

int Context::RunExpression(lua_State* L, int level, const std::string& expression)
{
    static const std::string prefix = "return (function()\n"
                                      "  local LDB = LDB\n"
                                      "  local getlocals = __LDB_getlocals__\n"
                                      "  __LDB_setmetatable__()\n";
    static const std::string suffix = "\nend)()";
    // An empty expression succeeds with nothing pushed, so it has no results.
    if (expression.empty())
        return 0;
    lua_checkstack(L, 8);
    // Lua's loader trusts precompiled chunks; a front end may send only text.
    if (expression[0] == LUA_SIGNATURE[0])
    {
        lua_pushliteral(L, "precompiled chunks are not evaluated");
        return -1;
    }
    ChunkReader reader;
    // With a frame level, the helpers are set and the expression is wrapped; with a negative level
    // it is loaded alone, without the proxy or getlocals.
    if (level >= 0)
    {
        SetEvaluationGlobals(L, level);
        reader = ChunkReader{{&prefix, &expression, &suffix}, 3, 0};
    }
    else
        reader = ChunkReader{{&expression, nullptr, nullptr}, 1, 0};
    // The budget also makes the chunk run on a thread of its own, so the
    // frames it inspects keep their levels in L.
    EvaluationBudget budget;
    // On failure of either step, the message is left on top for Evaluate.
    int status = lua_load(L, ReadChunk, &reader, EvaluationChunkName);
    if (status == 0)
        status = CallWithDeadline(L, 0, LUA_MULTRET);
    // The helpers are removed whether the load or the call failed.
    SetEvaluationGlobals(L, -1);
    return status == 0 ? 0 : -1;
}

namespace
{
// Only threads in the running chain are evaluated in: code cannot run on a
// suspended coroutine without disturbing its resumption.
bool IsRunning(const std::vector<ThreadRecord*>& active, lua_State* L)
{
    for (const ThreadRecord* record : active)
        if (record->state == L)
            return true;
    return false;
}
} // namespace

std::vector<LuaVar> Context::Evaluate(const FrameRef& frame, const std::string& expression)
{
    Guard guard(lock);
    std::vector<LuaVar> vars;
    lua_State* L = ResolveState(frame.state);
    // The thread must be in the active chain.
    if (!L || !IsRunning(activeThreads, L))
        return vars;
    int top = lua_gettop(L);
    // An error becomes one "<error>" entry whose text has the location stripped by
    // ParseErrorLocation.
    if (RunExpression(L, ClampLevel(frame.level), expression) != 0)
    {
        LuaVar error;
        error.state = IdentityOf(L);
        error.name = "<error>";
        error.value = ParseErrorLocation(DisplayText(L, -1)).message;
        vars.push_back(error);
    }
    else
    {
        // Each result above the old top becomes an entry named by the expression.
        int results = lua_gettop(L);
        for (int slot = top + 1; slot <= results; ++slot)
            vars.push_back(MakeVar(L, expression, slot));
    }
    lua_settop(L, top);
    return vars;
}

LuaVar Context::EvaluateOne(const FrameRef& frame, const std::string& expression)
{
    std::vector<LuaVar> vars = Evaluate(frame, expression);
    // Only the first result is kept; the result is an empty LuaVar when there is none.
    return vars.empty() ? LuaVar() : vars.front();
}

std::vector<LuaVar> Context::EvaluateList(const std::vector<std::string>& expressions, const FrameRef& frame)
{
    std::vector<LuaVar> vars;
    std::size_t size = 4;
    // Stops once the size passes MaxReplyLength: the entry that crossed it is kept, and the
    // remaining expressions are not evaluated.
    for (auto expression = expressions.begin(); expression != expressions.end() && size <= MaxReplyLength;
         ++expression)
    {
        vars.push_back(EvaluateOne(frame, *expression));
        size += WireSize(vars.back());
    }
    return vars;
}

ErrorLocation Context::ParseErrorLocation(const std::string& text)
{
    ErrorLocation location;
    location.message = text;
    std::size_t colon = 0;
    std::size_t digitsEnd = std::string::npos;
    // Finds the first colon that is followed by digits and a colon. In "C:\a.lua:3: x" the colon
    // after "C" is skipped, since "\" follows it.
    for (colon = text.find(':'); colon != std::string::npos; colon = text.find(':', colon + 1))
    {
        std::size_t end = colon + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        if (end > colon + 1 && end < text.size() && text[end] == ':')
        {
            digitsEnd = end;
            break;
        }
    }
    if (digitsEnd == std::string::npos)
        return location;
    std::string source = text.substr(0, colon);
    std::string digits = text.substr(colon + 1, digitsEnd - colon - 1);
    // Long digit runs saturate instead of overflowing.
    long long number = 0;
    // For example "99999999999" gives 2147483647.
    for (char digit : digits)
        number = std::min(number * 10 + (digit - '0'), 2147483647LL);
    int line = static_cast<int>(number);
    // Skips the ": " after the digits; "x:5:" gives an empty rest.
    std::string rest = digitsEnd + 2 <= text.size() ? text.substr(digitsEnd + 2) : std::string();

    static const std::string opening = "[string \"";
    static const std::string closing = "\"]";
    if (source.size() >= opening.size() + closing.size() && source.compare(0, opening.size(), opening) == 0 &&
        source.compare(source.size() - closing.size(), closing.size(), closing) == 0)
    {
        std::string inner = source.substr(opening.size(), source.size() - opening.size() - closing.size());
        // Lua shortens long chunk names with a trailing "...", which is removed before comparing.
        if (inner.size() >= 3 && inner.compare(inner.size() - 3, 3, "...") == 0)
            inner.erase(inner.size() - 3);
        // An evaluation's own error keeps only the message; its line counts the four prefix lines,
        // and it is dropped.
        if (inner == EvaluationChunkName)
        {
            location.message = rest;
            return location;
        }
        // Other string chunks keep the line, with no source and the whole text as the message.
        location.line = line;
        return location;
    }
    location.source = source;
    location.line = line;
    return location;
}
} // namespace Detail
} // namespace LDB
