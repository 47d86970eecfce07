// Stand-in for the part of the FMOD Ex C interface the sound system calls,
// over a software mixer of our own. Names, argument orders, result codes,
// mode flags and callback shapes follow the documented interface; values
// the engine does not depend on are ours.
//
// Where it departs from the original:
// - Exactly 16 channels: FMOD_System_Init takes at most 16 (more are cut to
//   16). Software mixing only, 48000 Hz stereo float; 2D only.
// - FMOD_System_SetFileSystem takes the four synchronous callbacks only (no
//   asynchronous read callbacks). A block alignment of 0 or less means 2048.
// - A compressed sample (FMOD_CREATECOMPRESSEDSAMPLE) of Ogg Vorbis or MPEG
//   audio keeps the file's bytes and each channel that plays it decodes
//   them on its own; a WAV sample, and a sample created without the flag,
//   is held as 16-bit PCM. A stream plays on as many channels as it is
//   played on, each reading the file through the callbacks on its own.
// - Formats: RIFF WAV (8/16-bit PCM, mono/stereo), Ogg Vorbis, MPEG audio.
//   Other formats give FMOD_ERR_FORMAT.
// - Pan is a balance: the far side is attenuated linearly, the near side
//   stays at full volume, so pan 0 plays the source unchanged.
// - The end callback (FMOD_CHANNEL_CALLBACKTYPE_END) fires only for sounds
//   that end by themselves, from FMOD_System_Update on the calling thread.
//   A channel that ended or was stopped answers FMOD_Channel_IsPlaying
//   (false), FMOD_Channel_GetIndex and FMOD_Channel_Stop until it is reused;
//   other calls on it, and every call through a handle of a channel since
//   reused or stolen, give FMOD_ERR_INVALID_HANDLE. A pending callback is
//   dropped when its channel is reused, so it never reaches a newer sound.
// - FMOD_System_PlaySound takes FMOD_CHANNEL_FREE or a channel index; a new
//   channel starts at priority 128, so a busy channel is stolen only when its
//   priority number is at least 128; among equal numbers the channel that
//   started first is stolen.
// - One DSP per channel group; the only DSP type is the reverb (13).
// - FMOD_ErrorString is a function here, not an inline in a second header.
// - Sources at another rate than 48000 Hz are converted by the speex
//   resampler (quality 3) as they are decoded ahead.
// - Allocations made inside libvorbisfile, libmpg123, the speex resampler
//   and SDL use the C heap; everything the stand-in itself allocates goes through the memory
//   callbacks once FMOD_Memory_Initialize installed them.
//
// The library (qel_fmodex, fragment 16-fmodex); engine code includes this header through
// Platforms/Win32/FmodApi.h. Test hooks are in FmodStandIn (output choice, the capture output's
// non-real-time clock, Mix of N frames into a buffer, OnMixerThread, the real-time threads' CPU times and
// the frames a device took).
// - Mixer.cpp: 16 channels at 48 kHz stereo float; channels mix into their group's submix, groups add their
//   children, run their reverb (Reverb.cpp: a full-scale burst at full wet mix stays within full scale; its
//   delay lines are cleared when it first runs, so the bypassed reverbs of the engine's sound groups cost
//   no start-up time) and scale by their volume up to the master group. The mixer runs under the system's
//   lock, never allocates and never reads files.
// - Sound.cpp: a WAV sample is held as PCM; an Ogg or MP3 sample created compressed keeps its file's bytes;
//   a stream keeps its name.
// - Voice.cpp: every channel that plays a stream, a compressed sample or a sample at another rate than 48
//   kHz has a voice of its own: reader, decoder, the speex resampler (libspeexdsp) when the rates differ,
//   and a single-producer/single-consumer ring of output-rate frames. The refiller (the output's worker
//   thread; on the capture output, the caller before each mixed block) fills voices without the system's
//   lock, so a slow file delays only its own voice; PlaySound opens the voice and decodes its start before
//   it takes the lock. Retired voices are freed by the refiller. The worker thread sleeps on a condition
//   until it is called (CallRefiller): a voice added, retired or sought, a ring the mixer drew below half,
//   a pass mark the mixer went by; a paused or silent game never wakes it (FmodStandIn::GetRefillPasses
//   counts its passes). Decoders: WavDecoder.cpp (ours), VorbisDecoder.cpp (libvorbisfile), Mp3Decoder.cpp
//   (libmpg123), PCM in memory (Decoder.cpp); files are read through FileReader, which calls the file
//   callbacks in blocks of the system's block alignment.
// - Output.cpp: a table of devices tried in order: SDL2 audio (soft-clipped past 0.8), a silent real-time
//   clock on a thread of its own (so a machine without audio runs the game on; it prints one line, "Sound
//   is off: no audio device opened (...)", and ALSA's own error handler is muted around SDL's device
//   probe), capture (tests: nothing moves until the caller mixes or updates).
// - Memory.cpp: FMOD_Memory_GetStats counts live bytes.
//
// Tests: tests/fmodex (test_fmodex); the tests write their own WAV, Ogg Vorbis (libvorbisenc) and MP3
// (libmp3lame) files. Fuzz: fuzz_audio (tests/fuzz/AudioFuzz.cpp, corpus tests/fuzz/corpus/audio): bytes
// served through the file callbacks, created as sample and stream, mixed; tests/fuzz/OggMutator.h mutates
// one packet and writes valid pages again (libogg drops pages whose checksum is wrong), with seeds whose
// headers were forged. Benchmarks: bench_fmodex (16 looping 48 or 44.1 kHz streams of WAV, Ogg or MP3 with
// reverb on the silent device: the CPU share of one core of the mixing and of the decoding thread, and the
// mixer's ratio to a plain 16-source sum); bench_sound_stall (bench/SoundStallBench.cpp, fragment
// 45-sound): music while another thread reads 256 MiB through the bundle system, beside the same reads
// outside it: worst main-thread wait and audio delivered.
#pragma once
#include <cstddef>

