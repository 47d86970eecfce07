/*
 * Implements the test probes: each hook appends "<actor name> <hook>" to one function-local log
 * that lasts the whole run and is never cleared here. The scene's overrides log first and then
 * hand the notification on to Scene's own handler. SkinScope and MountedScenes each install
 * something in the constructor and remove it in the destructor: a skin root scene, or a mounted
 * directory.
 */
#include "tests/scene/GuiTestSupport.h"
#include "Common/BundleSystem.h"
#include "Common/CursorRegistry.h"

QEL_IMPLEMENT_CLASS(QelTest::ProbeControl, Qel::SkinnedControl, nullptr);
QEL_IMPLEMENT_CLASS(QelTest::ProbeScene, Qel::Scene, nullptr);

namespace QelTest
{
namespace
{
void LogHook(Qel::Actor& actor, const std::string& hook)
{
    HookLog().push_back(actor.name + " " + hook);
}
} // namespace

void ProbeControl::OnGotFocus()
{
    LogHook(*this, enabled ? "got focus" : "got focus (disabled)");
}

void ProbeControl::OnLostFocus()
{
    // Records three flags as 1 or 0, e.g. "<name> lost focus, enabled 0, visible 1, transparent
    // 0".
    LogHook(*this, std::string("lost focus, enabled ") + (enabled ? "1" : "0") + ", visible " +
                       (visible ? "1" : "0") + ", transparent " + (transparent ? "1" : "0"));
}

void ProbeControl::UpdateSkinState()
{
    LogHook(*this, std::string("skin state, enabled ") + (enabled ? "1" : "0"));
}

void ProbeScene::OnButtonClick(Qel::Button* button)
{
    LogHook(*this, "click");
    Scene::OnButtonClick(button);
}

void ProbeScene::OnSliderChange(Qel::Slider* slider)
{
    LogHook(*this, "slider");
    Scene::OnSliderChange(slider);
}

void ProbeScene::OnEditChange(Qel::Edit* edit)
{
    LogHook(*this, "edit");
    Scene::OnEditChange(edit);
}

std::vector<std::string>& HookLog()
{
    static std::vector<std::string> log;
    return log;
}

SkinScope::SkinScope() : skin(new Qel::RootScene)
{
    StandIn().skin = skin.get();
}

SkinScope::~SkinScope()
{
    StandIn().skin = nullptr;
}

MountedScenes::MountedScenes()
{
    Qel::BundleSystem::GetInstance()->MountDirectory(directory.Path());
}

MountedScenes::~MountedScenes()
{
    Qel::BundleSystem::GetInstance()->Unmount(directory.Path());
}
} // namespace QelTest
