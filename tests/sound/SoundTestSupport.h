// A sound system on the capture output, over a temporary directory mounted
// in the bundle system; each update moves FMOD's clock by the same step the
// sound system's fades are given.
#pragma once
#include "Common/SoundSystem.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace SoundTest
{
const float Step = 0.5f;
const unsigned StepFrames = 24000;

// A mono 16-bit WAV file at 48 kHz holding one constant level.
std::string Tone(float seconds);

class SoundTest : public ::testing::Test
{
protected:
    SoundTest();
    ~SoundTest() override;

    void Write(const std::string& name, const std::string& bytes) const;
    std::string Path(const std::string& name) const { return directory.Path() + "/" + name; }
    // Updates the sound system `count` times by Step.
    void Advance(int count = 1);
    // Peak of the left side over a few milliseconds of mixing.
    float Level();
    // A sample of "tone.wav" (10 s) in `group`, resumed unless asked not to.
    uint32_t Play(int group = Qel::SOUND_GROUP_SFX, bool resume = true);

    QelTest::ThrowingReports reports;
    QelTest::TemporaryDirectory directory{"qel_sound_"};
    QelTest::DebugCapture debug;
    std::unique_ptr<Qel::SoundSystem> sound;
};
} // namespace SoundTest
