// brisko on game directories and scripts made to break it: every case ends
// within the time limit, with exit code 0 or 1 and the expected text.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include "lua.hpp"
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

// One scenario, like FileErrors' Case, plus a step run in the child before brisko starts, and a
// choice between exact and partial matching of standard error.
struct Case
{
    const char* name;
    std::function<void(const TempDirectory&)> setUp;
    // nullptr where nothing needs to change in the child.
    std::function<void()> prepare; // in the child, in the game directory
    int exitCode;
    std::string expected; // the whole standard error, or a part of it when `part`
    bool part;
};

// Each case gets a fresh game directory with a default Main.lua, then its own files, then one
// brisko run. The checks go in order: timing out or dying by a signal stops the whole test, then
// the exit code, then standard error.
void RunCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
    {
        TempDirectory game;
        game.Write("Main.lua", "Print('ran')");
        c.setUp(game);
        Outcome outcome = RunBrisko(game.Path(), c.prepare);
        ASSERT_FALSE(outcome.timedOut) << c.name << "\n" << outcome.err;
        ASSERT_TRUE(outcome.exited) << c.name << ": signal " << outcome.signal << "\n" << outcome.err;
        EXPECT_EQ(c.exitCode, outcome.exitCode) << c.name << "\n" << outcome.err;
        // With `part` set, only that the expected text occurs anywhere in standard error is
        // checked.
        if (c.part)
            EXPECT_NE(std::string::npos, outcome.err.find(c.expected)) << c.name << "\n" << outcome.err;
        else
            EXPECT_EQ(c.expected, outcome.err) << c.name;
    }
}

// The link's target is stored as given, so a relative target resolves from the link's own folder.
// The folder that will hold the link must already exist.
void Link(const TempDirectory& game, const std::string& target, const std::string& name)
{
    fs::create_directory_symlink(target, fs::path(game.Path()) / name);
}

// The runner has already written Main.lua, and mkfifo fails on an existing path, so any file of
// that name is removed first. A failed ASSERT here returns only from Fifo, and the test is marked
// failed.
void Fifo(const TempDirectory& game, const std::string& name)
{
    fs::path path = fs::path(game.Path()) / name;
    fs::remove(path);
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
}

// The whole standard error when ".attributes" is a FIFO: the engine ends with 1, reporting it as
// unopenable.
const char* const UnreadableAttributes =
    "Unhandled exception: Failed to create file stream (\".attributes\"). Access denied\n";

TEST(HostileData, GameDirectories)
{
    RunCases({
        {"links to . and ..",
         [](const TempDirectory& g)
         {
             // Links back to the directory itself and to its parent make loops for any walk that
             // follows links. The run must still end normally.
             Link(g, ".", "self");
             Link(g, "..", "up");
             g.Write("sub/.attributes", "\"*\" MipMaps \"true\"");
             // Written after "sub/.attributes", because that write creates "sub", which this link
             // needs. "../.." from "sub" leads outside the game directory.
             Link(g, "../..", "sub/outside");
         },
         nullptr, 0, "ran\n", false},
        {"link to /", [](const TempDirectory& g) { Link(g, "/", "root"); }, nullptr, 0, "ran\n", false},
        {"linked asset folder with its attributes",
         [](const TempDirectory& g)
         {
             g.Write("elsewhere/.attributes", "\"*\" MipMaps \"true\"");
             // An absolute target, so the attributes are reached only through the link "assets".
             Link(g, g.Path() + "/elsewhere", "assets");
         },
         nullptr, 0, "ran\n", false},
        {"FIFO contents.dat", [](const TempDirectory& g) { Fifo(g, "contents.dat"); }, nullptr, 1,
         "Unable to open packed bundle", true},
        {"FIFO Main.lua", [](const TempDirectory& g) { Fifo(g, "Main.lua"); }, nullptr, 1,
         "Failed to load script: Failed to open file Main.lua\nUnhandled exception\n", true},
        {"FIFO module",
         [](const TempDirectory& g)
         {
             // require of a FIFO module fails like a missing file, and pcall turns that into a
             // printed message with exit code 0.
             Fifo(g, "mod.lua");
             g.Write("Main.lua", "Print(select(2, pcall(require, 'mod')))");
         },
         nullptr, 0, "error loading module 'mod':\n\tfile not found or cannot be read\n", false},
        {"FIFO .attributes", [](const TempDirectory& g) { Fifo(g, ".attributes"); }, nullptr, 1,
         UnreadableAttributes, false},
        {"directory .attributes", [](const TempDirectory& g) { g.Write(".attributes/x", "x"); }, nullptr, 0,
         "ran\n", false},
        {"dangling link contents.dat",
         [](const TempDirectory& g)
         { fs::create_symlink("missing.dat", fs::path(g.Path()) / "contents.dat"); },
         nullptr, 0, "ran\n", false},
        {"deleted working directory", [](const TempDirectory& g) { g.Write("doomed/.keep", ""); },
         []
         {
             // Runs in the child: it empties "doomed", enters it and removes it, leaving brisko a
             // deleted working directory. If any step fails, exit code 111 makes the exit-code
             // check fail.
             if (unlink("doomed/.keep") != 0 || chdir("doomed") != 0 || rmdir("../doomed") != 0)
                 _exit(111);
         },
         1,
         ":\n  Qel::Win32::FileSystem.GetCurrentDirectory(): size of buffer is insufficient\nUnhandled "
         "exception\n",
         true},
    });
}

