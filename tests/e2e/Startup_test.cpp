// brisko as a program: data lookup, exit codes, diagnostics, single instance.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/TestSupport.h"
#include "Platforms/Win32/WinApi.h"
#include <filesystem>
#include <cstdio>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

void ExpectExit(const Outcome& outcome, int code)
{
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal << "\n" << outcome.err;
    EXPECT_EQ(code, outcome.exitCode) << outcome.err;
}

TEST(Startup, MissingMainScriptIsAPanicInAnUnhandledExceptionBox)
{
    TempDirectory game;
    Outcome outcome = RunBrisko(game.Path());
    ExpectExit(outcome, 1);
    // The report once, then the box's caption.
    EXPECT_EQ("Panic error in file \"Common/BriskoMain.cpp\", line 94:\n"
              "  Script \"Main.lua\" not found\n"
              "Unhandled exception\n",
              outcome.err);
}

TEST(Startup, MainScriptThatPrintsEndsWithZero)
{
    TempDirectory game;
    game.Write("Main.lua", "Print('hello from Main.lua')\nPrint(42)\nPrint()\nPrint(nil)\n");
    Outcome outcome = RunBrisko(game.Path());
    ExpectExit(outcome, 0);
    EXPECT_EQ("hello from Main.lua\n42\n", outcome.err);
    EXPECT_EQ("", outcome.out);
}

TEST(Startup, PackageAloneOrOverriddenByLooseFiles)
{
    TempDirectory game;
    game.Write("contents.dat", QelTest::MakePackage({{"Main.lua", "Print('package main') require('util')"},
                                                     {"util.lua", "Print('package util')"},
                                                     {"lib/deep.lua", "return 'deep'"}}));
    {
        Outcome outcome = RunBrisko(game.Path());
        ExpectExit(outcome, 0);
        EXPECT_EQ("package main\npackage util\n", outcome.err);
    }
    game.Write("Main.lua",
               "Print('loose main') require('util') package.path = 'lib/?.lua' Print(require('deep'))");
    {
        Outcome outcome = RunBrisko(game.Path());
        ExpectExit(outcome, 0);
        EXPECT_EQ("loose main\npackage util\ndeep\n", outcome.err);
    }
}

TEST(Startup, DirectoryNamedLikeThePackageIsNotMounted)
{
    TempDirectory game;
    game.Write("contents.dat/readme.txt", "not a package");
    game.Write("Main.lua", "Print('ran')");
    Outcome outcome = RunBrisko(game.Path());
    ExpectExit(outcome, 0);
    EXPECT_EQ("ran\n", outcome.err);
}

TEST(Startup, DamagedPackageEndsInAnUnhandledExceptionBox)
{
    TempDirectory game;
    game.Write("contents.dat", "not a package at all");
    game.Write("Main.lua", "Print('must not run')");
    Outcome outcome = RunBrisko(game.Path());
    ExpectExit(outcome, 1);
    // The report follows a line naming the package.
    const std::string named = "Warning: While reading \"" + game.Path() + "/contents.dat\":\n";
    EXPECT_EQ(0u, outcome.err.find(named + "Panic error in file \"Common/PackedBundle.cpp\"")) << outcome.err;
    EXPECT_EQ(outcome.err.size() - 21, outcome.err.find("\nUnhandled exception\n")) << outcome.err;
    EXPECT_EQ(std::string::npos, outcome.err.find("must not run"));
}

TEST(Startup, ScriptsAroundTheReadBufferSizeLoadWhole)
{
    for (size_t size : {32767u, 32768u, 32769u, 70000u})
    {
        TempDirectory game;
        std::string tail = "\nPrint('end of script')\n";
        std::string script = "--" + std::string(size - 2 - tail.size(), 'x') + tail;
        ASSERT_EQ(size, script.size());
        game.Write("Main.lua", script);
        Outcome outcome = RunBrisko(game.Path());
        ExpectExit(outcome, 0);
        EXPECT_EQ("end of script\n", outcome.err) << size;
    }
}

