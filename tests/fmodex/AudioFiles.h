// Audio the tests make for themselves, and a system that mixes only when a
// test asks.
#pragma once
#include "Platforms/Win32/FmodApi.h"
#include <cstdint>
#include <string>
#include <vector>

namespace QelTest
{
// Interleaved 16-bit frames: a sine of the given peak, or one constant value.
std::vector<int16_t> Sine(int rate, int channels, int frames, float peak, float frequency = 441.0f);
std::vector<int16_t> Constant(int channels, int frames, int16_t value);

// Whole files in memory. WAV takes 8 or 16 bits.
std::string Wav(const std::vector<int16_t>& samples, int rate, int channels, int bits = 16);
std::string Ogg(const std::vector<int16_t>& samples, int rate, int channels);
std::string Mp3(const std::vector<int16_t>& samples, int rate, int channels);
void WriteFile(const std::string& path, const std::string& bytes);

// Largest absolute value of one side (0 left, 1 right) of stereo frames [from, to).
float Peak(const std::vector<float>& stereo, int side, size_t from, size_t to);

// An initialised system on the capture output, released at the end.
class CaptureSystem
{
public:
    CaptureSystem();
    ~CaptureSystem();
    CaptureSystem(const CaptureSystem&) = delete;
    CaptureSystem& operator=(const CaptureSystem&) = delete;

    FMOD_SYSTEM* operator*() const { return system; }
    // Mixes `frames` frames and answers them (stereo, interleaved).
    std::vector<float> Mix(unsigned frames);
    FMOD_SOUND* Load(const std::string& path, bool stream = false);
    FMOD_CHANNEL* Play(FMOD_SOUND* sound, bool paused = false);
    bool Playing(FMOD_CHANNEL* channel);

private:
    FMOD_SYSTEM* system = nullptr;
};
} // namespace QelTest
