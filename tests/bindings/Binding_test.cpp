// The binding layer: number conversions, argument checks, string echoes,
// overload choice, and Lua errors unwinding through tolua++'s C frames.
#include "tests/bindings/BindingTestSupport.h"
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{
using namespace Qel::Binding;
using QelTest::LuaTest;

// A plain value type, bound by value: MakeProbe returns a copy into the box.
struct Probe
{
    int value = 0;
};

// FailingAdd and FailingGet each build a Guard before throwing. guardsDestroyed then shows whether
// the C++ frames unwound when the error reached Lua, and guardsAlive whether any Guard was left
// behind.
int guardsAlive = 0;
int guardsDestroyed = 0;
struct Guard
{
    Guard() { ++guardsAlive; }
    ~Guard()
    {
        --guardsAlive;
        ++guardsDestroyed;
    }
};
} // namespace

QEL_BINDING_TYPE(Probe, "QelTest::Probe");

namespace
{
Probe MakeProbe(int value)
{
    return Probe{value};
}
// Bound as ".add", which the test reaches through p + p.
Probe FailingAdd(const Probe&, const Probe&)
{
    Guard guard;
    throw ScriptError("cannot add");
}
int FailingGet(const Probe&)
{
    Guard guard;
    throw ScriptError("cannot read");
}
// a is a mutable reference, and its new value returns after the result. Echo('x', 'abc', 12345)
// gives 2 + 3 + 5 = 10, then "x!" and "12345". Echo(nil, {}, false) gives "1 ! ", so all three
// arguments arrive as empty strings.
int Echo(std::string& a, const char* b, const std::string& c)
{
    a += "!";
    return int(a.size() + std::string(b).size() + c.size());
}
std::string Which(int, int)
{
    return "numbers";
}
std::string WhichVector(const Qel::Vector2&, std::string)
{
    return "vector and string";
}

// Adds Probe, Echo and Which to the "QelTest" module that LuaTest already bound, once per test.
class BindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Registrar reg(lua.L);
        reg.BeginModule(nullptr);
        reg.BeginModule("QelTest");
        reg.Class<Probe>("Probe")
            .Constructors<&MakeProbe>()
            .Method<&FailingAdd>(".add")
            .Property<&FailingGet>("broken");
        reg.Function<Function<&Echo>>("Echo");
        reg.Function<Function<&Which>>("Which");
        // Which is registered twice under one name, the second time as an overload of both forms.
        // The tests show the later form is chosen only for its exact parameter list.
        reg.Function<Overload<Function<&Which>, Function<&WhichVector>>>("Which");
        reg.EndModule();
        reg.EndModule();
        // Reset here because it is a file-level global shared by all tests. guardsAlive is not
        // reset.
        guardsDestroyed = 0;
    }

    LuaTest lua;
};

// The cases trace each conversion. 2.9 and -2.9 truncate toward zero. For uint32 and uint8, -1
// becomes 4294967295 and 255, and 300 becomes 44 (300 - 256). 2^32 + 5 gives 5 unsigned but
// saturates to 2147483647 as int32. NaN gives 0, and the infinities and ±1e300 go to each type's
// limits.
TEST(NumberConversion, NeverUndefined)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double number;
        int32_t asInt;
        uint32_t asUnsigned;
        uint8_t asChannel;
    } cases[] = {
        {2.9, 2, 2, 2},
        {-2.9, -2, 4294967294u, 254},
        {-1, -1, 4294967295u, 255},
        {300, 300, 300, 44},
        {4294967296.0 + 5, 2147483647, 5, 5},
        {nan, 0, 0, 0},
        {inf, 2147483647, 4294967295u, 255},
        {-inf, -2147483647 - 1, 0, 0},
        {1e300, 2147483647, 4294967295u, 255},
        {-1e300, -2147483647 - 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.asInt, FromNumber<int32_t>(c.number)) << c.number;
        EXPECT_EQ(c.asUnsigned, FromNumber<uint32_t>(c.number)) << c.number;
        EXPECT_EQ(c.asChannel, FromNumber<uint8_t>(c.number)) << c.number;
    }
    // ToFloat sends doubles beyond float range to an infinity of their sign, keeps FLT_MAX as it
    // is, and keeps NaN.
    EXPECT_EQ(std::numeric_limits<float>::infinity(), ToFloat(1e300));
    EXPECT_EQ(-std::numeric_limits<float>::infinity(), ToFloat(-1e39));
    EXPECT_EQ(std::numeric_limits<float>::max(), ToFloat(3.40282350e38));
    EXPECT_EQ(0.5f, ToFloat(0.5));
    EXPECT_TRUE(std::isnan(ToFloat(nan)));
}

