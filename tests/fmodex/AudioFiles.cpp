/*
 * Builds audio for the tests: interleaved 16-bit samples, either a sine or one constant value,
 * encoded into whole WAV, Ogg Vorbis or MP3 files in memory and written to disk with WriteFile.
 * CaptureSystem owns an FMOD system on the capture output, which mixes only when Mix is called. A
 * test constructs it, then calls Load on a file, Play on the sound and Mix for as many frames as
 * it needs. Peak then measures one side of the stereo floats that Mix returns.
 */
#include "tests/fmodex/AudioFiles.h"
#include "tests/support/TestSupport.h"
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <lame/lame.h>
#include <stdexcept>
#include <vorbis/vorbisenc.h>

namespace QelTest
{
namespace
{
// The value is cut to 16 bits first, so header fields computed as unsigned, such as channels *
// bits / 8, go in as they are.
void Put16(std::string& out, unsigned value)
{
    out += Le16(static_cast<uint16_t>(value));
}

void Put32(std::string& out, uint32_t value)
{
    out += Le32(value);
}

// A page is its header followed by its body. Both are appended at once because they point into the
// stream's own buffers.
void AppendPage(std::string& out, const ogg_page& page)
{
    out.append(reinterpret_cast<const char*>(page.header), page.header_len);
    out.append(reinterpret_cast<const char*>(page.body), page.body_len);
}
} // namespace

// Every channel of a frame gets the same value, and the phase comes from the frame index alone.
// For example, peak 0.5 gives a largest sample of lround(32767 * 0.5) = 16384.
std::vector<int16_t> Sine(int rate, int channels, int frames, float peak, float frequency)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * channels + c] = static_cast<int16_t>(
                std::lround(32767.0 * peak * std::sin(2.0 * M_PI * frequency * i / rate)));
    return samples;
}

// 16384 is half of 32768, so Constant(1, 4800, 16384) plays back as a steady 0.5 in float output.
std::vector<int16_t> Constant(int channels, int frames, int16_t value)
{
    return std::vector<int16_t>(static_cast<size_t>(frames) * channels, value);
}

// For 8 bits, only the high byte is kept and shifted to unsigned: -32768 becomes 0, 0 becomes 128
// and 32767 becomes 255. The header is 44 bytes, and the data follows it.
std::string Wav(const std::vector<int16_t>& samples, int rate, int channels, int bits)
{
    std::string data;
    for (int16_t sample : samples)
        if (bits == 8)
            data += static_cast<char>((sample >> 8) + 128);
        else
            Put16(data, static_cast<uint16_t>(sample));
    std::string out = "RIFF";
    // The RIFF size counts everything after its own 8 bytes: 4 for "WAVE", 24 for the fmt chunk
    // and 8 for the data chunk header, so 36 plus the data.
    Put32(out, static_cast<uint32_t>(36 + data.size()));
    out += "WAVEfmt ";
    // A fmt chunk of 16 bytes with format tag 1 declares plain PCM.
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, channels);
    Put32(out, rate);
    // The byte rate is the bytes per second: at 48000 Hz, 1 channel and 16 bits that is 48000 * 1
    // * 16 / 8 = 96000, with a block align of 2.
    Put32(out, rate * channels * bits / 8);
    Put16(out, channels * bits / 8);
    Put16(out, bits);
    out += "data";
    Put32(out, static_cast<uint32_t>(data.size()));
    return out + data;
}

