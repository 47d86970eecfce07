// The input system: devices, input switches, players, the frame's event
// order, activation, clipping; virtual devices and their bindings.
#include "tests/input/InputTestSupport.h"
#include <cstring>

using namespace InputTest;
using Qel::InputEvent;

namespace
{
const LPARAM At = 0; // button messages' coordinates are not read

TEST_F(InputSystemTest, StartsWithMouseThenKeyboardEnabledAndPlayerZero)
{
    const auto& devices = system->GetDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->deviceType, "MOUSE");
    EXPECT_EQ(devices[1]->deviceType, "KEYBOARD");
    EXPECT_TRUE(devices[0]->enabled && devices[1]->enabled);
    EXPECT_TRUE(system->IsAppActive());
    // Player 0 counts as plugged because it is associated with mouse 0. Players 1 to 3 have no
    // mouse.
    EXPECT_TRUE(Player(0)->IsPluggedAndEnabled());
    for (int player = 1; player < 4; ++player)
    {
        EXPECT_FALSE(Player(player)->enabled);
        EXPECT_FALSE(Player(player)->IsPlugged());
        EXPECT_EQ(Player(player)->GetPlayerIndex(), player);
    }
    EXPECT_EQ(system->GetActivePlayerCount(), 1);
    EXPECT_EQ(system->FindDevice("VIRTUAL", 0), nullptr);
    EXPECT_TRUE(system->IsDeviceOfTypePlugged("KEYBOARD"));
    EXPECT_FALSE(system->IsDeviceOfTypePlugged("FINGER"));
    // The static lookup returns the same object as the system's own player lookup.
    EXPECT_EQ(Qel::VirtualInputDevice::Get(2), Player(2));
    EXPECT_EQ(Player(0)->GetAssociatedDevice("MOUSE"), Mouse());
    EXPECT_EQ(Player(1)->GetAssociatedDevice("MOUSE"), nullptr);
    EXPECT_TRUE(Player(0)->IsCursorPosValid());

    // The first update finds nothing new.
    Frame();
    EXPECT_FALSE(system->IsDeviceListChanged());
}

TEST_F(InputSystemTest, CanBeMadeWhileTheGameWindowIsBeingCreated)
{
    // Inside window creation the window object exists but has no handle yet.
    InputSingleton::instance = nullptr;
    system.reset();
    HWND window = renderWindow.handle;
    renderWindow.handle = nullptr;
    system = std::make_unique<Qel::Win32::InputSystem>();
    InputSingleton::instance = system.get();
    // Until the handle comes, the cursor cannot be placed: the mouse stays in the middle.
    EXPECT_EQ(Describe(Frame()),
              (std::vector<std::string>{"axis MOUSE[0] X=400", "axis MOUSE[0] Y=300", "axis VIRTUAL[0] X=400",
                                        "axis VIRTUAL[0] Y=300"}));
    renderWindow.handle = window;
    // Once the handle is back, the cursor placed at screen (150, 130) in SetUp reads as client X =
    // 150 - 100 = 50.
    EXPECT_EQ(Describe(Frame())[0], "axis MOUSE[0] X=50");
}

TEST_F(InputSystemTest, InputSwitchesFollowTheDeviceType)
{
    // A type that has no devices reads as switched off.
    EXPECT_FALSE(system->GetDeviceInputStatus("FINGER"));
    system->SetDeviceInputStatus("KEYBOARD", false);
    EXPECT_FALSE(Keyboard()->enabled);
    EXPECT_TRUE(Mouse()->enabled);
    system->AddDevice(new Qel::Win32::Keyboard(1));
    // A device added after its type was switched off takes on that switch.
    EXPECT_FALSE(system->FindDevice("KEYBOARD", 1)->enabled);
    system->SetDeviceInputStatus("KEYBOARD", true);
    EXPECT_TRUE(system->FindDevice("KEYBOARD", 1)->enabled);
}