// A ScriptError thrown in C++ reaches Lua as an error caught by pcall. The message is
// "test:<line>: " plus the bound name plus the text. Exactly two Guards were destroyed and none
// are left alive.
TEST_F(BindingTest, ErrorsUnwindThroughToluaFramesUnderPcall)
{
    EXPECT_EQ("false test:2: QelTest.Probe..add: cannot add\n"
              "false test:3: QelTest.Probe.broken: cannot read\n"
              "false test:4: Attempt to call a non-callable object.\n",
              lua.Run("local p = QelTest.Probe(1)\n"
                      "out(pcall(function() return p + p end))\n"
                      "out(pcall(function() return p.broken end))\n"
                      "out(pcall(function() return Qel.Matrix32() end))"));
    EXPECT_EQ(2, guardsDestroyed);
    EXPECT_EQ(0, guardsAlive);
}

TEST_F(BindingTest, StringParametersComeBackAfterTheResult)
{
    EXPECT_EQ("10 x! 12345\n1 ! \n", lua.Run("out(QelTest.Echo('x', 'abc', 12345))\n"
                                             "out(QelTest.Echo(nil, {}, false))"));
}

// (1, 2) picks the first form. (v, 's') matches the vector form exactly, and its by-value string
// comes back as "s". An extra argument, nil or a Color makes the call fall back to "numbers".
TEST_F(BindingTest, LaterOverloadOnlyForItsExactParameterList)
{
    EXPECT_EQ("numbers\nvector and string s\nnumbers\nnumbers\nnumbers\n",
              lua.Run("local v = Qel.Vector2()\n"
                      "out(QelTest.Which(1, 2))\n"
                      "out(QelTest.Which(v, 's'))\n"
                      "out(QelTest.Which(v, 's', 1))\n"
                      "out(QelTest.Which(nil, 's'))\n"
                      "out(QelTest.Which(Qel.Color(), 's'))"));
}

std::string Plain(int)
{
    return "plain";
}
// Opt<int, 7> supplies 7 when the argument is absent. Scale(3) gives Scaled(3, 7) = 21 and
// Scale(3, 2) gives 6. With 'x' not an integer, Plain is chosen.
std::string Scaled(int a, Opt<int, 7> b)
{
    return "scaled " + std::to_string(a * b.value);
}

TEST(BindingOverloads, AParameterWithADefaultMayBeAbsent)
{
    LuaTest lua;
    Registrar reg(lua.L);
    reg.BeginModule(nullptr);
    reg.BeginModule("QelTest");
    reg.Function<Function<&Plain>>("Scale");
    reg.Function<Overload<Function<&Plain>, Function<&Scaled>>>("Scale");
    reg.EndModule();
    reg.EndModule();
    EXPECT_EQ("scaled 21\nscaled 6\nplain\n",
              lua.Run("out(QelTest.Scale(3))\nout(QelTest.Scale(3, 2))\nout(QelTest.Scale(3, 'x'))"));
}

