/*
 * Tests the debugger's value views against a live Lua state: a script calls the registered C
 * function probe(), and while that call runs, an action chosen by the test asks the Context to
 * evaluate text or to list frame locals, stack slots, globals, table fields or the registry. What
 * the action returns is kept in probed. The fixture opens a context on each fresh state and gets
 * it back from ContextTable, so the Context methods run while the Lua caller is still on the
 * stack. Error-text parsing is checked without a state, and a session fixture sends the same
 * requests over the wire while stopped at a breakpoint and checks the decoded replies.
 */
#include "Debugger/Context.h"
#include "Debugger/ContextTable.h"
#include "Debugger/ValueViews.h"
#include "Debugger/LDB.h"
#include "tests/debugger/Session.h"
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace LDB;
using namespace LDB::Detail;

// What the probe saw, and what it is asked to do where the script calls it.
std::function<std::vector<LuaVar>()> probeAction;
// Each probe() call appends one result, but Probed hands back only the first, so any later calls
// in the same run are ignored.
std::vector<std::vector<LuaVar>> probed;

// The lua_State argument is ignored, and returning 0 gives the script no results; the action runs
// inside this call, so the Lua function that called probe() is still active at level 1.
int Probe(lua_State*)
{
    probed.push_back(probeAction());
    return 0;
}

// The script calls probe() where a stopped program would be: seen from
// there, level 0 is the probe itself and level 1 the Lua function calling it.
class DebuggerInspection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Nobody listens: the state runs without a front end.
        setenv("BRISKO_DEBUGGER_HOST", "127.0.0.1", 1);
        setenv("BRISKO_DEBUGGER_PORT", "1", 1);
        L = luaL_newstate();
        // ASSERT ends SetUp at once if the context cannot be opened, so Find is never asked about
        // a state without one.
        ASSERT_EQ(0, OpenContext(L));
        context = ContextTable::GetInstance().Find(L);
        lua_register(L, "probe", Probe);
        // probed is shared by every test in the namespace, so results left by an earlier test are
        // dropped here.
        probed.clear();
    }

    void TearDown() override { CloseContext(L); }

    // Returns the error text of a load or run failure, or "" on success; the chunk is named
    // "@t.lua", so its messages carry that source.
    std::string Run(const char* code)
    {
        if (luaL_loadbuffer(L, code, std::strlen(code), "@t.lua") != 0 || lua_pcall(L, 0, 0, 0) != 0)
        {
            // A non-string error object has no text, so it is reported as "?".
            std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            // Pops the error so the stack is the same size after every Run, failed or not.
            lua_pop(L, 1);
            return error;
        }
        return "";
    }

    // Runs code with action at each probe() and returns the first result.
    std::vector<LuaVar> Probed(const char* code, const std::function<std::vector<LuaVar>()>& action)
    {
        // Probe reads this global, so it must be set before the script runs.
        probeAction = action;
        probed.clear();
        // EXPECT rather than ASSERT lets a failing script fall through to an empty result instead
        // of leaving the helper early.
        EXPECT_EQ("", Run(code));
        return probed.empty() ? std::vector<LuaVar>() : probed.front();
    }

    // A name listed twice keeps only its last variable, because later entries overwrite earlier
    // ones.
    static std::map<std::string, LuaVar> ByName(const std::vector<LuaVar>& vars)
    {
        std::map<std::string, LuaVar> names;
        for (const LuaVar& var : vars)
            names[var.name] = var;
        return names;
    }

    lua_State* L = nullptr;
    Context* context = nullptr;
};

// f(41) stops in probe() with x = 41, y = 82 and z = "U" .. "T!" = "UT!"; up is an upvalue of f,
// and shown displays "T!" through its __tostring.
const char* const Stopped = "globalValue = 'G'\n"
                            "local up = 'U'\n"
                            "local shown = setmetatable({}, {__tostring = function() return 'T!' end})\n"
                            "function f(x)\n"
                            "  local y = x * 2\n"
                            "  local z = up .. tostring(shown)\n"
                            "  probe()\n"
                            "  return y\n"
                            "end\n"
                            "f(41)\n";

