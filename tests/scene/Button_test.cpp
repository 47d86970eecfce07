// Buttons pressed by "OK" and by clicks, with skins from the fixture: the
// press animation, the input delay it sets, the click after the animation
// stopped, the state markers, and a click whose scene loads the next menu
// over the button.
#include "Common/Button.h"
#include "Common/SceneFile.h"
#include "Common/TextPresenter.h"
#include "Common/Visual.h"
#include "tests/scene/ControlTestSupport.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qel;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{
// Frames of the fixture's button skin.
[[maybe_unused]] const int32_t NormalFrame = 0, FocusFrame = 2, DisableFrame = 4, PressFrame = 10;

class ButtonTest : public ControlTest::ControlTest
{
protected:
    Button* AddButton(const std::string& name, const std::string& visualName = "")
    {
        Button* button = Add<Button>(name, 100, 100, 100, 40);
        button->SetVisualName(visualName);
        return button;
    }
};

TEST_F(ButtonTest, ConfirmPressesTheFocusedButtonAClickOnlyUnderThatPlayersPointer)
{
    struct Case
    {
        const char* label;
        InputEvent event;
        int hoveredBy; // the player whose pointer lies over the button, -1 none
        bool pressed;
    } cases[] = {
        {"OK of player 0, pointer elsewhere", Virtual(INPUT_BUTTON_DOWN, "OK", 0), -1, true},
        {"OK of player 3", Virtual(INPUT_BUTTON_DOWN, "OK", 3), -1, true},
        {"OK repeated", Virtual(INPUT_BUTTON_REPEAT, "OK", 0), -1, false},
        {"OK released", Virtual(INPUT_BUTTON_UP, "OK", 0), -1, false},
        {"OK of the keyboard", Key(INPUT_BUTTON_DOWN, "OK"), -1, false},
        {"BUTTON_A under the pointer", Virtual(INPUT_BUTTON_DOWN, "BUTTON_A", 1), 1, true},
        {"BUTTON_A, another player's pointer over it", Virtual(INPUT_BUTTON_DOWN, "BUTTON_A", 0), 1, false},
        {"BUTTON_A, no pointer over it", Virtual(INPUT_BUTTON_DOWN, "BUTTON_A", 0), -1, false},
        {"NEXT", Virtual(INPUT_BUTTON_DOWN, "NEXT", 0), 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        menu->actors.Clear();
        Button* button = AddButton("play");
        focus.SetFocus(button);
        if (c.hoveredBy >= 0)
            focus.Hover(c.hoveredBy, button);
        button->DoFocusedInput(c.event);
        EXPECT_EQ(button->pressed, c.pressed);
        EXPECT_EQ(button->playerIndex, c.pressed ? int32_t(c.event.deviceIndex) : -1);
        EXPECT_EQ(button->GetVisual()->GetCurrentFrame(), c.pressed ? PressFrame : FocusFrame);
        for (int player = 0; player < 4; ++player)
            focus.Hover(player, nullptr);
    }
}

TEST_F(ButtonTest, PressLengthSetsTheInputDelay)
{
    struct Case
    {
        const char* visual;
        int32_t delay;
    } cases[] = {
        {"", 300},                 // "Press" at 10, a stop at 16
        {"PressThenDestroy", 400}, // "Press" at 10, a destroy at 18
        {"PressThenPlay", 0},      // the marker after "Press" plays on
        {"PressLast", 0},          // nothing follows "Press"
        {"NoPress", 0},            // no "Press" at all
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.visual);
        focus.SetInputDelay(777);
        Button* button = AddButton(c.visual, c.visual);
        button->DoFocusedInput(Virtual(INPUT_BUTTON_DOWN, "OK"));
        EXPECT_TRUE(button->pressed);
        EXPECT_EQ(focus.GetInputDelay(), c.delay);
    }

    // Without a skin nothing is pressed and the delay stays.
    focus.SetInputDelay(777);
    Button* bare = AddButton("bare", "NoSuchPiece");
    bare->DoFocusedInput(Virtual(INPUT_BUTTON_DOWN, "OK"));
    EXPECT_FALSE(bare->pressed);
    EXPECT_EQ(focus.GetInputDelay(), 777);
}

