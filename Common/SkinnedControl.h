// Qel::SkinnedControl: a control that shows a clone of a skin piece instead
// of drawing a look of its own. The clone is made on first use from the skin
// scene's child named VisualName (or the control's class name), lies exactly
// over the control, runs on the control's clock and is drawn under its
// children; concrete controls show their states by playing its markers.
//
// In qel_scene (fragment 56-scene-gui, with Control, Visual, Scene, SceneFile and FocusHolder). The clone
// goes through DeferredDeletion, since its own hooks may rename the piece, and a clone that goes another
// way (retired, or destroyed by a script that got it from its class's CreateInstance) tells its control
// through its back link. Skin pieces whose controls show the same piece more than 32 deep (by the clone's
// update, or by the state marker a new clone plays at once) are a panic, not a stack overflow.
// PlayVisualMarker and GetStateMarkerName are what buttons, sliders and edits share; the text presenter
// lookup (Visual::FindTextPresenter, SetPresenterText) comes with the text actors.
//
// Tests: test_scene_gui (tests/scene: Control_test, SkinnedControl_test, Scene_test, SceneFile_test over a
// mounted temporary directory; GuiTestSupport has a focus holder that moves the focus as the manager does,
// logging probe controls and scenes); test_scene_gui_render (SceneRender_test: scenes drawn into render
// targets by the Direct3D renderer, read back by drawing the texture on screen). Fuzz: fuzz_scene_archive
// mounts a directory with an interior scene, a skin and the input itself ("self.scene"), loads the input as
// a scene file too, and exercises focus, skins and notifications (corpus controls, interior,
// interior_self).
#pragma once
#include "Common/Control.h"
#include <string>

namespace Qel
{
class Visual;

class SkinnedControl : public RTTIClass<SkinnedControl, Control>
{
public:
    SkinnedControl();
    ~SkinnedControl() override;

    // The Graphic's update, then the clone placed over the control and
    // updated with the same step.
    void Update(int32_t timeDelta) override;
    void AcquireResources() override;
    void ReleaseResources() override;
    // With the Children or Alpha method the clone's shape decides.
    bool HitTestInContext(const RenderContext& context, const Vector2& point) override;
    void RenderInContext(const RenderContext& context) override;
    // The skin piece's size while the skin has one.
    Vector2 GetDefaultSize() override;
    void SetEnabled(bool value) override;
    // Concrete controls play their state markers here.
    virtual void UpdateSkinState();

    // The skin's own piece, not a copy; null without a skin scene or when
    // the skin has no visual of that name.
    Visual* FindVisualInSkin();
    // The cached clone, made on first call; null while the skin has no
    // piece (the next call looks again) or while the skin is suppressed
    // and nothing is cached yet.
    Visual* GetVisual();
    // The next GetVisual clones anew.
    void SetVisualName(const std::string& name);
    const std::string& GetVisualName() const { return visualName; }

    // Into the visual's text presenter, when there are both.
    void SetPresenterText(const std::string& text);
    // Plays the visual's marker of that name; nothing without either.
    void PlayVisualMarker(const std::string& markerName);
    // The marker of the control's state: "Focus" while it has the focus,
    // else "Normal", or "Disable" when not Enabled.
    const char* GetStateMarkerName();

    bool suppressSkin;
    std::string visualName;

    static void Register();
    static void SetMetadata(std::string text);

private:
    friend class Visual;
    // Lets go of the clone without deleting it (it is going).
    void ForgetVisual();
    // Deleted through DeferredDeletion: it may be running.
    void DeleteVisual();

    // Owned; not a child and without a parent.
    Visual* visual;
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::SkinnedControl, Qel::Control);