TEST_F(DebuggerInspection, ExpressionsRunInTheScopeOfTheStoppedFrame)
{
    const struct
    {
        const char* expression;
        int level;
        // For a failing case this holds a single entry, the error message.
        std::vector<std::string> values; // "<error>" name: the one message
        bool error;
    } cases[] = {
        {"return x + 1", 1, {"42"}, false},
        {"return y, up, z", 1, {"82", "U", "UT!"}, false},
        {"return shown", 1, {"T!"}, false},
        {"return globalValue", 1, {"G"}, false},
        {"return getlocals().y + getlocals(false).up:len()", 1, {"83"}, false},
        {"return LDB ~= nil", 1, {"true"}, false},
        // Assignments reach locals; names found nowhere are refused.
        {"y = 5 return y", 1, {"5"}, false},
        {"nosuch = 1", 1, {"Variable 'nosuch' doesn't exist here."}, true},
        // The text is a block inside a function, not an expression.
        {"x + 1", 1, {"'=' expected near '+'"}, true},
        {"error('stop', 0)", 1, {"stop"}, true},
        // A negative level runs the text alone, in the globals.
        {"return 1 + 1, x", -1, {"2", "nil"}, false},
        {"", 1, {}, false},
    };
    for (const auto& c : cases)
    {
        std::vector<LuaVar> vars = Probed(
            Stopped,
            [&] {
                // The first FrameRef field picks the thread, 0 here, and the second the level; a
                // level of -1 becomes 4294967295 through the cast, and that is the value the
                // negative-level case passes.
                return context->Evaluate(FrameRef{0, static_cast<std::uint32_t>(c.level)}, c.expression);
            });
        SCOPED_TRACE(c.expression);
        ASSERT_EQ(c.values.size(), vars.size());
        for (std::size_t i = 0; i < vars.size(); ++i)
        {
            EXPECT_EQ(c.values[i], vars[i].value);
            EXPECT_EQ(c.error ? "<error>" : c.expression, vars[i].name);
            // Only errors must have type -1; for successful cases the type is compared with
            // itself, so any type passes.
            EXPECT_EQ(c.error ? -1 : vars[i].type, vars[i].type);
        }
    }
    // The helpers are gone again afterwards.
    EXPECT_EQ("", Run("assert(__LDB_getlocals__ == nil and __LDB_setmetatable__ == nil)"));
}

TEST_F(DebuggerInspection, SingleAndListedEvaluationsAndUnknownThreads)
{
    std::vector<LuaVar> vars =
        Probed(Stopped,
               [&]
               {
                   std::vector<LuaVar> all =
                       context->EvaluateList({"return y", "return 1, 2", "x = 2"}, FrameRef{0, 1});
                   all.push_back(context->EvaluateOne(FrameRef{0, 1}, "return up"));
                   // Identities name threads the context follows; others are refused.
                   std::vector<LuaVar> unknown = context->Evaluate(FrameRef{999, 1}, "return 1");
                   all.insert(all.end(), unknown.begin(), unknown.end());
                   return all;
               });
    // Three list entries plus one EvaluateOne result; the unknown thread 999 adds nothing.
    ASSERT_EQ(4u, vars.size());
    EXPECT_EQ("82", vars[0].value);
    EXPECT_EQ("1", vars[1].value);
    // No result: the default variable.
    EXPECT_EQ("", vars[2].name);
    EXPECT_EQ(-1, vars[2].type);
    EXPECT_EQ("U", vars[3].value);
    // Type 4 is the Lua string type, the tag of "U".
    EXPECT_EQ(4, vars[3].type);
    // A non-zero state shows the variable is tied to the state it was read from.
    EXPECT_NE(0u, vars[3].state);
}

