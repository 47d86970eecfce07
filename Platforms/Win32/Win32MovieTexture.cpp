/*
 * Plays an Ogg Theora movie into a Direct3D texture. The constructor opens the main file and an
 * optional alpha companion, builds decoders through Rewind and creates a blank texture of the
 * frame size; only then is the movie valid. Update advances a millisecond clock, decodes frames
 * until one reaches it and writes that frame into the texture, rewinding at the end when looping.
 * The decoders read from streams this object owns, and the destructor deletes the decoders before
 * the streams.
 */
#include "Platforms/Win32/Win32MovieTexture.h"
#include "Common/BundleSystem.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Common/FileStream.h"
#include "Common/FileSystem.h"
#include "Common/Math.h"
#include "Common/Path.h"
#include "Common/Theora.h"
#include "Common/SeekOrigin.h"

namespace Qel
{
namespace Win32
{
namespace
{
const unsigned int MOVIE_OPEN_MODE = OPEN_READ | OPEN_SHARE_READ;

bool HasFrame(const TheoraDecoder* decoder)
{
    return decoder && decoder->GetFrame()[0].data != nullptr;
}

// A movie that is there but cannot play is the game's data at fault: said
// once, as damaged images are.
void WarnUnplayable(const std::string& path, const std::string& reason)
{
    Warning(Sprintf("Movie \"%s\" cannot be played: %s\n", path.c_str(), reason.c_str()));
}
} // namespace

MovieTexture::MovieTexture(const std::string& path, bool loopFlag) : loop(loopFlag), fileName(path)
{
    if (!IsTextureFormatSupported(PIXEL_FORMAT_A8R8G8B8))
        QEL_PANIC_AT(207, "Sorry, but your video card doesn't support required texture format");
    BundleSystem* bundles = BundleSystem::GetInstance();
    // Anything but an .ogv file that exists leaves the movie invalid, with no warning.
    if (ExtractFileExtension(path) != "ogv" || !bundles->PathExists(path, FIND_FILE))
        return;
    mainStream = new FileStream(path, MOVIE_OPEN_MODE);
    // For a path ending in intro.ogv the companion ends in intro_alpha.ogv.
    const std::string alphaPath = ExtractPathWithoutExtension(path) + "_alpha." + ExtractFileExtension(path);
    if (bundles->PathExists(alphaPath, FIND_FILE))
        alphaStream = new FileStream(alphaPath, MOVIE_OPEN_MODE);
    Rewind();
    // A movie without a usable Theora stream, or with a companion that does
    // not match, never plays.
    if (!mainDecoder->IsOpen())
    {
        WarnUnplayable(path, "it holds no Theora video that can be shown");
        return;
    }
    const th_info& info = mainDecoder->GetInfo();
    width = int32_t(info.frame_width);
    height = int32_t(info.frame_height);
    if (alphaDecoder)
    {
        const th_info& alphaInfo = alphaDecoder->GetInfo();
        if (!alphaDecoder->IsOpen() || int32_t(alphaInfo.frame_width) != width ||
            int32_t(alphaInfo.frame_height) != height)
        {
            WarnUnplayable(path,
                           "its alpha movie \"" + alphaPath + "\" holds no Theora video of the same size");
            return;
        }
    }
    valid = true;
    format = PIXEL_FORMAT_A8R8G8B8;
    MemoryTexture blank(width, height, PIXEL_FORMAT_A8R8G8B8, 1.0f, 1.0f, 1);
    texture.CreateFromImage(blank, 0);
    texWidth = texture.texWidth;
    texHeight = texture.texHeight;
}

MovieTexture::~MovieTexture()
{
    delete mainDecoder;
    delete alphaDecoder;
    delete mainStream;
    delete alphaStream;
}

// Seeking both streams to the start and making new decoders is how looping restarts; the old
// decoders are deleted first.
void MovieTexture::Rewind()
{
    mainStream->Seek(0, SEEK_ORIGIN_BEGIN);
    delete mainDecoder;
    mainDecoder = new TheoraDecoder(*mainStream);
    if (alphaStream)
    {
        alphaStream->Seek(0, SEEK_ORIGIN_BEGIN);
        delete alphaDecoder;
        alphaDecoder = new TheoraDecoder(*alphaStream);
    }
}

void MovieTexture::Update(int milliseconds)
{
    if (!valid || paused || finished)
        return;
    // A held frame must not make the time wrap round.
    movieTime = SaturateToInt32(int64_t(movieTime) + milliseconds);
    // The last decoded frame still lies ahead of the clock, so it stays shown.
    if (frameTime > movieTime)
        return;
    for (;;)
    {
        if (!mainDecoder->DecodeNextFrame())
        {
            if (!loop)
            {
                finished = true;
                UploadFrame();
                return;
            }
            Rewind();
            // Both clocks restart at zero, so the new pass times its frames from the beginning.
            frameTime = movieTime = 0;
            // A movie that yields no frame from its start would loop for ever.
            if (!mainDecoder->DecodeNextFrame())
            {
                finished = true;
                return;
            }
        }
        if (alphaDecoder)
            alphaDecoder->DecodeNextFrame();
        frameTime = mainDecoder->GetFrameTimeMilliseconds();
        // Frames behind the clock are skipped: at movieTime 100 with frames at 33, 66 and 100 ms,
        // the first two are decoded but not shown, and the third is uploaded.
        if (frameTime >= movieTime)
        {
            UploadFrame();
            return;
        }
    }
}

void MovieTexture::UploadFrame()
{
    IDirect3DTexture8* handle = static_cast<IDirect3DTexture8*>(GetSystemHandle());
    // Nothing is written before the device texture exists or before a frame has been decoded.
    if (!handle || !HasFrame(mainDecoder))
        return;
    D3DLOCKED_RECT locked;
    if (FAILED(handle->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD)))
    {
        QEL_ASSERTION_FAILED_AT(293, "Failed to lock D3D texture");
        return;
    }
    // Without an alpha frame, ConvertFrame is given null for it.
    ConvertFrame(mainDecoder->GetFrame(), HasFrame(alphaDecoder) ? &alphaDecoder->GetFrame() : nullptr, width,
                 height, static_cast<uint8_t*>(locked.pBits), int(locked.Pitch));
    handle->UnlockRect(0);
}
} // namespace Win32
} // namespace Qel
