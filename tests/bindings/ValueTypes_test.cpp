// What scripts see of the value types and the math functions.
#include "Common/MemoryManager.h"
#include "tests/bindings/BindingTestSupport.h"
#include <gtest/gtest.h>

namespace
{
using QelTest::LuaTest;

// A fresh LuaTest is built for each test, so the globals set in SetUp, and any changes a script
// makes to them, last only for that test.
class ValueTypesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Matrix32 and RenderContext come only from other members.
        Qel::RenderContext context;
        // Scale by 2 with an offset of (1, 1): the Matrices test expects (1, 1) to map to (3, 3),
        // m*m to have _11 = 4 and _31 = 2*1 + 1 = 3, and m times its inverse to be the identity.
        context.transform = Qel::Matrix32(2, 0, 0, 2, 1, 1);
        context.color = Qel::Color(0x80FF8000u);
        context.blendMode = 2;
        // rc and m become script globals; the BoxesColoursAndContexts test expects rc to read back
        // this colour as 255 128 0 128 and blendMode as 2.
        Qel::Binding::PushCopy(lua.L, context);
        lua_setglobal(lua.L, "rc");
        Qel::Binding::PushCopy(lua.L, context.transform);
        lua_setglobal(lua.L, "m");
        // The helpers turn values into strings so that each case compares plain text; %g prints
        // 0.5 as 0.5 and a division by zero as inf.
        lua.Run("function v2(v) return string.format('(%g, %g)', v.x, v.y) end\n"
                "function box(b) return string.format('(%g, %g, %g, %g)', b.mins.x, b.mins.y, b.maxs.x, "
                "b.maxs.y) end\n"
                "function rgba(c) return string.format('%d %d %d %d', c.r, c.g, c.b, c.a) end");
    }

    // Each case pairs a script with the exact text its out calls are expected to print, one line
    // per call.
    void Check(std::initializer_list<QelTest::ScriptCase> cases) { lua.Check(cases); }

    LuaTest lua;
};

TEST_F(ValueTypesTest, Vectors)
{
    // Arithmetic works per component. Normalize returns the squared length (25 for (3, 4)) and
    // scales in place to (0.6, 0.8), while a zero vector gives 0 and stays (0, 0). IntVector2
    // truncates 2.9 and -2.9 to 2 and -2, wraps on overflow (2147483647 + 1 is -2147483648),
    // clamps 1e300 to 2147483647 and turns NaN into 0. Equality allows 0.0005 but not 0.002. Dot
    // is 1*3 + 2*4 = 11, Cross is 1*4 - 2*3 = -2, and an explicit tolerance must exceed the
    // difference: 2 fails with 2 but passes with 3.
    Check({
        {"out(v2(Qel.Vector2(3, 4)), Qel.Vector2(3, 4).x, v2(Qel.Vector2()), v2(Qel.Vector2:new_local(1)), "
         "v2(Qel.Vector2.new_local(1, 2)))",
         "(3, 4) 3 (0, 0) (1, 0) (2, 0)\n"},
        {"local a, b = Qel.Vector2(1, 2), Qel.Vector2(1, 1)\n"
         "out(v2(a + b), v2(a - b), v2(a - 5), v2(a - nil), v2(a * 2), v2(a * Qel.Vector2(3, 4)))",
         "(2, 3) (0, 1) (-1, -2) (-1, -2) (2, 4) (3, 8)\n"},
        {"local a = Qel.Vector2(1, 2) out(v2(a / 2), v2(a / Qel.Vector2(2, 4)), v2(a / 0))",
         "(0.5, 1) (0.5, 0.5) (inf, inf)\n"},
        {"local a = Qel.Vector2(1, 1)\n"
         "out(a == Qel.Vector2(1.0005, 1), a == Qel.Vector2(1.002, 1), a == Qel.Color(), a ~= Qel.Vector2(1, "
         "1))",
         "true false false false\n"},
        {"local a = Qel.Vector2(3, 4) local q = a:Normalize()\n"
         "local z = Qel.Vector2() out(q, string.format('%.3f %.3f', a.x, a.y), z:Normalize(), v2(z), "
         "Qel.Vector2(3, 4):CalcLength())",
         "25 0.600 0.800 0 (0, 0) 5\n"},
        {"local a = Qel.IntVector2(2.9, -2.9) local b = Qel.IntVector2(2147483647, -2147483648)\n"
         "out(a.x, a.y, (b + Qel.IntVector2(1, -1)).x, (b + Qel.IntVector2(1, -1)).y, (a - b).x, (a - 7).y, "
         "a == Qel.IntVector2(2, -2))",
         "2 -2 -2147483648 2147483647 -2147483645 2 true\n"},
        {"local a = Qel.IntVector2() a.x = 1e300 a.y = 0/0 out(a.x, a.y)", "2147483647 0\n"},
        {"local a, b = Qel.Vector2(1, 2), Qel.Vector2(3, 4)\n"
         "out(Qel.DotProduct(a, b), Qel.CrossProduct(a, b), Qel.EpsilonEqual(a, Qel.Vector2(1.0005, 2)), "
         "Qel.EpsilonEqual(a, b, 3), Qel.EpsilonEqual(a, b, 2))",
         "11 -2 true true false\n"},
    });
}