TEST_F(InputSystemTest, ContractFailuresAndTheirTexts)
{
    std::string text = FailureText<Qel::Exception::Panic>(
        [&] { system->AddDevice(new Qel::Win32::Mouse(0, system.get())); });
    EXPECT_NE(text.find("Common/InputSystem.cpp"), std::string::npos) << text;
    EXPECT_NE(text.find("Qel::InputSystem.AddDevice(): physical device of this type and with this index is "
                        "already registered"),
              std::string::npos)
        << text;
    // A second mouse with index 1 is accepted. Only type and index together must be unique.
    system->AddDevice(new Qel::Win32::Mouse(1, system.get()));

    // Binding to JUMP panics with this text, while OK and BUTTON_A bind elsewhere in these tests.
    text = FailureText<Qel::Exception::Panic>([&] { Player(0)->Bind("JUMP", "KEYBOARD", "SPACE"); });
    EXPECT_NE(text.find("Common/InputDevice.cpp"), std::string::npos) << text;
    EXPECT_NE(text.find("Qel::VirtualInputDevice.Bind(): unrecognized input component type"),
              std::string::npos)
        << text;

    // Player indices run from 0 to 3, device types must not be empty, each player index has one
    // virtual device, and an event's device must exist.
    for (auto failing :
         std::vector<std::function<void()>>{
             [&] { system->GetVirtualDevice(4); },
             [&] { system->GetVirtualDevice(-1); },
             [&] { Qel::VirtualInputDevice::Get(4); },
             [&] { system->GetDeviceInputStatus(""); },
             [&] { system->SetDeviceInputStatus("", true); },
             [&] { Qel::VirtualInputDevice second(1, system.get()); }, // player 1 has one
             [&] { InputEvent(Qel::INPUT_BUTTON_DOWN, "PAD", 0, "A").GetDevice(); },
         })
        EXPECT_NE(FailureText<Qel::Exception::Assertion>(failing), "no failure");

    EXPECT_EQ(InputEvent(Qel::INPUT_BUTTON_DOWN, "MOUSE", 1, "A").GetDevice(),
              system->FindDevice("MOUSE", 1));
    EXPECT_EQ(InputEvent(Qel::INPUT_BUTTON_DOWN, "VIRTUAL", 3, "A").GetVirtualDevice(), Player(3));
    // An event from a physical device has no virtual device.
    EXPECT_EQ(InputEvent(Qel::INPUT_BUTTON_DOWN, "MOUSE", 0, "A").GetVirtualDevice(), nullptr);
}

TEST_F(InputSystemTest, PhysicalEventsComeFirstThenPlayersInOrder)
{
    // Player 1 gets a mouse of its own and, like player 0, a key bound to "OK".
    system->AddDevice(new Qel::Win32::Mouse(1, system.get()));
    system->AddDevice(new Qel::Win32::Keyboard(1));
    Player(1)->enabled = true;
    Player(0)->Bind("OK", "KEYBOARD", "RETURN");
    Player(1)->Bind("OK", "KEYBOARD", "RETURN");
    // The first frame emits the mice's starting positions, so the checked frame holds only buttons
    // and keys.
    Frame(); // the mice's first positions
    auto* keyboard1 = static_cast<Qel::Win32::Keyboard*>(system->FindDevice("KEYBOARD", 1));
    // Send only reaches keyboard 0, so keyboard 1 is given its message directly. It is fed first
    // but its event still comes after keyboard 0's, because physical events are ordered by device,
    // not by arrival.
    ASSERT_TRUE(keyboard1->HandleMessage(WM_KEYDOWN, VK_RETURN, 0));
    ASSERT_TRUE(Send(WM_KEYDOWN, VK_RETURN, 0)); // keyboard 0
    ASSERT_TRUE(Send(WM_LBUTTONDOWN, MK_LBUTTON, At));
    // Player 0's BUTTON_A comes before its OK because the standard mouse bindings precede the
    // RETURN binding.
    EXPECT_EQ(Describe(Frame()), (std::vector<std::string>{
                                     "down MOUSE[0] LEFT_BUTTON",
                                     "down KEYBOARD[0] RETURN",
                                     "down KEYBOARD[1] RETURN",
                                     "down VIRTUAL[0] BUTTON_A",
                                     "down VIRTUAL[0] OK",
                                     "down VIRTUAL[1] OK",
                                 }));
}

