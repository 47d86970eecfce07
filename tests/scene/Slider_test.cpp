// Sliders with the fixture's skin: stepping, dragging along the rail, the
// value shown on the skin's clock, focus, and the faults of a deleted or
// degenerate slider.
#include "Common/SceneFile.h"
#include "Common/Slider.h"
#include "Common/Visual.h"
#include "tests/scene/ControlTestSupport.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace Qel;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{
class SliderTest : public ControlTest::ControlTest
{
protected:
    // The rail runs from (100, 210) to (300, 210) in the window.
    Slider* AddSlider(const std::string& name = "volume") { return Add<Slider>(name, 100, 200, 200, 20); }

    // Player 0's pointer at the window position, over the slider.
    void Drag(Slider& slider, float x, float y)
    {
        PointAt(x, y);
        focus.Hover(0, &slider);
        slider.DoFocusedInput(Virtual(INPUT_BUTTON_DOWN, "BUTTON_A"));
    }

    int32_t SkinTime(Slider& slider) { return slider.GetVisual()->GetCurrentTime(); }
};

TEST_F(SliderTest, StepsClampAndNotifyEveryTime)
{
    struct Case
    {
        const char* component;
        uint32_t type;
        float from;
        const char* first;
        const char* second;
    } cases[] = {
        {"INCREASE", INPUT_BUTTON_DOWN, 80, "slider volume 100", "slider volume 100"},
        {"INCREASE", INPUT_BUTTON_REPEAT, 10, "slider volume 40", "slider volume 70"},
        {"DECREASE", INPUT_BUTTON_DOWN, 20, "slider volume 0", "slider volume 0"},
        {"DECREASE", INPUT_BUTTON_REPEAT, 100, "slider volume 70", "slider volume 40"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.component) + " from " + std::to_string(c.from));
        menu->actors.Clear();
        Slider* slider = AddSlider();
        slider->step = 30;
        slider->value = c.from;
        slider->DoFocusedInput(Virtual(c.type, c.component));
        slider->DoFocusedInput(Virtual(c.type, c.component));
        EXPECT_THAT(TakeLog(), ElementsAre(c.first, c.second));
    }
    // Released buttons and other devices change nothing.
    Slider* slider = AddSlider("other");
    slider->DoFocusedInput(Virtual(INPUT_BUTTON_UP, "INCREASE"));
    slider->DoFocusedInput(Key(INPUT_BUTTON_DOWN, "INCREASE"));
    EXPECT_THAT(TakeLog(), IsEmpty());
}

TEST_F(SliderTest, DragMapsThePointerOntoTheRail)
{
    Slider* slider = AddSlider();
    focus.SetFocus(slider);

    // A press that is not over the slider starts no drag.
    PointAt(150, 210);
    slider->DoFocusedInput(Virtual(INPUT_BUTTON_DOWN, "BUTTON_A"));
    EXPECT_FALSE(slider->dragging);

    // Over the rail's 50th unit: a quarter of 0..100.
    Drag(*slider, 150, 230);
    EXPECT_TRUE(slider->dragging);
    EXPECT_EQ(slider->dragPlayer, 0);
    EXPECT_THAT(TakeLog(), ElementsAre("slider volume 25"));

    // Every event of the drag reads the pointer again; off the rail's ends
    // the nearest end counts.
    PointAt(400, 100);
    slider->DoFocusedInput(Virtual(INPUT_AXIS_CHANGE, "X"));
    EXPECT_THAT(TakeLog(), ElementsAre("slider volume 100"));

    // Another player's release ends it too, and with it the mapping.
    PointAt(200, 210);
    slider->DoFocusedInput(Virtual(INPUT_BUTTON_UP, "BUTTON_A", 2));
    EXPECT_FALSE(slider->dragging);
    EXPECT_THAT(TakeLog(), IsEmpty());
    slider->DoFocusedInput(Virtual(INPUT_AXIS_CHANGE, "X"));
    EXPECT_THAT(TakeLog(), IsEmpty());

    // Losing the focus ends a drag.
    Drag(*slider, 200, 210);
    EXPECT_THAT(TakeLog(), ElementsAre("slider volume 50"));
    focus.SetFocus(nullptr);
    EXPECT_FALSE(slider->dragging);

    // The slider's own transform counts: scaled by 2 from the left, the
    // rail's 50th unit lies 100 pixels in.
    slider->scale = Vector2(2, 1);
    Drag(*slider, 200, 210);
    EXPECT_THAT(TakeLog(), ElementsAre("slider volume 25"));
}

