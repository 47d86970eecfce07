/*
 * Reimplements Lua 5.1's pattern matching so that a long search can be interrupted. Find,
 * MatchFunction, NextMatch and GSub each build a MatchState over the subject and call Match once
 * per start position, resetting the capture count before each attempt. Match counts nesting and
 * hands off to MatchItems, which walks the pattern item by item and recurses only where there is
 * something to backtrack over: captures, '?', '*', '+' and '-'. Each step and each run of compared
 * bytes is charged through Spend, which calls CheckDeadline every WorkPerCheck units. PushCaptures
 * turns the recorded captures into Lua values, and OpenPatternFunctions installs the functions
 * into the string table.
 */
#include "Debugger/PatternFunctions.h"
#include "Debugger/EvaluationDeadline.h"
#include <cctype>
#include <cstddef>
#include <cstring>

namespace LDB
{
namespace Detail
{
namespace
{
// The matcher calls itself for each '(' and ')' and each repeated or
// optional item it takes, on the C stack; this many calls inside the first
// take under half of a main thread's 8 MiB even in a sanitizer build, and
// are more than a pattern of 32 KiB could ever nest. Patterns without such
// nesting may be of any length.
const int MaxMatchDepth = 20000;

// Work between two looks at the clock: a unit is one step of the matcher or
// a few dozen bytes compared, so a look comes every few microseconds.
const int WorkPerCheck = 4096;
// A byte run costs 1 + bytes / 32 units, so comparing 100 bytes costs 1 + 3 = 4 units.
const std::size_t BytesPerUnit = 32;

// Both markers are negative, so neither can be mistaken for a real capture length; a position
// capture, written "()", yields an index instead of text.
const std::ptrdiff_t CaptureUnfinished = -1;
const std::ptrdiff_t CapturePosition = -2;
const char Escape = '%';
// A find pattern containing none of these characters is searched for as plain bytes.
const char* const Specials = "^$*+?.([%-";

// Patterns and subjects are Lua strings, so a NUL follows each: a pattern
// ends at its first NUL, and the frontier item reads the one after the
// subject, as Lua's own matcher does.
struct MatchState
{
    // sourceEnd points at the subject's terminating NUL, one past its last byte.
    const char* sourceStart;
    const char* sourceEnd;
    lua_State* L;
    // level is the number of captures opened so far, closed or not, and indexes the next free slot
    // in captures.
    int level;
    // depth is how many Match calls are currently nested.
    int depth;
    // work is the number of units left before the next deadline check.
    int work;
    struct
    {
        const char* init;
        std::ptrdiff_t length;
    } captures[LUA_MAXCAPTURES];
};

// Widens a char to 0..255 so bytes above 127 compare as positive and are valid arguments to the
// ctype functions.
inline int Byte(char c)
{
    return static_cast<unsigned char>(c);
}

// Captures are left untouched here; each caller sets level to 0 before every match attempt.
void InitState(MatchState& ms, lua_State* L, const char* source, std::size_t length)
{
    ms.L = L;
    ms.sourceStart = source;
    ms.sourceEnd = source + length;
    ms.level = 0;
    ms.depth = 0;
    ms.work = WorkPerCheck;
}

// For example, with work at 10, spending 3 leaves 7. Spending 7 from there is not less than 7, so
// the counter resets to 4096 and the deadline is checked; any units left over are dropped.
void Spend(MatchState& ms, std::size_t units)
{
    if (units < static_cast<std::size_t>(ms.work))
    {
        ms.work -= static_cast<int>(units);
        return;
    }
    ms.work = WorkPerCheck;
    CheckDeadline(ms.L);
}

void SpendBytes(MatchState& ms, std::size_t bytes)
{
    Spend(ms, 1 + bytes / BytesPerUnit);
}

// l arrives as the digit character, so '1' maps to slot 0 and '0' maps to -1, which is rejected. A
// capture that is still open cannot be referred back to.
int CheckCapture(MatchState& ms, int l)
{
    l -= '1';
    if (l < 0 || l >= ms.level || ms.captures[l].length == CaptureUnfinished)
        return luaL_error(ms.L, "invalid capture index");
    return l;
}

// The innermost open capture is the most recently opened one that is not yet closed, so the search
// runs from the last slot downward.
int CaptureToClose(MatchState& ms)
{
    for (int level = ms.level - 1; level >= 0; --level)
        if (ms.captures[level].length == CaptureUnfinished)
            return level;
    return luaL_error(ms.L, "invalid pattern capture");
}

// Returns the pointer just past one single-character item. Because the loop tests for ']' only
// after stepping past the first member, a ']' right after '[' or '[^' counts as a member: "[]]"
// ends after the second ']'.
const char* ClassEnd(MatchState& ms, const char* p)
{
    switch (*p++)
    {
    case Escape:
        if (*p == '\0')
            luaL_error(ms.L, "malformed pattern (ends with '%%')");
        return p + 1;
    case '[':
        if (*p == '^')
            ++p;
        do
        {
            if (*p == '\0')
                luaL_error(ms.L, "malformed pattern (missing ']')");
            // A '%' inside a set skips the character after it, so "%]" does not end the set.
            if (*(p++) == Escape && *p != '\0')
                ++p;
        } while (*p != ']');
        return p + 1;
    default:
        return p;
    }
}

// An unknown letter compares literally, so "%." matches '.'. An upper-case class letter is
// complemented, so "%D" matches any non-digit.
bool MatchClass(int c, int cl)
{
    // The class letters are ASCII, whatever the locale: no call for them.
    bool complement = cl >= 'A' && cl <= 'Z';
    bool result;
    switch (complement ? cl - 'A' + 'a' : cl)
    {
    case 'a':
        result = std::isalpha(c);
        break;
    case 'c':
        result = std::iscntrl(c);
        break;
    case 'd':
        result = std::isdigit(c);
        break;
    case 'l':
        result = std::islower(c);
        break;
    case 'p':
        result = std::ispunct(c);
        break;
    case 's':
        result = std::isspace(c);
        break;
    case 'u':
        result = std::isupper(c);
        break;
    case 'w':
        result = std::isalnum(c);
        break;
    case 'x':
        result = std::isxdigit(c);
        break;
    case 'z':
        result = c == 0;
        break;
    default:
        return cl == c;
    }
    return complement ? !result : result;
}

// p is the set's '[', ec its ']'.
bool MatchBracketClass(int c, const char* p, const char* ec)
{
    bool found = true;
    if (*(p + 1) == '^')
    {
        found = false;
        ++p;
    }
    while (++p < ec)
    {
        if (*p == Escape)
        {
            ++p;
            if (MatchClass(c, Byte(*p)))
                return found;
        }
        else if (*(p + 1) == '-' && p + 2 < ec)
        {
            p += 2;
            if (Byte(*(p - 2)) <= c && c <= Byte(*p))
                return found;
        }
        else if (Byte(*p) == c)
            return found;
    }
    return !found;
}

// ep is the item's end as returned by ClassEnd. Testing a bracket set costs in proportion to the
// set's length.
bool SingleMatch(MatchState& ms, int c, const char* p, const char* ep)
{
    switch (*p)
    {
    case '.':
        return true;
    case Escape:
        return MatchClass(c, Byte(*(p + 1)));
    case '[':
        SpendBytes(ms, static_cast<std::size_t>(ep - p));
        return MatchBracketClass(c, p, ep - 1);
    default:
        return Byte(*p) == c;
    }
}

const char* Match(MatchState& ms, const char* s, const char* p);

// p points at the two delimiter characters. For "%b()" on "(a(b)c)d" the depth goes 1, 2, 1, 0,
// and the result points at 'd'. The close delimiter is tested first, so when both delimiters are
// the same character, the next one closes.
const char* MatchBalance(MatchState& ms, const char* s, const char* p)
{
    if (*p == '\0' || *(p + 1) == '\0')
        luaL_error(ms.L, "unbalanced pattern");
    if (*s != *p)
        return nullptr;
    int open = *p;
    int close = *(p + 1);
    int depth = 1;
    while (++s < ms.sourceEnd)
    {
        Spend(ms, 1);
        if (*s == close)
        {
            if (--depth == 0)
                return s + 1;
        }
        else if (*s == open)
            ++depth;
    }
    return nullptr;
}

// Greedy repetition: measure the longest run first, then back off. For "a*b" on "aaab" the run is
// 3 and the rest matches at once.
const char* MaxExpand(MatchState& ms, const char* s, const char* p, const char* ep)
{
    std::ptrdiff_t i = 0;
    while (s + i < ms.sourceEnd && SingleMatch(ms, Byte(*(s + i)), p, ep))
        ++i;
    SpendBytes(ms, static_cast<std::size_t>(i));
    // The most repetitions first, then one fewer each time.
    for (; i >= 0; --i)
        if (const char* result = Match(ms, s + i, ep + 1))
            return result;
    return nullptr;
}

// Lazy repetition: the rest of the pattern is tried before each extra character is taken.
const char* MinExpand(MatchState& ms, const char* s, const char* p, const char* ep)
{
    for (;;)
    {
        if (const char* result = Match(ms, s, ep + 1))
            return result;
        if (s < ms.sourceEnd && SingleMatch(ms, Byte(*s), p, ep))
            ++s;
        else
            return nullptr;
    }
}

// If the rest fails, the slot is given back so a later alternative reuses it.
const char* StartCapture(MatchState& ms, const char* s, const char* p, std::ptrdiff_t what)
{
    int level = ms.level;
    if (level >= LUA_MAXCAPTURES)
        luaL_error(ms.L, "too many captures");
    ms.captures[level].init = s;
    ms.captures[level].length = what;
    ms.level = level + 1;
    const char* result = Match(ms, s, p);
    if (!result)
        --ms.level;
    return result;
}

// On failure the capture is reopened, so backtracking can close it at another point.
const char* EndCapture(MatchState& ms, const char* s, const char* p)
{
    int l = CaptureToClose(ms);
    ms.captures[l].length = s - ms.captures[l].init;
    const char* result = Match(ms, s, p);
    if (!result)
        ms.captures[l].length = CaptureUnfinished;
    return result;
}

// Back-reference: succeeds only when the next bytes of the subject equal the capture's text.
const char* MatchCapture(MatchState& ms, const char* s, int l)
{
    l = CheckCapture(ms, l);
    std::size_t length = static_cast<std::size_t>(ms.captures[l].length);
    SpendBytes(ms, length);
    if (static_cast<std::size_t>(ms.sourceEnd - s) >= length &&
        std::memcmp(ms.captures[l].init, s, length) == 0)
        return s + length;
    return nullptr;
}

const char* MatchItems(MatchState& ms, const char* s, const char* p);

// Every nested call of the matcher comes through here. An error skips the
// count's way back down, but it ends the whole search, state and all.
const char* Match(MatchState& ms, const char* s, const char* p)
{
    if (ms.depth > MaxMatchDepth)
        luaL_error(ms.L, "pattern too complex");
    ++ms.depth;
    const char* result = MatchItems(ms, s, p);
    --ms.depth;
    return result;
}

// Returns the end of the match, or nullptr. Items with no alternatives advance p and s in this
// loop instead of recursing, which keeps the depth down for long literal patterns.
const char* MatchItems(MatchState& ms, const char* s, const char* p)
{
    for (;;)
    {
        Spend(ms, 1);
        switch (*p)
        {
        case '(':
            if (*(p + 1) == ')')
                return StartCapture(ms, s, p + 2, CapturePosition);
            return StartCapture(ms, s, p + 1, CaptureUnfinished);
        case ')':
            return EndCapture(ms, s, p + 1);
        case '\0':
            return s;
        case Escape:
            if (*(p + 1) == 'b')
            {
                s = MatchBalance(ms, s, p + 2);
                if (!s)
                    return nullptr;
                // Skips "%b" and its two delimiters.
                p += 4;
                continue;
            }
            if (*(p + 1) == 'f')
            {
                p += 2;
                if (*p != '[')
                    luaL_error(ms.L, "missing '[' after '%%f' in pattern");
                const char* ep = ClassEnd(ms, p);
                // At the subject's start the previous byte counts as NUL; at its end *s reads the
                // NUL that follows the subject. "%f[%w]" thus matches where a non-word byte is
                // followed by a word byte.
                char previous = s == ms.sourceStart ? '\0' : *(s - 1);
                if (MatchBracketClass(Byte(previous), p, ep - 1) || !MatchBracketClass(Byte(*s), p, ep - 1))
                    return nullptr;
                p = ep;
                continue;
            }
            // "%1" to "%9" are back-references; "%0" reaches CheckCapture and is rejected there.
            if (std::isdigit(Byte(*(p + 1))))
            {
                s = MatchCapture(ms, s, Byte(*(p + 1)));
                if (!s)
                    return nullptr;
                p += 2;
                continue;
            }
            break;
        case '$':
            // '$' anchors only as the pattern's last character; anywhere else it falls through as
            // a literal.
            if (*(p + 1) == '\0')
                return s == ms.sourceEnd ? s : nullptr;
            break;
        default:
            break;
        }
        // A single-character item, maybe with a repetition after it.
        const char* ep = ClassEnd(ms, p);
        bool matched = s < ms.sourceEnd && SingleMatch(ms, Byte(*s), p, ep);
        switch (*ep)
        {
        // '?' first tries the rest of the pattern after taking one character, then tries it
        // without.
        case '?':
            if (matched)
                if (const char* result = Match(ms, s + 1, ep + 1))
                    return result;
            p = ep + 1;
            continue;
        case '*':
            return MaxExpand(ms, s, p, ep);
        case '+':
            // '+' takes one character, then continues as '*'.
            return matched ? MaxExpand(ms, s + 1, p, ep) : nullptr;
        case '-':
            return MinExpand(ms, s, p, ep);
        default:
            if (!matched)
                return nullptr;
            ++s;
            p = ep;
            continue;
        }
    }
}

// When there are no captures, index 0 stands for the whole match from s to e. Position captures
// count from 1.
void PushOneCapture(MatchState& ms, int i, const char* s, const char* e)
{
    if (i >= ms.level)
    {
        if (i != 0)
            luaL_error(ms.L, "invalid capture index");
        lua_pushlstring(ms.L, s, static_cast<std::size_t>(e - s));
        return;
    }
    std::ptrdiff_t length = ms.captures[i].length;
    if (length == CaptureUnfinished)
        luaL_error(ms.L, "unfinished capture");
    if (length == CapturePosition)
        lua_pushinteger(ms.L, ms.captures[i].init - ms.sourceStart + 1);
    else
        lua_pushlstring(ms.L, ms.captures[i].init, static_cast<std::size_t>(length));
}

// The captures, or the whole match when the pattern has none and s is set.
int PushCaptures(MatchState& ms, const char* s, const char* e)
{
    // find passes a null s, so a pattern without captures adds no values after the two positions.
    int count = ms.level == 0 && s ? 1 : ms.level;
    luaL_checkstack(ms.L, count, "too many captures");
    for (int i = 0; i < count; ++i)
        PushOneCapture(ms, i, s, e);
    return count;
}

// For a 10-byte subject and "abc", partLength becomes 2 and length becomes 8, the number of
// possible start bytes. After a mismatch, the bytes up to and including the candidate are dropped
// from the search.
const char* FindPlain(MatchState& ms, const char* s, std::size_t length, const char* part,
                      std::size_t partLength)
{
    if (partLength == 0)
        return s;
    if (partLength > length)
        return nullptr;
    // The first byte is found by memchr, the rest compared after it.
    --partLength;
    length -= partLength;
    while (length > 0)
    {
        const char* found = static_cast<const char*>(std::memchr(s, *part, length));
        if (!found)
            return nullptr;
        SpendBytes(ms, static_cast<std::size_t>(found - s));
        ++found;
        SpendBytes(ms, partLength);
        if (std::memcmp(found, part + 1, partLength) == 0)
            return found - 1;
        length -= static_cast<std::size_t>(found - s);
        s = found;
    }
    return nullptr;
}

// A position counted from 1, or back from the end when negative.
std::ptrdiff_t RelativePosition(lua_Integer position, std::size_t length)
{
    if (position < 0)
        position += static_cast<lua_Integer>(length) + 1;
    return position >= 0 ? static_cast<std::ptrdiff_t>(position) : 0;
}

int FindOrMatch(lua_State* L, bool find)
{
    std::size_t length = 0;
    std::size_t patternLength = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checklstring(L, 2, &patternLength);
    // init is 0-based from here on, and is clamped to the subject. init may equal length, so an
    // empty pattern can still match at the end.
    std::ptrdiff_t init = RelativePosition(luaL_optinteger(L, 3, 1), length) - 1;
    if (init < 0)
        init = 0;
    else if (static_cast<std::size_t>(init) > length)
        init = static_cast<std::ptrdiff_t>(length);
    MatchState ms;
    InitState(ms, L, s, length);
    // A true fourth argument, or a pattern without specials, selects a plain search.
    if (find && (lua_toboolean(L, 4) || !std::strpbrk(p, Specials)))
    {
        const char* found =
            FindPlain(ms, s + init, length - static_cast<std::size_t>(init), p, patternLength);
        if (found)
        {
            lua_pushinteger(L, found - s + 1);
            lua_pushinteger(L, static_cast<lua_Integer>(found - s + patternLength));
            return 2;
        }
        lua_pushnil(L);
        return 1;
    }
    // An anchored pattern is tried at init only.
    bool anchor = *p == '^';
    if (anchor)
        ++p;
    const char* start = s + init;
    do
    {
        ms.level = 0;
        if (const char* end = Match(ms, start, p))
        {
            if (!find)
                return PushCaptures(ms, start, end);
            lua_pushinteger(L, start - s + 1);
            lua_pushinteger(L, end - s);
            return PushCaptures(ms, nullptr, nullptr) + 2;
        }
    } while (start++ < ms.sourceEnd && !anchor);
    lua_pushnil(L);
    return 1;
}

// The upvalues are the subject, the pattern and the 0-based position to resume from. A leading '^'
// is not stripped here, so it matches as a literal character.
int NextMatch(lua_State* L)
{
    // The debug library can replace upvalues; what is no longer a string
    // and a position inside it ends the iteration.
    if (lua_type(L, lua_upvalueindex(1)) != LUA_TSTRING || lua_type(L, lua_upvalueindex(2)) != LUA_TSTRING ||
        lua_type(L, lua_upvalueindex(3)) != LUA_TNUMBER)
        return 0;
    std::size_t length = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &length);
    const char* p = lua_tostring(L, lua_upvalueindex(2));
    lua_Integer position = lua_tointeger(L, lua_upvalueindex(3));
    if (position < 0 || static_cast<std::size_t>(position) > length)
        return 0;
    MatchState ms;
    InitState(ms, L, s, length);
    for (const char* start = s + position; start <= ms.sourceEnd; ++start)
    {
        ms.level = 0;
        if (const char* end = Match(ms, start, p))
        {
            lua_Integer next = end - s;
            // An empty match moves on by one.
            if (end == start)
                ++next;
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            return PushCaptures(ms, start, end);
        }
    }
    return 0;
}

// Extra arguments are dropped so the subject and pattern become upvalues 1 and 2, and the position
// 0 becomes upvalue 3.
int GMatch(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, NextMatch, 3);
    return 1;
}

// lua_tolstring converts a number at index 3 into a string in place, so the type checks for later
// matches see a string. "%0" inserts the whole match and "%1" to "%9" insert captures; with no
// captures "%1" also inserts the whole match. Any other escaped character is inserted literally.
void AddReplacementText(MatchState& ms, luaL_Buffer& b, const char* s, const char* e)
{
    std::size_t length = 0;
    const char* text = lua_tolstring(ms.L, 3, &length);
    SpendBytes(ms, length);
    for (std::size_t i = 0; i < length; ++i)
    {
        if (text[i] != Escape)
        {
            luaL_addchar(&b, text[i]);
            continue;
        }
        // A '%' at the end takes the NUL after the text.
        ++i;
        if (!std::isdigit(Byte(text[i])))
            luaL_addchar(&b, text[i]);
        else if (text[i] == '0')
            luaL_addlstring(&b, s, static_cast<std::size_t>(e - s));
        else
        {
            PushOneCapture(ms, text[i] - '1', s, e);
            luaL_addvalue(&b);
        }
    }
}

// A function receives the captures, or the whole match when there are none. A table is indexed by
// the first capture, or by the whole match.
void AddReplacement(MatchState& ms, luaL_Buffer& b, const char* s, const char* e)
{
    lua_State* L = ms.L;
    switch (lua_type(L, 3))
    {
    case LUA_TNUMBER:
    case LUA_TSTRING:
        return AddReplacementText(ms, b, s, e);
    case LUA_TFUNCTION:
    {
        lua_pushvalue(L, 3);
        int count = PushCaptures(ms, s, e);
        lua_call(L, count, 1);
        break;
    }
    case LUA_TTABLE:
        PushOneCapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default:
        break;
    }
    // nil or false keeps the matched text.
    if (!lua_toboolean(L, -1))
    {
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<std::size_t>(e - s));
    }
    else if (!lua_isstring(L, -1))
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    luaL_addvalue(&b);
}