TEST_F(InputSystemTest, OneKeyBoundTwiceGivesTwoVirtualEventsInBindingOrder)
{
    // Flushes the starting mouse moves so the checked frame holds only key events.
    Frame();
    Player(0)->Bind("OK", "KEYBOARD", "RETURN");
    Player(0)->Bind("BUTTON_A", "KEYBOARD", "RETURN");
    Send(WM_KEYDOWN, VK_RETURN, 0);
    Send(WM_KEYUP, VK_RETURN, 0xC0000001);
    // The virtual events follow each physical event in turn, one per binding in binding order.
    EXPECT_EQ(Describe(Frame()), (std::vector<std::string>{
                                     "down KEYBOARD[0] RETURN",
                                     "up KEYBOARD[0] RETURN",
                                     "down VIRTUAL[0] OK",
                                     "down VIRTUAL[0] BUTTON_A",
                                     "up VIRTUAL[0] OK",
                                     "up VIRTUAL[0] BUTTON_A",
                                 }));
    // The last binding of a virtual button decides its state: the key, not the mouse.
    Send(WM_KEYDOWN, VK_RETURN, 0);
    Frame();
    EXPECT_TRUE(Player(0)->IsButtonPressed("BUTTON_A"));
    EXPECT_TRUE(Player(0)->IsButtonPressed("OK"));
}

TEST_F(InputSystemTest, AClickAndAMoveReachPlayerZeroThroughTheStandardBindings)
{
    std::vector<std::string> bindings;
    for (const Qel::VirtualInputDevice::Binding& binding : Player(0)->GetBindings())
        bindings.push_back(std::to_string(binding.isButton) + " " + binding.virtualComponentId + " " +
                           binding.physicalDeviceType + " " + binding.physicalComponentId);
    // Each line reads as "isButton virtual-id device-type physical-id", and the standard set is
    // two mouse axes followed by two mouse buttons.
    EXPECT_EQ(bindings,
              (std::vector<std::string>{"0 X MOUSE X", "0 Y MOUSE Y", "1 BUTTON_A MOUSE LEFT_BUTTON",
                                        "1 BUTTON_B MOUSE RIGHT_BUTTON"}));
    Frame(); // the cursor's place (50, 50) is the first move from the middle
    SetCursorPos(130, 110);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At);
    // The move is from client (50, 50) to screen (130, 110) less the client origin (100, 80),
    // which gives (30, 30).
    EXPECT_EQ(Describe(Frame()), (std::vector<std::string>{
                                     "down MOUSE[0] LEFT_BUTTON",
                                     "axis MOUSE[0] X=30",
                                     "axis MOUSE[0] Y=30",
                                     "down VIRTUAL[0] BUTTON_A",
                                     "axis VIRTUAL[0] X=30",
                                     "axis VIRTUAL[0] Y=30",
                                 }));
    EXPECT_EQ(Player(0)->GetCursorPos(), Qel::Vector2(30, 30));
    // The virtual axis takes its range from the mouse, 0 to width - 1 = 799.
    EXPECT_EQ(Player(0)->GetAxisRange("X"), Qel::Vector2(0, 799));
    EXPECT_TRUE(Player(0)->IsButtonPressed("BUTTON_A"));

    // A frame without mouse events keeps the cursor where it was.
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(Player(0)->GetCursorPos(), Qel::Vector2(30, 30));
}

TEST_F(InputSystemTest, AnInactiveApplicationChangesStateButOnlyMovesBecomeEvents)
{
    Frame();
    // A false return means the message is not consumed, so it also goes on to the window
    // procedure.
    EXPECT_FALSE(Send(WM_ACTIVATEAPP, 0)); // the application sees it too
    EXPECT_FALSE(system->IsAppActive());
    Send(WM_KEYDOWN, 'A', 0);
    Send(WM_CHAR, 'a', 0);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At);
    SetCursorPos(101, 81);
    // The move is from (50, 50) to screen (101, 81) less (100, 80), which gives (1, 1). The key,
    // character and click add no events.
    EXPECT_EQ(Describe(Frame()), (std::vector<std::string>{"axis MOUSE[0] X=1", "axis MOUSE[0] Y=1"}));
    EXPECT_TRUE(Keyboard()->IsButtonPressed("A"));
    EXPECT_TRUE(Player(0)->IsButtonPressed("BUTTON_A")); // the state is copied all the same
    EXPECT_EQ(Player(0)->GetCursorPos(), Qel::Vector2(1, 1));

    // What was typed meanwhile never arrives.
    Send(WM_ACTIVATEAPP, 1);
    // Reactivating does not replay the key, character or click held back while inactive.
    EXPECT_TRUE(Frame().empty());
}