TEST_F(DebuggerInspection, FramesStacksAndTablesAreListed)
{
    std::vector<LuaVar> locals = Probed(Stopped,
                                        [&]
                                        {
                                            LocalsRequest request;
                                            request.frame = FrameRef{0, 1};
                                            // Asks for all three kinds of listing at once, so one
                                            // map holds the parameter, the local, the upvalue and
                                            // the global.
                                            request.locals = request.upvalues = request.environment = true;
                                            return context->CollectFrame(request);
                                        });
    std::map<std::string, LuaVar> names = ByName(locals);
    EXPECT_EQ("41", names["x"].value);
    EXPECT_EQ("82", names["y"].value);
    EXPECT_EQ("U", names["up"].value);
    EXPECT_EQ("G", names["globalValue"].value);
    EXPECT_EQ(0u, names.count("(*temporary)"));
    // Locals come in slot order, so the parameter x is listed first.
    EXPECT_EQ("x", locals[0].name);

    LocalsRequest missing;
    // Level 50 is far past the depth of the stopped stack, so the listing is empty rather than an
    // error.
    missing.frame = FrameRef{0, 50};
    missing.locals = true;
    EXPECT_TRUE(Probed(Stopped, [&] { return context->CollectFrame(missing); }).empty());

    // probe('a', 2) is called from the main chunk, and CollectStack lists probe's two arguments as
    // "stack:1" and "stack:2"; a call with no arguments gives an empty list.
    std::vector<LuaVar> stack = Probed("probe('a', 2)", [&] { return context->CollectStack(); });
    ASSERT_EQ(2u, stack.size());
    EXPECT_EQ("stack:1", stack[0].name);
    EXPECT_EQ("a", stack[0].value);
    EXPECT_EQ("stack:2", stack[1].name);
    EXPECT_TRUE(Probed("probe()", [&] { return context->CollectStack(); }).empty());
}

TEST_F(DebuggerInspection, TablesGetReferencesToComeBackTo)
{
    ASSERT_EQ("", Run("shared = setmetatable({a = 1}, {})\n"
                      "other = {shared, shared, 'text', 5, {}, {0}}\n"));
    // Globals are listed directly on the state, outside any probe.
    std::vector<LuaVar> globals = context->CollectGlobals();
    LuaVar other = ByName(globals)["other"];
    ASSERT_EQ(LUA_TTABLE, other.type);
    std::vector<LuaVar> fields = context->CollectFields(other);
    ASSERT_EQ(6u, fields.size());
    // The same table listed twice has one reference.
    EXPECT_GE(fields[0].reference, 1);
    EXPECT_EQ(fields[0].reference, fields[1].reference);
    EXPECT_EQ(ByName(globals)["shared"].reference, fields[0].reference);
    const struct
    {
        std::size_t index;
        bool hasFields;
        bool referenced;
    } expected[] = {
        // Strings share a metatable, but have no fields and no reference.
        {0, true, true}, {2, false, false}, {3, false, false}, {4, false, true}, {5, true, true},
    };
    for (const auto& e : expected)
    {
        EXPECT_EQ(e.hasFields, fields[e.index].hasFields) << e.index;
        EXPECT_EQ(e.referenced, fields[e.index].reference >= 0) << e.index;
    }
    std::map<std::string, LuaVar> sharedFields = ByName(context->CollectFields(fields[0]));
    // shared lists its field a and one entry named "(*metatable)", two in all.
    EXPECT_EQ(2u, sharedFields.size());
    EXPECT_EQ("1", sharedFields["a"].value);
    EXPECT_EQ(1u, sharedFields.count("(*metatable)"));

    LuaVar none;
    // A default variable, and then a table variable whose reference was never handed out, both
    // list no fields.
    EXPECT_TRUE(context->CollectFields(none).empty());
    none.type = LUA_TTABLE;
    none.reference = 100000;
    EXPECT_TRUE(context->CollectFields(none).empty());

    // Scripts reach the value table; the registry listing leaves it out.
    ASSERT_EQ("", Run("assert(LDB.get_luavar_table()[shared] ~= nil)\n"
                      "valueTable = tostring(LDB.get_luavar_table()):match('0x%x+')"));
    // valueTable holds only the hex address of the value table, as matched in the script, to
    // compare against the registry's display texts.
    lua_getglobal(L, "valueTable");
    std::string valueTable = lua_tostring(L, -1);
    lua_pop(L, 1);
    std::vector<LuaVar> registry = context->CollectRegistry();
    EXPECT_FALSE(registry.empty());
    for (const LuaVar& var : registry)
        EXPECT_NE(valueTable, var.value) << var.name;
}

