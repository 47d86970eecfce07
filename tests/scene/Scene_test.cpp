/*
 * Checks two things about Scene. Button, slider and edit notifications climb from a scene through
 * parent scenes, stopping at a modal scene or at a parent that is not a scene. A scene with no
 * render target, or with a number outside the four targets, draws its children on screen under its
 * own transform instead of into a texture.
 */
#include "Common/Scene.h"
#include "tests/scene/GuiTestSupport.h"
#include "tests/scene/RecordingRenderer.h"
#include "tests/scene/SceneTestClasses.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qel;
using QelTest::AddChild;
using QelTest::DrawLog;
using QelTest::HookLog;
using QelTest::Panel;
using QelTest::ProbeScene;
using testing::ElementsAre;

namespace
{
// Each row builds top, middle and inner scenes and lists, in order, which scenes log each
// notification.
TEST(SceneNotifications, BubbleUpToTheFirstModalScene)
{
    struct Row
    {
        const char* name;
        bool middleModal;
        bool plainBetween; // a plain graphic between the inner and middle scenes
        std::vector<std::string> reached;
    };
    const Row rows[] = {
        {"two levels", false, false, {"inner", "middle", "top"}},
        {"modal middle", true, false, {"inner", "middle"}},
        {"plain owner", false, true, {"inner"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ProbeScene top;
        top.name = "top";
        ProbeScene* middle = AddChild<ProbeScene>(top, "middle");
        middle->modal = row.middleModal;
        Actor* owner = middle;
        // With a plain Graphic as inner's owner, the notification stops at inner.
        if (row.plainBetween)
            owner = AddChild<Graphic>(*middle, "plain");
        ProbeScene* inner = AddChild<ProbeScene>(*owner, "inner");

        using Notify = std::function<void()>;
        const std::pair<const char*, Notify> notifications[] = {
            {"click", [&] { inner->OnButtonClick(nullptr); }},
            {"slider", [&] { inner->OnSliderChange(nullptr); }},
            {"edit", [&] { inner->OnEditChange(nullptr); }},
        };
        for (const auto& [kind, notify] : notifications)
        {
            HookLog().clear();
            notify();
            std::vector<std::string> expected;
            // ProbeScene's log entries take the form "<scene> <kind>", e.g. "middle click".
            for (const std::string& scene : row.reached)
                expected.push_back(scene + " " + kind);
            EXPECT_EQ(HookLog(), expected) << kind;
        }
    }
}

TEST(SceneTargetNone, DrawsOnScreenLikeASkinnedControl)
{
    QelTest::RecordingRenderer renderer;
    Scene scene;
    scene.SetPosition(30, 40);
    scene.SetScale(2, 2);
    AddChild<Panel>(scene, "child")->SetPosition(1, 2);
    scene.Update(0);
    // Numbers a file may hold besides the four targets.
    for (int value : {int(RENDER_TARGET_NONE), 5, -1})
    {
        SCOPED_TRACE(value);
        renderer.calls.clear();
        DrawLog().clear();
        scene.SetRenderTarget(RenderTargetNumber(value));
        scene.Render();
        // Not drawing into a target means no target texture is held.
        EXPECT_EQ(scene.GetRenderTargetTexture(), nullptr);
        EXPECT_THAT(DrawLog(), ElementsAre("child"));
        // The child at (1, 2) under scale 2 lands at 30 + 2 * 1 = 32 and 40 + 2 * 2 = 44.
        EXPECT_THAT(renderer.calls, testing::Contains("multiply 2 0 0 2 32 44"));
    }
}
} // namespace