// The reference's signatures: parameters, "|", results (string arguments
// come back after them), the forms of an overload one per line.
TEST_F(BindingTest, SignaturesComeFromTheBoundTypes)
{
    // Which gives one line per form. Argument 2 of Echo, a const char*, does not come back. The
    // getter and setter list no self. Color's fourth byte defaults to 255. print and nil have no
    // signature.
    EXPECT_EQ("string, string, string|integer, string (argument 1 back), string (argument 3 back)\n"
              "integer, integer|string\nQel::Vector2, string|string, string (argument 2 back)\n"
              "integer|QelTest::Probe\n"
              "|integer\n"
              "byte, byte, byte, [byte = 255]|Qel::Color\n"
              "number|\n"
              "static |Qel::Application or nil\n"
              "integer, integer|boolean, integer\n"
              "nil nil\n",
              lua.Run("local Signature = debug.getregistry()['Qel.Reference'].Signature\n"
                      "out(Signature(QelTest.Echo))\n"
                      "out(Signature(QelTest.Which))\n"
                      "out(Signature(QelTest.Probe.new))\n"
                      "out(Signature(rawget(QelTest.Probe, '.get').broken))\n"
                      "out(Signature(Qel.Color.new))\n"
                      "out(Signature(rawget(Qel.Vector2, '.set').x))\n"
                      "out(Signature(Qel.Application.GetInstance))\n"
                      // A raw member gives its own text.
                      "out(Signature(Qel.Animator.FindKey))\n"
                      "out(Signature(print), Signature(nil))"));
}

// "got" names what was passed: nil, another class, "[undefined]" for a proxy, or a table. A table
// given v through tolua.inherit stands for it (length 5 for 3, 4). A proxy refused the class
// metatable stays plain "userdata".
TEST_F(BindingTest, SelfAndObjectArgumentsAreChecked)
{
    EXPECT_EQ("test:2: Qel.Vector2.CalcLength: argument #1 (self) must be a Qel::Vector2, got nil\n"
              "test:3: Qel.Vector2.CalcLength: argument #1 (self) must be a Qel::Vector2, got Qel::Color\n"
              "test:4: Qel.Vector2.CalcLength: argument #1 (self) must be a Qel::Vector2, got [undefined]\n"
              "test:5: Qel.Vector2.CalcLength: argument #1 (self) must be a Qel::Vector2, got table\n"
              "test:6: Qel.DotProduct: argument #2 must be a Qel::Vector2, got nil\n"
              "test:7: Qel.Aabb2.mins: argument #2 must be a Qel::Vector2, got number\n"
              "5\n"
              "only the engine's own boxes take the metatable of a class\n"
              "test:10: Qel.Vector2.CalcLength: argument #1 (self) must be a Qel::Vector2, got userdata\n",
              lua.Run("local v = Qel.Vector2(3, 4)\n"
                      "out(select(2, pcall(v.CalcLength)))\n"
                      "out(select(2, pcall(v.CalcLength, Qel.Color())))\n"
                      "out(select(2, pcall(v.CalcLength, newproxy(true))))\n"
                      "out(select(2, pcall(v.CalcLength, {})))\n"
                      "out(select(2, pcall(Qel.DotProduct, v)))\n"
                      "out(select(2, pcall(function() local b = Qel.Aabb2() b.mins = 3 end)))\n"
                      // A table given an instance by tolua.inherit stands for it.
                      "local t = {} tolua.inherit(t, v) out(Qel.Vector2.CalcLength(t))\n"
                      // A class metatable is only for the engine's boxes.
                      "local p = newproxy() out(select(2, pcall(debug.setmetatable, p, getmetatable(v))))\n"
                      "out(select(2, pcall(v.CalcLength, p)))"));
    // Too small to hold a pointer, whatever its metatable says.
    lua_newuserdata(lua.L, 1);
    // A one-byte userdata is given the Vector2 metatable from C. It is refused even though its
    // type reads "Qel::Vector2".
    luaL_getmetatable(lua.L, "Qel::Vector2");
    lua_setmetatable(lua.L, -2);
    lua_setglobal(lua.L, "small");
    EXPECT_EQ("test:1: Qel.Vector2.CalcLength: argument #1 (self) must be a Qel::Vector2, got Qel::Vector2\n",
              lua.Run("out(select(2, pcall(Qel.Vector2.CalcLength, small)))"));
}
} // namespace