TEST_F(DebuggerInspection, DisplayTextsFollowTheLdbTable)
{
    // LDB.tostring ignores __tostring and shows the raw "table: 0x" text, while
    // LDB.tostring_for_varvalue uses it; tostring_detail writes the table's fields, followed by
    // its second argument, and with no arguments it returns "".
    ASSERT_EQ("", Run("t = setmetatable({}, {__tostring = function() return 'shown' end})\n"
                      "raw = LDB.tostring(t)\n"
                      "var = LDB.tostring_for_varvalue(t)\n"
                      "detail = LDB.tostring_detail({a = 1}, 'x')\n"
                      "empty = LDB.tostring_detail()\n"));
    auto global = [&](const char* name)
    {
        lua_getglobal(L, name);
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(nil)";
        lua_pop(L, 1);
        return text;
    };
    EXPECT_EQ(0u, global("raw").find("table: 0x"));
    EXPECT_EQ("shown", global("var"));
    EXPECT_EQ(0u, global("detail").find("table: 0x"));
    EXPECT_NE(std::string::npos, global("detail").find(",\n    a = 1,\nx"));
    EXPECT_EQ("", global("empty"));
    // CollectGlobals builds each value's text with the same display as LDB.tostring_for_varvalue,
    // so t shows "shown".
    EXPECT_EQ("shown", ByName(context->CollectGlobals())["t"].value);

    // A script's own display function wins; a failing one falls back.
    ASSERT_EQ("", Run("LDB.tostring_for_varvalue = function(v) return '<' .. type(v) .. '>' end"));
    EXPECT_EQ("<table>", ByName(context->CollectGlobals())["t"].value);
    ASSERT_EQ("", Run("LDB.tostring_for_varvalue = function(v) error('no') end"));
    // Once the script's function raises an error, the listing goes back to the __tostring text.
    EXPECT_EQ("shown", ByName(context->CollectGlobals())["t"].value);
}

TEST(DebuggerErrorLocation, TextsSplitIntoMessageSourceAndLine)
{
    const struct
    {
        const char* text;
        const char* message;
        const char* source;
        int line;
    } cases[] = {
        {"test.lua:12: boom", "test.lua:12: boom", "test.lua", 12},
        {"no location here", "no location here", "", -1},
        {"a:b: c:7: d", "a:b: c:7: d", "a:b: c", 7},
        {"x:: y", "x:: y", "", -1},
        {"[string \"chunk\"]:3: bad", "[string \"chunk\"]:3: bad", "", 3},
        {"[string \"__LLDEBUG_DUMMY_FUNCTION__\"]:5: Variable 'y' doesn't exist here.",
         "Variable 'y' doesn't exist here.", "", -1},
        {"[string \"__LLDEBUG_DUMMY_FUNCTION__...\"]:5:", "", "", -1},
        {"f.lua:99999999999999999999: big", "f.lua:99999999999999999999: big", "f.lua", 2147483647},
    };
    for (const auto& c : cases)
    {
        ErrorLocation location = Context::ParseErrorLocation(c.text);
        EXPECT_EQ(c.message, location.message) << c.text;
        EXPECT_EQ(c.source, location.source) << c.text;
        EXPECT_EQ(c.line, location.line) << c.text;
    }
}

// The requests travel the wire and their replies carry the request's id.
using DebuggerRequests = DebuggerTest::DebuggerSession;

