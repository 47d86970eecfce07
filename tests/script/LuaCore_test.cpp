/*
 * Checks the engine's Lua core against real script files: loading with its statuses and messages,
 * the script path functions, Print and the print hook, Cleanup, require and the zero-byte path
 * check. Each test gets a fresh temporary directory mounted as a bundle root, a new state, and a
 * debug capture that starts once the state exists, so tests can compare the captured text exactly.
 * Tests write scripts with Write and run them with RunFile. TearDown undoes SetUp in reverse
 * order, and skips Cleanup when a test has already closed the state and set L to null.
 */
#include "Common/BriskoMain.h"
#include "Common/BundleSystem.h"
#include "Common/FileSystem.h"
#include "Common/LuaCore.h"
#include "Debugger/ContextTable.h"
#include "Platforms/Win32/WinApi.h"
#include "tests/support/TestSupport.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace
{
namespace fs = std::filesystem;

class LuaCoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Files written under root are found through this mount, so LoadScriptFile takes names
        // relative to root.
        Qel::BundleSystem::GetInstance()->MountDirectory(root);
        L = Qel::LuaCore::CreateState();
        ASSERT_NE(nullptr, L);
        // Started after CreateState, so any output from creating the state stays out of the
        // captured text that tests compare whole.
        capture.emplace();
    }

    void TearDown() override
    {
        // Ended before Cleanup, so a script's Cleanup output at teardown is not captured; a test
        // that checks that output calls Cleanup itself.
        capture.reset();
        if (L)
            Qel::LuaCore::Cleanup(L);
        Qel::BundleSystem::GetInstance()->Unmount(root);
    }

    void Write(const std::string& name, const std::string& content)
    {
        fs::path file = fs::path(root) / name;
        fs::create_directories(file.parent_path());
        // Binary mode writes the content byte for byte, so the line numbers and text in error
        // messages match the string given.
        std::ofstream(file, std::ios::binary) << content;
    }

    // Runs a script file; "" or the error text.
    std::string RunFile(const char* name)
    {
        // A load failure skips the call; either failure leaves one message on top of the stack,
        // which is popped so the stack stays balanced across calls.
        int status = Qel::LuaCore::LoadScriptFile(L, name);
        if (status == 0)
            status = lua_pcall(L, 0, 0, 0);
        if (status == 0)
            return "";
        std::string error = lua_tostring(L, -1);
        lua_pop(L, 1);
        return error;
    }

    // Declared before root, which is initialised from it; members are built in declaration order.
    QelTest::TemporaryDirectory directory{"luacore-"};
    const std::string root = directory.Path();
    std::optional<QelTest::DebugCapture> capture; // from a ready state until before its cleanup
    lua_State* L = nullptr;
};

TEST_F(LuaCoreTest, LoadScriptFileStatusesAndMessages)
{
    Write("broken.lua", "return +");
    struct Case
    {
        const char* name;
        int status;
        const char* message;
    } cases[] = {
        {nullptr, LUA_ERRFILE, "File name is not specified"},
        {"", LUA_ERRFILE, "File name is not specified"},
        {"missing.lua", LUA_ERRFILE, "Failed to open file missing.lua"},
        {"broken.lua", LUA_ERRSYNTAX, "broken.lua:1: unexpected symbol near '+'"},
    };
    for (const Case& c : cases)
    {
        int top = lua_gettop(L);
        EXPECT_EQ(c.status, Qel::LuaCore::LoadScriptFile(L, c.name)) << c.message;
        // Every failure, including a null or empty name, must push exactly one message.
        ASSERT_EQ(top + 1, lua_gettop(L));
        EXPECT_STREQ(c.message, lua_tostring(L, -1));
        lua_pop(L, 1);
    }
}

TEST_F(LuaCoreTest, FailedReadIsAFileErrorEvenWithoutAnErrorCode)
{
    // A package whose data was cut short after it was mounted: its reads fail.
    std::string package = root + "/cut.dat";
    Qel::BundleSystem* bundles = Qel::BundleSystem::GetInstance();
    // Created writable so the script can be stored inside the package before the package is cut.
    bundles->MountPackage(package, Qel::OPEN_READ | Qel::OPEN_WRITE | Qel::OPEN_CREATE);
    Qel::FileHandle* file =
        bundles->OpenFile("cut.lua", Qel::OPEN_WRITE | Qel::OPEN_CREATE | Qel::OPEN_TRUNCATE);
    ASSERT_NE(nullptr, file);
    // The script alone is 40009 bytes (eight for the opening, 40000 x, one closing quote), so
    // cutting the package file to 40000 bytes below must lose part of its data.
    std::string script = "return '" + std::string(40000, 'x') + "'";
    ASSERT_EQ(static_cast<int>(script.size()),
              bundles->WriteFile(file, script.data(), static_cast<int>(script.size())));
    bundles->CloseFile(file);
    ASSERT_TRUE(bundles->Unmount(package));
    bundles->MountPackage(package, Qel::OPEN_READ);
    fs::resize_file(package, 40000);

    // An older error must not pass for the read's cause.
    Qel::FileSystem::GetInstance()->SetLastError(Qel::FS_ERROR_NOT_FOUND);
    int top = lua_gettop(L);
    EXPECT_EQ(LUA_ERRFILE, Qel::LuaCore::LoadScriptFile(L, "cut.lua"));
    ASSERT_EQ(top + 1, lua_gettop(L));
    // The message names the read failure with a generic cause, not the not-found error set just
    // above.
    EXPECT_STREQ("Failed to read data from file cut.lua: Unknown system error", lua_tostring(L, -1));
    lua_pop(L, 1);
    EXPECT_TRUE(bundles->Unmount(package));
}

