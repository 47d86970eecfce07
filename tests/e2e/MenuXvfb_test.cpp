// A small menu game in the real brisko on a private Xvfb server: real clicks
// and keys from xdotool reach its buttons, slider and edit, and a script's
// scene prints what they report. The last click loads the next menu into the
// same scene, over the button that was clicked; in a second game a click
// closes the dialog its button lives in.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Xvfb.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
using QelTest::RunTool;

const char* const MainScript = R"(
Qel.VarManager.GetInstance():SetString('ProductName', 'brisko menu')
local app = Qel.Application.GetInstance()
app:Startup()
app:LoadSkin('Skin.scene')
Qel.VirtualInputDevice.Get(0):Bind('INCREASE', 'KEYBOARD', 'RIGHT_ARROW')

local menu = Qel.Lua__Scene.new()
local hooks = {}
local loaded = false
function hooks.OnButtonClick(self, button)
  Print('click ' .. button.name)
  if button.name == 'next' then
    Qel.LoadSceneFromFile(menu, 'Next.scene')
    loaded = true
    Print('loaded ' .. menu.actors:Get(0).name)
  end
end
function hooks.OnSliderChange(self, slider) Print('slider ' .. slider.value) end
function hooks.OnEditChange(self, edit) Print('edit ' .. edit.text) end
menu:tolua__set_instance(hooks)
Qel.LoadSceneFromFile(menu, 'Menu.scene')
app.rootScene.actors:Add(menu)

local frames = 0
listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({OnUpdate = function(self, ms)
  frames = frames + 1
  if frames == 10 then Print('ready') end
  if loaded then app:Terminate() end
end})
app:SetListener(listener)
app:MainLoop()
Print('done')
)";

// Pieces for the three controls: state markers, a short press, a rail and
// a thumb, and presenters with the default font.
const char* const SkinScene = R"("Qel::RootScene" {
	Actors [
		"Qel::Visual" {
			Name "Qel::Button"
			Size [ 200 60 ]
			Actors [ "Qel::TextPresenter" { Size [ 200 60 ] } ]
			Markers [
				"Qel::Marker" { Name "Normal" Frame 0 Command 1 }
				"Qel::Marker" { Name "Focus" Frame 1 Command 1 }
				"Qel::Marker" { Name "Disable" Frame 2 Command 1 }
				"Qel::Marker" { Name "Press" Frame 3 }
				"Qel::Marker" { Name "Pressed" Frame 5 Command 1 }
			]
		}
		"Qel::Visual" {
			Name "Qel::Slider"
			Size [ 300 30 ]
			Actors [
				"Qel::Spline" {
					Name "Rail"
					Actors [
						"Qel::SplinePoint" { Position [ 0 15 ] Straight true }
						"Qel::SplinePoint" { Position [ 300 15 ] Straight true }
					]
				}
				"Qel::Graphic" { Name "SliderThumb" Size [ 10 30 ] }
			]
			Markers [
				"Qel::Marker" { Name "NormalLow" Frame 0 Command 1 }
				"Qel::Marker" { Name "NormalHigh" Frame 20 Command 1 }
				"Qel::Marker" { Name "FocusLow" Frame 30 Command 1 }
				"Qel::Marker" { Name "FocusHigh" Frame 50 Command 1 }
			]
		}
		"Qel::Visual" {
			Name "Qel::Edit"
			Size [ 300 40 ]
			Actors [ "Qel::TextPresenter" { Size [ 300 40 ] } ]
			Markers [
				"Qel::Marker" { Name "Normal" Frame 0 Command 1 }
				"Qel::Marker" { Name "Focus" Frame 1 Command 1 }
			]
		}
	]
}
)";

const char* const MenuScene = R"("Qel::RootScene" {
	Modal false
	Actors [
		"Qel::Button" { Name "play" Position [ 50 50 ] Size [ 200 60 ] Text "Play" }
		"Qel::Slider" { Name "volume" Position [ 50 150 ] Size [ 300 30 ] Value 50 Step 10 }
		"Qel::Edit" { Name "name" Position [ 50 250 ] Size [ 300 40 ] }
		"Qel::Button" { Name "next" Position [ 50 350 ] Size [ 200 60 ] Text "Next" }
	]
}
)";

const char* const NextScene = R"("Qel::RootScene" {
	Modal false
	Actors [
		"Qel::Button" { Name "back" Position [ 50 50 ] Size [ 200 60 ] Text "Back" }
	]
}
)";