TEST_F(DebuggerRequests, RequestsWhileStoppedAreAnswered)
{
    // The breakpoint is sent inside Open, so it is in place before the script starts.
    Open([&] { frontEnd.Send(COMMAND_ADD_BREAKPOINT, PayloadWriter().String("@test.lua").U32(2).Bytes()); });
    std::map<std::uint32_t, std::vector<LuaVar>> replies;
    std::vector<BacktraceItem> backtrace;
    LuaVar one;
    int status = Run(
        "local function g(x)\n"
        "  local t = {k = 'v'}\n"
        "  return x\n"
        "end\n"
        "g(7)\n",
        [&]
        {
            DebuggerTest::UpdateState stop;
            // Each failed receive returns false at once, so later requests are never sent.
            if (!frontEnd.ExpectStop(stop))
                return false;
            // Over the wire, level 0 is the stopped function g itself, since nothing like probe
            // sits above it.
            FrameRef here{0, 0};
            const struct
            {
                std::uint32_t type;
                std::string payload;
            } requests[] = {
                {COMMAND_GET_LOCALS, PayloadWriter().Frame(here).Bool(true).Bool(false).Bool(false).Bytes()},
                {COMMAND_EVALUATE, PayloadWriter().String("return x, x * 2").Frame(here).Bytes()},
                {COMMAND_EVALUATE_LIST,
                 PayloadWriter().U32(2).String("return t.k").String("return (").Frame(here).Bytes()},
                {COMMAND_GET_STACK, ""},
                {COMMAND_GET_GLOBALS, ""},
                {COMMAND_GET_REGISTRY, ""},
            };
            for (const auto& request : requests)
            {
                frontEnd.Send(request.type, request.payload);
                DebuggerTest::Frame reply;
                if (!frontEnd.ReceiveType(COMMAND_VARIABLES_REPLY, reply))
                    return false;
                // Replies are filed under their request's type, which the checks after the run
                // look up.
                EXPECT_TRUE(PayloadReader(reply.payload).Vars(replies[request.type]));
            }
            DebuggerTest::Frame reply;
            // EVALUATE_ONE is answered with the single-variable reply type, and that variable is
            // sent back as is so GET_FIELDS can find t through the reference it carries.
            frontEnd.Send(COMMAND_EVALUATE_ONE, PayloadWriter().String("return t").Frame(here).Bytes());
            if (!frontEnd.ReceiveType(COMMAND_VARIABLE_REPLY, reply))
                return false;
            EXPECT_TRUE(PayloadReader(reply.payload).Var(one));
            frontEnd.Send(COMMAND_GET_FIELDS, PayloadWriter().Var(one).Bytes());
            if (!frontEnd.ReceiveType(COMMAND_VARIABLES_REPLY, reply))
                return false;
            EXPECT_TRUE(PayloadReader(reply.payload).Vars(replies[COMMAND_GET_FIELDS]));
            frontEnd.Send(COMMAND_GET_BACKTRACE);
            if (!frontEnd.ReceiveType(COMMAND_BACKTRACE_REPLY, reply))
                return false;
            EXPECT_TRUE(PayloadReader(reply.payload).Backtrace(backtrace));
            // Answers the stop update with its id, then resumes the script; both sends must
            // succeed for the exchange to count.
            return frontEnd.Answer(stop.id) && frontEnd.Send(COMMAND_CONTINUE);
        });
    EXPECT_EQ(0, status);

    std::map<std::string, std::string> locals;
    for (const LuaVar& var : replies[COMMAND_GET_LOCALS])
        locals[var.name] = var.value;
    EXPECT_EQ("7", locals["x"]);
    EXPECT_EQ(1u, locals.count("t"));
    ASSERT_EQ(2u, replies[COMMAND_EVALUATE].size());
    EXPECT_EQ("14", replies[COMMAND_EVALUATE][1].value);
    ASSERT_EQ(2u, replies[COMMAND_EVALUATE_LIST].size());
    EXPECT_EQ("v", replies[COMMAND_EVALUATE_LIST][0].value);
    EXPECT_EQ("<error>", replies[COMMAND_EVALUATE_LIST][1].name);
    EXPECT_FALSE(replies[COMMAND_GET_STACK].empty());
    EXPECT_FALSE(replies[COMMAND_GET_GLOBALS].empty());
    EXPECT_FALSE(replies[COMMAND_GET_REGISTRY].empty());
    EXPECT_TRUE(one.hasFields);
    ASSERT_EQ(1u, replies[COMMAND_GET_FIELDS].size());
    EXPECT_EQ("k", replies[COMMAND_GET_FIELDS][0].name);

    ASSERT_EQ(2u, backtrace.size());
    EXPECT_EQ("g", backtrace[0].function);
    EXPECT_EQ(3, backtrace[0].line);
    EXPECT_EQ("test.lua", backtrace[0].shortSource);
    EXPECT_EQ("main_chunk", backtrace[1].function);
    EXPECT_EQ(5, backtrace[1].line);
    EXPECT_EQ(1u, backtrace[1].level);
}
} // namespace
