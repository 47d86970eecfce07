// How Lua values look to the debugger front end, and the Lua table "LDB"
// through which scripts may change that.
//
// Display texts, the value table, frame, table and stack listings, evaluation with the environment proxy,
// error-location parsing, the script table LDB. Text only: an expression that starts like a precompiled
// chunk is an error result. Strings and numbers get no value reference (the weak table would keep strings
// for good).
#pragma once
#include "lua.hpp"
#include <string>

namespace LDB
{
namespace Detail
{
// "nil", "boolean", ... by lua_type; empty for anything else.
const char* TypeName(int type);
// The value's own text: no metamethod runs.
std::string RawText(lua_State* L, int index);
// LDB.tostring of the value when a script set one, else the raw text.
std::string DisplayText(lua_State* L, int index);
// LDB.tostring_for_varvalue of the value when set, else its __tostring
// result or a plain text.
std::string VariableText(lua_State* L, int index);
// How a backtrace names the function of a frame.
std::string DescribeFunction(const lua_Debug& ar);

// Registers the table "LDB" in L's globals.
void OpenInspection(lua_State* L);
// Pushes the value table (creating it when create is set), or nil.
void PushValueTable(lua_State* L, bool create);
// Whether the value at index is the value table's registry key.
bool IsValueTableKey(lua_State* L, int index);
} // namespace Detail
} // namespace LDB
