// Qel::Image: the plain picture of a scene, one texture (or the part of it
// that the path's UV suffix selects) stretched over the graphic's rectangle.
// Hit-tested on the texture's alpha by default.
#pragma once
#include "Common/Graphic.h"
#include "Common/ImageTexture.h"
#include <string>

namespace Qel
{
class Image : public AnimableClass<Image, Graphic>
{
public:
    Image();
    ~Image() override;

    void AcquireResources() override;
    void ReleaseResources() override;
    bool HitTestInContext(const RenderContext& context, const Vector2& point) override;
    void RenderInContext(const RenderContext& context) override;
    void OnBasePathChanged() override;
    // The texture's size; Graphic's without a texture.
    Vector2 GetDefaultSize() override;

    const std::string& GetTexturePath() const { return texture.GetPath(); }
    void SetTexturePath(const std::string& path);
    Vector2 GetTexCoordForMins() const { return texCoordForMins; }
    void SetTexCoordForMins(const Vector2& value) { texCoordForMins = value; }
    Vector2 GetTexCoordForMaxs() const { return texCoordForMaxs; }
    void SetTexCoordForMaxs(const Vector2& value) { texCoordForMaxs = value; }

    const ImageTexture& GetImageTexture() const { return texture; }
    // The corners' texture coordinates after the UV rectangle.
    Vector2 CalcUVMin() const { return texture.MapUV(texCoordForMins); }
    Vector2 CalcUVMax() const { return texture.MapUV(texCoordForMaxs); }

    static void Register();

protected:
    ImageTexture texture;
    Vector2 texCoordForMins;
    Vector2 texCoordForMaxs;
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::Image, Qel::Graphic);