TEST_F(ValueTypesTest, BoxesColoursAndContexts)
{
    Check({
        {"local b = Qel.Aabb2(0, 0, 10, 5) out(b.width, b.height, b:IsEmpty(), v2(b.size)) "
         "b:IncludePoint(-2, 7) out(box(b))",
         "10 5 false (10, 5)\n(-2, 0, 10, 7)\n"},
        {"local b = Qel.Aabb2(1, 1, 0, 0) out(b:IsEmpty(), v2(b.size), b.width) "
         "b:IncludePoint(Qel.Vector2(3, 4)) out(box(b))",
         "true (0, 0) 0\n(3, 4, 3, 4)\n"},
        {"local b = Qel.Aabb2() b.mins.x = 5 out(box(b)) b.maxs = Qel.Vector2(2, 3) out(box(b))",
         "(0, 0, 0, 0)\n(0, 0, 2, 3)\n"},
        {"local c = Qel.Color(255, 128, 0) out(rgba(c), rgba(Qel.Color(300, -1, 0.9, 256)))",
         "255 128 0 255 44 255 0 0\n"},
        {"local c = Qel.Color(255, 128, 0, 128) out(rgba(Qel.Color(255, 255, 255) * c), rgba(c * "
         "Qel.Color(255, 255, 255)))",
         "255 128 0 128 255 128 0 128\n"},
        {"local g = Qel.Color(128, 128, 128, 128) out(rgba(g * g), rgba(Qel.Color(255, 255, 255) * 0.5), "
         "rgba(g * 3), rgba(g * -1))",
         "64 64 64 64 127 127 127 127 255 255 255 255 0 0 0 0\n"},
        {"local c = Qel.Color() c.r = 300 c.a = -1 out(rgba(c), c == Qel.Color(44, 0, 0, 255), c == "
         "Qel.Color(44, 0, 0, 254))",
         "44 0 0 255 true false\n"},
        {"out(rgba(rc.color), rc.blendMode, rc.transform._11) rc.color.r = 1 rc.transform._11 = 9 "
         "out(rc.color.r, rc.transform._11)",
         "255 128 0 128 2 2\n255 2\n"},
        {"rc.color = Qel.Color(1, 2, 3) rc.blendMode = 7 out(rgba(rc.color), rc.blendMode)", "1 2 3 255 7\n"},
        {"local p = Qel.RandomPair(1, 2) p.variation = 3 out(p.median, p.variation, Qel.RandomPair().median)",
         "1 3 0\n"},
    });
}

TEST_F(ValueTypesTest, Matrices)
{
    // m is the fixture's matrix; writing m._32 changes the global only for the rest of this test.
    Check({
        {"out(v2(m:TransformVector(Qel.Vector2(1, 1))), m._31)", "(3, 3) 1\n"},
        {"local i = m * m:CalcInversed() out(i._11, i._12, i._21, i._22, i._31, i._32)", "1 0 0 1 0 0\n"},
        {"local p = m * m out(p._11, p._31) m._32 = 5 out(m._32)", "4 3\n5\n"},
    });
}

TEST_F(ValueTypesTest, StringVectors)
{
    // push_back returns the value pushed, and resize fills with empty strings. Each out-of-range
    // access raises an error that names the accessor and the valid range 0..size-1, prefixed with
    // the chunk name and line of the script.
    Check({
        {"local s = Qel.StringVector() out(s:push_back('a'), s:size()) s[0] = 'b' out(s[0], s:push_back(1))",
         "a 1\nb 1\n"},
        {"local s = Qel.StringVector() s:resize(3) out(s:size(), s[2] == '') s:resize(1) out(s:size())",
         "3 true\n1\n"},
        {"local s = Qel.StringVector() s:push_back('x')\n"
         "out(select(2, pcall(function() return s[1] end)))\n"
         "out(select(2, pcall(function() return s[-1] end)))\n"
         "out(select(2, pcall(function() s[1] = 'y' end)))\n"
         "out(select(2, pcall(s.resize, s, -1)))",
         "test:2: Qel.StringVector..geti: index 1 is outside 0..0\n"
         "test:3: Qel.StringVector..geti: index -1 is outside 0..0\n"
         "test:4: Qel.StringVector..seti: index 1 is outside 0..0\n"
         "test:5: Qel.StringVector.resize: negative size -1\n"},
    });
}