namespace
{
// A class table's metatable is its base's class table, and tolua.type reports "class <name>" for
// it.
TEST(QelModuleRegistration, ClassTablesHaveTheirBasesAndCollectors)
{
    LuaTest lua;
    EXPECT_EQ("true true true true true true true\n",
              lua.Run("local function base(name, of) return getmetatable(Qel[name]) == Qel[of] end\n"
                      // Gear is an actor: its fields are an actor's.
                      "out(base('Gear', 'Actor'), base('Image', 'Graphic'), base('Lua__Actor', 'Actor'),\n"
                      "    base('Actor', 'AnimableObject'), base('RootScene', 'Scene'), base('MeshPoint', "
                      "'PointObject'),\n"
                      "    base('Lua__ProfileSystem', 'ProfileSystem'))"));
    EXPECT_EQ("class Qel::Vector2 class Qel::Actor class Qel::Application\n",
              lua.Run("out(tolua.type(Qel.Vector2), tolua.type(Qel.Actor), tolua.type(Qel.Application))"));

    // Scripts never own an engine singleton (tolua++ would free() it).
    static int singleton = 0;
    // A static int boxed as a SoundSystem cannot be taken over. The collection that follows runs
    // the box's collector on that static.
    tolua_pushusertype(lua.L, &singleton, "Qel::SoundSystem");
    lua_setglobal(lua.L, "sound");
    EXPECT_EQ("false tolua.takeownership: the object is not one this script released\n",
              lua.Run("out(pcall(tolua.takeownership, sound)) sound = nil collectgarbage('collect')"));
}
} // namespace

namespace
{
// The class metatables' own index (plain string keys on boxes without a
// peer) answers as tolua++'s event does, which still takes everything else.
TEST(ClassIndex, AnswersAsToluasOwnEvent)
{
    // '0' and 0 both go to .geti and read 'a'. "inf" reads as a number, and infinity saturates to
    // 9223372036854775807, outside 0..0. The peer's x hides the field, while y and CalcLength
    // still come from the class (sqrt(13) > 3).
    LuaTest lua;
    EXPECT_EQ(
        "a a nil true\n"
        "3 nil true\n"
        "peer 3 true\n"
        "false test:5: Qel.StringVector..geti: index 9223372036854775807 is outside 0..0\n",
        lua.Run(
            "local sv = Qel.StringVector() sv:push_back('a')\n"
            // Keys that read as numbers go to .geti.
            "out(sv['0'], sv[0], sv.nothing, sv.size ~= nil)\n"
            // Members of the bases, variables, and tolua++'s class functions.
            "local v = Qel.Vector2(3, 4) out(v.x, v.z, v.__index ~= nil)\n"
            // A peer comes first.
            "local w = Qel.Vector2(2, 3) tolua.setpeer(w, {x = 'peer'}) out(w.x, w.y, w:CalcLength() > 3)\n"
            "out(pcall(function() return sv.inf end))"));
}
} // namespace

