// require as scripts see it: lookup through package.path in the mounted
// bundles, loading once, and its errors.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
// returning void. A signalled run is reported here, but its outcome is still returned.
Outcome RunGame(const TempDirectory& game)
{
    Outcome outcome = RunBrisko(game.Path());
    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    return outcome;
}

TEST(Require, LoadsOnceAndReturnsTheModuleValue)
{
    TempDirectory game;
    // The module counts its own loads in a global and returns the name require passed it as `...`,
    // with its script path and directory. For counter.lua at the folder root, the directory is
    // empty.
    game.Write("counter.lua", "loads = (loads or 0) + 1\nreturn { name = ..., path = GetScriptPath(),"
                              " dir = GetScriptDirectory() }\n");
    // A module that returns nothing makes require give true, and that true is what package.loaded
    // holds.
    game.Write("nothing.lua", "local x = 1\n");
    // A module that fills package.loaded itself makes require return that stored value on both
    // calls.
    game.Write("stores.lua", "package.loaded[...] = 'stored by the module'\n");
    game.Write("Main.lua", R"(
local a = require('counter')
local b = require('counter')
Print(tostring(a == b) .. ' ' .. loads .. ' ' .. a.name .. ' ' .. a.path .. ' ' .. a.dir)
Print(tostring(require('nothing')) .. ' ' .. tostring(package.loaded.nothing) .. ' ' .. tostring(require('nothing')))
Print(require('stores') .. ' ' .. require('stores'))
Print(GetScriptPath() .. '|' .. GetScriptDirectory() .. '|' .. loadstring('return GetScriptPath()')() .. '|')
)");
    Outcome outcome = RunGame(game);
    EXPECT_EQ(0, outcome.exitCode);
    // ".\\?.lua" names a path relative to the current directory, which a
    // plain bundle refuses; "?.lua" finds the module.
    EXPECT_EQ("true 1 counter counter.lua \ntrue true true\n"
              "stored by the module stored by the module\nMain.lua|||\n",
              outcome.err);
}

// Games made on Windows name their files in any case.
TEST(Require, ScriptsAreFoundWhateverTheCaseOfTheirNames)
{
    TempDirectory game;
    // The main script itself is found under an upper-case name.
    game.Write("MAIN.LUA", "Print(require('Scripts/Helper') .. ' ' .. require('SCRIPTS/HELPER'))\n");
    game.Write("scripts/helper.lua", "return 'helper ' .. GetScriptPath()");
    Outcome outcome = RunGame(game);
    EXPECT_EQ(0, outcome.exitCode);
    // The module is loaded once for each name it was asked by.
    EXPECT_EQ("helper Scripts/Helper.lua helper SCRIPTS/HELPER.lua\n", outcome.err);
}

// 'a.b' loads a.b.lua, not a/b.lua, so dots are not turned into separators. Once package.path is
// 'scripts/?.lua', 'm' loads scripts/m.lua over the root m.lua. A numeric package.path is accepted
// and simply finds nothing, while a table is refused. require with no argument reports '?' as the
// function name.
TEST(Require, TemplatesKeepDotsInNamesAndFollowPackagePath)
{
    TempDirectory game;
    game.Write("a.b.lua", "return 'flat a.b'");
    game.Write("a/b.lua", "return 'nested a/b'");
    game.Write("scripts/m.lua", "return 'scripts m'");
    game.Write("m.lua", "return 'root m'");
    game.Write("sub/Main.lua", "");
    game.Write("Main.lua", R"(
Print(require('a.b'))
package.path = 'scripts/?.lua'
Print(require('m'))
local ok, e = pcall(require, 'a.b2')
Print(e)
package.path = 42
Print(select(2, pcall(require, 'zz')))
package.path = {}
Print(select(2, pcall(require, 'zz')))
Print(select(2, pcall(require)))
)");
    Outcome outcome = RunGame(game);
    EXPECT_EQ(0, outcome.exitCode);
    EXPECT_EQ("flat a.b\nscripts m\n"
              "error loading module 'a.b2':\n\tfile not found or cannot be read\n"
              "error loading module 'zz':\n\tfile not found or cannot be read\n"
              "'package.path' must be a string\n"
              "bad argument #1 to '?' (string expected, got no value)\n",
              outcome.err);
}

// Two modules requiring each other make the inner require of loopa fail, with the error placed in
// loopb.lua. A module that raised an error keeps failing: the second require of 'fails' gives the
// loop message instead of the module's own error.
TEST(Require, LoopsFailedModulesAndSyntaxErrors)
{
    TempDirectory game;
    game.Write("loopa.lua", "require('loopb') return 'a'");
    game.Write("loopb.lua", "require('loopa') return 'b'");
    game.Write("broken.lua", "return +");
    game.Write("fails.lua", "error('module failed')");
    game.Write("Main.lua", R"(
Print(select(2, pcall(require, 'loopa')))
Print(select(2, pcall(require, 'broken')))
Print(select(2, pcall(require, 'fails')))
Print(select(2, pcall(require, 'fails')))
)");
    Outcome outcome = RunGame(game);
    EXPECT_EQ(0, outcome.exitCode);
    EXPECT_EQ("loopb.lua:1: loop or previous error loading module 'loopa'\n"
              "error loading module 'broken' from file 'broken.lua':\n\t'broken.lua:1: unexpected symbol "
              "near '+''\n"
              "fails.lua:1: module failed\n"
              "loop or previous error loading module 'fails'\n",
              outcome.err);
}
} // namespace
