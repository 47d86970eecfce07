// Helpers of the control, skin and scene tests: the focus manager as the
// current focus holder, a skinned control and a scene that log their hooks,
// a skin scene installed for one test, and a directory of scene files
// mounted for one test.
#pragma once
#include "Common/FocusManager.h"
#include "Common/Scene.h"
#include "Common/SkinnedControl.h"
#include "tests/scene/ApplicationStandIn.h"
#include "tests/support/TestSupport.h"
#include <memory>
#include <string>
#include <vector>

namespace QelTest
{
// The focus manager, the stand-in application's focus holder while it lives.
class TestFocus : public Qel::FocusManager
{
public:
    TestFocus() { StandIn().focus = this; }
    ~TestFocus() override
    {
        if (StandIn().focus == this)
            StandIn().focus = nullptr;
    }
    // As if player `playerIndex`'s pointer lay over the control.
    void Hover(int32_t playerIndex, Qel::Control* control) { hovered[playerIndex] = control; }
};

// Logs "<name> <hook>" for its focus hooks and skin state updates, with the
// control's Enabled at the time.
class ProbeControl : public Qel::RTTIClass<ProbeControl, Qel::SkinnedControl>
{
public:
    ProbeControl() { focusable = true; }
    void OnGotFocus() override;
    void OnLostFocus() override;
    void UpdateSkinState() override;
};

// Logs "<name> click|slider|edit" and passes the notification on.
class ProbeScene : public Qel::RTTIClass<ProbeScene, Qel::Scene>
{
public:
    void OnButtonClick(Qel::Button* button) override;
    void OnSliderChange(Qel::Slider* slider) override;
    void OnEditChange(Qel::Edit* edit) override;
};

std::vector<std::string>& HookLog();

// A new child of that name; the parent becomes a container.
template <class T> T* AddChild(Qel::Actor& parent, const std::string& name)
{
    T* child = new T;
    child->name = name;
    parent.compound = true;
    parent.actors.Add(child);
    return child;
}

// A root scene made the application's skin while it lives.
class SkinScope
{
public:
    SkinScope();
    ~SkinScope();
    Qel::RootScene& Skin() { return *skin; }

private:
    std::unique_ptr<Qel::RootScene> skin;
};

// A temporary directory mounted in the bundle system while it lives.
class MountedScenes
{
public:
    MountedScenes();
    ~MountedScenes();
    void Write(const std::string& name, const std::string& content) const { directory.Write(name, content); }

private:
    TemporaryDirectory directory{"qel_scenes_"};
};
} // namespace QelTest

QEL_DECLARE_CLASS(QelTest::ProbeControl, Qel::SkinnedControl);
QEL_DECLARE_CLASS(QelTest::ProbeScene, Qel::Scene);
