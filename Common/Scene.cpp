/*
 * Scene passes control notifications to the nearest enclosing scene, and that chain stops at a
 * modal one. It can also draw its subtree into a shared render-target texture. That texture is
 * looked up by name on first use and held with one reference until SetRenderTarget or the
 * destructor releases it. RootScene is modal and fills itself from a scene file, then sets its
 * base path.
 */
#include "Common/Scene.h"
#include "Common/Path.h"
#include "Common/PropertyInfo.h"
#include "Common/TextFileArchive.h"
#include "Common/TextureManager.h"
#include "TeskSources/Common/PlatformRenderer.h"

QEL_IMPLEMENT_CLASS(Qel::Scene, Qel::SkinnedControl, &Qel::Scene::Register);
QEL_IMPLEMENT_CLASS(Qel::RootScene, Qel::Scene, nullptr);

namespace Qel
{
namespace
{
Scene* OwningScene(const Scene& scene)
{
    // A modal scene, or a parent that is not a Scene, yields null, and the notification is
    // dropped.
    return scene.modal ? nullptr : DynamicCast<Scene>(scene.parent);
}
} // namespace

Scene::Scene() : renderTarget(RENDER_TARGET_NONE), renderTargetTexture(nullptr)
{
    compound = true;
}

Scene::~Scene()
{
    if (renderTargetTexture)
        renderTargetTexture->Release();
}

void Scene::RenderInContext(const RenderContext& context)
{
    ManagedTexture* texture = GetRenderTargetTexture();
    if (!texture)
    {
        SkinnedControl::RenderInContext(context);
        return;
    }
    const Vector2 extent = GetSize();
    // A zero or NaN size fails these tests, so nothing is drawn and the divisions below never see
    // zero.
    if (!(extent.x > 0.0f) || !(extent.y > 0.0f))
        return;
    // For example, a texture width of 256 and a scene width of 128 give a scale of 2.0.
    texture->uvScaleX = float(texture->width) / extent.x;
    texture->uvScaleY = float(texture->height) / extent.y;

    PlatformRenderer* renderer = RendererSubsystem.GetInstance();
    // Both stacks are pushed here and popped in reverse order at the end, so the screen drawing
    // after this call is unaffected.
    renderer->PushTransform(true);
    renderer->PushTransform(false);
    IntVector2 savedOrigin;
    IntVector2 savedSize;
    // The screen viewport is saved so it can be restored after drawing into the texture.
    renderer->GetViewport(savedOrigin, savedSize);
    renderer->SetRenderTargetTexture(texture);
    renderer->SetViewport(IntVector2(0, 0), IntVector2(texture->texWidth, texture->texHeight));
    // The scene's own extent is mapped onto the whole texture, so the scene fills it.
    renderer->SetProjection2D(0.0f, 0.0f, extent.x, extent.y);
    // A fresh context (white colour, default blend) means the parent's colour and blend do not
    // reach the texture.
    SkinnedControl::RenderInContext(RenderContext());
    // The screen target is restored before the saved viewport is applied to it.
    renderer->SetRenderTargetTexture(nullptr);
    renderer->SetViewport(savedOrigin, savedSize);
    renderer->PopTransform(false);
    renderer->PopTransform(true);
}

void Scene::OnButtonClick(Button* button)
{
    if (Scene* owner = OwningScene(*this))
        owner->OnButtonClick(button);
}

void Scene::OnSliderChange(Slider* slider)
{
    if (Scene* owner = OwningScene(*this))
        owner->OnSliderChange(slider);
}

void Scene::OnEditChange(Edit* edit)
{
    if (Scene* owner = OwningScene(*this))
        owner->OnEditChange(edit);
}

void Scene::SetRenderTarget(RenderTargetNumber value)
{
    renderTarget = value;
    // The texture is released even when the value is unchanged; GetRenderTargetTexture fetches it
    // again.
    if (renderTargetTexture)
        renderTargetTexture->Release();
    renderTargetTexture = nullptr;
}

ManagedTexture* Scene::GetRenderTargetTexture()
{
    // A file may hold any number; only the four targets have a texture.
    if (!renderTargetTexture && renderTarget >= RENDER_TARGET_A && renderTarget <= RENDER_TARGET_D)
        renderTargetTexture =
            TextureManager::GetInstance()->GetTexture(std::string(1, '#') + char('a' + renderTarget - 1));
    return renderTargetTexture;
}

void Scene::Register()
{
    RegisterClassProperty<RenderTargetNumber, Scene>("RenderTarget", &Scene::renderTarget,
                                                     &Scene::SetRenderTarget);
    // The enum values listed here follow RenderTargetNumber's order, 0 to 4.
    SetMetadata("'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::EnumProperty' { Name "
                "'RenderTarget' Values 'None,A (256x256),B (256x256),C (512x512),D (1024x1024)' }\t]}");
}

void Scene::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}

RootScene::RootScene()
{
    // Being modal is what stops notifications from passing above the root.
    modal = true;
    compound = true;
}

void RootScene::Load(const std::string& path)
{
    ITextFileArchive archive(path);
    ReadFromArchive(archive);
    // The base path is set only after the whole tree has been read.
    SetBasePath(ExtractBranch(path));
}

void RootScene::LoadWithBasePath(const std::string& basePath, const std::string& fileName)
{
    ITextFileArchive archive(ConcatPaths(basePath, fileName));
    ReadFromArchive(archive);
    SetBasePath(basePath);
}
} // namespace Qel
