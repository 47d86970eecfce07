// Events and devices: value slots, the event tests, components and axis
// change detection.
#include "tests/input/InputTestSupport.h"

using namespace InputTest;
using Qel::InputEvent;

namespace
{
// Tests the event record and the base input device through Pad, a minimal device of type "PAD" at
// index 2 whose Update does nothing, so every change comes from direct calls. Event tests build
// events by type, device type, index and component, then check the typed value slots and each
// matching test against a table of types 1 (down), 2 (up), 3 (repeat), 4 (character) and 5 (axis).
// Device tests add axes and buttons, look them up by id and kind, and check which failures panic
// and which assert. Axis events are only made by GenerateAxisEvents, from the last two values an
// axis was given.
class Pad : public Qel::InputDevice
{
public:
    Pad() : InputDevice("PAD", 2) {}
    void Update(bool) override {}
};

TEST(InputEvent, ValuesAreReadOnlyUnderTheirOwnType)
{
    InputEvent plain;
    EXPECT_EQ(plain.type, 0u);
    EXPECT_EQ(plain.deviceIndex, 0u);
    EXPECT_TRUE(plain.deviceType.empty() && plain.componentId.empty());

    // A character set on a button-down event is not kept, and a character event reads 0 as its
    // axis value, so each slot only answers under its own type.
    InputEvent down(Qel::INPUT_BUTTON_DOWN, "KEYBOARD", 0, "A");
    down.SetCharacter('a');
    EXPECT_EQ(down.GetCharacter(), 0);
    InputEvent character(Qel::INPUT_CHARACTER, "KEYBOARD", 0, "");
    character.SetCharacter('\xE9'); // code-page characters are bytes
    EXPECT_EQ(character.GetCharacter(), '\xE9');
    EXPECT_EQ(character.GetAxisValue(), 0.0f);
    InputEvent axis(Qel::INPUT_AXIS_CHANGE, "MOUSE", 0, "X");
    axis.SetAxisValue(-12.5f);
    EXPECT_EQ(axis.GetAxisValue(), -12.5f);
    EXPECT_EQ(axis.GetCharacter(), 0);
}

TEST(InputEvent, TestsMatchTypeDeviceAndComponent)
{
    struct Case
    {
        uint32_t type;
        const char* device;
        const char* component;
        bool down, up, repeat, downOrRepeat, axis, anyOf2, anyOf3, virtualDown, virtualDownOrRepeat;
    };
    // Only VIRTUAL/OK matches the button tests. The axis row with component Y satisfies the
    // two-axis and three-axis tests, and Z satisfies only the three-axis test. A KEYBOARD device
    // or a CANCEL component fails every test.
    const Case cases[] = {
        {1, "VIRTUAL", "OK", true, false, false, true, false, false, false, true, true},
        {2, "VIRTUAL", "OK", false, true, false, false, false, false, false, false, false},
        {3, "VIRTUAL", "OK", false, false, true, true, false, false, false, false, true},
        {1, "KEYBOARD", "OK", false, false, false, false, false, false, false, false, false},
        {1, "VIRTUAL", "CANCEL", false, false, false, false, false, false, false, false, false},
        {5, "VIRTUAL", "OK", false, false, false, false, true, true, true, false, false},
        {5, "VIRTUAL", "Y", false, false, false, false, false, true, true, false, false},
        {5, "VIRTUAL", "Z", false, false, false, false, false, false, true, false, false},
    };
    for (const Case& c : cases)
    {
        InputEvent event(c.type, c.device, 0, c.component);
        SCOPED_TRACE(std::to_string(c.type) + " " + c.device + " " + c.component);
        EXPECT_EQ(event.IsButtonDown("VIRTUAL", "OK"), c.down);
        EXPECT_EQ(event.IsButtonUp("VIRTUAL", "OK"), c.up);
        EXPECT_EQ(event.IsButtonRepeat("VIRTUAL", "OK"), c.repeat);
        EXPECT_EQ(event.IsButtonDownOrRepeat("VIRTUAL", "OK"), c.downOrRepeat);
        EXPECT_EQ(event.IsAxisChange("VIRTUAL", "OK"), c.axis);
        EXPECT_EQ(event.IsVirtualAnyOf2AxesChange("OK", "Y"), c.anyOf2);
        EXPECT_EQ(event.IsVirtualAnyOf3AxesChange("OK", "Y", "Z"), c.anyOf3);
        EXPECT_EQ(event.IsVirtualButtonDown("OK"), c.virtualDown);
        EXPECT_EQ(event.IsVirtualButtonDownOrRepeat("OK"), c.virtualDownOrRepeat);
        EXPECT_EQ(event.IsVirtualButtonUp("OK"), c.up);
        EXPECT_EQ(event.IsVirtualButtonRepeat("OK"), c.repeat);
        EXPECT_EQ(event.IsVirtualAxisChange("OK"), c.axis);
        EXPECT_EQ(event.IsType(c.type), true);
    }
    EXPECT_TRUE(InputEvent(4, "KEYBOARD", 0, "").IsCharacter("KEYBOARD"));
    EXPECT_FALSE(InputEvent(4, "KEYBOARD", 0, "").IsCharacter("VIRTUAL"));
    EXPECT_FALSE(InputEvent(1, "KEYBOARD", 0, "").IsCharacter("KEYBOARD"));
}

TEST(InputDevice, ComponentsAreFoundByIdAndKind)
{
    Pad pad;
    EXPECT_FALSE(pad.enabled);
    pad.AddAxis("X", 3.0f, -1.0f, 1.0f);
    pad.AddButton("FIRE");
    EXPECT_EQ(pad.GetButton("X"), nullptr);
    EXPECT_EQ(pad.GetAxis("FIRE"), nullptr);
    EXPECT_EQ(pad.GetComponent("NONE"), nullptr);
    ASSERT_NE(pad.GetAxis("X"), nullptr);
    // The starting value 3 becomes the previous value even though it lies outside the range of -1
    // to 1, and the range's x holds the minimum.
    EXPECT_EQ(pad.GetAxis("X")->prevValue, 3.0f);
    EXPECT_EQ(pad.GetAxisRange("X").x, -1.0f);
    EXPECT_EQ(pad.GetAxisRangeMax("X"), 1.0f);

    pad.SetButtonState("FIRE", true);
    pad.SetButtonState("FIRE", true); // the previous state follows even without a change
    EXPECT_TRUE(pad.IsButtonPressed("FIRE"));
    EXPECT_TRUE(pad.GetButton("FIRE")->prevPressed);
    pad.SetAxisValue("X", 5.0f);
    // SetAxisValue moves the old value to prevValue, so the delta is 5 - 3 = 2.
    EXPECT_EQ(pad.GetAxis("X")->GetDelta(), 2.0f);
}

TEST(InputDevice, ContractFailuresNameTheDeviceSource)
{
    Pad pad;
    pad.AddAxis("X", 0.0f, 0.0f, 0.0f);
    // A duplicate id panics, even when the existing component is of another kind. The text names
    // the device and the component.
    std::string text = FailureText<Qel::Exception::Panic>([&] { pad.AddButton("X"); });
    EXPECT_NE(text.find("Common/InputDevice.cpp"), std::string::npos) << text;
    EXPECT_NE(text.find("Device \"PAD\" already contains component \"X\""), std::string::npos) << text;
    // These assert instead: X looked up as a button, FIRE, which this pad never added, an unknown
    // id, an empty id and a null component.
    for (auto failing :
         std::vector<std::function<void()>>{
             [&] { pad.IsButtonPressed("X"); },
             [&] { pad.GetAxisValue("FIRE"); },
             [&] { pad.SetButtonState("NONE", true); },
             [&] { pad.AddButton(""); },
             [&] { pad.AddComponent(nullptr); },
         })
    {
        text = FailureText<Qel::Exception::Assertion>(failing);
        EXPECT_NE(text.find("Common/InputDevice.cpp"), std::string::npos) << text;
    }
}

TEST(InputDevice, AnAxisReportsAStepOfAtLeastAThousandth)
{
    struct Case
    {
        std::vector<float> steps;
        bool reported;
    };
    // The step is the difference between the last two values set. For {5.0, 5.0004} the previous
    // value is 5.0, so the step is 0.0004 and below 0.001. For {0.0005, 0.0} the step is -0.0005.
    const Case cases[] = {
        {{0.0005f}, false},       {{0.001f}, true},
        {{-0.001f}, true},        {{5.0f, 5.0004f}, false}, // only the last step of the frame counts
        {{0.0005f, 0.0f}, false},
    };
    for (const Case& c : cases)
    {
        Pad pad;
        pad.AddAxis("X", 0.0f, 0.0f, 0.0f);
        // The unchanged second axis must add no event, so the count stays at one.
        pad.AddAxis("A", 0.0f, 0.0f, 0.0f);
        for (float step : c.steps)
            pad.SetAxisValue("X", step);
        pad.GenerateAxisEvents();
        ASSERT_EQ(pad.GetEvents().size(), c.reported ? 1u : 0u) << c.steps.back();
        if (c.reported)
        {
            const InputEvent& event = pad.GetEvents()[0];
            EXPECT_TRUE(event.IsAxisChange("PAD", "X"));
            // The event carries the device's own index, 2 as passed to the constructor, and the
            // axis's current value.
            EXPECT_EQ(event.deviceIndex, 2u);
            EXPECT_EQ(event.GetAxisValue(), c.steps.back());
        }
    }
}
} // namespace
