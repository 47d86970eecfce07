/*
 * Routes each frame's input events to the GUI controls and keeps the focus and each player's
 * hovered control. ProcessInput hands every event to DispatchEvent, which collects the controls,
 * prunes stale hovered entries, runs Navigate (which moves the focus through SetFocus and the Find
 * searches), then calls the focused, modal and other input hooks. Update counts the input delay
 * down and drops a focus that left the candidates. Watch registers each local list and result
 * while hooks run, so that ForgetControl, called for a dying control, empties every place naming
 * it and the code re-checks for null after each hook.
 */
#include "Common/FocusManager.h"
#include "Common/Control.h"
#include "Common/InputDevice.h"
#include "Common/InputEvent.h"
#include "Common/InputSystem.h"
#include "Common/Scene.h"
#include <algorithm>

namespace Qel
{
// Registers a list or a result with the manager while a search or a hook
// call may destroy controls; an exception unwinding through a hook takes
// the registration along.
class FocusManager::Watch
{
public:
    // Pushed on construction and dropped on destruction, so the registration lasts exactly as long
    // as the local it names.
    Watch(FocusManager& manager, ControlList& list) : manager(manager), list(&list), slot(nullptr)
    {
        manager.watchedLists.push_back(&list);
    }
    Watch(FocusManager& manager, Control*& slot) : manager(manager), list(nullptr), slot(&slot)
    {
        manager.watchedSlots.push_back(&slot);
    }
    ~Watch()
    {
        if (list)
            Drop(manager.watchedLists, list);
        else
            Drop(manager.watchedSlots, slot);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    // The latest registration goes first: watches nest.
    template <class T> static void Drop(std::vector<T*>& entries, T* entry)
    {
        // Searching from the back finds the newest registration of that address first; erasing
        // through base() of the next reverse iterator removes that element.
        auto found = std::find(entries.rbegin(), entries.rend(), entry);
        if (found != entries.rend())
            entries.erase(std::next(found).base());
    }

    FocusManager& manager;
    ControlList* list;
    Control** slot;
};

FocusManager::FocusManager()
    : focusFollowsPointer(true), root(nullptr), hovered{nullptr, nullptr, nullptr, nullptr}, focused(nullptr),
      inputDelay(0)
{
}

FocusManager::~FocusManager() {}

Control* FocusManager::GetHovered(int32_t playerIndex)
{
    return playerIndex >= 0 && playerIndex < 4 ? hovered[playerIndex] : nullptr;
}

void FocusManager::SetFocus(Control* control)
{
    Watch watch(*this, control);
    // WantFocus may destroy the target; the watch then turns `control` into null and the checks
    // below treat it as a request to drop the focus.
    if (control && (control == focused || !control->WantFocus()))
        return;
    // Also covers a null request while nothing is focused: no hook runs.
    if (control == focused)
        return;
    if (Control* old = focused)
        old->OnLostFocus();
    // A target destroyed by the old control's hook leaves no focus.
    focused = control;
    if (control)
    {
        // FindDefaultFocus prefers the highest stamp, so the most recently focused control wins
        // back the focus when nothing else is chosen.
        control->focusStamp = Control::focusCounter;
        // Wraps instead of overflowing after 2^31 focus changes.
        Control::focusCounter = int32_t(uint32_t(Control::focusCounter) + 1u);
        control->OnGotFocus();
    }
}

void FocusManager::ForgetControl(Control* control)
{
    if (!control)
        return;
    if (focused == control)
        focused = nullptr;
    for (Control*& slot : hovered)
        if (slot == control)
            slot = nullptr;
    for (Control** slot : watchedSlots)
        if (*slot == control)
            *slot = nullptr;
    for (ControlList* list : watchedLists)
        std::replace(list->begin(), list->end(), control, static_cast<Control*>(nullptr));
}

void FocusManager::ProcessInput()
{
    // The delay is counted down only by Update, so the events of every frame before it reaches
    // zero are lost.
    if (inputDelay > 0)
        return;
    // A copy: hooks may run the input system.
    const std::vector<InputEvent> events = InputSystem::GetInstance()->GetEvents();
    for (const InputEvent& event : events)
        DispatchEvent(event);
}

void FocusManager::Update(int32_t timeDelta)
{
    // The delay may go below zero: 50 ms with 16 ms frames gives 34, 18, 2, then -14, and input
    // flows again.
    if (inputDelay > 0)
        inputDelay -= timeDelta;
    ControlList list = CollectControls();
    Watch watchList(*this, list);
    Control* current = focused;
    Watch watchCurrent(*this, current);
    // IsFocusCandidate may run WantFocus hooks that destroy the control, hence the second null
    // test.
    if (current && !IsFocusCandidate(list, current) && current)
    {
        current->OnLostFocus();
        focused = nullptr;
    }
}

void FocusManager::DispatchEvent(const InputEvent& event)
{
    ControlList list = CollectControls();
    Watch watchList(*this, list);
    // A hovered control that is hidden, transparent or gone from the tree is forgotten before
    // navigation compares against it.
    for (Control*& slot : hovered)
        if (slot && std::find(list.begin(), list.end(), slot) == list.end())
            slot = nullptr;

    // Navigation runs first so the focused hook below already sees the control this event focused.
    Navigate(list, event);

    Control* target = focused;
    Watch watchTarget(*this, target);
    if (target && target->WantInput() && target)
        target->DoFocusedInput(event);

    bool modalOpen = true;
    // Indexed access re-reads each entry after every hook, since ForgetControl may have set it to
    // null meanwhile.
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (!list[i] || !list[i]->WantInput() || !list[i])
            continue;
        // A control its own hook destroys still closes the modal range.
        bool modal = list[i]->modal;
        // Modal input reaches every willing control up to and including the first modal one; other
        // input reaches all of them.
        if (modalOpen)
            list[i]->DoModalInput(event);
        if (list[i])
            modal = list[i]->modal;
        if (modal)
            modalOpen = false;
        if (list[i])
            list[i]->DoOtherInput(event);
    }
}

FocusManager::ControlList FocusManager::CollectControls()
{
    ControlList list;
    if (!root)
        return list;
    // Each root child is collected in turn; inside a control, children come before the control
    // itself.
    for (uint32_t i = 0; i < root->actors.GetCount(); ++i)
        CollectControls(list, root->actors[i]);
    return list;
}

void FocusManager::CollectControls(ControlList& list, Actor* actor)
{
    Control* control = DynamicCast<Control>(actor);
    // A non-control actor, a hidden or a transparent control is skipped with all its descendants.
    if (!control || !control->visible || control->transparent)
        return;
    for (uint32_t i = 0; i < control->actors.GetCount(); ++i)
        CollectControls(list, control->actors[i]);
    list.push_back(control);
}

void FocusManager::Navigate(ControlList& list, const InputEvent& event)
{
    const bool next = event.IsVirtualButtonDownOrRepeat("NEXT");
    if (next || event.IsVirtualButtonDownOrRepeat("PREVIOUS"))
    {
        SetFocus(focused ? FindNeighbour(list, focused, next) : FindDefaultFocus(list));
        return;
    }
    const bool press = event.IsVirtualButtonDown("BUTTON_A");
    if (!press && !event.IsVirtualAnyOf2AxesChange("X", "Y"))
        return;
    // Converted to unsigned so one comparison keeps the index into hovered within 0 to 3.
    const uint32_t player = event.deviceIndex;
    const VirtualInputDevice* device = player < 4 ? event.GetVirtualDevice() : nullptr;
    if (!device)
        return;
    Control* under = FindControlAt(list, device->GetCursorPos());
    Watch watchUnder(*this, under);
    // A press focuses the control under the pointer but leaves hovered unchanged; pressing over
    // nothing keeps the focus.
    if (press)
    {
        if (under)
            SetFocus(under);
        return;
    }
    if (under == hovered[player])
        return;
    if (focusFollowsPointer)
        SetFocus(under);
    // Stored after SetFocus; if that call destroyed the control the watch has already made `under`
    // null.
    hovered[player] = under;
}

Control* FocusManager::FindDefaultFocus(const ControlList& list)
{
    Control* best = nullptr;
    int64_t bestScore = -1;
    for (Control* control : list)
    {
        if (!control)
            continue;
        Watch watch(*this, control);
        // Only a strictly higher score replaces the best: stamps 4 and 3 with the second marked
        // default both score 4, so the earlier one stays.
        const int64_t score = int64_t(control->focusStamp) + (control->defaultFocus ? 1 : 0);
        const bool modal = control->modal;
        if (score > bestScore && control->WantFocus() && control)
        {
            best = control;
            bestScore = score;
        }
        if (modal)
            break;
    }
    return best;
}

Control* FocusManager::FindModalBoundary(const ControlList& list) const
{
    Control* last = nullptr;
    for (Control* control : list)
    {
        if (!control)
            continue;
        if (control->modal)
            return control;
        last = control;
    }
    // Null for an empty or all-null list; without a modal control the last live entry closes the
    // range.
    return last;
}

Control* FocusManager::FindNeighbour(const ControlList& list, Control* current, bool forward)
{
    Control* boundary = FindModalBoundary(list);
    if (!boundary)
        return nullptr;
    const int32_t c = FindIndex(list, current);
    const int32_t b = FindIndex(list, boundary);
    if (c < 0 || b < 0)
        return nullptr;
    // The cycle covers indices 0 to b; with b = 3 and c = 1, forward tries 2, 3, 0, 1 and backward
    // tries 0, 3, 2, 1, so the current control comes last and keeps the focus when it alone is
    // willing.
    const int32_t n = b + 1;
    for (int32_t k = 0; k <= b; ++k)
    {
        const int32_t index = forward ? (c + k + 1) % n : (c + b - k) % n;
        Control* candidate = list[size_t(index)];
        if (!candidate)
            continue;
        Watch watch(*this, candidate);
        if (candidate->WantFocus() && candidate)
            return candidate;
    }
    return nullptr;
}

Control* FocusManager::FindControlAt(const ControlList& list, const Vector2& point)
{
    for (Control* control : list)
    {
        if (!control)
            continue;
        Watch watch(*this, control);
        const bool modal = control->modal;
        // Children come before their parent in the list, so a child inside its parent's area is
        // found first.
        if (control->WantFocus() && control && control->HitTest(point) && control)
            return control;
        if (modal)
            break;
    }
    return nullptr;
}

bool FocusManager::IsFocusCandidate(const ControlList& list, Control* control)
{
    for (Control* entry : list)
    {
        if (!entry)
            continue;
        // True only for a control met at or before the first modal entry that still wants the
        // focus.
        if (entry == control)
            return control->WantFocus();
        if (entry->modal)
            return false;
    }
    return false;
}

int32_t FocusManager::FindIndex(const ControlList& list, const Control* control)
{
    const auto found = std::find(list.begin(), list.end(), control);
    // -1 when absent; entries emptied by ForgetControl never match a live control.
    return found == list.end() ? -1 : int32_t(found - list.begin());
}
} // namespace Qel
