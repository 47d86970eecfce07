// The focus manager fed as the frame feeds it: window messages to the input
// system, then ProcessInput and Update, with the manager as the current
// focus holder. Probe controls log their hooks; some destroy controls from
// inside them, as script hooks and scene loads do.
#include "Common/FocusManager.h"
#include "Common/Scene.h"
#include "tests/input/InputTestSupport.h"
#include "tests/scene/GuiTestSupport.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

using namespace Qel;
using testing::ElementsAre;
using testing::IsEmpty;

namespace FocusTest
{
std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

// A focusable control that logs its focus hooks and its input hooks for
// virtual button presses, then runs the test's action for the hook. An
// action may destroy the probe itself.
class Probe : public RTTIClass<Probe, Control>
{
public:
    typedef std::function<void(const InputEvent&)> Action;

    Probe() { focusable = true; }

    void DoFocusedInput(const InputEvent& event) override { Run("focused", event, onFocused); }
    void DoModalInput(const InputEvent& event) override { Run("modal", event, onModal); }
    void DoOtherInput(const InputEvent& event) override { Run("other", event, onOther); }
    void OnGotFocus() override { Log().push_back(name + " got"); }
    void OnLostFocus() override
    {
        Log().push_back(name + " lost");
        const std::function<void()> action = onLost;
        if (action)
            action();
    }

    Action onFocused, onModal, onOther;
    std::function<void()> onLost;

private:
    void Run(const char* hook, const InputEvent& event, const Action& chosen)
    {
        if (event.type == INPUT_BUTTON_DOWN && event.deviceType == "VIRTUAL")
            Log().push_back(name + " " + hook + " " + event.componentId);
        const Action action = chosen;
        if (action)
            action(event);
    }
};

// A second player's pointer: axes set by the test, no messages.
class Pad : public Win32::InputDevice
{
public:
    explicit Pad(uint32_t index) : Win32::InputDevice("PAD", index)
    {
        AddAxis("X", 0, 0, 799);
        AddAxis("Y", 0, 0, 599);
    }
    void Update(bool) override
    {
        ClearEvents();
        SetAxisValue("X", x);
        SetAxisValue("Y", y);
        GenerateAxisEvents();
    }
    bool HandleMessage(UINT, WPARAM, LPARAM) override { return false; }

    float x = 0, y = 0;
};
} // namespace FocusTest

QEL_DECLARE_CLASS(FocusTest::Probe, Qel::Control);
QEL_IMPLEMENT_CLASS(FocusTest::Probe, Qel::Control, nullptr);

namespace
{
using FocusTest::Log;
using FocusTest::Probe;

// The window's client area is 800x600 at (100, 80) on the screen; "NEXT" is
// TAB, "PREVIOUS" BACKSPACE, "OK" RETURN and "BUTTON_A" the left button.
class FocusManagerTest : public InputTest::InputSystemTest
{
protected:
    void SetUp() override
    {
        InputSystemTest::SetUp();
        Control::focusCounter = 0;
        Player(0)->Bind("NEXT", "KEYBOARD", "TAB");
        Player(0)->Bind("PREVIOUS", "KEYBOARD", "BACKSPACE");
        Player(0)->Bind("OK", "KEYBOARD", "RETURN");
        root.size = Vector2(800, 600);
        focus.SetRoot(&root);
        QelTest::StandIn().focus = &focus;
        Frame();
        Log().clear();
    }

    void TearDown() override
    {
        root.actors.Clear();
        QelTest::StandIn().focus = nullptr;
        InputSystemTest::TearDown();
    }

    Probe* Add(Actor& parent, const std::string& name, float x, float y)
    {
        Probe* probe = QelTest::AddChild<Probe>(parent, name);
        probe->position = Vector2(x, y);
        probe->size = Vector2(100, 50);
        // Laid out, so presented and hit.
        root.Update(0);
        return probe;
    }