TEST_F(ButtonTest, ClickComesOnceInTheUpdateTheAnimationStopped)
{
    Button* button = AddButton("play");
    focus.SetFocus(button);
    button->DoFocusedInput(Virtual(INPUT_BUTTON_DOWN, "OK", 2));
    // Presses while the press plays are ignored.
    focus.Hover(1, button);
    button->DoFocusedInput(Virtual(INPUT_BUTTON_DOWN, "BUTTON_A", 1));
    EXPECT_EQ(button->playerIndex, 2);

    // "Press" at frame 10 stops at 16: six frames of 50 ms.
    for (int frame = 1; frame < 6; ++frame)
    {
        Step();
        EXPECT_THAT(TakeLog(), IsEmpty()) << frame;
        EXPECT_TRUE(button->pressed);
    }
    Step();
    EXPECT_THAT(TakeLog(), ElementsAre("click play"));
    EXPECT_FALSE(button->pressed);
    EXPECT_EQ(button->GetVisual()->GetCurrentFrame(), FocusFrame);
    for (int frame = 0; frame < 10; ++frame)
        Step();
    EXPECT_THAT(TakeLog(), IsEmpty());

    // Unfocused, the button shows "Normal" after the click; disabled, "Disable".
    focus.SetFocus(nullptr);
    button->DoFocusedInput(Virtual(INPUT_BUTTON_DOWN, "OK"));
    for (int frame = 0; frame < 6; ++frame)
        Step();
    EXPECT_THAT(TakeLog(), ElementsAre("click play"));
    EXPECT_EQ(button->GetVisual()->GetCurrentFrame(), NormalFrame);
    EXPECT_EQ(button->playerIndex, 0);
}

TEST_F(ButtonTest, PressWithoutAStoppingMarkerNeverClicks)
{
    Button* button = AddButton("loop", "PressThenPlay");
    button->DoFocusedInput(Virtual(INPUT_BUTTON_DOWN, "OK"));
    for (int frame = 0; frame < 100; ++frame)
        Step();
    EXPECT_THAT(TakeLog(), IsEmpty());
    EXPECT_TRUE(button->pressed);
}

TEST_F(ButtonTest, ClickOutsideASceneTellsNobody)
{
    Graphic* box = QelTest::AddChild<Graphic>(*menu, "box");
    Button* button = QelTest::AddChild<Button>(*box, "inner");
    button->size = Vector2(100, 40);
    root.Update(0);
    button->DoFocusedInput(Virtual(INPUT_BUTTON_DOWN, "OK"));
    for (int frame = 0; frame < 6; ++frame)
        Step();
    EXPECT_FALSE(button->pressed);
    EXPECT_THAT(TakeLog(), IsEmpty());
}

TEST_F(ButtonTest, LabelGoesToThePresenter)
{
    Button* button = AddButton("play");
    button->text = "Play";
    Step();
    Actor* label = button->GetVisual()->actors.FindByName("label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(static_cast<TextPresenter*>(label)->GetText(), "Play");
}

// The usual reaction to a click replaces the menu, button and all; the
// button must not touch itself afterwards (AddressSanitizer holds it to it).
TEST_F(ButtonTest, ClickThatLoadsTheNextMenuIntoTheSameScene)
{
    Button* button = AddButton("play");
    focus.SetFocus(button);
    menu->reaction = [this] { LoadSceneFromFile(*menu, "NextMenu.scene"); };
    button->DoFocusedInput(Virtual(INPUT_BUTTON_DOWN, "OK"));
    for (int frame = 0; frame < 6; ++frame)
        Step();
    EXPECT_THAT(TakeLog(), ElementsAre("click play"));
    ASSERT_EQ(menu->actors.GetCount(), 2u);
    EXPECT_EQ(menu->actors[0]->name, "back");
    EXPECT_EQ(focus.GetFocused(), nullptr);
    menu->reaction = nullptr;
    Step();
    EXPECT_THAT(TakeLog(), IsEmpty());
}
} // namespace