namespace
{
// The extra 2 is ignored and t.name becomes 1. __index with too many or no arguments gives nil.
// The loop then calls every event with wrong arguments under pcall, and reaching 'done' means none
// of them brought down the state.
TEST(ClassEvents, TakeExactlyTheirArgumentsWhenCalledByHand)
{
    LuaTest lua;
    EXPECT_EQ(
        "nil 1 nil\n"
        "done\n",
        lua.Run("local t = {} Qel.Actor.__newindex(t, 'name', 1, 2)\n"
                "out(Qel.Actor.__index({}, 'name', 1), t.name, Qel.Actor.__index())\n"
                // Every event of every class table (and of their
                // metatables) with too few and too many arguments.
                "local owner = Qel.Actor()\n"
                "local samples = {Qel.Vector2(1, 2), Qel.Actor(), owner.actors}\n"
                "local events = {'__index', '__newindex', '__add', '__sub', '__mul', '__div', '__lt', "
                "'__le', '__eq', '__call'}\n"
                "local arguments = {{}, {{}}, {{}, 'name', 1, 2}, {1, 2, 3, 4, 5}}\n"
                "for _, box in ipairs(samples) do arguments[#arguments + 1] = {box, 'name', box, box} end\n"
                "for _, box in ipairs(samples) do arguments[#arguments + 1] = {box} end\n"
                "for _, class in pairs(Qel) do\n"
                "  if type(class) == 'table' then\n"
                "    for _, t in ipairs({class, getmetatable(class) or {}}) do\n"
                "      for _, event in ipairs(events) do\n"
                "        local f = rawget(t, event)\n"
                "        if type(f) == 'function' then\n"
                "          for _, a in ipairs(arguments) do pcall(f, unpack(a)) end\n"
                "        end\n"
                "      end\n"
                "    end\n"
                "  end\n"
                "end\n"
                "out('done')"));
}

// Only a table or nothing may be a peer, and only on userdata. The peer's fields read through the
// box. getpeer on nothing or on 5 gives nil. setpeer(a) with no table removes the peer, so y
// becomes nil again.
TEST(ToluaUtilities, APeerIsATableOrNil)
{
    LuaTest lua;
    EXPECT_EQ(
        "false bad argument #2 to '?' (table or nil expected)\n"
        "false bad argument #2 to '?' (table or nil expected)\n"
        "false bad argument #2 to '?' (table or nil expected)\n"
        "false bad argument #1 to '?' (userdata expected)\n"
        "peer 1 nil nil\n"
        "nil nil\n",
        lua.Run(
            "local a = Qel.Actor.new_local()\n"
            "for _, v in ipairs({5, 'x', true}) do out(pcall(tolua.setpeer, a, v)) end\n"
            "out(pcall(tolua.setpeer, 5, {}))\n"
            "tolua.setpeer(a, {y = 1, name = 'peer'}) out(a.name, a.y, tolua.getpeer(), tolua.getpeer(5))\n"
            "tolua.setpeer(a) out(a.y, tolua.getpeer(a))"));
}

// Setting a box's own metatable again is allowed and returns true, and v still works (length 5).
TEST(BoxKinds, AClassIsCheckedAgainstTheBoxTheEngineMade)
{
    LuaTest lua;
    // Scripts cannot give an engine box another class.
    EXPECT_EQ("false the metatable of an engine object cannot be changed\n"
              "false the metatable of an engine object cannot be changed\n"
              "false the metatable of an engine object cannot be changed\n"
              "true 5\n",
              lua.Run("v, owner = Qel.Vector2(3, 4), Qel.Actor() a, c = Qel.Actor(), owner.actors\n"
                      "out(pcall(debug.setmetatable, v, getmetatable(a)))\n"
                      "out(pcall(debug.setmetatable, a, getmetatable(v)))\n"
                      "out(pcall(debug.setmetatable, c, getmetatable(a)))\n"
                      "out(debug.setmetatable(v, getmetatable(v)), v:CalcLength())"));
    // Given it from outside scripts, the box is refused where it is used.
    struct Retyped
    {
        const char* box;
        const char* given;
        const char* own;
    };
    // Each box is given another class's metatable from C. Its calls then refuse it, and "got"
    // reports the type it was given.
    const Retyped retyped[] = {{"v", "Qel::Actor", "Qel::Vector2"},
                               {"a", "Qel::Vector2", "Qel::Actor"},
                               {"c", "Qel::Actor", "Qel::ActorCollection"}};
    // Pushes the box and the metatable. lua_setmetatable pops the metatable and lua_pop drops the
    // box, leaving the stack as it was.
    auto give = [&lua](const char* box, const char* type)
    {
        lua_getglobal(lua.L, box);
        luaL_getmetatable(lua.L, type);
        lua_setmetatable(lua.L, -2);
        lua_pop(lua.L, 1);
    };
    for (const Retyped& r : retyped)
        give(r.box, r.given);
    EXPECT_EQ("test:1: Qel.Actor.Kill: argument #1 (self) must be a Qel::Actor, got Qel::Actor\n"
              "test:2: Qel.Vector2.CalcLength: argument #1 (self) must be a Qel::Vector2, got Qel::Vector2\n"
              "test:3: Qel.Actor.Kill: argument #1 (self) must be a Qel::Actor, got Qel::Actor\n"
              "test:4: Qel.Actor.actors: argument #1 (self) must be a Qel::Actor, got Qel::Actor\n",
              lua.Run("out(select(2, pcall(function() v:Kill() end)))\n"
                      "out(select(2, pcall(function() return a:CalcLength() end)))\n"
                      "out(select(2, pcall(function() c:Kill() end)))\n"
                      "out(select(2, pcall(function() return c.actors end)))"));
    // Lua owns the vector: its own class frees it.
    for (const Retyped& r : retyped)
        give(r.box, r.own);
}
} // namespace