    // One frame as the application runs it.
    void Frame(int32_t ms = 50)
    {
        system->Update(false);
        focus.ProcessInput();
        focus.Update(ms);
        root.SafeUpdate(ms);
    }

    // A key pressed and released within one frame.
    void Tap(WPARAM key, int32_t ms = 50)
    {
        Send(WM_KEYDOWN, key, 0);
        Send(WM_KEYUP, key, 0xC0000001);
        Frame(ms);
    }

    void MoveTo(int x, int y)
    {
        SetCursorPos(100 + x, 80 + y);
        Frame();
    }

    void Click()
    {
        Send(WM_LBUTTONDOWN, MK_LBUTTON, 0);
        Send(WM_LBUTTONUP, 0, 0);
        Frame();
    }

    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> log;
        log.swap(Log());
        return log;
    }

    std::string Focused() { return focus.GetFocused() ? focus.GetFocused()->name : "none"; }

    RootScene root;
    FocusManager focus;
};

TEST_F(FocusManagerTest, NextAndPreviousCycleOverThreeButtons)
{
    Add(root, "A", 0, 0);
    Add(root, "B", 0, 100);
    Add(root, "C", 0, 200);
    std::vector<std::string> order;
    Tap(VK_TAB);
    order.push_back(Focused());
    for (int i = 0; i < 3; ++i)
    {
        Tap(VK_TAB);
        order.push_back(Focused());
    }
    Tap(VK_BACK);
    order.push_back(Focused());
    EXPECT_THAT(order, ElementsAre("A", "B", "C", "A", "C"));
    // Each press: navigation first, then the focused control, then all.
    Tap(VK_TAB);
    EXPECT_THAT(TakeLog(), testing::IsSupersetOf({"C lost", "A got", "A focused NEXT", "A modal NEXT"}));
    Tap(VK_TAB);
    EXPECT_THAT(TakeLog(), ElementsAre("A lost", "B got", "B focused NEXT", "A modal NEXT", "A other NEXT",
                                       "B modal NEXT", "B other NEXT", "C modal NEXT", "C other NEXT"));

    // Without a focus the most recently focused one comes back.
    focus.SetFocus(nullptr);
    Tap(VK_TAB);
    EXPECT_EQ(Focused(), "B");
}

TEST_F(FocusManagerTest, ALoneControlKeepsTheFocusOnNextAndPrevious)
{
    Add(root, "alone", 0, 0);
    Tap(VK_TAB);
    ASSERT_EQ(Focused(), "alone");
    TakeLog();
    // Each way round the walk comes back to the focused control itself.
    for (WPARAM key : {VK_TAB, VK_BACK})
    {
        Tap(key);
        EXPECT_EQ(Focused(), "alone");
        const std::string component = key == VK_TAB ? "NEXT" : "PREVIOUS";
        EXPECT_THAT(TakeLog(), ElementsAre("alone focused " + component, "alone modal " + component,
                                           "alone other " + component));
    }
}

