// A texture whose pixels are the current frame of an Ogg Theora movie.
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
