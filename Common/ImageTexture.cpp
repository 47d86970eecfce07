#include "Common/ImageTexture.h"
#include "Common/Actor.h"
#include "Common/TextureManager.h"
#include "Common/TextureRequest.h"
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

// Names the path as the actor holds it and the actor, by its class and the
// names from below its root down to it (what FindChild takes from the root).
class Asker : public TextureRequest
{
public:
    Asker(const std::string& path_, const Actor* owner_) : path(path_), owner(owner_) {}

    std::string Describe() const override
    {
        std::string text = "TexturePath \"" + path + "\"";
        if (!owner)
            return text;
        std::string names = owner->name;
        for (const Actor* above = owner->parent; above && above->parent; above = above->parent)
            names = above->name + "/" + names;
        return text + " of " + owner->GetClassName() + " \"" + names + "\"";
    }

private:
    const std::string& path;
    const Actor* owner;
};

// An empty name means no texture (the manager would answer its placeholder).
ManagedTexture* Take(const std::string& name, const std::string& path, const Actor* owner)
{
    if (name.empty())
        return nullptr;
    Asker asker(path, owner);
    return TextureManager::GetInstance()->GetTexture(name);
}

// One reference for the length of a query.
class TemporaryTexture
{
public:
    TemporaryTexture(const std::string& name, const std::string& path, const Actor* owner)
        : texture(Take(name, path, owner))
    {
    }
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

ImageTexture::ImageTexture() : uvRect(Vector2(0, 0), Vector2(1, 1)), held(nullptr), owner(nullptr) {}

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

void ImageTexture::Resolve(const Actor& actor)
{
    owner = &actor;
    std::string bare = path;
    ParseTextureUV(uvRect, bare);
    name = TextureManager::MakeTextureName(actor.GetCompletePath(bare));
}

void ImageTexture::Acquire()
{
    ManagedTexture* texture = Take(name, path, owner);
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
    TemporaryTexture query(name, path, owner);
    if (!query.texture)
        return false;
    size = Vector2(float(query.texture->width) / query.texture->uvScaleX,
                   float(query.texture->height) / query.texture->uvScaleY);
    return true;
}

bool ImageTexture::GetPixelSize(float& width, float& height) const
{
    TemporaryTexture query(name, path, owner);
    if (!query.texture)
        return false;
    width = float(query.texture->width);
    height = float(query.texture->height);
    return true;
}

bool ImageTexture::ReadTexel(float u, float v, Color& texel) const
{
    TemporaryTexture query(name, path, owner);
    if (!query.texture)
        return false;
    texel = query.texture->GetPixel(TexelIndex(u * float(query.texture->width)),
                                    TexelIndex(v * float(query.texture->height)));
    return true;
}
} // namespace Qel