#define F_API
#define F_CALLBACK

extern "C"
{
    typedef struct FMOD_SYSTEM FMOD_SYSTEM;
    typedef struct FMOD_SOUND FMOD_SOUND;
    typedef struct FMOD_CHANNEL FMOD_CHANNEL;
    typedef struct FMOD_CHANNELGROUP FMOD_CHANNELGROUP;
    typedef struct FMOD_SOUNDGROUP FMOD_SOUNDGROUP;
    typedef struct FMOD_DSP FMOD_DSP;
    typedef struct FMOD_DSPCONNECTION FMOD_DSPCONNECTION;
    typedef struct FMOD_CREATESOUNDEXINFO FMOD_CREATESOUNDEXINFO;

    typedef int FMOD_BOOL;
    typedef unsigned int FMOD_MODE;
    typedef unsigned int FMOD_TIMEUNIT;
    typedef unsigned int FMOD_INITFLAGS;
    typedef unsigned int FMOD_MEMORY_TYPE;
    typedef int FMOD_CHANNELINDEX;

    // Result codes: the documented numbers of the ones this stand-in returns.
    typedef enum
    {
        FMOD_OK = 0,
        FMOD_ERR_CHANNEL_ALLOC = 10,
        FMOD_ERR_FILE_BAD = 19,
        FMOD_ERR_FILE_COULDNOTSEEK = 20,
        FMOD_ERR_FILE_EOF = 22,
        FMOD_ERR_FILE_NOTFOUND = 23,
        FMOD_ERR_FORMAT = 25,
        FMOD_ERR_INITIALIZATION = 31,
        FMOD_ERR_INITIALIZED = 32,
        FMOD_ERR_INVALID_HANDLE = 36,
        FMOD_ERR_INVALID_PARAM = 37,
        FMOD_ERR_INVALID_POSITION = 38,
        FMOD_ERR_MEMORY = 43,
        FMOD_ERR_OUTPUT_INIT = 60,
        FMOD_ERR_UNINITIALIZED = 79,
        FMOD_ERR_UNSUPPORTED = 80,
    } FMOD_RESULT;

#define FMOD_VERSION 0x00044400

#define FMOD_INIT_NORMAL 0x00000000

// Mode flags.
#define FMOD_DEFAULT 0x00000000
#define FMOD_LOOP_OFF 0x00000001
#define FMOD_LOOP_NORMAL 0x00000002
#define FMOD_LOOP_BIDI 0x00000004
#define FMOD_2D 0x00000008
#define FMOD_3D 0x00000010
#define FMOD_HARDWARE 0x00000020
#define FMOD_SOFTWARE 0x00000040
#define FMOD_CREATESTREAM 0x00000080
#define FMOD_CREATESAMPLE 0x00000100
#define FMOD_CREATECOMPRESSEDSAMPLE 0x00000200
#define FMOD_LOWMEM 0x08000000

#define FMOD_TIMEUNIT_MS 0x00000001
#define FMOD_TIMEUNIT_PCM 0x00000002
#define FMOD_TIMEUNIT_PCMBYTES 0x00000004

#define FMOD_CHANNEL_FREE (-1)
#define FMOD_CHANNEL_REUSE (-2)

#define FMOD_MEMORY_NORMAL 0x00000000

    typedef enum
    {
        FMOD_CHANNEL_CALLBACKTYPE_END = 0,
    } FMOD_CHANNEL_CALLBACKTYPE;

    typedef enum
    {
        FMOD_DSP_TYPE_REVERB = 13,
    } FMOD_DSP_TYPE;

    // Parameters of FMOD_DSP_TYPE_REVERB, each 0..1.
    typedef enum
    {
        FMOD_DSP_REVERB_ROOMSIZE = 0, // default 0.5
        FMOD_DSP_REVERB_DAMP = 1,     // default 0.5
        FMOD_DSP_REVERB_WETMIX = 2,   // default 0.33
        FMOD_DSP_REVERB_DRYMIX = 3,   // default 0.66; 1.0 passes the input unchanged
        FMOD_DSP_REVERB_WIDTH = 4,    // default 1.0
    } FMOD_DSP_REVERB;

    typedef void*(F_CALLBACK* FMOD_MEMORY_ALLOCCALLBACK)(unsigned int size, FMOD_MEMORY_TYPE type,
                                                         const char* sourcestr);
    typedef void*(F_CALLBACK* FMOD_MEMORY_REALLOCCALLBACK)(void* ptr, unsigned int size,
                                                           FMOD_MEMORY_TYPE type, const char* sourcestr);
    typedef void(F_CALLBACK* FMOD_MEMORY_FREECALLBACK)(void* ptr, FMOD_MEMORY_TYPE type,
                                                       const char* sourcestr);

    typedef FMOD_RESULT(F_CALLBACK* FMOD_FILE_OPENCALLBACK)(const char* name, int unicode,
                                                            unsigned int* filesize, void** handle,
                                                            void** userdata);
    typedef FMOD_RESULT(F_CALLBACK* FMOD_FILE_CLOSECALLBACK)(void* handle, void* userdata);
    typedef FMOD_RESULT(F_CALLBACK* FMOD_FILE_READCALLBACK)(void* handle, void* buffer,
                                                            unsigned int sizebytes, unsigned int* bytesread,
                                                            void* userdata);
    typedef FMOD_RESULT(F_CALLBACK* FMOD_FILE_SEEKCALLBACK)(void* handle, unsigned int pos, void* userdata);

    typedef FMOD_RESULT(F_CALLBACK* FMOD_CHANNEL_CALLBACK)(FMOD_CHANNEL* channel,
                                                           FMOD_CHANNEL_CALLBACKTYPE type, void* commanddata1,
                                                           void* commanddata2);

    const char* FMOD_ErrorString(FMOD_RESULT errcode);

    FMOD_RESULT F_API FMOD_Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                                             FMOD_MEMORY_REALLOCCALLBACK userrealloc,
                                             FMOD_MEMORY_FREECALLBACK userfree,
                                             FMOD_MEMORY_TYPE memtypeflags);
    FMOD_RESULT F_API FMOD_Memory_GetStats(int* currentalloced, int* maxalloced, FMOD_BOOL blocking);

    FMOD_RESULT F_API FMOD_System_Create(FMOD_SYSTEM** system);
    FMOD_RESULT F_API FMOD_System_Release(FMOD_SYSTEM* system);
    FMOD_RESULT F_API FMOD_System_GetVersion(FMOD_SYSTEM* system, unsigned int* version);
    FMOD_RESULT F_API FMOD_System_Init(FMOD_SYSTEM* system, int maxchannels, FMOD_INITFLAGS flags,
                                       void* extradriverdata);
    FMOD_RESULT F_API FMOD_System_SetFileSystem(FMOD_SYSTEM* system, FMOD_FILE_OPENCALLBACK useropen,
                                                FMOD_FILE_CLOSECALLBACK userclose,
                                                FMOD_FILE_READCALLBACK userread,
                                                FMOD_FILE_SEEKCALLBACK userseek, int blockalign);
    FMOD_RESULT F_API FMOD_System_Update(FMOD_SYSTEM* system);
    FMOD_RESULT F_API FMOD_System_CreateSound(FMOD_SYSTEM* system, const char* name_or_data, FMOD_MODE mode,
                                              FMOD_CREATESOUNDEXINFO* exinfo, FMOD_SOUND** sound);
    FMOD_RESULT F_API FMOD_System_CreateStream(FMOD_SYSTEM* system, const char* name_or_data, FMOD_MODE mode,
                                               FMOD_CREATESOUNDEXINFO* exinfo, FMOD_SOUND** sound);
    FMOD_RESULT F_API FMOD_System_CreateChannelGroup(FMOD_SYSTEM* system, const char* name,
                                                     FMOD_CHANNELGROUP** channelgroup);
    FMOD_RESULT F_API FMOD_System_GetMasterChannelGroup(FMOD_SYSTEM* system,
                                                        FMOD_CHANNELGROUP** channelgroup);
    FMOD_RESULT F_API FMOD_System_GetMasterSoundGroup(FMOD_SYSTEM* system, FMOD_SOUNDGROUP** soundgroup);
    FMOD_RESULT F_API FMOD_System_CreateDSPByType(FMOD_SYSTEM* system, FMOD_DSP_TYPE type, FMOD_DSP** dsp);
    FMOD_RESULT F_API FMOD_System_PlaySound(FMOD_SYSTEM* system, FMOD_CHANNELINDEX channelid,
                                            FMOD_SOUND* sound, FMOD_BOOL paused, FMOD_CHANNEL** channel);

    FMOD_RESULT F_API FMOD_Sound_Release(FMOD_SOUND* sound);
    FMOD_RESULT F_API FMOD_Sound_GetLength(FMOD_SOUND* sound, unsigned int* length, FMOD_TIMEUNIT lengthtype);

    FMOD_RESULT F_API FMOD_SoundGroup_SetVolume(FMOD_SOUNDGROUP* soundgroup, float volume);
    FMOD_RESULT F_API FMOD_SoundGroup_GetVolume(FMOD_SOUNDGROUP* soundgroup, float* volume);

    FMOD_RESULT F_API FMOD_ChannelGroup_Release(FMOD_CHANNELGROUP* channelgroup);
    FMOD_RESULT F_API FMOD_ChannelGroup_AddGroup(FMOD_CHANNELGROUP* channelgroup, FMOD_CHANNELGROUP* group);
    FMOD_RESULT F_API FMOD_ChannelGroup_AddDSP(FMOD_CHANNELGROUP* channelgroup, FMOD_DSP* dsp,
                                               FMOD_DSPCONNECTION** connection);
    FMOD_RESULT F_API FMOD_ChannelGroup_SetVolume(FMOD_CHANNELGROUP* channelgroup, float volume);
    FMOD_RESULT F_API FMOD_ChannelGroup_GetVolume(FMOD_CHANNELGROUP* channelgroup, float* volume);
    FMOD_RESULT F_API FMOD_ChannelGroup_SetPaused(FMOD_CHANNELGROUP* channelgroup, FMOD_BOOL paused);
    FMOD_RESULT F_API FMOD_ChannelGroup_GetPaused(FMOD_CHANNELGROUP* channelgroup, FMOD_BOOL* paused);
    FMOD_RESULT F_API FMOD_ChannelGroup_Stop(FMOD_CHANNELGROUP* channelgroup);
    FMOD_RESULT F_API FMOD_ChannelGroup_GetNumChannels(FMOD_CHANNELGROUP* channelgroup, int* numchannels);

    FMOD_RESULT F_API FMOD_DSP_Release(FMOD_DSP* dsp);
    FMOD_RESULT F_API FMOD_DSP_Remove(FMOD_DSP* dsp);
    FMOD_RESULT F_API FMOD_DSP_SetActive(FMOD_DSP* dsp, FMOD_BOOL active);
    FMOD_RESULT F_API FMOD_DSP_GetActive(FMOD_DSP* dsp, FMOD_BOOL* active);
    FMOD_RESULT F_API FMOD_DSP_SetBypass(FMOD_DSP* dsp, FMOD_BOOL bypass);
    FMOD_RESULT F_API FMOD_DSP_GetBypass(FMOD_DSP* dsp, FMOD_BOOL* bypass);
    FMOD_RESULT F_API FMOD_DSP_SetParameter(FMOD_DSP* dsp, int index, float value);
    FMOD_RESULT F_API FMOD_DSP_GetParameter(FMOD_DSP* dsp, int index, float* value, char* valuestr,
                                            int valuestrlen);

    FMOD_RESULT F_API FMOD_Channel_Stop(FMOD_CHANNEL* channel);
    FMOD_RESULT F_API FMOD_Channel_IsPlaying(FMOD_CHANNEL* channel, FMOD_BOOL* isplaying);
    FMOD_RESULT F_API FMOD_Channel_GetIndex(FMOD_CHANNEL* channel, int* index);
    FMOD_RESULT F_API FMOD_Channel_GetCurrentSound(FMOD_CHANNEL* channel, FMOD_SOUND** sound);
    FMOD_RESULT F_API FMOD_Channel_SetCallback(FMOD_CHANNEL* channel, FMOD_CHANNEL_CALLBACK callback);
    FMOD_RESULT F_API FMOD_Channel_SetChannelGroup(FMOD_CHANNEL* channel, FMOD_CHANNELGROUP* channelgroup);
    FMOD_RESULT F_API FMOD_Channel_GetChannelGroup(FMOD_CHANNEL* channel, FMOD_CHANNELGROUP** channelgroup);
    FMOD_RESULT F_API FMOD_Channel_SetPaused(FMOD_CHANNEL* channel, FMOD_BOOL paused);
    FMOD_RESULT F_API FMOD_Channel_GetPaused(FMOD_CHANNEL* channel, FMOD_BOOL* paused);
    FMOD_RESULT F_API FMOD_Channel_SetVolume(FMOD_CHANNEL* channel, float volume);
    FMOD_RESULT F_API FMOD_Channel_GetVolume(FMOD_CHANNEL* channel, float* volume);
    FMOD_RESULT F_API FMOD_Channel_SetPan(FMOD_CHANNEL* channel, float pan);
    FMOD_RESULT F_API FMOD_Channel_GetPan(FMOD_CHANNEL* channel, float* pan);
    FMOD_RESULT F_API FMOD_Channel_SetPriority(FMOD_CHANNEL* channel, int priority);
    FMOD_RESULT F_API FMOD_Channel_GetPriority(FMOD_CHANNEL* channel, int* priority);
    FMOD_RESULT F_API FMOD_Channel_SetLoopCount(FMOD_CHANNEL* channel, int loopcount);
    FMOD_RESULT F_API FMOD_Channel_GetLoopCount(FMOD_CHANNEL* channel, int* loopcount);
    FMOD_RESULT F_API FMOD_Channel_SetMode(FMOD_CHANNEL* channel, FMOD_MODE mode);
    FMOD_RESULT F_API FMOD_Channel_GetMode(FMOD_CHANNEL* channel, FMOD_MODE* mode);
    FMOD_RESULT F_API FMOD_Channel_SetPosition(FMOD_CHANNEL* channel, unsigned int position,
                                               FMOD_TIMEUNIT postype);
    FMOD_RESULT F_API FMOD_Channel_GetPosition(FMOD_CHANNEL* channel, unsigned int* position,
                                               FMOD_TIMEUNIT postype);
}