TEST_F(InputSystemTest, TwoPlayersClipTheCursorToTheClientAreaAndFreezeTheMouse)
{
    RECT clip;
    Frame();
    ASSERT_TRUE(GetClipCursor(&clip));
    // With a single active player the cursor is not confined.
    EXPECT_EQ(clip.left, 0); // one player: never clipped

    system->AddDevice(new Qel::Win32::Mouse(1, system.get()));
    Player(1)->enabled = true;
    // Player 1 counts as active only once it has a mouse of its own and is enabled.
    EXPECT_EQ(system->GetActivePlayerCount(), 2);
    POINT before = static_cast<Qel::Win32::Mouse*>(Mouse())->GetPosition();
    SetCursorPos(700, 500);
    Frame();
    ASSERT_TRUE(GetClipCursor(&clip));
    // The clip rectangle is the client area in screen coordinates: (100, 80) to (100 + 800, 80 +
    // 600).
    EXPECT_EQ(clip.left, 100);
    EXPECT_EQ(clip.top, 80);
    EXPECT_EQ(clip.right, 900);
    EXPECT_EQ(clip.bottom, 680);
    POINT after = static_cast<Qel::Win32::Mouse*>(Mouse())->GetPosition();
    // While clipped for two players, mouse 0 ignores the cursor move to (700, 500).
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    // The second mouse starts at the middle of the window.
    EXPECT_EQ(Player(1)->GetCursorPos(), Qel::Vector2(400, 300));

    // Inactive: released.
    Send(WM_ACTIVATEAPP, 0);
    Frame();
    ASSERT_TRUE(GetClipCursor(&clip));
    EXPECT_EQ(clip.left, 0);
}

TEST_F(InputSystemTest, PlayersWithoutADeviceAndDevicesWithoutBindingsStaySilent)
{
    // Players 1-3 have no mouse: enabled or not they produce nothing.
    for (int player = 1; player < 4; ++player)
        Player(player)->enabled = true;
    // Enabling players 1 to 3 adds no active player, because none of them has a mouse.
    EXPECT_EQ(system->GetActivePlayerCount(), 1);
    Player(2)->Bind("OK", "KEYBOARD", "RETURN");
    Player(0)->Bind("OK", "GAMEPAD", "START"); // accepted; no such device yet
    Send(WM_KEYDOWN, VK_RETURN, 0);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At);
    // Player 2's RETURN binding yields nothing, so only player 0 may appear among the virtual
    // events.
    for (const std::string& line : Describe(Frame()))
        EXPECT_TRUE(line.find("VIRTUAL") == std::string::npos || line.find("VIRTUAL[0]") != std::string::npos)
            << line;

    // Without bindings player 0 is frozen and silent.
    Player(0)->ClearBindings();
    SetCursorPos(300, 300);
    Send(WM_LBUTTONUP, 0, At);
    for (const std::string& line : Describe(Frame()))
        EXPECT_EQ(line.find("VIRTUAL"), std::string::npos) << line;
    // Without bindings nothing is copied, so BUTTON_A keeps the pressed state from the earlier
    // click even though the mouse button is up.
    EXPECT_TRUE(Player(0)->IsButtonPressed("BUTTON_A"));

    // Standard bindings appended twice are there twice.
    Player(0)->SetupStandardBindings();
    Player(0)->SetupStandardBindings();
    // Four standard bindings each time make eight. Index 0 is the X axis and index 2 is the first
    // button binding.
    EXPECT_EQ(Player(0)->GetBindings().size(), 8u);
    EXPECT_EQ(Player(0)->GetBindings()[2].isButton, 1u);
    EXPECT_EQ(Player(0)->GetBindings()[0].isButton, 0u);
}

TEST_F(InputSystemTest, ABindingToAMissingPhysicalComponentFailsAtUpdate)
{
    Player(0)->Bind("OK", "MOUSE", "MIDDLE_BUTTON");
    // Binding to MIDDLE_BUTTON is accepted, and the failure only comes at the next Update.
    EXPECT_NE(FailureText<Qel::Exception::Assertion>([&] { Frame(); }), "no failure");
}

TEST_F(InputSystemTest, ADisabledPlayerIsFrozen)
{
    Player(0)->enabled = false;
    Frame();
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At);
    // The physical event still arrives, but the disabled player copies no state and queues no
    // events.
    EXPECT_EQ(Describe(Frame()), std::vector<std::string>{"down MOUSE[0] LEFT_BUTTON"});
    EXPECT_FALSE(Player(0)->IsButtonPressed("BUTTON_A"));
    EXPECT_TRUE(Player(0)->GetEvents().empty());
}
} // namespace
