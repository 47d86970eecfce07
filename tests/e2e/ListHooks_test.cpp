// Hooks that change the list whose change runs them, and hooks that reach an
// actor under destruction, in the real brisko: from a script's own call and
// from the main loop's sweep. Each run ends normally; in the sanitizer build
// a stale pointer would end it with a report.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <string>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

// One scenario: a name for failure messages, the Lua script written as Main.lua, and the exact
// stderr it must leave once the opening lines are removed.
struct Case
{
    const char* name;
    const char* script;
    const char* expected;
};

// Each script arms its hook only after setup, so the setup's Adds do not fire it, and the hook
// disarms itself before acting, so its own change does not run it again. The third case shows the
// sweep: Kill on frame 1 still leaves "1 3", and "emptied" comes before "2 0", so the actor was
// destroyed between the first and second updates. Error texts have their "file:line: " prefix
// stripped by gsub.
const Case Cases[] = {
    {"a remove hook empties the list being removed from", R"(
local root = Qel.Visual:new()
local kid = Qel.Lua__Actor:new()
local armed = false
kid:tolua__set_instance({ OnBasePathChanged = function(self)
  if armed then armed = false; root.actors:Clear() end end })
root.actors:Add(Qel.Actor:new())
root.actors:Add(kid)
armed = true
root.actors:Remove(1)
Print('survived ' .. root.actors.count)
root:delete()
)",
     "survived 0\n"},

    {"a child's hook deletes its parent while the parent is being deleted", R"(
local root = Qel.Actor:new(); root.compound = true
local kid = Qel.Lua__Actor:new()
local armed = false
kid:tolua__set_instance({ OnBasePathChanged = function(self)
  if armed then armed = false; root:delete() end end })
root.actors:Add(kid)
armed = true
local ok, message = pcall(root.delete, root)
Print(tostring(ok) .. ' ' .. (tostring(message):gsub('^[^:]*:%d+: ', '')))
Print('survived')
)",
     "false Qel.Actor.delete: argument #1 (self) is an object that was deleted\nsurvived\n"},

    {"the main loop's sweep of a killed actor whose hook empties the scene", R"(
local app = Qel.Application.GetInstance()
app:Startup()
local scene = app.rootScene
local dying = Qel.Actor.new() dying.compound = true
local hooked = Qel.Lua__Actor.new() dying.actors:Add(hooked)
scene.actors:Add(Qel.Actor.new()) scene.actors:Add(dying) scene.actors:Add(Qel.Actor.new())
local armed = false
hooked:tolua__set_instance({OnBasePathChanged = function()
  if armed then armed = false Print('emptied') scene.actors:Clear() end
end})
local frames = 0
listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({OnUpdate = function()
  frames = frames + 1
  if frames == 1 then armed = true dying:Kill() end
  Print(frames .. ' ' .. scene.actors.count)
  if frames == 3 then app:Terminate() end
end})
app:SetListener(listener)
app:MainLoop()
Print((select(2, pcall(function() return dying.name end)):gsub('^[^:]*:%d+: ', '')))
)",
     "1 3\nemptied\n2 0\n3 0\nQel.Actor.name: argument #1 (self) is an object that was deleted\n"},
};

// The run prints the window's opening first when the application starts.
std::string WithoutOpening(const std::string& err)
{
    // Each line is removed at its first occurrence only, and only if present; text that lacks it
    // passes through unchanged.
    std::string text = err;
    const std::string device = "Found video device \\\\.\\DISPLAY1\n";
    if (const size_t at = text.find(device); at != std::string::npos)
        text.erase(at, device.size());
    const std::string window = "GameRenderWindowSubsystem: Creating a rendering window";
    // Erases from the match through its newline, so the rest of that line goes too; if no newline
    // follows, npos + 1 wraps to zero, the count becomes huge and erase takes the rest of the
    // text.
    if (const size_t at = text.find(window); at != std::string::npos)
        text.erase(at, text.find('\n', at) + 1 - at);
    return text;
}

TEST(ListHooks, HooksThatChangeTheirOwnListEndNormally)
{
    for (const Case& test : Cases)
    {
        // All cases share one test, so the trace names the case in any failure.
        SCOPED_TRACE(test.name);
        // A fresh directory per case keeps each run's Main.lua apart.
        TempDirectory game;
        game.Write("Main.lua", test.script);
        Outcome outcome = RunBrisko(game.Path());
        // A run ended by a signal fails here and stops the loop, so later cases do not run.
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        // An exact match: any extra output, such as a sanitizer report, fails the case.
        EXPECT_EQ(WithoutOpening(outcome.err), test.expected);
    }
}
} // namespace
