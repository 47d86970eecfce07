/*
 * Tests the GUI base classes of the scene tree. It checks which properties each class registers
 * and which of them can be animated, what a fresh control holds and writes out, and when a control
 * wants focus or input. It also checks when focus is dropped, the order of the probe's hook calls,
 * and what a control does when no focus manager exists. The ProbeControl hooks write lines to
 * HookLog, and the tests compare those lines, so they show both whether each hook ran and in what
 * order.
 */
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/Control.h"
#include "Common/Exception.h"
#include "Common/PropertyInfo.h"
#include "Common/Scene.h"
#include "Common/Visual.h"
#include "tests/scene/GuiTestSupport.h"
#include "tests/scene/SceneTestSupport.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qel;
using QelTest::AddChild;
using QelTest::AssertionText;
using QelTest::HookLog;
using QelTest::ProbeControl;
using QelTest::TestFocus;
using QelTest::ThrownText;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{
// Laid out and presented, as after the first frame.
void Present(Actor& root)
{
    // An update with zero elapsed time lays the tree out. WantFocus stays false until this has
    // run, as the moved control below shows.
    root.Update(0);
}

TEST(GuiRegistration, OwnPropertiesAnimatorsAndMetadata)
{
    struct Row
    {
        ClassInfo* info;
        std::vector<std::string> properties;
        std::vector<std::string> animatable;
        const char* metadataStart;
    };
    const Row rows[] = {
        {Control::GetStaticClassInfo(),
         {"Transparent", "Enabled", "DefaultFocus", "Modal"},
         {"Transparent", "Enabled"},
         "'Metadata::Class' {\tName 'Qel::Control'\tProperties [\t\t'Metadata::BoolProperty' { Name "
         "'Transparent' }\t\t'Metadata::BoolProperty' { Name 'Enabled' }\t\t'Metadata::BoolProperty' { "
         "Name 'DefaultFocus' }\t\t'Metadata::BoolProperty' { Name 'Modal' }\t]}"},
        {SkinnedControl::GetStaticClassInfo(),
         {"VisualName", "SuppressSkin"},
         {},
         "'Metadata::Class' {\tName 'Qel::SkinnedControl'\tProperties [\t\t'Metadata::StringProperty' { "
         "Name 'VisualName' }\t\t'Metadata::BoolProperty' { Name 'SuppressSkin' }\t]}"},
        {Scene::GetStaticClassInfo(),
         {"RenderTarget"},
         {},
         "'Metadata::Class' {\tName 'Qel::Scene'\tProperties [\t\t'Metadata::EnumProperty' { Name "
         "'RenderTarget' Values 'None,A (256x256),B (256x256),C (512x512),D (1024x1024)' }\t]}"},
        {RootScene::GetStaticClassInfo(), {}, {}, ""},
        {Visual::GetStaticClassInfo(), {"ControlClass"}, {}, ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.info->GetClassName());
        ClassInfo::PropertyList own;
        // With false, only the class's own properties are listed. RootScene derives from Scene but
        // expects none, so inherited RenderTarget is excluded.
        row.info->GetProperties(own, false);
        std::vector<std::string> names, animatable;
        for (PropertyInfo* property : own)
        {
            names.push_back(property->GetName());
            if (const AnimatablePropertyRecord* record =
                    AnimatablePropertyRegistry::GetInstance().Find(property))
            {
                animatable.push_back(property->GetName());
                // Every animatable property here is a bool, so each record must use the bool
                // animator and have no key hook.
                EXPECT_EQ(record->animatorClass, TypedAnimator<bool>::GetStaticClassInfo());
                EXPECT_EQ(record->keyHook, nullptr);
            }
        }
        EXPECT_EQ(names, row.properties);
        EXPECT_EQ(animatable, row.animatable);
        // An empty metadataStart means the class must report empty metadata.
        EXPECT_EQ(row.info->GetMetadata(), row.metadataStart);
    }
    EXPECT_EQ(RootScene::GetStaticClassInfo()->GetBaseClassInfo(), Scene::GetStaticClassInfo());
    EXPECT_EQ(Scene::GetStaticClassInfo()->GetBaseClassInfo(), SkinnedControl::GetStaticClassInfo());
}

TEST(GuiRegistration, ConstructedStateAndDefaultWrites)
{
    Control control;
    EXPECT_FALSE(control.transparent);
    EXPECT_TRUE(control.enabled);
    EXPECT_FALSE(control.defaultFocus);
    EXPECT_FALSE(control.focusable);
    EXPECT_FALSE(control.modal);
    EXPECT_EQ(control.focusStamp, 0);
    EXPECT_FALSE(control.compound);
    // Properties still at their default values are not written, so a fresh control writes an empty
    // block.
    EXPECT_EQ(QelTest::Write(control), "\"Qel::Control\" {\n}\n");

    Scene scene;
    RootScene root;
    Visual visual;
    EXPECT_FALSE(scene.modal);
    // RootScene is modal by default and Scene is not, which is why Modal false is written after
    // the change below.
    EXPECT_TRUE(root.modal);
    EXPECT_TRUE(scene.compound && root.compound && visual.compound);
    EXPECT_EQ(scene.renderTarget, RENDER_TARGET_NONE);
    // The root scene writes exactly the scene's properties; Modal is its default.
    EXPECT_EQ(QelTest::Write(root), "\"Qel::RootScene\" {\n}\n");
    root.modal = false;
    root.renderTarget = RENDER_TARGET_B;
    // The render target is written as its position in the enum's value list: None 0, A 1, B 2.
    EXPECT_EQ(QelTest::Write(root), "\"Qel::RootScene\" {\n\tModal false\n\tRenderTarget 2\n}\n");
}

TEST(ControlWillingness, EnabledUpTheTreeAndPresented)
{
    Scene top;
    Scene* scene = AddChild<Scene>(top, "scene");
    Graphic* plain = AddChild<Graphic>(*scene, "plain");
    Control* inner = AddChild<Control>(*plain, "inner");
    inner->focusable = true;
    Present(top);
    EXPECT_TRUE(inner->WantFocus());
    EXPECT_TRUE(inner->WantInput());

    // A disabled scene above, through a plain graphic, disables the control.
    scene->enabled = false;
    // The hierarchy check passes through the plain Graphic and reaches the disabled scene.
    EXPECT_FALSE(inner->IsEnabledInHierarchy());
    EXPECT_FALSE(inner->WantFocus());
    EXPECT_FALSE(inner->WantInput());
    // Only the control's effective state changes; its own flag stays true.
    EXPECT_TRUE(inner->enabled);
    scene->enabled = true;

    // Inside an invisible owner: not presented, but input is still wanted.
    plain->SetVisible(false);
    EXPECT_FALSE(inner->WantFocus());
    // Visibility affects focus but not input.
    EXPECT_TRUE(inner->WantInput());
    plain->SetVisible(true);

    inner->focusable = false;
    EXPECT_FALSE(inner->WantFocus());
    inner->focusable = true;

    // Not laid out since it moved: not presented.
    Control moved;
    moved.focusable = true;
    // It was never updated, so it is not laid out yet.
    EXPECT_FALSE(moved.WantFocus());
    Present(moved);
    EXPECT_TRUE(moved.WantFocus());
}

class ControlFocus : public testing::Test
{
protected:
    void SetUp() override
    {
        HookLog().clear();
        control = AddChild<ProbeControl>(root, "c");
        Present(root);
        control->SetFocus();
        ASSERT_TRUE(control->HasFocus());
        // The log is cleared again so that each test sees only the hooks its own steps cause.
        HookLog().clear();
    }

    // Members are destroyed in reverse order. The root, and the controls it owns, therefore go
    // before the focus manager they may still refer to.
    TestFocus focus;
    RootScene root;
    ProbeControl* control = nullptr;
};

TEST_F(ControlFocus, ChangesThatDropTheFocusFirst)
{
    struct Row
    {
        const char* name;
        std::function<void(ProbeControl&)> change;
        bool dropped;
        // The first hook logged; null for none.
        const char* firstLog;
    };
    // Writes through the reflected property, so the rows check that property writes drop focus
    // just as the setters do.
    auto setProperty = [](const char* name, bool value)
    {
        return [name, value](ProbeControl& c)
        {
            PropertyInfo* property = c.GetClassInfo()->FindProperty(name, true);
            static_cast<TypedPropertyInfo<bool>*>(property)->SetValue(&c, value);
        };
    };
    // The focus goes before the value is stored.
    const char* const lost = "c lost focus, enabled 1, visible 1, transparent 0";
    const Row rows[] = {
        {"disable", [](ProbeControl& c) { c.SetEnabled(false); }, true, lost},
        {"enable again", [](ProbeControl& c) { c.SetEnabled(true); }, false, nullptr},
        {"hide", [](ProbeControl& c) { c.SetVisible(false); }, true, lost},
        {"show again", [](ProbeControl& c) { c.SetVisible(true); }, false, nullptr},
        {"transparent", [](ProbeControl& c) { c.SetTransparent(true); }, true, lost},
        {"opaque again", [](ProbeControl& c) { c.SetTransparent(false); }, true, lost},
        {"Enabled property", setProperty("Enabled", false), true, lost},
        {"Visible property", setProperty("Visible", false), true, lost},
        {"Transparent property", setProperty("Transparent", true), true, lost},
        {"kill", [](ProbeControl& c) { c.KillFocus(); }, true, lost},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row starts from an enabled, visible, opaque, laid out and focused control, whatever
        // the previous row left behind.
        control->SetEnabled(true);
        control->SetVisible(true);
        control->transparent = false;
        Present(root);
        control->SetFocus();
        ASSERT_TRUE(control->HasFocus());
        HookLog().clear();

        row.change(*control);
        EXPECT_EQ(control->HasFocus(), !row.dropped);
        if (row.firstLog)
        {
            ASSERT_FALSE(HookLog().empty());
            // The lost-focus line still reports the old values (enabled 1, visible 1, transparent
            // 0). This proves the hook ran before the new value was stored.
            EXPECT_EQ(HookLog().front(), row.firstLog);
        }
        else
            EXPECT_THAT(HookLog(), IsEmpty());
    }
}

TEST_F(ControlFocus, EnabledChangesUpdateTheSkinStateAfterTheFocus)
{
    control->SetEnabled(false);
    control->SetEnabled(false);
    control->SetEnabled(true);
    // The second SetEnabled(false) adds nothing. Each real change logs its skin state after any
    // focus loss.
    EXPECT_THAT(HookLog(), ElementsAre("c lost focus, enabled 1, visible 1, transparent 0",
                                       "c skin state, enabled 0", "c skin state, enabled 1"));
}

TEST_F(ControlFocus, KillFocusOnAnotherControlKeepsIt)
{
    ProbeControl* other = AddChild<ProbeControl>(root, "other");
    Present(root);
    // KillFocus only acts when the control it is called on holds the focus.
    other->KillFocus();
    EXPECT_TRUE(control->HasFocus());
    other->SetFocus();
    EXPECT_TRUE(other->HasFocus());
    EXPECT_THAT(HookLog(),
                ElementsAre("c lost focus, enabled 1, visible 1, transparent 0", "other got focus"));
}

TEST_F(ControlFocus, DyingControlIsForgottenWithoutCalls)
{
    focus.Hover(2, control);
    EXPECT_TRUE(control->IsHovered(2));
    EXPECT_FALSE(control->IsHovered(1));
    // Deleting the control clears both the focus slot and player 2's hover slot without calling
    // any hook.
    delete control;
    EXPECT_EQ(focus.GetFocused(), nullptr);
    EXPECT_EQ(focus.GetHovered(2), nullptr);
    EXPECT_THAT(HookLog(), IsEmpty());
}

TEST(ControlWithoutFocusManager, NothingHappens)
{
    HookLog().clear();
    ProbeControl control;
    Present(control);
    control.SetFocus();
    control.KillFocus();
    control.SetEnabled(false);
    EXPECT_FALSE(control.HasFocus());
    EXPECT_FALSE(control.IsHovered(0));
    // Without a focus manager, SetFocus and KillFocus do nothing, but the skin state hook still
    // runs. The control has no name, so the line starts with a space.
    EXPECT_THAT(HookLog(), ElementsAre(" skin state, enabled 0"));
}

TEST(ControlWithoutFocusManager, PlayerIndexOutOfRange)
{
    Control control;
    // Player indices run from 0 to 3, so both -1 and 4 must raise the bounds assertion.
    for (int32_t index : {-1, 4})
        EXPECT_THAT(ThrownText<Exception::Assertion>([&] { control.IsHovered(index); }),
                    testing::EndsWith("Index out of bounds"));
}
} // namespace
