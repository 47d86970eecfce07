// Decoding: lengths, content and resampling for every format as sample and
// stream; damaged files; the file callbacks.
#include "tests/fmodex/AudioFiles.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <map>

using QelTest::CaptureSystem;

namespace
{
// One format under test: a file name whose extension picks the decoder, its channel count, the
// function that encodes it, and how far the measured peak may stray from 0.5.
struct Format
{
    const char* name;
    int channels;
    // Takes 16-bit samples, the sample rate and the channel count, and returns the file's bytes;
    // Wav8 and Wav16 adapt QelTest::Wav to this signature.
    std::string (*make)(const std::vector<int16_t>&, int rate, int channels);
    float tolerance; // of a 0.5 peak
};

// Passes 8 as the bit depth, while Wav16 leaves QelTest::Wav at its default.
std::string Wav8(const std::vector<int16_t>& s, int rate, int channels)
{
    return QelTest::Wav(s, rate, channels, 8);
}
std::string Wav16(const std::vector<int16_t>& s, int rate, int channels)
{
    return QelTest::Wav(s, rate, channels);
}

// Tolerances widen with loss: the 8-bit WAV quantises its samples, and the lossy Vorbis and MP3
// codecs are allowed 0.05 of the 0.5 peak.
const Format kFormats[] = {
    {"wav8-mono.wav", 1, Wav8, 0.01f},           {"wav16-stereo.wav", 2, Wav16, 0.001f},
    {"vorbis-mono.ogg", 1, QelTest::Ogg, 0.05f}, {"vorbis-stereo.ogg", 2, QelTest::Ogg, 0.05f},
    {"mpeg-mono.mp3", 1, QelTest::Mp3, 0.05f},   {"mpeg-stereo.mp3", 2, QelTest::Mp3, 0.05f},
};

TEST(FmodExDecoders, LengthsAreExactAndContentPlaysBackAsSampleAndStream)
{
    QelTest::TemporaryDirectory directory("fmodex");
    CaptureSystem system;
    for (const Format& format : kFormats)
        for (bool stream : {false, true})
        {
            SCOPED_TRACE(std::string(format.name) + (stream ? " stream" : " sample"));
            std::string path = directory.Path() + "/" + format.name;
            // 66150 frames at 44100 Hz are 1.5 s, so both lengths checked below must be exact:
            // 1500 ms and 66150 PCM frames.
            QelTest::WriteFile(path, format.make(QelTest::Sine(44100, format.channels, 66150, 0.5f), 44100,
                                                 format.channels));
            FMOD_SOUND* sound = system.Load(path, stream);
            ASSERT_NE(nullptr, sound);
            unsigned ms = 0, frames = 0;
            EXPECT_EQ(FMOD_OK, FMOD_Sound_GetLength(sound, &ms, FMOD_TIMEUNIT_MS));
            EXPECT_EQ(FMOD_OK, FMOD_Sound_GetLength(sound, &frames, FMOD_TIMEUNIT_PCM));
            EXPECT_EQ(1500u, ms);
            EXPECT_EQ(66150u, frames);

            FMOD_CHANNEL* channel = system.Play(sound);
            // A loop count of 0 plays the sound once.
            FMOD_Channel_SetLoopCount(channel, 0);
            std::vector<float> out = system.Mix(24000);
            // Mono sources are checked on both output sides, so they must reach left and right
            // alike; the peak window starts at frame 2400, not at the first frame.
            for (int side = 0; side < 2; ++side)
                EXPECT_NEAR(0.5f, QelTest::Peak(out, side, 2400, 24000), format.tolerance);
            EXPECT_EQ(FMOD_OK, FMOD_Sound_Release(sound));
        }
}

TEST(FmodExDecoders, SourcesAreResampledToTheOutputRate)
{
    QelTest::TemporaryDirectory directory("fmodex");
    CaptureSystem system;
    for (int rate : {22050, 44100, 96000})
        for (bool stream : {false, true})
        {
            SCOPED_TRACE(std::to_string(rate) + (stream ? " stream" : " sample"));
            std::string path = directory.Path() + "/tone.wav";
            // One second of a constant 0.25 (8192 of 32768) at each source rate, so at every rate
            // the output should hold it for one output second.
            QelTest::WriteFile(path, QelTest::Wav(QelTest::Constant(1, rate, 8192), rate, 1));
            FMOD_SOUND* sound = system.Load(path, stream);
            FMOD_CHANNEL* channel = system.Play(sound);
            FMOD_Channel_SetLoopCount(channel, 0);
            // One second of source is one second of output, give or take a frame.
            system.Mix(47990);
            // After 47990 frames, a few short of one output second, the channel must still be
            // playing.
            EXPECT_TRUE(system.Playing(channel));
            // Twenty more frames carry it past its end; tail[0] is the left sample of frame 47990,
            // which is still inside the tone at 0.25.
            std::vector<float> tail = system.Mix(20);
            EXPECT_FALSE(system.Playing(channel));
            EXPECT_FLOAT_EQ(0.25f, tail[0]);
            FMOD_Sound_Release(sound);
        }
}

// Amplitude of one frequency in whole cycles of the left side.
double Amplitude(const std::vector<float>& stereo, size_t from, size_t count, double frequency)
{
    // Correlates the left side (even indices) with a cosine and a sine at the frequency; with
    // whole cycles in the window, 2 * |sum| / count is the sinusoid's peak amplitude, for example
    // 0.5 for a 0.5 tone.
    double re = 0, im = 0;
    for (size_t i = 0; i < count; ++i)
    {
        // The phase runs at the output rate because the samples measured are mixed output.
        double phase = 2 * M_PI * frequency * double(i) / FmodStandIn::kOutputRate;
        re += stereo[2 * (from + i)] * std::cos(phase);
        im += stereo[2 * (from + i)] * std::sin(phase);
    }
    return 2 * std::sqrt(re * re + im * im) / double(count);
}

TEST(FmodExDecoders, RateConversionKeepsTheToneAndLeavesNoImages)
{
    QelTest::TemporaryDirectory directory("fmodex");
    CaptureSystem system;
    const std::string path = directory.Path() + "/high.wav";
    // Three seconds of a 0.5 sine at 8000 Hz sampled at 22050 Hz, close to that rate's Nyquist
    // frequency of 11025 Hz.
    QelTest::WriteFile(path, QelTest::Wav(QelTest::Sine(22050, 1, 22050 * 3, 0.5f, 8000.0f), 22050, 1));
    for (bool stream : {false, true})
    {
        SCOPED_TRACE(stream ? "stream" : "sample");
        FMOD_SOUND* sound = system.Load(path, stream);
        system.Play(sound);
        // Two output seconds; the window starts half a second in and spans 48000 frames, one
        // second, so 8000, 14050 and 17950 Hz each complete whole cycles in it.
        std::vector<float> out = system.Mix(48000 * 2);
        const double tone = Amplitude(out, 24000, 48000, 8000);
        // The tone must stay within 0.5 dB of its 0.5 source amplitude.
        EXPECT_GT(20 * std::log10(tone / 0.5), -0.5) << "the tone droops";
        // Images of the tone around the source rate: 22050 - 8000, and
        // 22050 + 8000 folded at the output's Nyquist frequency.
        for (double image : {14050.0, 17950.0})
            EXPECT_LT(20 * std::log10(Amplitude(out, 24000, 48000, image) / tone), -60.0) << image;
        FMOD_Sound_Release(sound);
    }
}

// Builds a 100-frame, 8 kHz mono WAV, then overwrites the format tag, channel count, block align
// and bit depth at their offsets in the canonical 44-byte header (20, 22, 32, 34), so the other
// fields still describe a plain 16-bit mono file.
std::string WavWithFormat(unsigned tag, unsigned channels, unsigned bits, unsigned blockAlign)
{
    std::string wav = QelTest::Wav(QelTest::Constant(1, 100, 1000), 8000, 1);
    auto put16 = [&](size_t at, unsigned value)
    { wav.replace(at, 2, QelTest::Le16(static_cast<uint16_t>(value))); };
    put16(20, tag);
    put16(22, channels);
    put16(32, blockAlign);
    put16(34, bits);
    return wav;
}

// A WAV file gives its length, so its samples are decoded into one buffer of
// their size: 64 MiB of samples never ask for twice that on the way.
TEST(FmodExDecoders, WavSampleTakesOneBufferOfItsSize)
{
    QelTest::TemporaryDirectory directory("fmodex");
    // At 16-bit stereo each frame is 4 bytes, so 64 MiB of data must be reported as bytes / 4 =
    // 16777216 frames.
    const uint32_t bytes = 64u << 20;
    // An empty stereo WAV at the output rate; its RIFF size at offset 4 and its data size at
    // offset 40 are then patched to cover the appended bytes.
    std::string wav = QelTest::Wav({}, FmodStandIn::kOutputRate, 2);
    wav.replace(4, 4, QelTest::Le32(36 + bytes));
    wav.replace(40, 4, QelTest::Le32(bytes));
    wav.append(bytes, '\x11');
    QelTest::WriteFile(directory.Path() + "/long.wav", wav);
    // Drops the test's own 64 MiB copy before the load.
    wav = std::string();

    CaptureSystem system;
    int before = 0, current = 0, peak = 0;
    FMOD_Memory_GetStats(&before, nullptr, 0);
    FMOD_SOUND* sound = system.Load(directory.Path() + "/long.wav");
    ASSERT_NE(nullptr, sound);
    FMOD_Memory_GetStats(&current, &peak, 0);
    unsigned frames = 0;
    EXPECT_EQ(FMOD_OK, FMOD_Sound_GetLength(sound, &frames, FMOD_TIMEUNIT_PCM));
    EXPECT_EQ(bytes / 4, frames);
    // The peak growth in FMOD's reported memory must stay below 1.125 times the data, 72 MiB here;
    // a second full-size buffer held at the same time would pass 128 MiB.
    EXPECT_LT(int64_t(peak) - before, int64_t(bytes) + (bytes >> 3));
    EXPECT_EQ(FMOD_OK, FMOD_Sound_Release(sound));
}

// A data chunk that claims more than the file holds, up to the largest
// length a chunk can name, gives what the file holds, as sample and stream.
TEST(FmodExDecoders, DataChunkClaimingMoreThanTheFileLoadsWhatItHolds)
{
    QelTest::TemporaryDirectory directory("fmodex");
    CaptureSystem system;
    // 0x7FFFFFF0 is close to the largest signed 32-bit size and 0xFFFFFFFF is the largest unsigned
    // one; the file itself holds only 8000 frames, or 16000 bytes.
    for (uint32_t claimed : {0x7FFFFFF0u, 0xFFFFFFFFu})
        for (bool stream : {false, true})
        {
            SCOPED_TRACE(std::to_string(claimed) + (stream ? " stream" : " sample"));
            std::string wav = QelTest::Wav(QelTest::Constant(1, 8000, 1000), 8000, 1);
            // Offset 40 is the data chunk's size field in the canonical header.
            wav.replace(40, 4, QelTest::Le32(claimed));
            const std::string path = directory.Path() + "/claims.wav";
            QelTest::WriteFile(path, wav);
            FMOD_SOUND* sound = system.Load(path, stream);
            ASSERT_NE(nullptr, sound);
            unsigned frames = 0;
            EXPECT_EQ(FMOD_OK, FMOD_Sound_GetLength(sound, &frames, FMOD_TIMEUNIT_PCM));
            EXPECT_EQ(8000u, frames);
            EXPECT_EQ(FMOD_OK, FMOD_Sound_Release(sound));
        }
}

TEST(FmodExDecoders, DamagedFilesFailWithAnErrorCode)
{
    std::string wav = QelTest::Wav(QelTest::Constant(1, 1000, 1000), 8000, 1);
    std::string ogg = QelTest::Ogg(QelTest::Sine(8000, 1, 8000, 0.5f), 8000, 1);
    std::string mp3 = QelTest::Mp3(QelTest::Sine(44100, 1, 44100, 0.5f), 44100, 1);
    // Reorders the chunks: first the RIFF header, then the data chunk from offset 36 onward, then
    // the 24-byte fmt chunk that sat at offset 12.
    std::string dataFirst = wav.substr(0, 12) + wav.substr(36) + wav.substr(12, 24);
    std::string oggJunk = ogg.substr(0, 200);
    // Keeps the first 60 bytes and overwrites the rest of the 200 with a repeating byte pattern,
    // so everything after byte 60 is garbage.
    for (size_t i = 60; i < oggJunk.size(); ++i)
        oggJunk[i] = static_cast<char>(i * 37);
    // Each case is a file that is cut short, out of order or mislabelled, and each must fail both
    // as a sample and as a stream; the huge fmt chunk writes 0x7FFFFFFF into the fmt size field at
    // offset 16.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"riff header only", wav.substr(0, 12)},
        {"format cut short", wav.substr(0, 30)},
        {"no data chunk", wav.substr(0, 36)},
        {"data before format", dataFirst},
        {"compressed wav", WavWithFormat(2, 1, 16, 2)},
        {"three channels", WavWithFormat(1, 3, 16, 6)},
        {"24-bit", WavWithFormat(1, 1, 24, 3)},
        {"wrong block align", WavWithFormat(1, 1, 16, 4)},
        {"huge fmt chunk", wav.substr(0, 16) + std::string("\xff\xff\xff\x7f", 4) + wav.substr(20)},
        {"ogg headers only", ogg.substr(0, 60)},
        {"ogg with damaged setup", oggJunk},
        {"ogg magic alone", "OggS"},
        {"mp3 sync alone", std::string("\xff\xfb\x90\x00", 4)},
        {"id3 alone", "ID3\x03"},
        {"text", "Not audio at all, but long enough to look at."},
    };
    QelTest::TemporaryDirectory directory("fmodex");
    CaptureSystem system;
    for (const auto& [name, bytes] : cases)
        for (bool stream : {false, true})
        {
            SCOPED_TRACE(std::string(name) + (stream ? " stream" : " sample"));
            std::string path = directory.Path() + "/damaged";
            QelTest::WriteFile(path, bytes);
            FMOD_SOUND* sound = nullptr;
            // Creates the sound directly so that the returned code itself can be checked.
            FMOD_RESULT result =
                stream ? FMOD_System_CreateStream(*system, path.c_str(), FMOD_DEFAULT, nullptr, &sound)
                       : FMOD_System_CreateSound(*system, path.c_str(), FMOD_DEFAULT, nullptr, &sound);
            EXPECT_NE(FMOD_OK, result);
            // On failure the output pointer must stay null rather than point at a half-built
            // sound.
            EXPECT_EQ(nullptr, sound);
        }
    // A data chunk that claims more than the file holds plays what is there.
    std::string path = directory.Path() + "/cut.wav";
    // Cutting 500 bytes from the 1000-frame mono 16-bit file removes 250 frames of data, which
    // leaves 750.
    QelTest::WriteFile(path, wav.substr(0, wav.size() - 500));
    FMOD_SOUND* sound = system.Load(path);
    unsigned frames = 0;
    FMOD_Sound_GetLength(sound, &frames, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(750u, frames);
    // A cut Vorbis file plays the pages it has.
    // Noise fills many pages, where a pure tone would fit in one or two.
    std::vector<int16_t> noise(176400);
    uint32_t state = 1;
    for (int16_t& sample : noise)
        sample = static_cast<int16_t>((state = state * 1664525u + 1013904223u) >> 17);
    std::string longer = QelTest::Ogg(noise, 44100, 1);
    path = directory.Path() + "/cut.ogg";
    // 176400 samples at 44100 Hz are four seconds; half the file must yield more than one second
    // and less than three, because pages need not split the audio evenly.
    QelTest::WriteFile(path, longer.substr(0, longer.size() / 2));
    FMOD_SOUND* cut = system.Load(path);
    frames = 0;
    FMOD_Sound_GetLength(cut, &frames, FMOD_TIMEUNIT_PCM);
    EXPECT_GT(frames, 44100u);
    EXPECT_LT(frames, 132300u);
}

// File callbacks over files kept in memory, recording what FMOD asks.
struct MemoryFiles
{
    // Maps a file name to its contents; handles point into these strings, which std::map keeps in
    // place as other entries are added.
    std::map<std::string, std::string> files;
    std::vector<std::pair<uint64_t, unsigned>> reads; // position, size asked
    // These counters let the test check that every open is matched by a close.
    int opened = 0, closed = 0;
    // When either is not FMOD_OK, Read or Seek returns that code at once, so the test can check
    // that callback errors reach the caller.
    FMOD_RESULT failRead = FMOD_OK, failSeek = FMOD_OK;
    struct Handle
    {
        const std::string* bytes;
        uint64_t position;
    };
};
// The callbacks reach the in-memory files through this global; the test sets it before installing
// the callbacks and clears it at the end.
MemoryFiles* files = nullptr;

FMOD_RESULT Open(const char* name, int, unsigned int* size, void** handle, void**)
{
    // An unknown name fails with FMOD_ERR_FILE_NOTFOUND, which the test expects to come back
    // unchanged.
    auto found = files->files.find(name);
    if (found == files->files.end())
        return FMOD_ERR_FILE_NOTFOUND;
    ++files->opened;
    *size = static_cast<unsigned>(found->second.size());
    *handle = new MemoryFiles::Handle{&found->second, 0};
    return FMOD_OK;
}

FMOD_RESULT Close(void* handle, void*)
{
    ++files->closed;
    delete static_cast<MemoryFiles::Handle*>(handle);
    return FMOD_OK;
}

FMOD_RESULT Read(void* handle, void* buffer, unsigned int size, unsigned int* read, void*)
{
    auto* file = static_cast<MemoryFiles::Handle*>(handle);
    // Every request is logged with its start position, even one that is then failed.
    files->reads.emplace_back(file->position, size);
    if (files->failRead != FMOD_OK)
        return files->failRead;
    size_t left = file->bytes->size() - file->position;
    *read = static_cast<unsigned>(std::min<size_t>(left, size));
    std::memcpy(buffer, file->bytes->data() + file->position, *read);
    file->position += *read;
    return *read < size ? FMOD_ERR_FILE_EOF : FMOD_OK;
}

FMOD_RESULT Seek(void* handle, unsigned int position, void*)
{
    if (files->failSeek != FMOD_OK)
        return files->failSeek;
    // Only moves the position; the next Read copies from there.
    static_cast<MemoryFiles::Handle*>(handle)->position = position;
    return FMOD_OK;
}

TEST(FmodExDecoders, FilesAreReadThroughTheCallbacksInAlignedBlocks)
{
    MemoryFiles memory;
    // Installs the global before any callback can run.
    files = &memory;
    memory.files["a.ogg"] = QelTest::Ogg(QelTest::Sine(44100, 2, 44100, 0.5f), 44100, 2);
    memory.files["a.mp3"] = QelTest::Mp3(QelTest::Sine(44100, 2, 44100, 0.5f), 44100, 2);
    memory.files["a.wav"] = QelTest::Wav(QelTest::Sine(44100, 2, 44100, 0.5f), 44100, 2);
    CaptureSystem system;
    // A block size of 2048 is passed, and the loop below checks that each logged read starts at a
    // multiple of 2048 and asks for exactly 2048 bytes.
    ASSERT_EQ(FMOD_OK, FMOD_System_SetFileSystem(*system, Open, Close, Read, Seek, 2048));
    for (const char* name : {"a.ogg", "a.mp3", "a.wav"})
    {
        SCOPED_TRACE(name);
        memory.reads.clear();
        FMOD_SOUND* sample = system.Load(name);
        EXPECT_EQ(memory.opened, memory.closed) << "a sample is read whole at creation";
        FMOD_SOUND* stream = system.Load(name, true);
        EXPECT_EQ(memory.opened, memory.closed + 1) << "a stream stays open";
        FMOD_CHANNEL* channel = system.Play(stream);
        // Seeking half a second in makes the stream read away from its start, so alignment is
        // checked after a seek as well.
        FMOD_Channel_SetPosition(channel, 500, FMOD_TIMEUNIT_MS);
        system.Mix(48000);
        for (const auto& [position, size] : memory.reads)
        {
            EXPECT_EQ(0u, position % 2048);
            EXPECT_EQ(2048u, size);
        }
        FMOD_Sound_Release(stream);
        FMOD_Sound_Release(sample);
        EXPECT_EQ(memory.opened, memory.closed);
    }

    // Errors of the callbacks come back unchanged.
    FMOD_SOUND* sound = nullptr;
    EXPECT_EQ(FMOD_ERR_FILE_NOTFOUND,
              FMOD_System_CreateSound(*system, "missing.ogg", FMOD_DEFAULT, nullptr, &sound));
    // A failing read must make creation fail with the callback's own code, and each such failure
    // must still close its file, as checked at the end.
    memory.failRead = FMOD_ERR_FILE_BAD;
    EXPECT_EQ(FMOD_ERR_FILE_BAD, FMOD_System_CreateSound(*system, "a.wav", FMOD_DEFAULT, nullptr, &sound));
    memory.failRead = FMOD_OK;
    memory.failSeek = FMOD_ERR_FILE_COULDNOTSEEK;
    EXPECT_EQ(FMOD_ERR_FILE_COULDNOTSEEK,
              FMOD_System_CreateSound(*system, "a.ogg", FMOD_DEFAULT, nullptr, &sound));
    EXPECT_EQ(memory.opened, memory.closed);
    files = nullptr;
}
} // namespace
