// The engine's pattern functions, and its other stand-ins for Lua's own
// functions, against Lua's: every case must give the same results, or the
// same error, in a state of the debugger client and in a plain one.
#include "Debugger/EvaluationDeadline.h"
#include "Debugger/LDB.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace
{
// Every result of the expression, with its type, or the error text.
const char* const Show = "local function show(...)\n"
                         "  local parts = {}\n"
                         "  for i = 1, select('#', ...) do\n"
                         "    local v = select(i, ...)\n"
                         "    parts[i] = type(v) .. ':' .. tostring(v)\n"
                         "  end\n"
                         "  return table.concat(parts, '|')\n"
                         "end\n"
                         "local function all(f, s, v)\n"
                         "  local parts = {}\n"
                         "  while true do\n"
                         "    local r = {f(s, v)}\n"
                         "    if r[1] == nil then return table.concat(parts, ';') end\n"
                         "    for i = 1, #r do r[i] = tostring(r[i]) end\n"
                         "    parts[#parts + 1] = table.concat(r, ',')\n"
                         "    v = r[1]\n"
                         "  end\n"
                         "end\n"
                         "return show(pcall(function() return ";

std::string Evaluate(lua_State* L, const std::string& expression)
{
    std::string chunk = Show + expression + " end))";
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=t") != 0 || lua_pcall(L, 0, 1, 0) != 0)
        return std::string("(not run) ") + lua_tostring(L, -1);
    std::size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string result(text, length);
    lua_pop(L, 1);
    return result;
}

// Each expression gives the same results, or the same error, in a state of
// the debugger client as in a plain one.
template <std::size_t N> void ExpectAsLuasOwn(const char* const (&expressions)[N])
{
    lua_State* L = luaL_newstate();
    ASSERT_EQ(0, LDB::OpenContext(L));
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    for (const char* expression : expressions)
        EXPECT_EQ(Evaluate(plain, expression), Evaluate(L, expression)) << expression;
    lua_close(plain);
    LDB::CloseContext(L);
}

TEST(PatternFunctions, MatchAsLuasOwn)
{
    const char* const cases[] = {
        // find: plain, no specials, positions, anchors, captures
        "string.find('a.b.c', '.', 1, true)",
        "string.find('a.b.c', '.b', 3, 1)",
        "string.find('hello world', 'o w')",
        "string.find('hello', 'l', -2)",
        "string.find('hello', 'l', -100)",
        "string.find('hello', '', 10)",
        "string.find('hello', '', 6)",
        "string.find('', '')",
        "string.find('', 'a*')",
        "string.find('hello', 'xyz', 1, true)",
        "string.find('aaab', 'a+b')",
        "string.find('xaab', '^a+b')",
        "string.find('aab', '^a+b')",
        "string.find('key = value', '(%w+)%s*=%s*(%w+)')",
        "string.find('abc', '()b()')",
        "string.find(12345, 34)",
        "string.find('a\\0b', '\\0', 1, true)",
        "string.find('a+b', '+', 1, true)",
        // match: classes, complements, sets, ranges, escapes, repetitions
        "string.match('Ab1 \\t!~\\127', '%a%a%d%s%s%p%p%c')",
        "string.match('abcDEF123', '%l+%u+%d+')",
        "string.match('deadBEEFxyz', '%x+')",
        "string.match('a1_b2', '[%w_]+')",
        "string.match('hello!', '[^%s!]+')",
        "string.match('x-y]z', '[%]-]+')",
        "string.match('abc-def', '[a-c-]+')",
        "string.match('b-a', '[a-]+')",
        "string.match('AbC', '%U%u%A')",
        "string.match('a\\0b', 'a%zb')",
        "string.match('a\\0b', '[%z]')",
        "string.match('ab', 'a\\0c')",
        "string.match('abc', '.-c')",
        "string.match('aaa', 'a-')",
        "string.match('aaa', 'a-$')",
        "string.match('color colour', 'colou?r')",
        "string.match('a$b', 'a$b')",
        "string.match('ab', 'b$')",
        "string.match('x(a(b)c)y', '%b()')",
        "string.match('((', '%b()')",
        "string.match('THE (quick) fox', '%f[%a]%a+%f[%A]')",
        "string.match('fox', '%f[%A]')",
        "string.match('abab', '(ab)%1')",
        "string.match('abba', '(a)(b)%2%1')",
        "string.match('hello', '()ll()')",
        "string.match('ab', '((a)(b))')",
        "string.match('hello', 'l', 4)",
        "string.match('hello', '^l', 3)",
        "string.match('', '.?')",
        "string.match('abc', '%.')",
        "string.match('a.c', '%.')",
        // gmatch: iteration, captures, empty matches, '^' as a plain character
        "all(string.gmatch('one two  three', '%a+'))",
        "all(string.gmatch('k=v, a=b', '(%w+)=(%w+)'))",
        "all(string.gmatch('abc', ''))",
        "all(string.gmatch('a^b^', '^'))",
        "all(string.gmatch('x1y22', '()%d+()'))",
        "all(string.gfind('aXbX', 'X'))",
        // gsub: replacement texts, tables, functions, counts, anchors
        "string.gsub('hello world', 'o', '0')",
        "string.gsub('hello world', '(o)', '[%1%0%%]')",
        "string.gsub('abc', '%w', '%')",
        "string.gsub('abc', 'b', '%q')",
        "string.gsub('abc', '', '-')",
        "string.gsub('abc abc', 'abc', 'x', 1)",
        "string.gsub('abc', 'b', 'x', 0)",
        "string.gsub('abc', 'b', 'x', -1)",
        "string.gsub('aaa', '^a', 'b')",
        "string.gsub('$name and $x', '%$(%w+)', {name = 'Lua', x = false})",
        "string.gsub('a b', '%w', function(w) if w == 'a' then return 1 end end)",
        "string.gsub('a b', '(%w)', function(w, x) return w .. tostring(x) end)",
        "string.gsub('abc', '()', '%1')",
        "string.gsub(123, 2, 9)",
        "string.gsub('abc', 'b', 5)",
        "('x'):rep(3):gsub('x', 'y')",
        // errors
        "string.find('a', '%')",
        "string.find('a', '[a')",
        "string.find('a', '[]')",
        "string.find('a', '%f')",
        "string.find('a', '%fa')",
        "string.find('a', '%1')",
        "string.find('a', '(a)%2')",
        "string.match('a', 'a)')",
        "string.match('a', '(a')",
        "string.find('a', '%b')",
        "string.find('a', '%ba')",
        "string.find('a', string.rep('(', 33))",
        "string.match(string.rep('a', 40), string.rep('(a)', 33))",
        "string.gsub('abc', 'b', '%2')",
        "string.gsub('abc', '(b)', '%2')",
        "string.gsub('abc', 'b', {b = {}})",
        "string.gsub('abc', 'b', function() return {} end)",
        "string.gsub('abc', 'b', true)",
        "string.gsub('abc', 'b')",
        "string.find(nil, 'a')",
        "string.find('a', {})",
        "string.gmatch('a')",
        "('a'):find()",
        // long patterns that do not nest the matcher
        "string.find(string.rep('x', 17237) .. string.rep('a', 32770), string.rep('a', 32769), 1, true)",
        "string.find(string.rep('x', 17237) .. string.rep('a', 32770), string.rep('a', 32769))",
        "string.find(string.rep('ab', 20003), string.rep('ab', 20000) .. '$')",
        "string.match(string.rep('ab', 20003) .. 'b', '(' .. string.rep('ab', 20000) .. ')b')",
        "all(string.gmatch(string.rep('a', 80004), string.rep('a', 40000)))",
        "string.gsub(string.rep('ab', 20003), string.rep('ab', 20000), 'x')",
        "string.gsub(string.rep('a', 40000), '^' .. string.rep('a', 40000) .. '$', 'x')",
    };
    ExpectAsLuasOwn(cases);
}

// Outside a front end's request xpcall and debug.sethook are Lua's own: the
// handler runs where the error was raised.
TEST(PatternFunctions, DeadlineGuardsAsLuasOwn)
{
    const char* const cases[] = {
        "xpcall(function() return 1, nil, 3 end, tostring)",
        "xpcall(function() error('x') end, function(e) return 'handled ' .. e end)",
        "xpcall(function() error({}) end, type)",
        "xpcall(function() local t = nil; return t.x end, function() return debug.traceback('h', 2) end)",
        "xpcall(function() error('x') end, function() error('again') end)",
        "xpcall(error)",
        "xpcall()",
        "xpcall(1, 2)",
        "debug.sethook(function() end, 'l') == nil, debug.gethook() ~= nil, debug.sethook(), debug.gethook()",
        "debug.sethook(1)",
    };
    ExpectAsLuasOwn(cases);
}

// The matcher calls itself for each '(' and ')' and each repeated or
// optional item it takes; only that depth is bounded, at 20,000 calls inside
// the first.
TEST(PatternFunctions, DepthOfTheMatcherIsBounded)
{
    struct Case
    {
        const char* expression;
        const char* result;
    };
    const Case cases[] = {
        {"string.find(string.rep('a', 20000), string.rep('a?', 20000))",
         "boolean:true|number:1|number:20000"},
        {"string.find(string.rep('a', 20001), string.rep('a?', 20001))",
         "boolean:false|string:t:19: pattern too complex"},
        {"string.match('', string.rep('a*', 20000))", "boolean:true|string:"},
        {"string.match('x', '(' .. string.rep('a*', 19998) .. ')')", "boolean:true|string:"},
        {"string.match('x', '(' .. string.rep('a*', 19999) .. ')')",
         "boolean:false|string:t:19: pattern too complex"},
        {"string.match('', string.rep('a-', 20001))", "boolean:false|string:t:19: pattern too complex"},
        {"string.gsub('', string.rep('a*', 20001), '')", "boolean:false|string:t:19: pattern too complex"},
        {"all(string.gmatch('', string.rep('a*', 20001)))", "boolean:false|string:t:12: pattern too complex"},
        // Items that did not match nest nothing.
        {"string.find('b', string.rep('a?', 40000) .. 'b')", "boolean:true|number:1|number:1"},
    };
    lua_State* L = luaL_newstate();
    ASSERT_EQ(0, LDB::OpenContext(L));
    for (const Case& c : cases)
        EXPECT_EQ(c.result, Evaluate(L, c.expression)) << c.expression;
    LDB::CloseContext(L);
}

// Past the deadline of a front end's request each function stops at its
// next look at the clock: the calls below would otherwise end, with no
// error, after far more work than one look allows.
TEST(PatternFunctions, PastTheDeadlineMatchingStops)
{
    const char* const calls[] = {
        "string.find(string.rep('a', 60), string.rep('a*', 4) .. 'b')",
        "string.match(string.rep('a', 60), '(' .. string.rep('a-', 4) .. ')b')",
        "all(string.gmatch(string.rep('a', 60), string.rep('a?', 4) .. string.rep('a', 4) .. 'b'))",
        "string.gsub(string.rep('a', 60), string.rep('a*', 4) .. 'b', '')",
        "string.find(string.rep('a', 2^20), 'ab', 1, true)",
        "string.find(string.rep('a', 2^20), string.rep('a', 100) .. 'b', 1, true)",
        "string.match(string.rep('(', 3000), '%b()')",
        "string.match(string.rep('ab', 2^18), '(' .. string.rep('ab', 4) .. ')%1%1b')",
        "string.gsub(string.rep('a', 2^16), 'a', string.rep('%0', 64))",
        "string.rep('a', 2^20)",
    };
    lua_State* L = luaL_newstate();
    ASSERT_EQ(0, LDB::OpenContext(L));
    for (const char* call : calls)
    {
        SCOPED_TRACE(call);
        // Without a budget the call ends with its result.
        EXPECT_EQ(std::string::npos, Evaluate(L, call).find("boolean:false"));
        // A budget whose time is up: the call itself is Lua code, so it
        // runs through lua_pcall, where no count hook watches it.
        LDB::Detail::EvaluationBudget budget(std::chrono::milliseconds(0));
        EXPECT_EQ("boolean:false|string:evaluation took too long", Evaluate(L, call));
    }
    LDB::CloseContext(L);
}

// Plain finds as Lua's own, around the places a needle can be cut short:
// its last byte, its first, the subject's end.
TEST(PatternFunctions, PlainFindsAsLuasOwn)
{
    const char* const cases[] = {
        "string.find('xabd abc', 'abc', 1, true)",
        "string.find('abd', 'abc', 1, true)",
        "string.find('ab', 'abc', 1, true)",
        "string.find('abc', 'abc', 1, true)",
        "string.find('abc', 'abc', 2, true)",
        "string.find('zbc abc', 'abc', 1, true)",
        "string.find('aab', 'ab', 1, true)",
        "string.find('aaa', 'aab', 1, true)",
        "string.find('abcab', 'ab', 2, true)",
        "string.find('abca', 'ca', -2, true)",
        "string.find('abc', 'c', 3, true)",
        "string.find('abc', 'c', 4, true)",
        "string.find('a\\0b\\0c', '\\0c', 1, true)",
        "string.find('a\\0b\\0c', 'b\\0d', 1, true)",
        "string.find('aXbXc', 'Xc')",
        "string.find('aXbXd', 'Xc')",
        "string.find(string.rep('ab', 50) .. 'c', string.rep('ab', 10) .. 'c')",
        "string.find(string.rep('ab', 50) .. 'd', string.rep('ab', 10) .. 'c')",
    };
    ExpectAsLuasOwn(cases);
}

// string.rep, which looks at the clock too, repeats as Lua's own.
TEST(PatternFunctions, RepeatAsLuasOwn)
{
    const char* const cases[] = {
        "string.rep('ab', 3)",  "string.rep('', 5)",     "string.rep('x', 0)", "string.rep('x', -1)",
        "string.rep('x', 2.7)", "string.rep('a\0b', 2)", "string.rep(12, 2)",  "('ab'):rep(3)",
        "string.rep('x')",      "string.rep()",          "string.rep({}, 2)",  "string.rep('x', 'y')",
    };
    ExpectAsLuasOwn(cases);
}

// unpack and debug.getinfo as Lua's own, but for the forms that crash it.
TEST(PatternFunctions, UnpackAndGetInfoAsLuasOwn)
{
    const char* const cases[] = {
        "unpack({1, 2, 3})",
        "unpack({1, 2, 3}, 2)",
        "unpack({1, 2, 3}, -1, 1)",
        "unpack({1, nil, 3}, 1, 3)",
        "unpack({}, 3, 1)",
        "unpack({}, 2^31 - 2, 2^31 - 1)",
        "unpack({}, 1, 1e6)",
        "unpack({}, 1.9, 2.9)",
        "unpack()",
        "unpack('x')",
        "debug.getinfo(1, 'Sl').currentline",
        "debug.getinfo(type).what",
        "debug.getinfo(coroutine.create(function() end), 0)",
        "debug.getinfo(1, 'q')",
        "debug.getinfo()",
    };
    ExpectAsLuasOwn(cases);
    lua_State* L = luaL_newstate();
    ASSERT_EQ(0, LDB::OpenContext(L));
    EXPECT_EQ("boolean:false|string:t:19: too many results to unpack",
              Evaluate(L, "unpack({}, -2^31, 2^31 - 1)"));
    EXPECT_EQ("boolean:false|string:t:19: bad argument #2 to 'getinfo' (invalid option)",
              Evaluate(L, "debug.getinfo(1, '>S')"));
    EXPECT_EQ("boolean:false|string:t:19: bad argument #3 to 'getinfo' (invalid option)",
              Evaluate(L, "debug.getinfo(coroutine.create(function() end), 0, '>')"));
    LDB::CloseContext(L);
}

// load and loadstring as Lua's own for text; a precompiled chunk, whose
// bytecode Lua does not check, is not loaded.
TEST(PatternFunctions, LoadsAsLuasOwnForTextOnly)
{
    const char* const cases[] = {
        "loadstring('return 1 + 1')()",
        "loadstring('return ...', 'named')(4, 5)",
        "loadstring('syntax error here')",
        "type(loadstring('error(\"x\")', '=chunk'))",
        "pcall(loadstring('error(\"x\")', '=chunk'))",
        "loadstring('')()",
        "loadstring()",
        "loadstring({})",
        "load(coroutine.wrap(function() coroutine.yield('return ') coroutine.yield('7') end))()",
        "load(function() return nil end)()",
        "load(coroutine.wrap(function() coroutine.yield('') coroutine.yield('return 1') end))()",
        "load(function() return {} end)",
        "load(coroutine.wrap(function() coroutine.yield('return') coroutine.yield(1) end), 'n')",
        "load(function() error('reader') end)",
        "load()",
        "load('return 1')",
    };
    ExpectAsLuasOwn(cases);
    lua_State* L = luaL_newstate();
    ASSERT_EQ(0, LDB::OpenContext(L));
    const char* const refused[] = {
        "loadstring(string.dump(function() return 1 end))",
        "loadstring(string.dump(function() return 1 end), 'name')",
        "loadstring('\\27Lua garbage')",
        "load(coroutine.wrap(function() coroutine.yield(string.dump(function() end)) end))",
        "load(coroutine.wrap(function() coroutine.yield('\\27') coroutine.yield('Lua') end))",
    };
    for (const char* expression : refused)
        EXPECT_EQ("boolean:true|nil:nil|string:precompiled chunks are not loaded", Evaluate(L, expression))
            << expression;
    LDB::CloseContext(L);
}
} // namespace
