// A texture whose pixels are the current frame of an Ogg Theora movie.
//
// Platforms/Win32/Win32MovieTexture implements it: frame timing, looping, the companion "_alpha." movie,
// upload into an embedded plain texture. A movie that is there but cannot play (damaged, cut, too large, a
// companion that does not match) stays invalid with one warning naming the file; a missing or non-".ogv"
// one stays invalid without a word.
#pragma once
#include "Common/Texture.h"
#include <string>

namespace Qel
{
class MovieTexture : public Texture
{
public:
    virtual bool IsValid() = 0;
    virtual void Update(int milliseconds) = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual void Resume() = 0;
    virtual bool IsPaused() = 0;
    virtual bool IsFinished() = 0;
    virtual std::string GetFileName() = 0;
};
} // namespace Qel