TEST_F(LuaCoreTest, ScriptPathsComeFromTheNormalisedChunkName)
{
    Write("sub/dir/where.lua", "Print(GetScriptPath()) Print(GetScriptDirectory())"
                               " Print('[' .. loadstring('return GetScriptPath()')() .. ']')");
    // The backslash and doubled slash are normalised: the path prints as sub/dir/where.lua, the
    // directory keeps its trailing slash, and a chunk from loadstring, having no file, gets an
    // empty path.
    EXPECT_EQ("", RunFile("sub\\dir//where.lua"));
    EXPECT_EQ("sub/dir/where.lua\nsub/dir/\n[]\n", capture->Text());
}

TEST_F(LuaCoreTest, ScriptFunctionsWithoutCallerOrArgumentReadNothingOutside)
{
    // Called straight from C with no Lua caller above, both functions return an empty string.
    lua_pushcfunction(L, Qel::LuaCore::GetScriptPath);
    lua_call(L, 0, 1);
    EXPECT_STREQ("", lua_tostring(L, -1));
    lua_pushcfunction(L, Qel::LuaCore::GetScriptDirectory);
    lua_call(L, 0, 1);
    EXPECT_STREQ("", lua_tostring(L, -1));
    lua_pop(L, 2);

    // Calls with no argument, with nil or with a table print nothing, and of 'a' and 'b' only b is
    // printed.
    Write("print.lua", "Print() Print(nil) Print({}) Print('a', 'b') Print(1.5)");
    EXPECT_EQ("", RunFile("print.lua"));
    EXPECT_EQ("b\n1.5\n", capture->Text());
}

TEST_F(LuaCoreTest, ProfilerOutputWithoutFrontEndGoesUnchangedToTheLog)
{
    // The hook passes text through with no newline added, so the two calls join into one line.
    LuaPrintHook(L, "report line");
    LuaPrintHook(L, "|");
    EXPECT_EQ("report line|", capture->Text());
}

TEST_F(LuaCoreTest, CleanupCallsTheScriptsCleanupThenClosesTheState)
{
    Write("cleanup.lua", "function Cleanup() Print('cleaning') end");
    EXPECT_EQ("", RunFile("cleanup.lua"));
    // Runs the script's global Cleanup, which prints, and removes the state from the debugger's
    // context table.
    Qel::LuaCore::Cleanup(L);
    EXPECT_EQ(nullptr, LDB::Detail::ContextTable::GetInstance().Find(L));
    // Already closed, so TearDown must not clean it up a second time.
    L = nullptr;
    EXPECT_EQ("cleaning\n", capture->Text());
}

TEST_F(LuaCoreTest, RequireStoresTheModuleOnceAndReportsLoadFailures)
{
    // count rises on each run of the module, so count == 1 in main.lua shows the second require
    // did not run it again.
    Write("mod.lua", "count = (count or 0) + 1 return {}");
    Write("bad.lua", "return +");
    Write("main.lua", "local a, b = require('mod'), require('mod')\n"
                      "assert(a == b and a == package.loaded.mod and count == 1)\n"
                      "require('bad')\n");
    EXPECT_EQ(
        "main.lua:3: error loading module 'bad' from file 'bad.lua':\n\t'bad.lua:1: unexpected symbol near "
        "'+''",
        RunFile("main.lua"));
}

// A zero byte anywhere in a path argument is refused, in the last byte too;
// any other argument passes.
TEST_F(LuaCoreTest, PathArgumentsWithAZeroByteAnywhereAreRefused)
{
    const std::string refusal = "argument #2 holds a zero byte, which no file or path may hold";
    const struct
    {
        const char* what;
        std::string text;
        bool refused;
    } cases[] = {
        {"first", std::string("\0save.txt", 9), true},
        {"middle", std::string("sa\0ve.txt", 9), true},
        {"last", std::string("save.txt\0", 9), true},
        {"alone", std::string(1, '\0'), true},
        {"none", "save.txt", false},
        {"empty", "", false},
    };
    for (const auto& c : cases)
    {
        // The nil fills argument 1, so the string under test is argument 2.
        lua_settop(L, 0);
        lua_pushnil(L);
        lua_pushlstring(L, c.text.data(), c.text.size());
        EXPECT_EQ(Qel::LuaCore::RefusePathArgument(L, 2), c.refused ? refusal : "") << c.what;
    }
    lua_settop(L, 0);
    lua_pushnil(L);
    // An integer argument is not checked as a path, so even 0 passes.
    lua_pushinteger(L, 0);
    EXPECT_EQ(Qel::LuaCore::RefusePathArgument(L, 2), "");
    lua_settop(L, 0);
}
} // namespace
