// Movie textures on Direct3D 8: frames decoded on the main thread during the
// update and written into a plain texture; an optional "_alpha." companion
// movie of the same size gives the alpha channel from its luma.
#pragma once
#include "Common/MovieTexture.h"
#include "Platforms/Win32/Win32Texture.h"
#include <string>

namespace Qel
{
class FileStream;
class TheoraDecoder;

namespace Win32
{
class MovieTexture : public Qel::MovieTexture
{
public:
    MovieTexture(const std::string& path, bool loop);
    ~MovieTexture() override;

    void* GetSystemHandle() override { return texture.GetSystemHandle(); }
    bool IsValid() override { return valid; }
    void Update(int milliseconds) override;
    void Pause() override { paused = true; }
    void Stop() override { finished = true; }
    void Resume() override { paused = false; }
    bool IsPaused() override { return paused; }
    bool IsFinished() override { return finished; }
    std::string GetFileName() override { return fileName; }

    int GetMovieTime() const { return movieTime; }
    int GetFrameTime() const { return frameTime; }

private:
    void Rewind();
    bool DecodeFrame();
    void UploadFrame();

    bool valid = false;
    FileStream* mainStream = nullptr;
    FileStream* alphaStream = nullptr;
    TheoraDecoder* mainDecoder = nullptr;
    TheoraDecoder* alphaDecoder = nullptr;
    int32_t frameTime = 0;
    int32_t movieTime = 0;
    PlainTexture texture;
    bool paused = false;
    bool finished = false;
    bool loop = false;
    std::string fileName;
};
} // namespace Win32
} // namespace Qel
