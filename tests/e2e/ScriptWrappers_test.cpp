// Scripts overriding engine classes, through the real brisko.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

Outcome RunGame(const std::string& script)
{
    TempDirectory game;
    game.Write("Main.lua", script);
    return RunBrisko(game.Path(), [] {});
}

TEST(ScriptWrappersE2E, ActorHooks)
{
    Outcome outcome = RunGame(R"(
local a = Qel.Lua__Actor.new()
a:SafeUpdate(99)
local t = {}
a:tolua__set_instance(t)
function t.Update(self, ms) Print('update ' .. tostring(self == t) .. ' ' .. ms) end
a:SafeUpdate(99)
t.Update = nil
a:SafeUpdate(5)
a:tolua__set_instance(a)
a:SafeUpdate(5)
Print('hit ' .. tostring(a:HitTestInContext(a:CalcFullRenderContext(), Qel.Vector2(0, 0))))
t.HitTestInContext = function() end
a:tolua__set_instance(t)
Print('hit ' .. tostring(a:HitTestInContext(a:CalcFullRenderContext(), Qel.Vector2(0, 0))))
local l = Qel.Lua__ApplicationListener.new()
l:OnUpdate(3) l:OnClose() l:OnInputDeviceListChange() l:OnException('x')
l:tolua__set_instance({OnUpdate = function(s, ms) Print('listener ' .. ms) end})
l:OnUpdate(16)
l:delete()
a:delete()
)");
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_EQ("update true 49\nupdate true 49\nupdate true 1\nhit false\nhit false\nlistener 16\n",
              outcome.err);
}

TEST(ScriptWrappersE2E, ErrorInUpdateEndsTheRun)
{
    Outcome outcome = RunGame(R"(
local a = Qel.Lua__Actor.new()
a:tolua__set_instance({Update = function() error('bird fell') end})
a:SafeUpdate(10)
Print('not reached')
)");
    EXPECT_EQ(1, outcome.exitCode);
    EXPECT_EQ(std::string::npos, outcome.err.find("not reached"));
    EXPECT_NE(std::string::npos, (outcome.out + outcome.err).find("bird fell")) << outcome.err;
}

} // namespace
