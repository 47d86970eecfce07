// The script utilities as module functions: results, the strings given back
// after them, and refused arguments.
#include "Bindings/UtilityBindings.h"
#include "Common/BundleSystem.h"
#include "Common/Graphic.h"
#include "Common/LuaCore.h"
#include "tests/bindings/BindingTestSupport.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

namespace
{
using QelTest::LuaTest;

// Fixture that registers only the utility functions into a Qel module and exposes a Graphic as `g`
// and a test Shape as `shape` to scripts.
class UtilityBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // BeginModule(nullptr) opens the global scope and the nested "Qel" module puts the
        // functions at Qel.<name>; each BeginModule is closed by an EndModule in reverse order.
        Qel::Binding::Registrar reg(lua.L);
        reg.BeginModule(nullptr);
        reg.BeginModule("Qel");
        Qel::Binding::RegisterUtilityFunctions(reg);
        reg.EndModule();
        reg.EndModule();
        Qel::BundleSystem::GetInstance()->MountDirectory(directory.Path());
        // A 100 by 50 graphic at 7,7; after Update(0), CalcActorActualExtent(g) gives (0, 0, 100,
        // 50), so the position does not enter the plain extent.
        graphic.size = Qel::Vector2(100, 50);
        graphic.position = Qel::Vector2(7, 7);
        graphic.Update(0);
        LuaPushObject(lua.L, &graphic, "Qel::Graphic");
        lua_setglobal(lua.L, "g");
        // A shape that is not a Qel::Actor, for the refused-argument case.
        LuaPushObject(lua.L, &shape, "QelTest::Shape");
        lua_setglobal(lua.L, "shape");
        lua.Run("function box(b) return string.format('(%g, %g, %g, %g)', b.mins.x, b.mins.y, b.maxs.x, "
                "b.maxs.y) end");
    }
    void TearDown() override
    {
        lua.Close();
        Qel::BundleSystem::GetInstance()->Unmount(directory.Path());
    }

    // Destroyed in reverse order, so the Lua state goes before the graphic and shape that its
    // globals point to.
    QelTest::TemporaryDirectory directory{"utility_bindings_"};
    Qel::Graphic graphic;
    QelTest::Shape shape;
    LuaTest lua;
};

TEST_F(UtilityBindings, ResultsAndTheStringsGivenBack)
{
    const std::pair<const char*, std::string> cases[] = {
        {"out(Qel.Localize('MENU'))", "MENU MENU\n"},
        {"local z, t = Qel.ZipToBase64('ab\\0cd') local u, w = Qel.UnzipFromBase64(z)\n"
         "out(u == 'ab\\0cd', t == 'ab\\0cd', w == z, #u, z:sub(-2) == '\\r\\n')",
         "true true true 5 true\n"},
        {"out(Qel.GetCurrentDateTime('%%'))", "% %%\n"},
        {"local p, t = Qel.SaveStringToFile('note.txt', 'x\\0y') out(p, #t)", "note.txt 3\n"},
        {"local t, p = Qel.LoadFileToString('note.txt') out(#t, p)", "3 note.txt\n"},
        {"out(Qel.DoesPathExist('note.txt'))", "true note.txt\n"},
        {"out(Qel.DoesPathExist('none'))", "false none\n"},
        {"out(box(Qel.CalcActorActualExtent(g)), box(Qel.CalcActorActualExtent(g, true)))",
         "(0, 0, 100, 50) (0.1, 0.1, 0, 0)\n"},
        {"out(Qel.DumpObject(g):find('Qel::Graphic', 1, true) ~= nil)", "true\n"},
    };
    for (const auto& [code, output] : cases)
        EXPECT_EQ(lua.Run(code), output) << code;
}

TEST_F(UtilityBindings, RefusedArguments)
{
    // Each output is the exact error text Run reports, naming the function and the expected type;
    // nil is refused in the same way as a wrong type.
    const struct
    {
        const char* code;
        const char* output;
    } cases[] = {
        {"Qel.CalcActorActualExtent(shape)",
         "error: test:1: Qel.CalcActorActualExtent: Qel::Actor expected\n"},
        {"Qel.CalcActorActualExtent(nil)", "error: test:1: Qel.CalcActorActualExtent: Qel::Actor expected\n"},
        {"Qel.DumpObject(nil)", "error: test:1: Qel.DumpObject: object expected, got nil\n"},
        {"Qel.SaveApplicationData(nil)",
         "error: test:1: Qel.SaveApplicationData: object expected, got nil\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lua.Run(c.code), c.output) << c.code;
}

// A save that cannot complete is the script's error, and the old file stays.
TEST_F(UtilityBindings, FailedSaveIsTheScriptsError)
{
    // Writes 'old' with no limit, so the failing write below has an existing file to leave
    // untouched.
    lua.Run("Qel.SaveStringToFile('small.txt', 'old')");
    std::string output;
    {
        // The limit lasts only for this block, so the check and the file read below run without
        // it.
        QelTest::FileSizeLimit limit(4096);
        output = lua.Run("Qel.SaveStringToFile('small.txt', string.rep('n', 10000))");
    }
    // rfind at position 0 only checks that the output starts with this text; whatever follows the
    // path is not compared.
    EXPECT_EQ(output.rfind("error: test:1: Qel.SaveStringToFile: Failed to write data to FileStream "
                           "(\"small.txt\"). ",
                           0),
              0u)
        << output;
    // The 10000-byte write against a 4096-byte limit failed without replacing the earlier content.
    EXPECT_EQ(QelTest::ReadWholeFile(directory.Path() + "/small.txt"), "old");
}
} // namespace