TEST_F(FocusManagerTest, DefaultFocusScoresAndTies)
{
    struct Case
    {
        const char* label;
        int32_t stamps[3];
        bool defaults[3];
        bool focusable[3];
        const char* expected;
    } cases[] = {
        {"never focused: the first", {0, 0, 0}, {false, false, false}, {true, true, true}, "A"},
        {"never focused: the default one", {0, 0, 0}, {false, true, false}, {true, true, true}, "B"},
        {"the latest stamp beats a default", {5, 7, 0}, {false, false, true}, {true, true, true}, "B"},
        {"ties go to the earlier", {3, 4, 0}, {true, false, false}, {true, true, true}, "A"},
        {"stamp 0 counts as never focused", {0, 0, 0}, {false, false, true}, {true, true, true}, "C"},
        {"unwilling controls are passed over", {9, 0, 0}, {false, false, false}, {false, true, true}, "B"},
        {"none willing", {0, 0, 0}, {false, false, false}, {false, false, false}, "none"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        root.actors.Clear();
        const char* names[] = {"A", "B", "C"};
        for (int i = 0; i < 3; ++i)
        {
            Probe* probe = Add(root, names[i], 0, float(i * 100));
            probe->focusStamp = c.stamps[i];
            probe->defaultFocus = c.defaults[i];
            probe->focusable = c.focusable[i];
        }
        Control* chosen = focus.FindDefaultFocus(focus.CollectControls());
        EXPECT_EQ(chosen ? chosen->name : "none", c.expected);
    }

    // The first control ever focused takes stamp 0, like a never-focused one.
    root.actors.Clear();
    Probe* a = Add(root, "A", 0, 0);
    Probe* b = Add(root, "B", 0, 100);
    b->defaultFocus = true;
    focus.SetFocus(a);
    EXPECT_EQ(a->focusStamp, 0);
    EXPECT_EQ(Control::focusCounter, 1);
    focus.SetFocus(nullptr);
    Tap(VK_TAB);
    EXPECT_EQ(Focused(), "B");
}

// A modal dialog in front: D and E inside it, A and B behind.
class ModalDialog : public FocusManagerTest
{
protected:
    void SetUp() override
    {
        FocusManagerTest::SetUp();
        dialog = Add(root, "dialog", 200, 0);
        dialog->size = Vector2(300, 300);
        Add(*dialog, "D", 0, 0);
        Add(*dialog, "E", 0, 100);
        dialog->modal = true;
        a = Add(root, "A", 0, 400);
        Add(root, "B", 0, 500);
        Log().clear();
    }

    std::vector<std::string> Names(const FocusManager::ControlList& list)
    {
        std::vector<std::string> names;
        for (Control* control : list)
            names.push_back(control ? control->name : "null");
        return names;
    }

    Probe* dialog = nullptr;
    Probe* a = nullptr;
};

TEST_F(ModalDialog, NavigationAndModalInputStayInTheDialog)
{
    EXPECT_THAT(Names(focus.CollectControls()), ElementsAre("D", "E", "dialog", "A", "B"));
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i)
    {
        Tap(VK_TAB);
        order.push_back(Focused());
    }
    EXPECT_THAT(order, ElementsAre("D", "E", "dialog", "D"));
    EXPECT_THAT(TakeLog(), testing::IsSupersetOf({"A other NEXT", "B other NEXT"}));
    Tap(VK_RETURN);
    EXPECT_THAT(TakeLog(), ElementsAre("D focused OK", "D modal OK", "D other OK", "E modal OK", "E other OK",
                                       "dialog modal OK", "dialog other OK", "A other OK", "B other OK"));

    // The pointer finds nothing behind the dialog.
    MoveTo(250, 120);
    EXPECT_EQ(Focused(), "E");
    MoveTo(50, 420);
    EXPECT_EQ(Focused(), "none");
    EXPECT_EQ(focus.GetHovered(0), nullptr);
    Click();
    EXPECT_EQ(Focused(), "none");
}

TEST_F(ModalDialog, AFocusBehindTheDialogIsDroppedAtTheNextUpdate)
{
    dialog->modal = false;
    focus.SetFocus(a);
    dialog->modal = true;
    EXPECT_EQ(Focused(), "A");
    focus.Update(10);
    EXPECT_EQ(Focused(), "none");
    EXPECT_THAT(TakeLog(), ElementsAre("A got", "A lost"));
}

TEST_F(ModalDialog, ADisabledDialogStillBoundsNavigationButNotModalInput)
{
    dialog->SetEnabled(false);
    Tap(VK_TAB);
    EXPECT_EQ(Focused(), "none") << "nothing before the boundary wants the focus";
    EXPECT_THAT(TakeLog(), ElementsAre("A modal NEXT", "A other NEXT", "B modal NEXT", "B other NEXT"));
    MoveTo(50, 420);
    EXPECT_EQ(Focused(), "none");
}