TEST(Startup, ScriptsSeeTheReducedLibrarySet)
{
    TempDirectory game;
    game.Write("Main.lua", R"(
local names = {}
for name in pairs(_G) do names[#names + 1] = name end
table.sort(names)
Print(table.concat(names, ' '))
Print(type(debug.debug) .. ' ' .. type(debug.traceback) .. ' ' .. type(string.rep) .. ' ' .. type(table.sort))
local p = {}
for name, value in pairs(package) do p[#p + 1] = name .. '=' .. type(value) end
table.sort(p)
Print(table.concat(p, ' ') .. ' ' .. package.path .. ' ' .. tostring(package.loaded.string == string))
)");
    Outcome outcome = RunBrisko(game.Path());
    ExpectExit(outcome, 0);
    // The globals as they are now; io, os, math, dofile, loadfile and print
    // must never appear.
    EXPECT_EQ(
        "ALIGN_HORIZONTAL_CENTER ALIGN_HORIZONTAL_LEFT ALIGN_HORIZONTAL_NONE ALIGN_HORIZONTAL_RIGHT "
        "ALIGN_VERTICAL_BOTTOM ALIGN_VERTICAL_CENTER ALIGN_VERTICAL_NONE ALIGN_VERTICAL_TOP "
        "GetScriptDirectory GetScriptPath LDB Print Qel _G _VERSION assert collectgarbage coroutine debug "
        "error gcinfo getfenv getmetatable ipairs load loadstring newproxy next package pairs pcall profiler "
        "rawequal rawget rawset require select setfenv setmetatable string table tolua tonumber tostring "
        "type unpack xpcall\n"
        "nil function function function\n"
        "loaded=table path=string .\\?.lua;?.lua true\n",
        outcome.err);
}

TEST(Startup, FailuresOfMainScriptEndWithExitCodeOne)
{
    struct Case
    {
        const char* script;
        const char* expected;
    } cases[] = {
        {"Print('before')\nerror('boom')", "before\nLua error has occurred: Main.lua:2: boom\n"},
        {"error({})", "Panic error in file \"Common/BriskoMain.cpp\", line 36:\n"
                      "  Failed to run script: (error object is not a string)\nUnhandled exception\n"},
        {"local = 1",
         "Panic error in file \"Common/BriskoMain.cpp\", line 28:\n"
         "  Failed to load script: Main.lua:1: '<name>' expected near '='\nUnhandled exception\n"},
        {"function Cleanup() error('late') end", "Lua error has occurred: Main.lua:1: late\n"},
        {"local co = coroutine.create(function() error('inner') end) coroutine.resume(co)",
         "Lua error has occurred: Main.lua:1: Main.lua:1: inner\n"},
#if QEL_ROUTE_GLOBAL_NEW
        // Only where engine objects draw on the engine's heap (not in sanitizer
        // builds): the report of its exhaustion cannot draw on it.
        {"local t = {} for i = 1, 1e8 do t[i] = Qel.Actor:new() end",
         "Lua error has occurred: not enough memory\n"},
#endif
    };
    for (const Case& c : cases)
    {
        TempDirectory game;
        game.Write("Main.lua", c.script);
        Outcome outcome = RunBrisko(game.Path());
        ExpectExit(outcome, 1);
        // Each text once.
        EXPECT_EQ(c.expected, outcome.err) << c.script;
    }
}

// Reports made while the process is still being set up, before the
// program's main, end as every other fatal report does.
TEST(Startup, FatalReportsBeforeMainEndWithTheReportAndExitCodeOne)
{
    namespace fs = std::filesystem;
    TempDirectory game;
    game.Write("Main.lua", "Print('ran')");
    // A copy of brisko whose own path does not fit the buffer it is read into.
    TempDirectory deep;
    fs::path directory = deep.Path();
    for (char letter : {'a', 'b', 'c'})
        directory /= std::string(200, letter);
    fs::create_directories(directory);
    const std::string longPath = (directory / "brisko").string();
    ASSERT_GE(longPath.size(), 512u);
    fs::copy_file(QelTest::BriskoPath, longPath);
    fs::permissions(longPath, fs::perms::owner_all);

    struct Case
    {
        const char* name;
        std::string executable;
        std::function<void()> prepare;
        const char* expected;
    } cases[] = {
        {"path of 512 bytes", longPath, nullptr,
         "Assertion failed in file \"Platforms/Win32/Win32Application.cpp\", line 400:\n"
         "  ::GetModuleFileNameA: size of buffer is insufficient\n"
         "Assertion error\n"},
#if !defined(__SANITIZE_ADDRESS__)
        // The sanitizer itself needs far more address space than this.
        {"address space too small for the heaps", "",
         []
         {
             const rlim_t limit = 350000 * 1024;
             const rlimit addressSpace = {limit, limit};
             setrlimit(RLIMIT_AS, &addressSpace);
         },
         "Panic error in file \"Platforms/Win32/Win32MemorySystem.cpp\", line 13:\n"
         "  Failed to allocate system memory\n"
         "Panic error\n"},
#endif
    };
    for (const Case& c : cases)
    {
        Outcome outcome = RunBrisko(game.Path(), c.prepare, QelTest::Instance::MustBeFree,
                                    QelTest::NewObjectNamespace(), c.executable);
        ExpectExit(outcome, 1);
        EXPECT_EQ(c.expected, outcome.err) << c.name;
        EXPECT_EQ("", outcome.out) << c.name;
    }
}

TEST(Startup, GlobalCleanupIsCalledOnceAfterTheScript)
{
    TempDirectory game;
    game.Write("Main.lua", "function Cleanup() Print('cleanup') end\nPrint('main')\n");
    Outcome outcome = RunBrisko(game.Path());
    ExpectExit(outcome, 0);
    EXPECT_EQ("main\ncleanup\n", outcome.err);
}

TEST(Startup, SecondInstanceEndsAtOnceWithZeroAndNoOutput)
{
    TempDirectory first;
    // Waits until the test drops "stop.lua" beside it.
    first.Write("Main.lua", "Print('ready')\n"
                            "while not pcall(require, 'stop') do package.loaded.stop = nil end\n"
                            "Print('stopped')\n");
    // Both in one namespace, so that they meet.
    const std::string space = QelTest::NewObjectNamespace();
    QelTest::BriskoProcess running(first.Path(), nullptr, QelTest::Instance::MustBeFree, space);
    ASSERT_TRUE(running.WaitForError("ready\n"));

    TempDirectory second;
    second.Write("Main.lua", "Print('second instance ran')");
    Outcome outcome = RunBrisko(second.Path(), nullptr, QelTest::Instance::MayBeHeld, space);
    ExpectExit(outcome, 0);
    EXPECT_EQ("", outcome.err);
    EXPECT_EQ("", outcome.out);

    first.Write("stop.lua", "return true");
    Outcome firstOutcome = running.Finish();
    ExpectExit(firstOutcome, 0);
    EXPECT_EQ("ready\nstopped\n", firstOutcome.err);

    // With the first gone, the second one runs.
    outcome = RunBrisko(second.Path(), nullptr, QelTest::Instance::MustBeFree, space);
    ExpectExit(outcome, 0);
    EXPECT_EQ("second instance ran\n", outcome.err);
}
// Another local user cannot stop this user's games, root's or another's,
// whatever they make first in a directory all users share, where the named
// objects of a user without a private runtime directory once were; also
// not by links at the names such a directory was moved aside to. The game
// keeps them under its user's home, closed to others.
TEST(Startup, WhatAnotherUserPutsInASharedDirectoryStopsNoRun)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs to act as a second user";
    const struct
    {
        const char* name;
        int (*make)(const std::string& path); // as the other user
    } planted[] = {
        {"a directory", [](const std::string& path) { return mkdir(path.c_str(), 0777); }},
        {"a closed directory", [](const std::string& path) { return mkdir(path.c_str(), 0700); }},
        {"a file",
         [](const std::string& path) { return close(open(path.c_str(), O_CREAT | O_WRONLY, 0666)); }},
        {"a link", [](const std::string& path) { return symlink("/tmp", path.c_str()); }},
        {"a FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0666); }},
        {"a directory, and links at the names it would be moved aside to",
         [](const std::string& path)
         {
             // The run is the grandparent: the child that plants is forked from it.
             const std::string aside = path + ".refused-" + std::to_string(getppid());
             return mkdir(path.c_str(), 0777) | symlink("/tmp", aside.c_str());
         }},
    };
    // Root's games, and those of a user whom root does not help.
    const struct
    {
        uid_t player;
        uid_t other;
    } users[] = {{0, 65534}, {65534, 65533}};
    for (const auto& user : users)
    {
        for (const auto& p : planted)
        {
            SCOPED_TRACE(std::string(p.name) + " of user " + std::to_string(user.other) + ", played by " +
                         std::to_string(user.player));
            TempDirectory game;
            game.Write("Main.lua", "Print('the game runs')\n");
            TempDirectory home;
            ASSERT_EQ(0, chmod(game.Path().c_str(), 0755));
            ASSERT_EQ(0, chmod((game.Path() + "/Main.lua").c_str(), 0644));
            ASSERT_EQ(0, chown(home.Path().c_str(), user.player, user.player));
            Outcome outcome =
                RunBrisko(game.Path(),
                          [&]
                          {
                              // A /dev/shm of the run's own, so that no other run sees what is planted.
                              if (unshare(CLONE_NEWNS) != 0 ||
                                  mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                                  mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") != 0)
                                  _exit(98);
                              const std::string shared = "/dev/shm/brisko-" + std::to_string(user.player);
                              pid_t planter = fork();
                              if (planter == 0)
                                  _exit(setresgid(user.other, user.other, user.other) != 0 ||
                                                setresuid(user.other, user.other, user.other) != 0 ||
                                                p.make(shared) != 0
                                            ? 97
                                            : 0);
                              int status = 0;
                              if (waitpid(planter, &status, 0) != planter || !WIFEXITED(status) ||
                                  WEXITSTATUS(status) != 0)
                                  _exit(97);
                              unsetenv("XDG_RUNTIME_DIR");
                              setenv("HOME", home.Path().c_str(), 1);
                              if (setresgid(user.player, user.player, user.player) != 0 ||
                                  setresuid(user.player, user.player, user.player) != 0)
                                  _exit(99);
                          });
            if (outcome.exited && outcome.exitCode == 98)
                GTEST_SKIP() << "no mount namespace of its own";
            ExpectExit(outcome, 0);
            EXPECT_EQ("the game runs\n", outcome.err);
            struct stat status = {};
            const std::string place = home.Path() + "/.local/state/brisko";
            EXPECT_TRUE(lstat(place.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
                        status.st_uid == user.player && (status.st_mode & 0777) == 0700)
                << place;
        }
    }
}

// With no place that only the user may write, the game still runs, without
// the single-instance rule, and one line says so.
TEST(Startup, WithoutAPrivatePlaceOneLineSaysTheSingleInstanceRuleIsOff)
{
    TempDirectory game;
    game.Write("Main.lua", "Print('the game runs')\n");
    TempDirectory home;
    ASSERT_EQ(0, chmod(home.Path().c_str(), 0777));
    Outcome outcome = RunBrisko(game.Path(),
                                [&]
                                {
                                    unsetenv("XDG_RUNTIME_DIR");
                                    setenv("HOME", home.Path().c_str(), 1);
                                });
    ExpectExit(outcome, 0);
    EXPECT_EQ("Single instance is off: no private place for named objects (" + home.Path() +
                  " is open to others), the game runs without the single-instance rule\n"
                  "the game runs\n",
              outcome.err);
}

// Files in /dev/shm and in the directory of named objects that name a
// namespace.
std::vector<std::string> ObjectsOf(const std::string& space)
{
    std::vector<std::string> found;
    const std::string any = WinApiStandIn::NamedMutexPath("", "x");
    for (const std::string& directory : {std::string("/dev/shm"), any.substr(0, any.rfind('/'))})
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(directory, error))
            if (entry.path().filename().string().find(space) != std::string::npos)
                found.push_back(entry.path().string());
    }
    return found;
}

// A run ended by a Lua error or a panic (exit code 1) takes its
// single-instance mutex with it.
TEST(Startup, ARunEndedByALuaErrorOrAPanicLeavesNoNamedObject)
{
    const struct
    {
        const char* name;
        const char* script; // null: no Main.lua, a panic after the mutex is taken
    } cases[] = {{"a Lua error", "error('the script gives up')\n"}, {"a panic", nullptr}};
    for (const auto& c : cases)
    {
        TempDirectory game;
        if (c.script)
            game.Write("Main.lua", c.script);
        const std::string space = QelTest::NewObjectNamespace();
        // The namespace set here, past the helper's: the helper removes what a
        // run of its own namespace leaves, and this one must leave nothing.
        Outcome outcome =
            RunBrisko(game.Path(), [&] { setenv(WinApiStandIn::ObjectNamespaceVariable, space.c_str(), 1); });
        ExpectExit(outcome, 1);
        EXPECT_EQ(std::vector<std::string>(), ObjectsOf(space)) << c.name;
        WinApiStandIn::DeleteUnusedNamedObjects(space.c_str());
        for (const std::string& left : ObjectsOf(space))
            unlink(left.c_str());
    }
}

// In the namespace shared with the games a user plays, a run that another
// brisko would refuse fails the test at once, naming the cause.
TEST(Startup, ARunInTheSharedNamespaceRefusedAsSecondInstanceFailsAtOnce)
{
    std::promise<void> held, done;
    std::thread holder(
        [&]
        {
            HANDLE mutex = CreateMutexA(nullptr, FALSE, "FA3365CA-CD4F-45E3-9EB3-73F7B02F7EBB");
            // A game being played may hold it already: held either way.
            const DWORD waited = WaitForSingleObject(mutex, 0);
            held.set_value();
            done.get_future().wait();
            if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
                ReleaseMutex(mutex);
            CloseHandle(mutex);
        });
    held.get_future().wait();
    TempDirectory game;
    game.Write("Main.lua", "Print('ran')");
    try
    {
        RunBrisko(game.Path(), nullptr, QelTest::Instance::MustBeFree, QelTest::SharedObjectNamespace);
        ADD_FAILURE() << "not refused";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "another brisko holds the instance mutex");
    }
    done.set_value();
    holder.join();
    // In a namespace of its own, the same run goes ahead.
    Outcome outcome = RunBrisko(game.Path());
    ExpectExit(outcome, 0);
    EXPECT_EQ("ran\n", outcome.err);
}

TEST(Startup, WithoutASoundDeviceOneLineSaysSoundIsOff)
{
    TempDirectory game;
    game.Write("Main.lua", "Print('the game runs')\n");
    // The audio library's own probe of a device that is not there.
    Outcome outcome = RunBrisko(game.Path(),
                                []
                                {
                                    setenv("SDL_AUDIODRIVER", "alsa", 1);
                                    setenv("AUDIODEV", "brisko_no_such_device", 1);
                                });
    ExpectExit(outcome, 0);
    EXPECT_EQ(0u, outcome.err.rfind("Sound is off: no audio device opened (", 0)) << outcome.err;
    const size_t lineEnd = outcome.err.find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    EXPECT_EQ("the game runs\n", outcome.err.substr(lineEnd + 1));
}

// No display, or one that does not answer, and no video driver named: the
// window system libraries' own probes stay quiet, no driver that shows
// nothing is taken, and one line says the game runs without a window.
TEST(Startup, WithoutADisplayOneLineSaysTheWindowIsOff)
{
    const struct
    {
        const char* display; // null: unset
        const char* why;
    } cases[] = {
        {nullptr, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        // No X server takes a number this high.
        {":64999", "the X display \":64999\" does not answer"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        TempDirectory game;
        game.Write("Main.lua", "Qel.Application.GetInstance():Startup()\nPrint('the game runs')\n");
        Outcome outcome = RunBrisko(
            game.Path(),
            [&]
            {
                for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
                    unsetenv(name);
                if (c.display)
                    setenv("DISPLAY", c.display, 1);
            });
        ExpectExit(outcome, 0);
        EXPECT_EQ(std::string("Display is off: no display found (") + c.why +
                      "), the game runs without a window\n"
                      "Found video device \\\\.\\DISPLAY1\n"
                      "GameRenderWindowSubsystem: Creating a rendering window at resolution (800x600)\n"
                      "the game runs\n",
                  outcome.err);
    }
}
} // namespace
