// Qel::Scene: the container control of the GUI, where the notifications of
// its buttons, sliders and edits arrive (scripts override them); it can draw
// its content into one of the four shared render-target textures instead of
// the screen. Qel::RootScene: a modal scene at the top of a tree; every
// scene file's root is one, and the application holds the live root and
// the skin.
#pragma once
#include "Common/SkinnedControl.h"
#include <string>

namespace Qel
{
class Button;
class Slider;
class Edit;
class ManagedTexture;

// The shared render targets "#a" to "#d": A and B 256 texels square, C 512,
// D 1024.
enum RenderTargetNumber : int
{
    RENDER_TARGET_NONE = 0,
    RENDER_TARGET_A = 1,
    RENDER_TARGET_B = 2,
    RENDER_TARGET_C = 3,
    RENDER_TARGET_D = 4,
};

class Scene : public RTTIClass<Scene, SkinnedControl>
{
public:
    Scene();
    // Releases the render-target texture it holds.
    ~Scene() override;

    // With a render target, the scene fills the whole texture, untouched by
    // its own position, rotation, scale and colour, and nothing of it is
    // drawn on screen.
    void RenderInContext(const RenderContext& context) override;

    // Each passes the notification to the owning scene unless this one is
    // Modal.
    virtual void OnButtonClick(Button* button);
    virtual void OnSliderChange(Slider* slider);
    virtual void OnEditChange(Edit* edit);

    // Releases the held texture, also for an unchanged value; the next
    // drawing takes the new one.
    void SetRenderTarget(RenderTargetNumber value);
    RenderTargetNumber GetRenderTarget() const { return renderTarget; }
    // The held texture, taken on first call; null for none.
    ManagedTexture* GetRenderTargetTexture();

    RenderTargetNumber renderTarget;

    static void Register();
    static void SetMetadata(std::string text);

private:
    // Holds one reference.
    ManagedTexture* renderTargetTexture;
};

class RootScene : public RTTIClass<RootScene, Scene>
{
public:
    RootScene();

    // Reads this scene from the file (its root must be a root scene;
    // interiors load on the way); the base path becomes the file's
    // directory.
    void Load(const std::string& path);
    // Load of the joined path, with `basePath` as the base path.
    void LoadWithBasePath(const std::string& basePath, const std::string& fileName);
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::Scene, Qel::SkinnedControl);
QEL_DECLARE_CLASS(Qel::RootScene, Qel::Scene);
