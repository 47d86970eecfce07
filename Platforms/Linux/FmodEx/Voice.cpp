// Voices: each channel that plays a stream or a compressed sample decodes
// it on its own. A refiller fills the voices' rings without the system's
// lock, so a file that reads slowly delays only its own voice; the mixer
// and every other call go on.
#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include <algorithm>
#include <cstring>
#include <speex/speex_resampler.h>

namespace FmodEx
{
namespace
{
// Frames decoded per read of the decoder.
const long kChunkFrames = 4096;
// Images of the source's spectrum stay near -80 dB at this quality, at a
// cost the decoding thread carries easily.
const int kResamplerQuality = 3;

// Feeds the voice's waiting input, or `silence` frames of silence, to the
// resampler, as far as the ring has room.
void Resample(Voice* voice, const int16_t* source, unsigned& count)
{
    uint64_t write = voice->write.load(std::memory_order_relaxed);
    uint64_t room = voice->ringFrames - (write - voice->read.load(std::memory_order_acquire));
    uint64_t at = write % voice->ringFrames;
    spx_uint32_t in = count;
    spx_uint32_t out = static_cast<spx_uint32_t>(std::min<uint64_t>(room, voice->ringFrames - at));
    speex_resampler_process_interleaved_int(voice->resampler, source, &in, voice->ring + at * voice->channels,
                                            &out);
    count -= in;
    voice->write.store(write + out, std::memory_order_release);
}

// Source frames of silence after the end, so that the resampler gives out
// what it holds.
void Drain(Voice* voice)
{
    if (voice->resampler)
    {
        const unsigned total = std::min<unsigned>(
            static_cast<unsigned>(speex_resampler_get_input_latency(voice->resampler)), kChunkFrames);
        std::fill(voice->input, voice->input + size_t(total) * voice->channels, int16_t(0));
        unsigned count = total;
        for (int rounds = 0; rounds < 8 && count > 0; ++rounds)
            Resample(voice, voice->input + size_t(total - count) * voice->channels, count);
    }
    voice->exhausted.store(true, std::memory_order_release);
}

void TakeSeek(Voice* voice)
{
    uint32_t asked = voice->seekAsked.load(std::memory_order_acquire);
    if (asked == voice->seekDone.load(std::memory_order_relaxed))
        return;
    uint64_t target = voice->seekTarget.load(std::memory_order_relaxed);
    voice->exhausted.store(!voice->decoder->Seek(target), std::memory_order_relaxed);
    voice->passFrames = target;
    voice->inputTotal = target;
    voice->inputCount = 0;
    if (voice->resampler)
    {
        speex_resampler_reset_mem(voice->resampler);
        speex_resampler_skip_zeros(voice->resampler);
    }
    uint64_t frame = OutputFrame(target, voice->rate);
    voice->loopMark.store(UINT64_MAX, std::memory_order_relaxed);
    voice->read.store(frame, std::memory_order_relaxed);
    voice->write.store(frame, std::memory_order_relaxed);
    voice->seekDone.store(asked, std::memory_order_release);
}

// The caller holds the refill lock: no voice is being filled.
void FreeRetired(FMOD_SYSTEM* system)
{
    Voice* retired = nullptr;
    {
        std::lock_guard<std::mutex> guard(system->voicesLock);
        for (Voice** link = &system->voices; *link;)
        {
            Voice* voice = *link;
            if (voice->retired.load(std::memory_order_acquire))
            {
                *link = voice->next;
                voice->next = retired;
                retired = voice;
            }
            else
                link = &voice->next;
        }
    }
    // Closing a file may take time too: outside every lock but the refiller's.
    while (retired)
    {
        Voice* next = retired->next;
        DeleteVoice(retired);
        retired = next;
    }
}
} // namespace

Voice::~Voice()
{
    if (resampler)
        speex_resampler_destroy(resampler);
    Delete(decoder);
    Delete(reader);
    Free(ring);
    Free(input);
}

uint64_t OutputFrame(uint64_t sourceFrame, int rate)
{
    const uint64_t out = FmodStandIn::kOutputRate;
    return (sourceFrame * out + static_cast<uint64_t>(rate) / 2) / static_cast<uint64_t>(rate);
}

void DeleteVoice(Voice* voice)
{
    Delete(voice);
}

void FillVoice(Voice* voice, uint64_t limit)
{
    TakeSeek(voice);
    if (voice->seekAsked.load(std::memory_order_acquire) != voice->seekDone.load(std::memory_order_relaxed))
        return;
    const int n = voice->channels;
    for (int rounds = 0; rounds < 64 && !voice->exhausted.load(std::memory_order_relaxed); ++rounds)
    {
        uint64_t write = voice->write.load(std::memory_order_relaxed);
        uint64_t held = write - voice->read.load(std::memory_order_acquire);
        uint64_t room = voice->ringFrames - held;
        if (room < 256 || held >= limit)
            break;
        if (voice->inputCount > 0)
        {
            unsigned before = voice->inputCount;
            Resample(voice, voice->input + size_t(voice->inputStart) * n, voice->inputCount);
            voice->inputStart += before - voice->inputCount;
            continue;
        }
        // Without a resampler frames go straight into the ring.
        uint64_t at = write % voice->ringFrames;
        int16_t* target = voice->resampler ? voice->input : voice->ring + at * n;
        long want = voice->resampler ? kChunkFrames
                                     : static_cast<long>(std::min<uint64_t>(
                                           {room, voice->ringFrames - at, uint64_t(kChunkFrames)}));
        long got = voice->decoder->Read(target, want);
        if (got > 0)
        {
            voice->passFrames += static_cast<uint64_t>(got);
            voice->inputTotal += static_cast<uint64_t>(got);
            if (voice->resampler)
            {
                voice->inputStart = 0;
                voice->inputCount = static_cast<unsigned>(got);
            }
            else
                voice->write.store(write + static_cast<uint64_t>(got), std::memory_order_release);
            continue;
        }
        // The end of the file: the next end waits until the mixer passed the last.
        uint64_t pending = voice->loopMark.load(std::memory_order_acquire);
        if (got == 0 && pending != UINT64_MAX)
        {
            if (write >= pending || !voice->resampler)
                break;
            // A file shorter than the resampler's delay: silence brings out
            // the frames up to the mark, at the cost of a gap before the next pass.
            unsigned count = std::min<unsigned>(kChunkFrames, static_cast<unsigned>(pending - write));
            std::fill(voice->input, voice->input + size_t(count) * n, int16_t(0));
            voice->inputStart = 0;
            voice->inputCount = count;
            voice->inputTotal += count;
            continue;
        }
        if (got == 0 && voice->passFrames > 0 && voice->decoder->Seek(0))
        {
            voice->passFrames = 0;
            voice->loopMark.store(OutputFrame(voice->inputTotal, voice->rate), std::memory_order_release);
            continue;
        }
        Drain(voice);
    }
}

Voice* OpenVoice(FMOD_SOUND* sound, FMOD_RESULT* result)
{
    *result = FMOD_ERR_MEMORY;
    Voice* voice = New<Voice>();
    if (!voice)
        return nullptr;
    voice->reader = New<FileReader>();
    if (!voice->reader)
    {
        Delete(voice);
        return nullptr;
    }
    if (sound->pcm)
    {
        voice->decoder = OpenPcm(sound->pcm, sound->length, sound->channels, sound->rate);
        *result = voice->decoder ? FMOD_OK : FMOD_ERR_MEMORY;
    }
    else
    {
        *result = sound->bytes ? voice->reader->OpenMemory(sound->bytes, sound->byteCount)
                               : voice->reader->Open(sound->files, sound->name);
        if (*result == FMOD_OK)
            *result = OpenDecoder(voice->reader, &voice->decoder, false);
    }
    if (*result == FMOD_OK &&
        (voice->decoder->channels != sound->channels || voice->decoder->rate != sound->rate))
        *result = FMOD_ERR_FILE_BAD; // the file changed since the sound was made
    if (*result == FMOD_OK)
    {
        voice->channels = sound->channels;
        voice->rate = sound->rate;
        voice->ringFrames = sound->name ? kStreamRingFrames : kMemoryRingFrames;
        voice->ring = static_cast<int16_t*>(Allocate(sizeof(int16_t) * voice->ringFrames * voice->channels));
        if (!voice->ring)
            *result = FMOD_ERR_MEMORY;
    }
    if (*result == FMOD_OK && sound->rate != FmodStandIn::kOutputRate)
    {
        // The resampler allocates on the C heap, as the decoders' libraries do.
        int error = 0;
        voice->resampler = speex_resampler_init(static_cast<spx_uint32_t>(sound->channels),
                                                static_cast<spx_uint32_t>(sound->rate),
                                                FmodStandIn::kOutputRate, kResamplerQuality, &error);
        voice->input = static_cast<int16_t*>(Allocate(sizeof(int16_t) * kChunkFrames * voice->channels));
        if (!voice->resampler || !voice->input)
            *result = FMOD_ERR_MEMORY;
        else
            speex_resampler_skip_zeros(voice->resampler);
    }
    if (*result != FMOD_OK)
    {
        Delete(voice);
        return nullptr;
    }
    return voice;
}

void RefillVoices(FMOD_SYSTEM* system)
{
    std::lock_guard<std::mutex> refill(system->refillLock);
    FreeRetired(system);
    // Only refillers unlink voices, and new ones go in at the head: the walk
    // needs no lock.
    Voice* first;
    {
        std::lock_guard<std::mutex> guard(system->voicesLock);
        first = system->voices;
    }
    for (Voice* voice = first; voice; voice = voice->next)
        if (!voice->retired.load(std::memory_order_acquire))
            FillVoice(voice);
}

void CollectVoices(FMOD_SYSTEM* system)
{
    std::unique_lock<std::mutex> refill(system->refillLock, std::try_to_lock);
    if (refill.owns_lock())
        FreeRetired(system);
}
} // namespace FmodEx
