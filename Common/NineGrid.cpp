/*
 * Draws one texture as a 3 x 3 grid whose corners keep their pixel size while the edges and centre
 * stretch. BuildGrid turns the texture's pixel size, the four fractional offsets and the actor's
 * size into nine patches. RenderInContext draws those patches, and HitTestInContext reuses the
 * same patches to sample texel alpha under a point. The texture is acquired only while the actor
 * is presented and is resolved again when the base path changes.
 */
#include "Common/NineGrid.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/PropertyInfo.h"
#include "Common/TextureManager.h"
#include "TeskSources/Common/PlatformRenderer.h"
#include <cmath>

QEL_IMPLEMENT_CLASS(Qel::NineGrid, Qel::Graphic, &Qel::NineGrid::Register);

namespace Qel
{
namespace
{
// Column and row of each cell's top-left line, in patch order.
const int Cells[NineGrid::PATCH_COUNT][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}, {1, 1},
                                             {1, 0}, {1, 2}, {0, 1}, {2, 1}};
} // namespace

NineGrid::NineGrid() : leftOffset(0.0f), topOffset(0.0f), rightOffset(0.0f), bottomOffset(0.0f)
{
    // Hit tests default to reading texel alpha through the grid rather than testing the plain
    // rectangle.
    hitTestMethod = HIT_TEST_ALPHA;
}

NineGrid::~NineGrid() = default;

void NineGrid::SetTexturePath(const std::string& path)
{
    texture.SetPath(path, *this);
}

void NineGrid::OnBasePathChanged()
{
    texture.Resolve(*this);
    Graphic::OnBasePathChanged();
}

void NineGrid::AcquireResources()
{
    if (IsPresented())
        texture.Acquire();
}

void NineGrid::ReleaseResources()
{
    texture.Release();
}

Vector2 NineGrid::GetDefaultSize()
{
    Vector2 result;
    return texture.GetTextureSize(result) ? result : Graphic::GetDefaultSize();
}

void NineGrid::BuildGrid(float tw, float th, Patch patches[PATCH_COUNT])
{
    // Offsets are fractions of the texture, and borders keep the texture's pixel size: with tw
    // 100, leftOffset 0.2, rightOffset 0.1 and a width of 300, columns are {0, 20, 290, 300} and
    // texColumns are {0, 0.2, 0.9, 1}.
    float left = leftOffset * tw, top = topOffset * th;
    float right = rightOffset * tw, bottom = bottomOffset * th;
    float texColumns[4] = {0.0f, leftOffset, 1.0f - rightOffset, 1.0f};
    float texRows[4] = {0.0f, topOffset, 1.0f - bottomOffset, 1.0f};
    const Vector2 extent = GetSize();
    // A negative size mirrors the grid: it is laid out on absolute sizes, and each patch's ends
    // are negated afterwards.
    const bool mirrorX = extent.x < 0, mirrorY = extent.y < 0;
    const float w = std::fabs(extent.x), h = std::fabs(extent.y);
    // With a width of 80 and that 100-pixel texture, columns become {0, 0, 80, 80} and texColumns
    // {0, 0, 1, 1}: the side columns get zero width and the middle one shows the whole texture. A
    // width equal to the texture keeps its borders.
    if (tw > w)
    {
        left = right = 0.0f;
        texColumns[1] = 0.0f;
        texColumns[2] = 1.0f;
    }
    if (th > h)
    {
        top = bottom = 0.0f;
        texRows[1] = 0.0f;
        texRows[2] = 1.0f;
    }
    const float columns[4] = {0.0f, left, w - right, w};
    const float rows[4] = {0.0f, top, h - bottom, h};
    for (int i = 0; i < PATCH_COUNT; ++i)
    {
        const int c = Cells[i][0], r = Cells[i][1];
        Patch& p = patches[i];
        p.x0 = columns[c];
        p.x1 = columns[c + 1];
        p.y0 = rows[r];
        p.y1 = rows[r + 1];
        p.uMin = texColumns[c];
        p.uMax = texColumns[c + 1];
        p.vMin = texRows[r];
        p.vMax = texRows[r + 1];
        // After negation x0 exceeds x1, and HitTestPatch uses that order to detect the mirror.
        if (mirrorX)
        {
            p.x0 = -p.x0;
            p.x1 = -p.x1;
        }
        if (mirrorY)
        {
            p.y0 = -p.y0;
            p.y1 = -p.y1;
        }
    }
}

