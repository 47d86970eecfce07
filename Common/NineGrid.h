// Qel::NineGrid: one texture stretched over any size with its borders kept.
// Four offsets (fractions of the texture) cut it into a 3 x 3 grid: the
// corners keep their pixel size, the edges stretch along one axis, the
// centre along both. A graphic narrower (or lower) than its texture drops
// the borders of that axis and stretches the whole texture.
#pragma once
#include "Common/Graphic.h"
#include "Common/ImageTexture.h"
#include <string>

namespace Qel
{
class NineGrid : public AnimableClass<NineGrid, Graphic>
{
public:
    // One cell: its corners in local units and its texture coordinates
    // before the UV rectangle.
    struct Patch
    {
        float x0, y0, x1, y1;
        float uMin, vMin, uMax, vMax;
    };
    enum
    {
        PATCH_COUNT = 9
    };

    NineGrid();
    ~NineGrid() override;

    void AcquireResources() override;
    void ReleaseResources() override;
    bool HitTestInContext(const RenderContext& context, const Vector2& point) override;
    void RenderInContext(const RenderContext& context) override;
    void OnBasePathChanged() override;
    Vector2 GetDefaultSize() override;

    const std::string& GetTexturePath() const { return texture.GetPath(); }
    void SetTexturePath(const std::string& path);
    const ImageTexture& GetImageTexture() const { return texture; }

    // The nine cells for a texture of the given pixel size, in the order
    // top-left, top-right, bottom-left, bottom-right, centre, top, bottom,
    // left, right.
    void BuildGrid(float textureWidth, float textureHeight, Patch patches[PATCH_COUNT]);

    float leftOffset;
    float topOffset;
    float rightOffset;
    float bottomOffset;

    static void Register();

protected:
    bool HitTestPatch(const Patch& patch, const Vector2& local, const RenderContext& context);

    ImageTexture texture;
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::NineGrid, Qel::Graphic);
