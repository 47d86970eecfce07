// Qel::FocusManager: the GUI's input dispatcher and focus holder. Each frame
// the application hands it the frame's input events (ProcessInput) and the
// elapsed time (Update). For every event it collects the visible, opaque
// controls of the live root scene's tree, frontmost first, runs focus
// navigation ("NEXT", "PREVIOUS", the pointer), then gives the event to the
// focused control and to every willing control as modal and other input. It
// also remembers, per player, the control under the pointer.
//
// Input hooks may destroy controls (a script, a click that loads a scene):
// a control destroyed during a dispatch or an update is skipped from then
// on, and a result that named it becomes none.
//
// In qel_scene (fragment 59-focus, which links qel_scene to qel_input). Controls are collected in
// post-order. The lists and results of a dispatch or update are registered with the manager while in use,
// and ForgetControl (from a control's destructor) empties every entry naming the dying control. While the
// input delay a button's press sets runs (counted down by each frame's time, at most 50 ms), ProcessInput
// dispatches nothing: the frame's events are dropped, not kept.
//
// Tests: test_focus (tests/scene/FocusManager_test.cpp): window messages into the Windows input system over
// a window of the stand-in, then ProcessInput and Update as the frame calls them; probe controls log their
// hooks and destroy controls from inside them. Fuzz: fuzz_scene_archive makes a focus manager its focus
// holder and dispatches "NEXT", "PREVIOUS" and "OK" over every root scene it loads, then updates it.
#pragma once
#include "Common/FocusHolder.h"
#include "Common/Math.h"
#include <cstdint>
#include <vector>

namespace Qel
{
class Actor;
class InputEvent;
class RootScene;

class FocusManager : public FocusHolder
{
public:
    typedef std::vector<Control*> ControlList;

    FocusManager();
    ~FocusManager() override;
    FocusManager(const FocusManager&) = delete;
    FocusManager& operator=(const FocusManager&) = delete;

    Control* GetFocused() override { return focused; }
    // Null outside players 0 to 3.
    Control* GetHovered(int32_t playerIndex) override;
    void SetFocus(Control* control) override;
    void ForgetControl(Control* control) override;
    void SetInputDelay(int32_t milliseconds) override { inputDelay = milliseconds; }

    // The tree whose controls are served; the application sets its live
    // root scene before every input step.
    void SetRoot(RootScene* scene) { root = scene; }
    RootScene* GetRoot() const { return root; }
    int32_t GetInputDelay() const { return inputDelay; }

    // The input system's events of this frame, unless input is delayed:
    // then they are dropped.
    void ProcessInput();
    // Counts the input delay down and drops a focus that is no longer a
    // candidate.
    void Update(int32_t timeDelta);
    void DispatchEvent(const InputEvent& event);

    // The root's children's controls, each after its descendants; a hidden
    // or transparent control, or any actor that is not a control, closes its
    // subtree.
    ControlList CollectControls();
    // Searches of the collected list. Each stops after the first Modal
    // control, which is still considered.
    Control* FindDefaultFocus(const ControlList& list);
    Control* FindModalBoundary(const ControlList& list) const;
    Control* FindNeighbour(const ControlList& list, Control* current, bool forward);
    Control* FindControlAt(const ControlList& list, const Vector2& point);
    bool IsFocusCandidate(const ControlList& list, Control* control);
    static int32_t FindIndex(const ControlList& list, const Control* control);

    // When a player's hovered control changes, the focus moves with it.
    bool focusFollowsPointer;

protected:
    RootScene* root;
    Control* hovered[4];
    Control* focused;
    int32_t inputDelay;

private:
    class Watch;

    void CollectControls(ControlList& list, Actor* actor);
    void Navigate(ControlList& list, const InputEvent& event);

    // Lists and results in use by a dispatch or update: ForgetControl empties
    // every entry that names the dying control.
    std::vector<ControlList*> watchedLists;
    std::vector<Control**> watchedSlots;
};
} // namespace Qel
