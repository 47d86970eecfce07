// What every textured actor type keeps of its texture: the path as set
// (with its optional UV suffix), the texture manager's name derived from it,
// the UV rectangle the suffix selects, and the texture held for one frame.
// Image, NineGrid, DistortionMesh and ParticleTemplate each keep one.
#pragma once
#include "Common/Math.h"
#include <string>

namespace Qel
{
class Actor;
class ManagedTexture;

class ImageTexture
{
public:
    ImageTexture();
    ~ImageTexture();

    const std::string& GetPath() const { return path; }
    const std::string& GetName() const { return name; }
    const Aabb2& GetUVRect() const { return uvRect; }
    ManagedTexture* GetHeld() const { return held; }

    // Stores a path that differs from the stored one and derives the name
    // and UV rectangle from it against the owner's base path; false when
    // the path was the same (nothing recomputed). The owner is the actor
    // that holds this texture; a missing image's warning names it.
    bool SetPath(const std::string& value, const Actor& owner);
    // Derives them again from the stored path, after the owner's base path
    // changed.
    void Resolve(const Actor& owner);

    // Takes the texture for the frame; drops it after the frame.
    void Acquire();
    void Release();

    // A texture coordinate relative to the UV rectangle, mapped into it.
    Vector2 MapUV(const Vector2& uv) const;
    // (width / UV scale x, height / UV scale y) of the named texture; false
    // when the manager has none for the name.
    bool GetTextureSize(Vector2& size) const;
    // The named texture's pixel width and height; false when the manager
    // has none for the name.
    bool GetPixelSize(float& width, float& height) const;
    // The named texture's texel at (u × width, v × height), truncated; false
    // when the manager has none for the name.
    bool ReadTexel(float u, float v, Color& texel) const;

    ImageTexture(const ImageTexture&) = delete;
    ImageTexture& operator=(const ImageTexture&) = delete;

private:
    std::string path;
    std::string name;
    Aabb2 uvRect;
    ManagedTexture* held;
    const Actor* owner;
};
} // namespace Qel