// A dialog whose click handler closes it: the scene that holds the clicked
// button leaves the root scene while the button's update reports the click.
const char* const DialogScript = R"(
Qel.VarManager.GetInstance():SetString('ProductName', 'brisko menu')
local app = Qel.Application.GetInstance()
app:Startup()
app:LoadSkin('Skin.scene')

local dialog = Qel.Lua__Scene.new()
local closed = 0
dialog:tolua__set_instance({OnButtonClick = function(self, button)
  Print('click ' .. button.name)
  app.rootScene.actors:Remove(dialog)
  Print('closed, ' .. app.rootScene.actors.count .. ' left')
  closed = 1
end})
Qel.LoadSceneFromFile(dialog, 'Menu.scene')
app.rootScene.actors:Add(dialog)

local frames = 0
listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({OnUpdate = function(self, ms)
  frames = frames + 1
  if frames == 10 then Print('ready') end
  if closed > 0 then closed = closed + 1 end
  if closed == 4 then app:Terminate() end
end})
app:SetListener(listener)
app:MainLoop()
Print('done ' .. tostring(pcall(function() return dialog.name end)))
)";

class MenuXvfb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<QelTest::XvfbServer>();
        if (!server->SkipReason().empty())
            GTEST_SKIP() << server->SkipReason();
        game.Write("Main.lua", MainScript);
        game.Write("Skin.scene", SkinScene);
        game.Write("Menu.scene", MenuScene);
        game.Write("Next.scene", NextScene);
    }

    // xdotool on the game's window ("%1" stands for it).
    static bool OnWindow(std::vector<std::string> commands)
    {
        std::vector<std::string> arguments{"xdotool", "search", "--sync", "--name", "brisko menu"};
        arguments.insert(arguments.end(), commands.begin(), commands.end());
        return RunTool(arguments);
    }

    // The pointer comes to rest over (x, y) of the window before the press,
    // so the press finds the control under it hovered.
    static bool ClickAt(int x, int y)
    {
        return OnWindow({"mousemove", "--window", "%1", std::to_string(x), std::to_string(y), "sleep", "0.3",
                         "click", "1"});
    }

    std::unique_ptr<QelTest::XvfbServer> server;
    QelTest::TemporaryDirectory game;
};

TEST_F(MenuXvfb, ClicksKeysAndTypingReachTheControls)
{
    // SDL's X11 driver on the private server, not the dummy one.
    QelTest::BriskoProcess brisko(game.Path(), [] { setenv("SDL_VIDEODRIVER", "x11", 1); });
    ASSERT_TRUE(brisko.WaitForError("ready\n")) << brisko.Finish().err;

    ASSERT_TRUE(ClickAt(150, 80));
    ASSERT_TRUE(brisko.WaitForError("click play\n")) << brisko.Finish().err;

    // Over the slider it takes the focus; the key bound to "INCREASE" steps it.
    ASSERT_TRUE(OnWindow({"mousemove", "--window", "%1", "200", "165", "sleep", "0.3", "key", "Right"}));
    ASSERT_TRUE(brisko.WaitForError("slider 60\n")) << brisko.Finish().err;

    // The edit takes typing without the focus.
    ASSERT_TRUE(OnWindow(
        {"mousemove", "--window", "%1", "600", "500", "sleep", "0.3", "type", "--delay", "100", "hi"}));
    ASSERT_TRUE(brisko.WaitForError("edit hi\n")) << brisko.Finish().err;

    // The click whose handler replaces the menu, the clicked button with it.
    ASSERT_TRUE(ClickAt(150, 380));
    QelTest::Outcome outcome = brisko.Finish();
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal << "\n" << outcome.err;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(
        outcome.err.find("ready\nclick play\nslider 60\nedit h\nedit hi\nclick next\nloaded back\ndone\n"),
        std::string::npos)
        << outcome.err;
}

TEST_F(MenuXvfb, AClickThatClosesItsDialog)
{
    game.Write("Main.lua", DialogScript);
    QelTest::BriskoProcess brisko(game.Path(), [] { setenv("SDL_VIDEODRIVER", "x11", 1); });
    ASSERT_TRUE(brisko.WaitForError("ready\n")) << brisko.Finish().err;
    ASSERT_TRUE(ClickAt(150, 80));
    QelTest::Outcome outcome = brisko.Finish();
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal << "\n" << outcome.err;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("ready\nclick play\nclosed, 0 left\ndone false\n"), std::string::npos)
        << outcome.err;
}
} // namespace