TEST_F(SliderTest, EmptyRangeLeavesDragsAndTheSkinAlone)
{
    Slider* slider = AddSlider();
    slider->rangeMin = slider->rangeMax = 50;
    slider->value = 10;
    Step();
    const int32_t time = SkinTime(*slider);
    Drag(*slider, 200, 210);
    EXPECT_THAT(TakeLog(), IsEmpty());
    EXPECT_EQ(slider->value, 10);
    Step();
    EXPECT_EQ(SkinTime(*slider), time);
    slider->DoFocusedInput(Virtual(INPUT_BUTTON_DOWN, "INCREASE"));
    EXPECT_THAT(TakeLog(), ElementsAre("slider volume 50"));
}

TEST_F(SliderTest, ValueSetsTheSkinClockBetweenTheStateMarkers)
{
    struct Case
    {
        const char* label;
        float value;
        bool focused, enabled;
        int32_t time;
    } cases[] = {
        {"a quarter, normal", 25, false, true, 250},     // NormalLow 0 .. NormalHigh 20
        {"a quarter, focused", 25, true, true, 2250},    // FocusLow 40 .. FocusHigh 60
        {"a quarter, disabled", 25, false, false, 4250}, // DisableLow 80 .. DisableHigh 100
        {"above the range", 150, false, true, 1000},
        {"below the range", -5, false, true, 0},
        {"a third", 100.0f / 3, false, true, 333},
        {"infinite", std::numeric_limits<float>::infinity(), false, true, 1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        menu->actors.Clear();
        Slider* slider = AddSlider();
        slider->value = c.value;
        if (c.focused)
            focus.SetFocus(slider);
        slider->SetEnabled(c.enabled);
        Step();
        EXPECT_EQ(SkinTime(*slider), c.time);
    }
}

// A script's 0/0 must not reach the skin's clock: the skin stays where the
// last finite value put it.
TEST_F(SliderTest, NonFiniteValueLeavesTheSkinClock)
{
    Slider* slider = AddSlider();
    slider->value = 25;
    Step();
    EXPECT_EQ(SkinTime(*slider), 250);
    slider->value = std::nanf("");
    Step();
    EXPECT_EQ(SkinTime(*slider), 250);
}

// With a zero scale no window point maps onto the rail: a drag changes
// nothing instead of mapping a NaN point.
TEST_F(SliderTest, DragOverADegenerateTransformDoesNothing)
{
    for (const Vector2& scale : {Vector2(0, 1), Vector2(1, 0)})
    {
        menu->actors.Clear();
        Slider* slider = AddSlider();
        slider->value = 40;
        slider->scale = scale;
        Drag(*slider, 200, 210);
        EXPECT_TRUE(slider->dragging);
        EXPECT_THAT(TakeLog(), IsEmpty());
        EXPECT_EQ(slider->value, 40);
    }
}

TEST_F(SliderTest, FocusPlaysTheThumbsMarkers)
{
    Slider* slider = AddSlider();
    Actor* thumb = slider->FindThumb();
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->GetCurrentFrame(), 0); // "Normal"
    focus.SetFocus(slider);
    EXPECT_EQ(thumb->GetCurrentFrame(), 2); // "Focus"
    focus.SetFocus(nullptr);
    EXPECT_EQ(thumb->GetCurrentFrame(), 0);
    slider->SetEnabled(false);
    EXPECT_EQ(thumb->GetCurrentFrame(), 4); // "Disable"
}

TEST_F(SliderTest, DestroyedSliderGivesUpItsFocusFirst)
{
    Slider* slider = AddSlider();
    focus.SetFocus(slider);
    focus.calls.clear();
    menu->actors.Clear();
    EXPECT_THAT(focus.calls, ElementsAre("none"));
    EXPECT_EQ(focus.GetFocused(), nullptr);
}

// A drag whose scene loads the next menu over the slider: the rest of the
// event's handling must not read the deleted slider (AddressSanitizer holds
// it to it).
TEST_F(SliderTest, ChangeThatLoadsTheNextMenuIntoTheSameScene)
{
    Slider* slider = AddSlider();
    focus.SetFocus(slider);
    Drag(*slider, 150, 210);
    EXPECT_THAT(TakeLog(), ElementsAre("slider volume 25"));
    menu->reaction = [this] { LoadSceneFromFile(*menu, "NextMenu.scene"); };
    slider->DoFocusedInput(Virtual(INPUT_BUTTON_DOWN, "INCREASE"));
    EXPECT_THAT(TakeLog(), ElementsAre("slider volume 25"));
    ASSERT_EQ(menu->actors.GetCount(), 2u);
    EXPECT_EQ(menu->actors[1]->name, "music");
    EXPECT_EQ(focus.GetFocused(), nullptr);
}
} // namespace