TEST_F(ValueTypesTest, MathFunctions)
{
    // Round takes halves upwards (2.5 to 3, -2.5 to -2). Trunc clamps 1e20 to 2147483647 and maps
    // NaN to 0. Mod keeps the dividend's sign, gives 0 for -2147483648 mod -1, and treats 0.5 as a
    // zero divisor. Two-argument ATan gives the angle of (-1, 1), three quarters of pi. The Rand
    // results fix the generator's sequence for each seed, so any change to the generator changes
    // these numbers.
    Check({
        {"out(Qel.Round(2.5), Qel.Round(-2.5), Qel.Trunc(-2.7), Qel.Floor(-2.5), Qel.Ceil(2.1), "
         "Qel.Trunc(1e20), Qel.Trunc(0/0))",
         "3 -2 -2 -3 3 2147483647 0\n"},
        {"out(Qel.Mod(-7, 3), Qel.Mod(7, -3), Qel.Mod(-2147483648, -1), Qel.FMod(5.5, 2), Qel.Pow(2, 10))",
         "-1 1 0 1.5 1024\n"},
        {"out(pcall(Qel.Mod, 1, 0.5))", "false test:1: Qel.Mod: division by zero\n"},
        {"out(Qel.ATan(1) * 4, Qel.ATan(1, -1) / math.pi, Qel.Sqrt(16), Qel.Cos(0), Qel.Sin(0), Qel.Tan(0))",
         "3.1415926535898 0.75 4 1 0 0\n"},
        {"out(Qel.RadiansToDegrees(math.pi), Qel.DegreesToRadians(180) == math.pi)", "180 true\n"},
        {"out(Qel.EpsilonEqual(1, 1.0005), Qel.EpsilonEqual(1, 1.002), Qel.EpsilonEqual(1, 1.5, 1), "
         "Qel.EpsilonEqual(0/0, 0/0))",
         "true false true false\n"},
        {"Qel.SetRand(0, 3) out(Qel.Rand(100000, 3), Qel.Rand(100000, 11), Qel.Rand(0, 3), Qel.Rand(65535, "
         "3))\n"
         "Qel.SetRand(0, 0) out(Qel.Rand(100), Qel.Rand(), Qel.Rand(1, 2, 3))",
         "38 7719 0 2437\n38 7719 54006\n"},
        {"local r = Qel.Random() out(r >= 0, r < 2^32, r == math.floor(r))", "true true true\n"},
    });
}

// Copies and new_local values are Lua's and go back to the memory manager
// at collection; new ones stay.
TEST_F(ValueTypesTest, CopiesAndLocalValuesAreFreedAtCollection)
{
    // The sizes below are read from the test heap, so the check relies on it being the current
    // heap while the scripts run.
    Qel::MemoryHeap* heap = QelTest::GetTestHeap();
    ASSERT_EQ(heap, Qel::MemoryManager::GetCurrentHeap());
    // Collecting first keeps earlier garbage out of the baseline.
    lua.Run("collectgarbage('collect')");
    const size_t before = Qel::MemoryManager::GetHeapAllocateSize(heap);
    // Each pass makes a temporary Vector2 through + and a Color through new_local; neither is
    // kept.
    lua.Run("local a = Qel.Aabb2()\n"
            "for i = 1, 1000 do local v = a.mins + Qel.Vector2(i, i) local c = Qel.Color:new_local(i) end");
    lua.Run("collectgarbage('collect')");
    EXPECT_EQ(before, Qel::MemoryManager::GetHeapAllocateSize(heap));
    lua.Run("kept = {} for i = 1, 1000 do kept[i] = Qel.Vector2:new(i, i) end");
    lua.Run("collectgarbage('collect')");
    // Values made with Vector2:new survive collection, so the size grows by at least their
    // payload; this is checked only as a lower bound.
    EXPECT_LE(before + 1000 * sizeof(Qel::Vector2), Qel::MemoryManager::GetHeapAllocateSize(heap));
    // takeownership hands each value to the collector, so once the table is dropped they are freed
    // back to the baseline.
    lua.Run("for _, v in ipairs(kept) do tolua.takeownership(v) end kept = nil");
    lua.Run("collectgarbage('collect')");
    EXPECT_EQ(before, Qel::MemoryManager::GetHeapAllocateSize(heap));
}
} // namespace