void NineGrid::RenderInContext(const RenderContext& context)
{
    ManagedTexture* held = texture.GetHeld();
    if (!held)
        return;
    Patch patches[PATCH_COUNT];
    BuildGrid(float(held->width), float(held->height), patches);
    BeginDraw(context);
    PlatformRenderer* renderer = RendererSubsystem.GetInstance();
    const int silhouette = IsSilhouette(context.blendMode);
    // Each patch's texture coordinates pass through MapUV into the texture's UV rectangle; the
    // tint is the context colour alone.
    for (const Patch& p : patches)
        renderer->DrawTexturedRect2d(
            held, Vector2(p.x0, p.y0), Vector2(p.x1, p.y1), texture.MapUV(Vector2(p.uMin, p.vMin)),
            texture.MapUV(Vector2(p.uMax, p.vMax)), 0.0f, Vector2(1.0f, 1.0f), context.color, silhouette);
    EndDraw();
}

bool NineGrid::HitTestInContext(const RenderContext& context, const Vector2& point)
{
    if (GetHitTestMethod() != HIT_TEST_ALPHA)
        return Graphic::HitTestInContext(context, point);
    if (!IsPresented())
        return false;
    float tw = 0.0f, th = 0.0f;
    // Nothing is drawn without a texture, so nothing can be hit.
    if (!texture.GetPixelSize(tw, th))
        return false;
    Patch patches[PATCH_COUNT];
    BuildGrid(tw, th, patches);
    const Vector2 local = context.transform.CalcInversed().TransformVector(point);
    // A zero-width or zero-height patch never hits, since the half-open bounds test has no room in
    // it.
    for (const Patch& patch : patches)
        if (HitTestPatch(patch, local, context))
            return true;
    return false;
}

bool NineGrid::HitTestPatch(const Patch& patch, const Vector2& local, const RenderContext& context)
{
    float x0 = patch.x0, x1 = patch.x1, y0 = patch.y0, y1 = patch.y1;
    float x = local.x, y = local.y;
    // The point is flipped along with the patch, so the bounds test below always compares
    // ascending bounds.
    if (x0 > x1)
    {
        x0 = -x0;
        x1 = -x1;
        x = -x;
    }
    if (y0 > y1)
    {
        y0 = -y0;
        y1 = -y1;
        y = -y;
    }
    // Bounds are half-open, so a point on an edge shared by two patches goes to the right or lower
    // one.
    if (!(x0 <= x && x < x1 && y0 <= y && y < y1))
        return false;
    // Maps linearly into the patch's texture range: with x0 20, x1 290, x 155 and u from 0.2 to
    // 0.9, u is 0.5 * 0.7 + 0.2 = 0.55.
    const Vector2 uv = texture.MapUV(Vector2((x - x0) / (x1 - x0) * (patch.uMax - patch.uMin) + patch.uMin,
                                             (y - y0) / (y1 - y0) * (patch.vMax - patch.vMin) + patch.vMin));
    Color texel;
    if (!texture.ReadTexel(uv.x, uv.y, texel))
        return false;
    // The texel's alpha, after the context tint, must reach 4 for a hit; an unreadable texel
    // counts as a miss.
    return (texel * context.color).a >= 4;
}

void NineGrid::Register()
{
    ClassInfo* info = GetStaticClassInfo();
    // TexturePath goes through SetTexturePath, so the ImageTexture is given the owning grid along
    // with the path.
    RegisterClassProperty<std::string, NineGrid>("TexturePath", &NineGrid::GetTexturePath,
                                                 [](NineGrid& grid, std::string path)
                                                 { grid.SetTexturePath(path); });
    RegisterAnimatableProperty(info, "TexturePath", TypedAnimator<std::string>::GetStaticClassInfo());
    RegisterClassField<NineGrid>("LeftOffset", &NineGrid::leftOffset);
    RegisterAnimatableProperty(info, "LeftOffset", TypedAnimator<float>::GetStaticClassInfo());
    RegisterClassField<NineGrid>("TopOffset", &NineGrid::topOffset);
    RegisterAnimatableProperty(info, "TopOffset", TypedAnimator<float>::GetStaticClassInfo());
    RegisterClassField<NineGrid>("RightOffset", &NineGrid::rightOffset);
    RegisterAnimatableProperty(info, "RightOffset", TypedAnimator<float>::GetStaticClassInfo());
    RegisterClassField<NineGrid>("BottomOffset", &NineGrid::bottomOffset);
    RegisterAnimatableProperty(info, "BottomOffset", TypedAnimator<float>::GetStaticClassInfo());
    info->SetMetadata(
        "'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::PathProperty' { Name "
        "'TexturePath' Wildcard 'Image files (*.png, *.dds)|*.*;*.png;*.dds' "
        "}\t\t'Metadata::FloatProperty' { Name 'LeftOffset' Step 0.001 "
        "}\t\t'Metadata::FloatProperty' { Name 'TopOffset' Step 0.001 "
        "}\t\t'Metadata::FloatProperty' { Name 'RightOffset' Step 0.001 "
        "}\t\t'Metadata::FloatProperty' { Name 'BottomOffset' Step 0.001 }\t]}");
}
} // namespace Qel