TEST_F(FocusManagerTest, ControlsUnderPlainGraphicsOrHiddenOrTransparentGetNothing)
{
    Graphic* plain = QelTest::AddChild<Graphic>(root, "plain");
    plain->size = Vector2(800, 600);
    Add(*plain, "lost", 0, 0);
    Probe* hidden = Add(root, "hidden", 0, 100);
    Add(*hidden, "below hidden", 0, 0);
    hidden->visible = false;
    Probe* clear = Add(root, "clear", 0, 300);
    clear->transparent = true;
    Add(root, "seen", 0, 400);
    EXPECT_EQ(focus.CollectControls().size(), 1u);
    Tap(VK_TAB);
    EXPECT_THAT(TakeLog(),
                ElementsAre("seen got", "seen focused NEXT", "seen modal NEXT", "seen other NEXT"));
}

TEST_F(FocusManagerTest, ThePointerMovesHoverAndFocus)
{
    Probe* a = Add(root, "A", 0, 100);
    Probe* b = Add(root, "B", 200, 100);
    MoveTo(50, 120);
    EXPECT_EQ(focus.GetHovered(0), a);
    EXPECT_EQ(Focused(), "A");
    MoveTo(60, 125);
    EXPECT_THAT(TakeLog(), ElementsAre("A got")) << "the same control again changes nothing";
    MoveTo(400, 400);
    EXPECT_EQ(focus.GetHovered(0), nullptr);
    EXPECT_EQ(Focused(), "none");

    // Without focus following the pointer, only a press moves the focus.
    focus.focusFollowsPointer = false;
    MoveTo(250, 120);
    EXPECT_EQ(focus.GetHovered(0), b);
    EXPECT_EQ(Focused(), "none");
    Click();
    EXPECT_EQ(Focused(), "B");
    MoveTo(400, 400);
    Click();
    EXPECT_EQ(Focused(), "B") << "a press over nothing keeps the focus";
    EXPECT_EQ(focus.GetHovered(0), nullptr);

    // A hovered control that leaves the list loses its slot at the next event.
    focus.focusFollowsPointer = true;
    MoveTo(50, 120);
    a->visible = false;
    Tap(VK_RETURN);
    EXPECT_EQ(focus.GetHovered(0), nullptr);
    EXPECT_EQ(focus.GetHovered(-1), nullptr);
    EXPECT_EQ(focus.GetHovered(4), nullptr);
}

TEST_F(FocusManagerTest, EachPlayerHasItsOwnHover)
{
    auto* pad0 = new FocusTest::Pad(0);
    auto* pad1 = new FocusTest::Pad(1);
    system->AddDevice(pad0);
    system->AddDevice(pad1);
    Player(1)->enabled = true;
    for (int player = 0; player < 2; ++player)
    {
        Player(player)->Bind("X", "PAD", "X");
        Player(player)->Bind("Y", "PAD", "Y");
    }
    Probe* a = Add(root, "A", 0, 100);
    Probe* b = Add(root, "B", 200, 100);
    focus.focusFollowsPointer = false;
    pad0->x = 50, pad0->y = 120;
    pad1->x = 250, pad1->y = 120;
    Frame();
    EXPECT_EQ(focus.GetHovered(0), a);
    EXPECT_EQ(focus.GetHovered(1), b);
    EXPECT_TRUE(b->IsHovered(1));
    EXPECT_FALSE(b->IsHovered(0));
    pad1->x = 600;
    Frame();
    EXPECT_EQ(focus.GetHovered(0), a);
    EXPECT_EQ(focus.GetHovered(1), nullptr);
}

