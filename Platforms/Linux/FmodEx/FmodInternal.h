// The stand-in's objects, shared by its parts. Every object is allocated
// through FmodEx::New so that the memory callbacks see it.
#pragma once
#include "Platforms/Linux/FmodEx/FmodEx.h"
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <pthread.h>
#include <utility>

struct SpeexResamplerState_;

namespace FmodEx
{
constexpr int kMaxChannels = 16;
constexpr int kMaxSystems = 16;
// Frames mixed at once; every group owns a submix of this size.
constexpr unsigned kBlockFrames = 512;
constexpr unsigned kStreamRingFrames = 32768;
// A voice that decodes from memory never waits on a file: a shorter ring.
constexpr unsigned kMemoryRingFrames = 16384;

void* Allocate(size_t size);
void* Reallocate(void* block, size_t size);
void Free(void* block);
bool AnySystemExists();
FMOD_SYSTEM* SystemInSlot(int slot);

template <class T, class... Args> T* New(Args&&... args)
{
    void* memory = Allocate(sizeof(T));
    return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

template <class T> void Delete(T* object)
{
    if (object)
    {
        object->~T();
        Free(object);
    }
}

struct FileCallbacks
{
    FMOD_FILE_OPENCALLBACK open = nullptr;
    FMOD_FILE_CLOSECALLBACK close = nullptr;
    FMOD_FILE_READCALLBACK read = nullptr;
    FMOD_FILE_SEEKCALLBACK seek = nullptr;
    unsigned blockAlign = 2048;
};

// A file opened through the file callbacks, read in aligned blocks of the
// system's block size. The first error of a callback is kept and passed on.
class FileReader
{
public:
    ~FileReader();
    FMOD_RESULT Open(const FileCallbacks& callbacks, const char* name);
    // Reads bytes someone else keeps for as long as the reader lives.
    FMOD_RESULT OpenMemory(const uint8_t* bytes, uint64_t count);
    size_t Read(void* destination, size_t bytes);
    bool Seek(uint64_t position);
    uint64_t Tell() const { return position; }
    uint64_t Size() const { return size; }
    FMOD_RESULT Error() const { return error; }

private:
    bool LoadBlock(uint64_t start);

    FileCallbacks callbacks;
    void* handle = nullptr;
    void* userdata = nullptr;
    bool open = false;
    uint64_t size = 0;
    uint64_t position = 0;
    uint8_t* block = nullptr;
    uint64_t blockStart = 0;
    unsigned blockFill = 0;
    uint64_t filePosition = 0;
    FMOD_RESULT error = FMOD_OK;
    const uint8_t* memory = nullptr;
};

// A source of interleaved 16-bit frames.
class Decoder
{
public:
    virtual ~Decoder() = default;
    // Frames decoded into `out` (at most `frames`); 0 at the end, below 0 on damage.
    virtual long Read(int16_t* out, long frames) = 0;
    virtual bool Seek(uint64_t frame) = 0;

    int channels = 0;
    int rate = 0;
    uint64_t length = 0; // frames
    // Read gives exactly `length` frames (the file was checked to hold them).
    bool exactLength = false;
};

enum class Format
{
    Unknown,
    Wav,
    Vorbis,
    Mp3,
};

// Picks the decoder by the file's first bytes. On failure the reader's own
// error wins over FMOD_ERR_FORMAT. `measure` false spares a decoder whose
// length is known already the scan some formats need for it.
FMOD_RESULT OpenDecoder(FileReader* reader, Decoder** decoder, bool measure = true, Format* format = nullptr);
Decoder* OpenWav(FileReader* reader);
Decoder* OpenVorbis(FileReader* reader);
Decoder* OpenMp3(FileReader* reader, bool measure);
// Frames someone else keeps for as long as the decoder lives.
Decoder* OpenPcm(const int16_t* frames, uint64_t length, int channels, int rate);

// One playing channel's own decoder of a stream, a compressed sample or a
// sample at another rate than the output's, and the ring of output-rate
// frames it decodes ahead. One thread at a time fills it (the refiller),
// outside the system's lock; the mixer reads it under the lock. Frame
// counters are absolute, at the output rate; the ring holds [read, write).
struct Voice
{
    ~Voice();

    FileReader* reader = nullptr;
    Decoder* decoder = nullptr;
    int channels = 0;
    int rate = 0;
    // Rate conversion to the output rate; null when the rates agree.
    ::SpeexResamplerState_* resampler = nullptr;
    int16_t* input = nullptr; // decoded frames waiting for the resampler
    unsigned inputStart = 0;
    unsigned inputCount = 0;
    uint64_t inputTotal = 0; // source frames fed since frame 0 of the file
    unsigned ringFrames = 0;
    int16_t* ring = nullptr;
    std::atomic<uint64_t> write{0};
    std::atomic<uint64_t> read{0};
    // Where the file ended and decoding went on from its start; the mixer
    // decides there whether to loop or end, so loop counts changed after
    // decoding still hold. One mark at a time.
    std::atomic<uint64_t> loopMark{UINT64_MAX};
    std::atomic<bool> exhausted{false}; // no frames beyond `write`, ever
    std::atomic<bool> retired{false};   // no channel plays it; the refiller frees it
    // A position asked for by the caller, taken up by the refiller.
    std::atomic<uint64_t> seekTarget{0};
    std::atomic<uint32_t> seekAsked{0};
    std::atomic<uint32_t> seekDone{0};
    uint64_t passFrames = 0; // the refiller's: source frames decoded since the file's start
    Voice* next = nullptr;   // in the system's list
};

// Decodes ahead into the voice until its ring is full or `limit` frames
// are there.
void FillVoice(Voice* voice, uint64_t limit = UINT64_MAX);
// The output frame that a source frame of a sound at `rate` falls on.
uint64_t OutputFrame(uint64_t sourceFrame, int rate);

// Freeverb-style reverb: eight combs and four all-passes per side.
class Reverb
{
public:
    static Reverb* Create();
    ~Reverb();
    void Clear();
    void Process(float* frames, unsigned count, const float* parameters);

private:
    struct Line
    {
        float* buffer;
        int size;
        int index;
        float store;
    };
    Line combs[2][8];
    Line allpasses[2][4];
    float* memory = nullptr;
    bool dirty = false; // the lines hold garbage until the first Process
};

enum class ChannelState
{
    Free,
    Playing,
    Ended, // ended or stopped; answers IsPlaying, GetIndex and Stop until reused
};

struct Channel
{
    int index = 0;
    uint32_t generation = 0;
    ChannelState state = ChannelState::Free;
    FMOD_SOUND* sound = nullptr;
    FMOD_CHANNELGROUP* group = nullptr;
    bool paused = false;
    float volume = 1.0f;
    float pan = 0.0f;
    int priority = 128;
    int loopCount = -1;
    FMOD_MODE mode = 0;
    uint64_t position = 0; // source frames, 32.32 fixed point
    FMOD_CHANNEL_CALLBACK callback = nullptr;
    bool endPending = false;
    Voice* voice = nullptr; // streams and compressed samples
    uint64_t passStart = 0; // absolute frame of the voice's current pass
    uint32_t seekAsked = 0; // the voice's seek this channel waits for
    uint64_t started = 0;   // order of plays, for stealing among equals
};

FMOD_CHANNEL* ChannelHandle(FMOD_SYSTEM* system, const Channel& channel);
} // namespace FmodEx

struct FMOD_SOUNDGROUP
{
    FMOD_SYSTEM* system = nullptr;
    float volume = 1.0f;
};

struct FMOD_DSP
{
    FMOD_SYSTEM* system = nullptr;
    FMOD_CHANNELGROUP* group = nullptr;
    FMOD_DSP* next = nullptr;
    bool bypass = false;
    bool active = false;
    float parameters[5] = {0.5f, 0.5f, 0.33f, 0.66f, 1.0f};
    FmodEx::Reverb* reverb = nullptr;
};

struct FMOD_CHANNELGROUP
{
    FMOD_SYSTEM* system = nullptr;
    FMOD_CHANNELGROUP* parent = nullptr;
    FMOD_CHANNELGROUP* firstChild = nullptr;
    FMOD_CHANNELGROUP* nextSibling = nullptr;
    FMOD_CHANNELGROUP* next = nullptr; // the system's list of groups
    float volume = 1.0f;
    bool paused = false;
    FMOD_DSP* dsp = nullptr;
    float* mix = nullptr; // kBlockFrames stereo frames
};

struct FMOD_SOUND
{
    FMOD_SYSTEM* system = nullptr;
    FMOD_SOUND* next = nullptr;
    FMOD_MODE mode = 0;
    int channels = 0;
    int rate = 0;
    uint64_t length = 0;    // frames
    int16_t* pcm = nullptr; // a PCM sample's frames
    // Streams and compressed samples play through a voice per channel: a
    // stream reopens its file by name, a compressed sample reads `bytes`.
    bool voiced = false;
    char* name = nullptr;
    FmodEx::FileCallbacks files;
    uint8_t* bytes = nullptr;
    uint64_t byteCount = 0;
    // The voice made at creation, ready at frame 0 for the first play.
    std::atomic<FmodEx::Voice*> spare{nullptr};
};

struct FMOD_SYSTEM
{
    std::mutex lock;
    int slot = -1; // in the registry of systems, for channel handles
    bool initialized = false;
    int numChannels = 0;
    FmodEx::Channel channels[FmodEx::kMaxChannels];
    uint64_t plays = 0;
    FMOD_CHANNELGROUP* master = nullptr;
    FMOD_CHANNELGROUP* groups = nullptr;
    FMOD_DSP* dsps = nullptr;
    FMOD_SOUND* sounds = nullptr;
    FMOD_SOUNDGROUP masterSoundGroup;
    FmodEx::FileCallbacks files;
    FmodStandIn::Output output = FmodStandIn::Output::Automatic;
    const char* outputName = "";
    unsigned updateFrames = 0;
    float* scratch = nullptr; // kBlockFrames stereo frames for mixes nobody hears
    uint32_t sdlDevice = 0;
    bool sdlInitialised = false;
    pthread_t worker{};
    bool workerRunning = false;
    pthread_t clock{};
    bool clockRunning = false;
    std::atomic<bool> stopWorker{false};
    // The worker sleeps until a voice may want decoding or freeing, or the
    // output closes. `refillCalled` and the stop are set under `workerLock`.
    std::mutex workerLock;
    std::condition_variable workerWake;
    bool refillCalled = false;
    std::atomic<uint64_t> refillPasses{0}; // the worker's passes over the voices
    std::atomic<uint64_t> delivered{0};    // frames a real-time device took
    // Voices of channels, filled outside `lock`. `voicesLock` guards the list
    // only and is never held across a read; `refillLock` lets one refiller
    // at a time fill and free voices.
    std::mutex voicesLock;
    std::mutex refillLock;
    FmodEx::Voice* voices = nullptr;
};

namespace FmodEx
{
// Mixes `frames` frames into `out` (stereo, interleaved); null drops them.
// The caller holds the system's lock.
void MixLocked(FMOD_SYSTEM* system, float* out, unsigned frames);
// What a device hears: samples past 0.8 bend smoothly toward full scale.
void SoftClip(float* samples, unsigned count);
// Decodes ahead for every voice and frees retired ones. Called without the
// system's lock, so a slow file never holds up the mixer or the caller.
void RefillVoices(FMOD_SYSTEM* system);
// Frees retired voices now unless a refiller is busy (it frees them then).
void CollectVoices(FMOD_SYSTEM* system);
// Tells the worker of a real-time device that a voice was added, retired or
// sought, or that the mixer drew a ring down: it makes one more pass.
void CallRefiller(FMOD_SYSTEM* system);
// A voice for one play of a voiced sound, filled for its start; null when
// the file cannot be opened or memory runs out.
Voice* OpenVoice(FMOD_SOUND* sound, FMOD_RESULT* result);
void DeleteVoice(Voice* voice);
void FreeSound(FMOD_SOUND* sound);
void StopChannelLocked(FMOD_SYSTEM* system, Channel& channel);
// Hands the channel's voice, if any, to the refiller to free.
void RetireVoice(FMOD_SYSTEM* system, Channel& channel);
// Refills voices and mixes, block by block (the non-real-time clock). The
// caller does not hold the lock.
void Advance(FMOD_SYSTEM* system, float* out, unsigned frames);
bool ValidVolume(float volume);
FMOD_RESULT OpenOutput(FMOD_SYSTEM* system);
void CloseOutput(FMOD_SYSTEM* system);
FMOD_RESULT DefaultOpen(const char* name, int unicode, unsigned int* filesize, void** handle,
                        void** userdata);
FMOD_RESULT DefaultClose(void* handle, void* userdata);
FMOD_RESULT DefaultRead(void* handle, void* buffer, unsigned int sizebytes, unsigned int* bytesread,
                        void* userdata);
FMOD_RESULT DefaultSeek(void* handle, unsigned int pos, void* userdata);
} // namespace FmodEx