std::string Ogg(const std::vector<int16_t>& samples, int rate, int channels)
{
    vorbis_info info;
    vorbis_info_init(&info);
    // Variable bit rate at quality 0.6. A rate or channel count that the encoder refuses throws
    // here.
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.6f) != 0)
        throw std::runtime_error("vorbis_encode_init_vbr");
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    ogg_packet header, commentHeader, codeHeader;
    // The three header packets are flushed onto their own pages, so the first audio packet begins
    // a new page.
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    std::string out;
    ogg_page page;
    while (ogg_stream_flush(&stream, &page))
        AppendPage(out, page);
    // A trailing partial frame, if samples is not a multiple of channels, is ignored.
    size_t frames = samples.size() / channels;
    // The last round writes no frames: that marks the end of the stream.
    for (size_t at = 0;; at += 1024)
    {
        // Input goes in chunks of up to 1024 frames. For 4800 frames that is four chunks of 1024,
        // then one of 704, then the empty final round.
        size_t count = at < frames ? std::min<size_t>(1024, frames - at) : 0;
        if (count > 0)
        {
            // The encoder takes one float array per channel, so the interleaved input is split,
            // and dividing by 32768 maps -32768 to exactly -1.0.
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (size_t i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = samples[(at + i) * channels + c] / 32768.0f;
        }
        // A count of 0 tells the encoder that input has ended, so blockout then drains the last
        // blocks.
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
            {
                ogg_stream_packetin(&stream, &packet);
                // pageout returns only full pages, and the partial page left at the end is written
                // by the flush after the loop.
                while (ogg_stream_pageout(&stream, &page))
                    AppendPage(out, page);
            }
        }
        if (count == 0)
            break;
    }
    while (ogg_stream_flush(&stream, &page))
        AppendPage(out, page);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::string Mp3(const std::vector<int16_t>& samples, int rate, int channels)
{
    // Constant 128 kbps, with the same input and output rate so nothing is resampled.
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame, 128);
    // The tag frame carries the encoder delay and padding: the decoder's
    // length is then exact.
    lame_set_bWriteVbrTag(lame, 1);
    if (lame_init_params(lame) < 0)
        throw std::runtime_error("lame_init_params");
    int frames = static_cast<int>(samples.size() / channels);
    // The encoder's worst-case output is 1.25 × frames + 7200 bytes, and 65536 more leaves room
    // for the flush. For 4800 frames that is 6000 + 7200 + 65536 = 78736 bytes.
    std::vector<unsigned char> buffer(static_cast<size_t>(frames) * 5 / 4 + 7200 + 65536);
    // The encoder takes non-const sample pointers, so it is given a copy and the caller's samples
    // stay untouched.
    std::vector<int16_t> copy(samples);
    // Mono passes the same buffer as both left and right.
    int written = channels == 1 ? lame_encode_buffer(lame, copy.data(), copy.data(), frames, buffer.data(),
                                                     static_cast<int>(buffer.size()))
                                : lame_encode_buffer_interleaved(lame, copy.data(), frames, buffer.data(),
                                                                 static_cast<int>(buffer.size()));
    if (written < 0)
        throw std::runtime_error("lame_encode_buffer");
    int flushed = lame_encode_flush(lame, buffer.data() + written, static_cast<int>(buffer.size()) - written);
    std::string out(reinterpret_cast<char*>(buffer.data()), written + flushed);
    unsigned char tag[4096];
    // With the tag enabled, the encoder begins its output with a frame for the tag, and the
    // finished tag frame is written over it here.
    size_t tagSize = lame_get_lametag_frame(lame, tag, sizeof tag);
    // The tag is copied only when it fits both the local buffer and the encoded output.
    if (tagSize > 0 && tagSize <= sizeof tag && tagSize <= out.size())
        std::memcpy(out.data(), tag, tagSize);
    lame_close(lame);
    return out;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of the statement, so the file is complete on
    // return. Write failures are not reported.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Frame i's side s is element 2 * i + s, so frame 3 on the right is element 7. Stopping at the
// vector's end lets `to` run past it, and an empty range gives 0.
float Peak(const std::vector<float>& stereo, int side, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t i = from; i < to && 2 * i + side < stereo.size(); ++i)
        peak = std::max(peak, std::fabs(stereo[2 * i + side]));
    return peak;
}

CaptureSystem::CaptureSystem()
{
    // EXPECT rather than ASSERT, because a constructor cannot return early: a failed step is
    // reported and the rest still run.
    EXPECT_EQ(FMOD_OK, FMOD_System_Create(&system));
    EXPECT_EQ(FMOD_OK, FmodStandIn::SetOutput(system, FmodStandIn::Output::Capture));
    // Sixteen channels, the number of voices the channel tests fill.
    EXPECT_EQ(FMOD_OK, FMOD_System_Init(system, 16, FMOD_INIT_NORMAL, nullptr));
}

CaptureSystem::~CaptureSystem()
{
    EXPECT_EQ(FMOD_OK, FMOD_System_Release(system));
}

// Two floats per frame, left then right, so frame 50's left side is out[100] and its right side is
// out[101].
std::vector<float> CaptureSystem::Mix(unsigned frames)
{
    std::vector<float> out(2 * static_cast<size_t>(frames));
    EXPECT_EQ(FMOD_OK, FmodStandIn::Mix(system, out.data(), frames));
    return out;
}

FMOD_SOUND* CaptureSystem::Load(const std::string& path, bool stream)
{
    FMOD_SOUND* sound = nullptr;
    // Loading with FMOD_LOOP_NORMAL makes every sound loop until a channel's loop count or mode
    // says otherwise. Samples are kept compressed rather than decoded up front.
    FMOD_MODE mode = FMOD_LOWMEM | FMOD_SOFTWARE | FMOD_2D | FMOD_LOOP_NORMAL;
    FMOD_RESULT result = stream
                             ? FMOD_System_CreateStream(system, path.c_str(), mode, nullptr, &sound)
                             : FMOD_System_CreateSound(system, path.c_str(),
                                                       mode | FMOD_CREATECOMPRESSEDSAMPLE, nullptr, &sound);
    EXPECT_EQ(FMOD_OK, result) << path << ": " << FMOD_ErrorString(result);
    return sound;
}

FMOD_CHANNEL* CaptureSystem::Play(FMOD_SOUND* sound, bool paused)
{
    FMOD_CHANNEL* channel = nullptr;
    EXPECT_EQ(FMOD_OK, FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, paused, &channel));
    return channel;
}

// The result of FMOD_Channel_IsPlaying is ignored, so a failing call, such as one on a stolen
// handle, leaves playing at 0 and answers false.
bool CaptureSystem::Playing(FMOD_CHANNEL* channel)
{
    FMOD_BOOL playing = 0;
    FMOD_Channel_IsPlaying(channel, &playing);
    return playing != 0;
}
} // namespace QelTest
