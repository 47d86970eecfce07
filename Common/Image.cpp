/*
 * Draws one texture stretched over the graphic's rectangle and hit-tests it on that texture's
 * alpha by default. The ImageTexture member keeps the path, the texture manager's name derived
 * from it and the UV rectangle its suffix selects. AcquireResources takes the texture for a frame,
 * RenderInContext draws only what was taken, and ReleaseResources drops it. Register exposes the
 * path and the two texture-coordinate corners to the property and animation systems.
 */
#include "Common/Image.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/PropertyInfo.h"
#include "Common/TextureManager.h"
#include "TeskSources/Common/PlatformRenderer.h"

QEL_IMPLEMENT_CLASS(Qel::Image, Qel::Graphic, &Qel::Image::Register);

namespace Qel
{
// The corners default to the whole UV rectangle, so CalcUVMin and CalcUVMax start out equal to
// that rectangle's own corners.
Image::Image() : texCoordForMins(0.0f, 0.0f), texCoordForMaxs(1.0f, 1.0f)
{
    hitTestMethod = HIT_TEST_ALPHA;
}

Image::~Image() = default;

void Image::SetTexturePath(const std::string& path)
{
    // An unchanged path recomputes nothing; the actor is passed so that a missing image's warning
    // can name it.
    texture.SetPath(path, *this);
}

void Image::OnBasePathChanged()
{
    // The texture name depends on the base path, so it is derived again before Graphic handles the
    // change.
    texture.Resolve(*this);
    Graphic::OnBasePathChanged();
}

void Image::AcquireResources()
{
    // Children of an image take no textures.
    if (IsPresented())
        texture.Acquire();
}

void Image::ReleaseResources()
{
    texture.Release();
}

Vector2 Image::GetDefaultSize()
{
    Vector2 result;
    // Falls back to Graphic's size when the manager has no texture for the name, which includes an
    // empty path, since an empty name yields no texture.
    return texture.GetTextureSize(result) ? result : Graphic::GetDefaultSize();
}

void Image::RenderInContext(const RenderContext& context)
{
    // Only a texture taken by AcquireResources is drawn; without one, BeginDraw and EndDraw are
    // skipped as well.
    ManagedTexture* held = texture.GetHeld();
    if (!held)
        return;
    BeginDraw(context);
    RendererSubsystem.GetInstance()->DrawTexturedRect2d(
        held, Vector2(0.0f, 0.0f), GetSize(), CalcUVMin(), CalcUVMax(), 0.0f, Vector2(1.0f, 1.0f),
        color * context.color, IsSilhouette(context.blendMode));
    EndDraw();
}

bool Image::HitTestInContext(const RenderContext& context, const Vector2& point)
{
    if (GetHitTestMethod() != HIT_TEST_ALPHA)
        return Graphic::HitTestInContext(context, point);
    if (!IsPresented())
        return false;
    Vector2 local, extent;
    if (!LocateInRect(context, point, local, extent))
        return false;
    const Vector2 uvMin = CalcUVMin();
    const Vector2 uvMax = CalcUVMax();
    // The point's share of the extent is mapped into the UV span. For example, with uvMin.x 0,
    // uvMax.x 0.5, extent.x 200 and local.x 100, u = 0 + 0.5 / 200 × 100 = 0.25.
    const float u = uvMin.x + (uvMax.x - uvMin.x) / extent.x * local.x;
    const float v = uvMin.y + (uvMax.y - uvMin.y) / extent.y * local.y;
    Color texel;
    // Nothing is drawn without a texture, so nothing can be hit.
    if (!texture.ReadTexel(u, v, texel))
        return false;
    // The texel counts as hit only when its alpha, tinted by the context colour, is 4 or more.
    return (texel * context.color).a >= 4;
}

void Image::Register()
{
    ClassInfo* info = GetStaticClassInfo();
    RegisterClassProperty<std::string, Image>("TexturePath", &Image::GetTexturePath,
                                              [](Image& image, std::string path)
                                              { image.SetTexturePath(path); });
    // Each property is made animatable with the typed animator for its value type.
    RegisterAnimatableProperty(info, "TexturePath", TypedAnimator<std::string>::GetStaticClassInfo());
    RegisterClassProperty<Vector2, Image>("TexCoordForMins", &Image::GetTexCoordForMins,
                                          [](Image& image, Vector2 v) { image.SetTexCoordForMins(v); });
    RegisterAnimatableProperty(info, "TexCoordForMins", TypedAnimator<Vector2>::GetStaticClassInfo());
    RegisterClassProperty<Vector2, Image>("TexCoordForMaxs", &Image::GetTexCoordForMaxs,
                                          [](Image& image, Vector2 v) { image.SetTexCoordForMaxs(v); });
    RegisterAnimatableProperty(info, "TexCoordForMaxs", TypedAnimator<Vector2>::GetStaticClassInfo());
    // Editor metadata: TexturePath gets a file filter, and both corners get a step of 0.001 per
    // component.
    info->SetMetadata(
        "'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::PathProperty' { Name "
        "'TexturePath' Wildcard 'Image files (*.png, *.dds)|*.*;*.png,*.dds' "
        "}\t\t'Metadata::Vector2Property' { Name 'TexCoordForMins' Step [ 0.001 0.001 ] "
        "}\t\t'Metadata::Vector2Property' { Name 'TexCoordForMaxs' Step [ 0.001 0.001 ] }\t]}");
}
} // namespace Qel