// A chunk compiled the way luac does it.
std::string Compile(const std::string& source)
{
    // A fresh Lua state compiles the source. lua_dump then hands its bytes to the writer in
    // pieces, and they are appended to `chunk`. Source that does not compile gives an empty
    // string.
    lua_State* L = luaL_newstate();
    std::string chunk;
    if (luaL_loadstring(L, source.c_str()) == 0)
        lua_dump(
            L,
            [](lua_State*, const void* p, size_t size, void* out)
            {
                static_cast<std::string*>(out)->append(static_cast<const char*>(p), size);
                // 0 tells lua_dump to go on writing.
                return 0;
            },
            &chunk);
    lua_close(L);
    return chunk;
}

TEST(HostileData, Scripts)
{
    // The #if inside the list throws the formatter's layout of every case.
    // clang-format off
    RunCases({
        {"forged coroutine sentinels",
         [](const TempDirectory& g)
         {
             // The script finds a registry table keyed by a suspended coroutine. It puts that
             // table's value's metatable on many new userdata, collects garbage and resumes. The
             // run must print 'survived' and end with 0.
             g.Write("Main.lua", "local co = coroutine.create(function() coroutine.yield() end)\n"
                                 "coroutine.resume(co)\n"
                                 "for _, t in pairs(debug.getregistry()) do\n"
                                 "  if type(t) == 'table' and t[co] then\n"
                                 "    local mt = debug.getmetatable(t[co])\n"
                                 "    for i = 1, 100 do debug.setmetatable(newproxy(), mt) end\n"
                                 "    debug.setmetatable(newproxy(true), mt)\n"
                                 "  end\n"
                                 "end\n"
                                 "collectgarbage() collectgarbage()\n"
                                 "coroutine.resume(co)\n"
                                 "co = coroutine.create(function() coroutine.yield() end)\n"
                                 "coroutine.resume(co) coroutine.resume(co)\n"
                                 "Print('survived')");
         },
         nullptr, 0, "survived\n", false},
        {"pattern recursion",
         [](const TempDirectory& g)
         {
             // 'a?' repeated 200000 times must fail with "pattern too complex". The gsub of 40000
             // '.' on a one-character string finds no match and returns 'x', hence "true x".
             g.Write("Main.lua",
                     "local n = 200000\n"
                     "local ok, e = pcall(string.find, string.rep('a', n), string.rep('a?', n))\n"
                     "Print(tostring(ok) .. ' ' .. e)\n"
                     "ok, e = pcall(function() return ('x'):gsub(string.rep('.', 40000), '') end)\n"
                     "Print(tostring(ok) .. ' ' .. e)");
         },
         nullptr, 0, "false pattern too complex\ntrue x\n", false},
#if QEL_ROUTE_GLOBAL_NEW
        // Only where the engine's own strings draw on its heap (not in sanitizer builds).
        {"C++ exception in an engine function",
         [](const TempDirectory& g)
         {
             // Each '?' of the path takes the whole name: far more than the heap holds.
             g.Write("Main.lua", "package.path = string.rep('?', 4096)\n"
                                 "local ok, e = pcall(require, string.rep('x', 100000))\n"
                                 "Print(tostring(ok) .. ' ' .. tostring(e))");
         },
         nullptr, 0, "false not enough memory\n", false},
#endif
        {"precompiled main and module",
         [](const TempDirectory& g)
         {
             // Both files hold compiled bytes rather than source. The expected "precompiled 42"
             // shows the module's function ran (2 * 21).
             g.Write("Main.lua", Compile("local m = require('mod') Print(m.text .. ' ' .. m.twice(21))"));
             g.Write("mod.lua",
                     Compile("return { text = 'precompiled', twice = function(x) return 2 * x end }"));
         },
         nullptr, 0, "precompiled 42\n", false},
    });
    // clang-format on
}

