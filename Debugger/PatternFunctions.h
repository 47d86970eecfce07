// The string functions that match patterns (find, match, gmatch, gsub and
// gfind), matching as Lua 5.1's own do. Lua's matcher is one C call that no
// hook interrupts, and a pattern of a few items can backtrack for ever; this
// one checks the time of a request of the front end as it goes, and refuses
// patterns that would nest it too deep for the C stack.
//
// A match is refused with "pattern too complex" once it would nest the matcher over 20,000 levels deep (the
// matcher calls itself for each capture and each repeated or optional item it takes; plain finds and long
// literal patterns have no limit); the deadline is looked at every few thousand steps. Fragment 70-program;
// the file is built with -O2 in every build, which keeps its frames small under the sanitizers too. Tests:
// tests/script/PatternFunctions_test.cpp (a table of cases against Lua's own),
// HostileFrontEnd.EndlessMatchingEnds. Fuzz: fuzz_patterns compares both input by input (corpus
// tests/fuzz/corpus/patterns/). Benchmark: bench_patterns.
#pragma once
#include "lua.hpp"

namespace LDB
{
namespace Detail
{
// Replaces the matching functions of the string table, which must be open.
void OpenPatternFunctions(lua_State* L);
} // namespace Detail
} // namespace LDB