int GSub(lua_State* L)
{
    std::size_t length = 0;
    const char* source = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checkstring(L, 2);
    int replacement = lua_type(L, 3);
    // The default limit, length + 1, covers a match at every position, including the end.
    int most = luaL_optint(L, 4, static_cast<int>(length + 1));
    luaL_argcheck(L,
                  replacement == LUA_TNUMBER || replacement == LUA_TSTRING || replacement == LUA_TFUNCTION ||
                      replacement == LUA_TTABLE,
                  3, "string/function/table expected");
    bool anchor = *p == '^';
    if (anchor)
        ++p;
    int count = 0;
    MatchState ms;
    InitState(ms, L, source, length);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (count < most)
    {
        ms.level = 0;
        const char* end = Match(ms, source, p);
        if (end)
        {
            ++count;
            AddReplacement(ms, b, source, end);
        }
        // An empty match or a failure copies one byte and moves on, so the loop always advances.
        // Replacing "x*" with "-" in "abc" gives "-a-b-c-" with a count of 4.
        if (end && end > source)
            source = end;
        else if (source < ms.sourceEnd)
            luaL_addchar(&b, *source++);
        else
            break;
        if (anchor)
            break;
    }
    // Whatever follows the last match is copied unchanged.
    luaL_addlstring(&b, source, static_cast<std::size_t>(ms.sourceEnd - source));
    luaL_pushresult(&b);
    lua_pushinteger(L, count);
    return 2;
}

int Find(lua_State* L)
{
    return FindOrMatch(L, true);
}

int MatchFunction(lua_State* L)
{
    return FindOrMatch(L, false);
}
} // namespace

// Reads the global string table and replaces only names it already holds, leaving any function it
// lacks absent.
void OpenPatternFunctions(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"find", Find},
        {"match", MatchFunction},
        {"gmatch", GMatch},
        {"gsub", GSub},
        // Only where Lua keeps its 5.0 name for gmatch.
        {"gfind", GMatch},
    };
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
    for (const luaL_Reg& function : functions)
    {
        lua_getfield(L, -1, function.name);
        bool present = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!present)
            continue;
        lua_pushcfunction(L, function.func);
        lua_setfield(L, -2, function.name);
    }
    lua_pop(L, 1);
}
} // namespace Detail
} // namespace LDB