// Started without standard input and error, the program opens them on
// /dev/null before anything else, so that nothing it opens later (the
// single-instance mutex) takes their place.
TEST(HostileData, ClosedStandardStreams)
{
    // The first instance keeps running until a "stop" module appears, which the test writes at the
    // end.
    TempDirectory first;
    first.Write("Main.lua", "while not pcall(require, 'stop') do\n"
                            "  Print('waiting') package.loaded.stop = nil\n"
                            "end\n");
    // Both runs get the same namespace, so both look for the same mutex.
    const std::string space = QelTest::NewObjectNamespace();
    QelTest::BriskoProcess running(
        first.Path(),
        []
        {
            // Both closes run in the child before brisko starts, so it begins with descriptors 0
            // and 2 free.
            close(0);
            close(2);
        },
        QelTest::Instance::MustBeFree, space);
    // The file a held mutex keeps open in this namespace. A descriptor's link matching it shows
    // brisko holds the mutex.
    const std::string segment =
        WinApiStandIn::NamedMutexPath(space.c_str(), "FA3365CA-CD4F-45E3-9EB3-73F7B02F7EBB");
    const std::string fds = "/proc/" + std::to_string(running.Pid()) + "/fd/";
    // Ready once it holds the mutex's segment open.
    auto holdsSegment = [&]
    {
        // Errors are kept in `error` rather than thrown, since the process may exit while its
        // descriptors are read. Any error just counts as "not yet".
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fds, error))
            if (fs::read_symlink(entry.path(), error) == segment)
                return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits until the segment is held, the process is gone, or 20 seconds pass.
    while (!holdsSegment() && fs::exists(fds) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!holdsSegment())
    {
        Outcome outcome = running.Finish();
        // A run that ended with 0 and printed nothing to standard output is what an instance does
        // when the mutex is already held elsewhere. The test is skipped rather than failed.
        if (outcome.exited && outcome.exitCode == 0 && outcome.out.empty())
            GTEST_SKIP() << "another instance runs on this machine";
        FAIL() << "never took the mutex";
    }
    // Had 0 or 2 not been reopened, the mutex's segment could have taken one of these numbers.
    for (int fd : {0, 2})
    {
        std::error_code error;
        EXPECT_EQ("/dev/null", fs::read_symlink(fds + std::to_string(fd), error).string()) << fd;
    }

    // The mutex is intact: a second instance ends at once, silently.
    TempDirectory second;
    second.Write("Main.lua", "Print('second instance ran')");
    // MayBeHeld lets this run find the mutex taken. It must end at once with 0 and write nothing
    // to standard error.
    Outcome outcome = RunBrisko(second.Path(), nullptr, QelTest::Instance::MayBeHeld, space);
    EXPECT_TRUE(outcome.exited && outcome.exitCode == 0) << outcome.err;
    EXPECT_EQ("", outcome.err);

    // The first instance's loop now finds the module, so its script returns and it exits.
    first.Write("stop.lua", "return true");
    Outcome firstOutcome = running.Finish();
    EXPECT_FALSE(firstOutcome.timedOut);
    EXPECT_TRUE(firstOutcome.exited);
    EXPECT_EQ(0, firstOutcome.exitCode);
}
} // namespace
