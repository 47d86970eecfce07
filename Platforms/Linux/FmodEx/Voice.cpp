// Voices: each channel that plays a stream or a compressed sample decodes
// it on its own. A refiller fills the voices' rings without the system's
// lock, so a file that reads slowly delays only its own voice; the mixer
// and every other call go on.
#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include <algorithm>

namespace FmodEx
{
namespace
{
// Frames decoded per read of the decoder.
const long kChunkFrames = 4096;

void TakeSeek(Voice* voice)
{
    uint32_t asked = voice->seekAsked.load(std::memory_order_acquire);
    if (asked == voice->seekDone.load(std::memory_order_relaxed))
        return;
    uint64_t target = voice->seekTarget.load(std::memory_order_relaxed);
    voice->exhausted.store(!voice->decoder->Seek(target), std::memory_order_relaxed);
    voice->passFrames = target;
    voice->loopMark.store(UINT64_MAX, std::memory_order_relaxed);
    voice->read.store(target, std::memory_order_relaxed);
    voice->write.store(target, std::memory_order_relaxed);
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
    Delete(decoder);
    Delete(reader);
    Free(ring);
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
        uint64_t at = write % voice->ringFrames;
        long want = static_cast<long>(std::min<uint64_t>({room, voice->ringFrames - at, kChunkFrames}));
        long got = voice->decoder->Read(voice->ring + at * n, want);
        if (got > 0)
        {
            voice->passFrames += static_cast<uint64_t>(got);
            voice->write.store(write + static_cast<uint64_t>(got), std::memory_order_release);
            continue;
        }
        // The end of the file: the next end waits until the mixer passed the last.
        if (got == 0 && voice->loopMark.load(std::memory_order_acquire) != UINT64_MAX)
            break;
        if (got == 0 && voice->passFrames > 0 && voice->decoder->Seek(0))
        {
            voice->passFrames = 0;
            voice->loopMark.store(write, std::memory_order_release);
            continue;
        }
        voice->exhausted.store(true, std::memory_order_release);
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
    *result = sound->bytes ? voice->reader->OpenMemory(sound->bytes, sound->byteCount)
                           : voice->reader->Open(sound->files, sound->name);
    if (*result == FMOD_OK)
        *result = OpenDecoder(voice->reader, &voice->decoder, false);
    if (*result == FMOD_OK &&
        (voice->decoder->channels != sound->channels || voice->decoder->rate != sound->rate))
        *result = FMOD_ERR_FILE_BAD; // the file changed since the sound was made
    if (*result == FMOD_OK)
    {
        voice->channels = sound->channels;
        voice->ringFrames = sound->bytes ? kMemoryRingFrames : kStreamRingFrames;
        voice->ring = static_cast<int16_t*>(Allocate(sizeof(int16_t) * voice->ringFrames * voice->channels));
        if (!voice->ring)
            *result = FMOD_ERR_MEMORY;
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