// A press whose animation runs 10 frames holds input for 500 ms: the
// events of the frames meanwhile are dropped, not kept.
TEST_F(FocusManagerTest, InputIsDroppedWhileAPressPlays)
{
    Probe* button = Add(root, "button", 0, 0);
    Add(root, "other", 0, 100);
    focus.SetFocus(button);
    button->onFocused = [](const InputEvent& event)
    {
        if (event.IsVirtualButtonDown("OK"))
            FocusHolder::GetCurrent()->SetInputDelay(10 * 50);
    };
    Tap(VK_RETURN, 100);
    EXPECT_EQ(focus.GetInputDelay(), 400);
    int frames = 0;
    while (Focused() == "button" && frames < 10)
    {
        Tap(VK_TAB, 100);
        ++frames;
    }
    EXPECT_EQ(frames, 5) << "four frames dropped, the fifth served";
    EXPECT_EQ(Focused(), "other");
    EXPECT_LE(focus.GetInputDelay(), 0);
}

// Hooks that destroy controls in the middle of a dispatch: the dead ones are
// skipped from then on and results that named them become none.
TEST_F(FocusManagerTest, ControlsDestroyedDuringADispatchAreSkipped)
{
    Probe* a = Add(root, "A", 0, 0);
    Add(root, "B", 0, 100);
    Add(root, "C", 0, 200);
    focus.SetFocus(a);
    TakeLog();
    // A kills B and C when told OK, and then itself.
    a->onModal = [this](const InputEvent& event)
    {
        if (!event.IsVirtualButtonDown("OK"))
            return;
        delete root.actors[2];
        delete root.actors[1];
        delete root.actors[0];
    };
    Tap(VK_RETURN);
    EXPECT_THAT(TakeLog(), ElementsAre("A focused OK", "A modal OK"));
    EXPECT_EQ(root.actors.GetCount(), 0u);
    EXPECT_EQ(Focused(), "none");
}

TEST_F(FocusManagerTest, AClickThatLoadsAnotherSceneEndsTheDispatchCleanly)
{
    Probe* menu = Add(root, "menu", 0, 0);
    Add(root, "behind", 0, 100);
    menu->onFocused = [this](const InputEvent& event)
    {
        if (!event.IsVirtualButtonDown("BUTTON_A"))
            return;
        root.actors.Clear();
        Add(root, "new", 0, 0);
    };
    MoveTo(50, 20);
    Click();
    EXPECT_THAT(TakeLog(), ElementsAre("menu got", "menu focused BUTTON_A"));
    EXPECT_EQ(Focused(), "none");
    EXPECT_EQ(focus.GetHovered(0), nullptr);
    Tap(VK_TAB);
    EXPECT_EQ(Focused(), "new");
}

TEST_F(FocusManagerTest, AFocusTargetDestroyedByTheOldFocusBecomesNone)
{
    Probe* a = Add(root, "A", 0, 0);
    Add(root, "B", 0, 100);
    focus.SetFocus(a);
    // Losing the focus removes every other control.
    a->onLost = [this]
    {
        while (root.actors.GetCount() > 1)
            delete root.actors[1];
    };
    Tap(VK_TAB);
    EXPECT_EQ(Focused(), "none");

    // The same by the pointer: neither focus nor hover names the dead one.
    Add(root, "B", 0, 100);
    focus.SetFocus(a);
    MoveTo(50, 120);
    EXPECT_EQ(Focused(), "none");
    EXPECT_EQ(focus.GetHovered(0), nullptr);
    EXPECT_EQ(root.actors.GetCount(), 1u);
}

TEST_F(FocusManagerTest, SetFocusRefusesUnwillingControlsAndForgetsTheDead)
{
    Probe* a = Add(root, "A", 0, 0);
    Probe* b = Add(root, "B", 0, 100);
    b->enabled = false;
    focus.SetFocus(b);
    EXPECT_EQ(Focused(), "none");
    focus.SetFocus(a);
    focus.SetFocus(a);
    EXPECT_THAT(TakeLog(), ElementsAre("A got"));
    EXPECT_EQ(a->focusStamp, 0);
    MoveTo(50, 20);
    delete a;
    EXPECT_EQ(Focused(), "none");
    EXPECT_EQ(focus.GetHovered(0), nullptr);
    EXPECT_THAT(TakeLog(), IsEmpty()) << "no callbacks for the dead";
}
} // namespace
