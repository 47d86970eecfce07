#include "Common/ImageTexture.h"
#include "Common/Actor.h"
#include "Common/TextureManager.h"
#include "Common/Utils.h"

namespace Qel
{
namespace
{
// Truncates toward zero; values beyond int's range (from extreme texture
// coordinates) give -1, a texel outside every texture.
int TexelIndex(float value)
{
    if (!(value > -2147483520.0f && value < 2147483520.0f))
        return -1;
    return int(value);
}

// An empty name means no texture (the manager would answer its placeholder).
ManagedTexture* Take(const std::string& name)
{
    return name.empty() ? nullptr : TextureManager::GetInstance()->GetTexture(name);
}

// One reference for the length of a query.
class TemporaryTexture
{
public:
    explicit TemporaryTexture(const std::string& name) : texture(Take(name)) {}
    ~TemporaryTexture()
    {
        if (texture)
            texture->Release();
    }
    TemporaryTexture(const TemporaryTexture&) = delete;
    TemporaryTexture& operator=(const TemporaryTexture&) = delete;

    ManagedTexture* texture;
};
} // namespace

ImageTexture::ImageTexture() : uvRect(Vector2(0, 0), Vector2(1, 1)), held(nullptr) {}

ImageTexture::~ImageTexture()
{
    Release();
}

bool ImageTexture::SetPath(const std::string& value, const Actor& owner)
{
    if (value == path)
        return false;
    path = value;
    Resolve(owner);
    return true;
}

void ImageTexture::Resolve(const Actor& owner)
{
    std::string bare = path;
    ParseTextureUV(uvRect, bare);
    name = TextureManager::MakeTextureName(owner.GetCompletePath(bare));
}

void ImageTexture::Acquire()
{
    ManagedTexture* texture = Take(name);
    // A texture still held from a frame that was never released is not leaked.
    Release();
    held = texture;
}

void ImageTexture::Release()
{
    if (held)
    {
        held->Release();
        held = nullptr;
    }
}

Vector2 ImageTexture::MapUV(const Vector2& uv) const
{
    return Vector2(uvRect.mins.x + (uvRect.maxs.x - uvRect.mins.x) * uv.x,
                   uvRect.mins.y + (uvRect.maxs.y - uvRect.mins.y) * uv.y);
}

bool ImageTexture::GetTextureSize(Vector2& size) const
{
    TemporaryTexture query(name);
    if (!query.texture)
        return false;
    size = Vector2(float(query.texture->width) / query.texture->uvScaleX,
                   float(query.texture->height) / query.texture->uvScaleY);
    return true;
}

bool ImageTexture::GetPixelSize(float& width, float& height) const
{
    TemporaryTexture query(name);
    if (!query.texture)
        return false;
    width = float(query.texture->width);
    height = float(query.texture->height);
    return true;
}

bool ImageTexture::ReadTexel(float u, float v, Color& texel) const
{
    TemporaryTexture query(name);
    if (!query.texture)
        return false;
    texel = query.texture->GetPixel(TexelIndex(u * float(query.texture->width)),
                                    TexelIndex(v * float(query.texture->height)));
    return true;
}
} // namespace Qel