// Test hooks.
namespace FmodStandIn
{
enum class Output
{
    Automatic, // SDL audio, else silent
    Sdl,       // SDL audio only; FMOD_System_Init fails when it cannot open
    Silent,    // a clock thread consumes the mix in real time; nothing is heard
    Capture,   // non-real-time: the mixer runs only when the caller asks
};

constexpr int kOutputRate = 48000;

// The output of systems initialised from now on (Automatic at start).
void SetDefaultOutput(Output output);
// The output of one system; before FMOD_System_Init.
FMOD_RESULT SetOutput(FMOD_SYSTEM* system, Output output);
// The output a system opened: "sdl", "silent" or "capture"; "" before Init.
const char* GetOutputName(FMOD_SYSTEM* system);

// Capture only: frames that each FMOD_System_Update mixes (and drops) before
// it delivers end callbacks, so updates advance a virtual clock. Default 0.
void SetDefaultUpdateFrames(unsigned int frames);
FMOD_RESULT SetUpdateFrames(FMOD_SYSTEM* system, unsigned int frames);

// Capture only: mixes `frames` stereo frames at kOutputRate into `buffer`
// (interleaved left, right; null drops them), advancing every channel.
FMOD_RESULT Mix(FMOD_SYSTEM* system, float* buffer, unsigned int frames);

// True on the thread that runs the mixer while it mixes, so that memory
// callbacks can show that the mixer never allocates.
bool OnMixerThread();

// Real-time devices: the CPU time, in seconds, that the thread which mixes
// (the silent device's clock) and the thread which decodes ahead have used
// so far, and the frames the device has taken. FMOD_ERR_UNSUPPORTED where a
// thread is not ours (SDL's callback) or there is none (capture).
FMOD_RESULT GetThreadTimes(FMOD_SYSTEM* system, double* mixer, double* decoder);
FMOD_RESULT GetDeliveredFrames(FMOD_SYSTEM* system, unsigned long long* frames);
// Real-time devices: the passes the decoding thread has made over the voices.
// It makes one only when a voice was added, retired or sought, or the mixer
// drew a ring below half or past the end of a pass.
FMOD_RESULT GetRefillPasses(FMOD_SYSTEM* system, unsigned long long* passes);
} // namespace FmodStandIn
