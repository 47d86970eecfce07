// Sounds: a PCM sample is read whole at creation and its file closed; a
// compressed sample keeps its file's bytes and a stream its name, and each
// play of either decodes through a voice of its own.
#include "Platforms/Linux/FmodEx/FmodInternal.h"
#include <algorithm>
#include <cstring>

namespace
{
using Guard = std::lock_guard<std::mutex>;

// Upper bound, in bytes, on any buffer a sound keeps: decoded PCM, the kept bytes of a compressed
// file, and each growth step of DecodeWhole.
const uint64_t kMaxSampleBytes = 0x7FFFFFFF;

// Decodes the whole file into one buffer of interleaved 16-bit PCM, which becomes sound->pcm, with
// sound->length in frames; on any failure the buffer is freed, the sound is not touched and an
// error comes back.
FMOD_RESULT DecodeWhole(FmodEx::FileReader* reader, FmodEx::Decoder* decoder, FMOD_SOUND* sound)
{
    // One 16-bit sample per channel, so a stereo frame takes 4 bytes.
    uint64_t frameBytes = uint64_t(decoder->channels) * 2;
    // A length checked against the file sizes the buffer once; one that a
    // damaged header may claim only hints: start small and grow.
    uint64_t capacity = decoder->exactLength ? std::max<uint64_t>(decoder->length, 1)
                                             : std::clamp<uint64_t>(decoder->length, 1024, 1u << 20);
    // Checked before allocating: an exact length of 600,000,000 stereo frames needs 2.4e9 bytes,
    // which exceeds the cap and gives FMOD_ERR_MEMORY.
    if (capacity * frameBytes > kMaxSampleBytes)
        return FMOD_ERR_MEMORY;
    uint64_t filled = 0;
    int16_t* pcm = static_cast<int16_t*>(FmodEx::Allocate(capacity * frameBytes));
    if (!pcm)
        return FMOD_ERR_MEMORY;
    for (;;)
    {
        // With an exact length the buffer is never grown and reading stops at the declared size;
        // otherwise capacity doubles (1024, 2048, 4096, ...) until the cap refuses it.
        if (filled == capacity)
        {
            if (decoder->exactLength)
                break;
            uint64_t grown = capacity * 2;
            // A doubled size over the cap takes the same path as a failed reallocation.
            int16_t* larger = grown * frameBytes <= kMaxSampleBytes
                                  ? static_cast<int16_t*>(FmodEx::Reallocate(pcm, grown * frameBytes))
                                  : nullptr;
            if (!larger)
            {
                FmodEx::Free(pcm);
                return FMOD_ERR_MEMORY;
            }
            pcm = larger;
            capacity = grown;
        }
        // At most 65536 frames per read, and never more than the room left, so the decoder writes
        // only inside the buffer.
        long want = static_cast<long>(std::min<uint64_t>(capacity - filled, 65536));
        // The offset is counted in samples: frames times channels.
        long got = decoder->Read(pcm + filled * decoder->channels, want);
        // A negative count is a decoding failure; the reader's own error is reported first because
        // it says why.
        if (got < 0)
        {
            FmodEx::Free(pcm);
            return reader->Error() != FMOD_OK ? reader->Error() : FMOD_ERR_FILE_BAD;
        }
        // Zero frames marks the end of the data.
        if (got == 0)
            break;
        filled += static_cast<uint64_t>(got);
    }
    // A reader error seen after a clean end still fails, and a file that decodes to no frames is
    // rejected as FMOD_ERR_FORMAT.
    if (reader->Error() != FMOD_OK || filled == 0)
    {
        FmodEx::Free(pcm);
        return reader->Error() != FMOD_OK ? reader->Error() : FMOD_ERR_FORMAT;
    }
    // Shrinks to the frames actually read; if shrinking fails, the larger buffer is kept and stays
    // valid.
    if (filled < capacity)
        if (int16_t* exact = static_cast<int16_t*>(FmodEx::Reallocate(pcm, filled * frameBytes)))
            pcm = exact;
    sound->pcm = pcm;
    sound->length = filled;
    return FMOD_OK;
}

// A compressed sample keeps the file's bytes; each play decodes them.
FMOD_RESULT KeepBytes(FmodEx::FileReader* reader, FMOD_SOUND* sound)
{
    // A file over the cap is refused before anything is allocated.
    if (reader->Size() > kMaxSampleBytes)
        return FMOD_ERR_MEMORY;
    sound->byteCount = reader->Size();
    // Asks for at least one byte, so a zero-byte file still gets a real block and a null result
    // means only that allocation failed.
    sound->bytes = static_cast<uint8_t*>(FmodEx::Allocate(std::max<uint64_t>(sound->byteCount, 1)));
    if (!sound->bytes)
        return FMOD_ERR_MEMORY;
    // OpenDecoder has already read from this reader, so it is rewound to copy from the first byte.
    reader->Seek(0);
    // A short read fails creation; Create then frees the sound, and the bytes with it, through
    // FreeSound.
    if (reader->Read(sound->bytes, sound->byteCount) != sound->byteCount)
        return reader->Error() != FMOD_OK ? reader->Error() : FMOD_ERR_FILE_BAD;
    return FMOD_OK;
}

// Copies the name with its terminator; each voice for the stream reopens the file by this name.
FMOD_RESULT KeepName(const char* name, FMOD_SOUND* sound)
{
    size_t length = std::strlen(name) + 1;
    sound->name = static_cast<char*>(FmodEx::Allocate(length));
    if (!sound->name)
        return FMOD_ERR_MEMORY;
    std::memcpy(sound->name, name, length);
    return FMOD_OK;
}

// Validates, copies the file callbacks, opens the file and its decoder, then gives the sound one
// of three kinds of storage: a stream keeps its name, a compressed sample its file's bytes, any
// other sample decoded PCM. Reader and decoder are deleted in every case; only a finished sound is
// linked into the system's list.
FMOD_RESULT Create(FMOD_SYSTEM* system, const char* name, FMOD_MODE mode, FMOD_SOUND** sound, bool stream)
{
    if (!system || !name || !sound)
        return FMOD_ERR_INVALID_PARAM;
    *sound = nullptr;
    // Taken under the lock and stored in the sound, so its voices later open files through the
    // callbacks in force at creation.
    FmodEx::FileCallbacks files;
    {
        Guard guard(system->lock);
        if (!system->initialized)
            return FMOD_ERR_UNINITIALIZED;
        files = system->files;
    }
    // FMOD_CREATESTREAM in the mode turns CreateSound into a stream as well.
    stream = stream || (mode & FMOD_CREATESTREAM);
    FmodEx::FileReader* reader = FmodEx::New<FmodEx::FileReader>();
    if (!reader)
        return FMOD_ERR_MEMORY;
    FmodEx::Decoder* decoder = nullptr;
    FmodEx::Format format = FmodEx::Format::Unknown;
    FMOD_RESULT result = reader->Open(files, name);
    if (result == FMOD_OK)
        result = FmodEx::OpenDecoder(reader, &decoder, true, &format);
    FMOD_SOUND* created = nullptr;
    if (result == FMOD_OK)
    {
        created = FmodEx::New<FMOD_SOUND>();
        result = created ? FMOD_OK : FMOD_ERR_MEMORY;
    }
    if (result == FMOD_OK)
    {
        created->system = system;
        created->channels = decoder->channels;
        created->rate = decoder->rate;
        created->length = decoder->length;
        created->files = files;
        // With no loop flag, FMOD_LOOP_OFF is set explicitly.
        if (!(mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)))
            mode |= FMOD_LOOP_OFF;
        // A WAV file is never kept compressed: it is decoded whole even when that is asked for.
        bool compressed = !stream && (mode & FMOD_CREATECOMPRESSEDSAMPLE) && format != FmodEx::Format::Wav;
        // The stored mode carries FMOD_CREATESTREAM or FMOD_CREATECOMPRESSEDSAMPLE only for the
        // storage actually chosen, and never both.
        created->mode = stream       ? (mode | FMOD_CREATESTREAM) & ~FMOD_CREATECOMPRESSEDSAMPLE
                        : compressed ? mode & ~FMOD_CREATESTREAM
                                     : mode & ~(FMOD_CREATESTREAM | FMOD_CREATECOMPRESSEDSAMPLE);
        created->voiced = stream || compressed;
        if (stream)
            result = KeepName(name, created);
        else if (compressed)
            result = KeepBytes(reader, created);
        else
            result = DecodeWhole(reader, decoder, created);
        // A sample at another rate plays through a voice that converts it.
        created->voiced = created->voiced || created->rate != FmodStandIn::kOutputRate;
        // A failure of OpenVoice leaves its error in result, so creation fails as a whole.
        if (result == FMOD_OK && created->voiced)
        {
            // The first play finds a voice ready.
            FmodEx::Voice* voice = FmodEx::OpenVoice(created, &result);
            created->spare.store(voice);
        }
    }
    // Voices open their own reader and decoder, so these are needed only while the sound is made.
    FmodEx::Delete(decoder);
    FmodEx::Delete(reader);
    if (result != FMOD_OK)
    {
        // FreeSound also releases whatever storage was set before the failure.
        if (created)
            FmodEx::FreeSound(created);
        return result;
    }
    // Linked at the head only on success, so Release and system teardown see complete sounds only.
    Guard guard(system->lock);
    created->next = system->sounds;
    system->sounds = created;
    *sound = created;
    return FMOD_OK;
}
} // namespace

namespace FmodEx
{
// exchange takes the spare voice and leaves null in its place, so it is deleted at most once
// through this path.
void FreeSound(FMOD_SOUND* sound)
{
    DeleteVoice(sound->spare.exchange(nullptr));
    Free(sound->pcm);
    Free(sound->name);
    Free(sound->bytes);
    Delete(sound);
}
} // namespace FmodEx

// The extra info is ignored and name_or_data is always treated as a file name.
extern "C" FMOD_RESULT FMOD_System_CreateSound(FMOD_SYSTEM* system, const char* name_or_data, FMOD_MODE mode,
                                               FMOD_CREATESOUNDEXINFO*, FMOD_SOUND** sound)
{
    return Create(system, name_or_data, mode, sound, false);
}

extern "C" FMOD_RESULT FMOD_System_CreateStream(FMOD_SYSTEM* system, const char* name_or_data, FMOD_MODE mode,
                                                FMOD_CREATESOUNDEXINFO*, FMOD_SOUND** sound)
{
    return Create(system, name_or_data, mode, sound, true);
}

// Stops every channel playing the sound, unlinks it, collects retired voices and frees it; all
// kMaxChannels slots are checked, not just those Init enabled.
extern "C" FMOD_RESULT FMOD_Sound_Release(FMOD_SOUND* sound)
{
    if (!sound)
        return FMOD_ERR_INVALID_PARAM;
    FMOD_SYSTEM* system = sound->system;
    {
        Guard guard(system->lock);
        for (int i = 0; i < FmodEx::kMaxChannels; ++i)
            if (system->channels[i].sound == sound)
                FmodEx::StopChannelLocked(system, system->channels[i]);
        FMOD_SOUND** link = &system->sounds;
        while (*link && *link != sound)
            link = &(*link)->next;
        // A sound not in this system's list gives FMOD_ERR_INVALID_HANDLE and is not freed, though
        // channels playing it have already been stopped.
        if (!*link)
            return FMOD_ERR_INVALID_HANDLE;
        *link = sound->next;
    }
    // Outside the system lock; voices are collected only if no refill is running at that moment.
    FmodEx::CollectVoices(system);
    FmodEx::FreeSound(sound);
    return FMOD_OK;
}

extern "C" FMOD_RESULT FMOD_Sound_GetLength(FMOD_SOUND* sound, unsigned int* length, FMOD_TIMEUNIT lengthtype)
{
    if (!sound || !length)
        return FMOD_ERR_INVALID_PARAM;
    uint64_t value;
    switch (lengthtype)
    {
    case FMOD_TIMEUNIT_MS:
        // 88,200 frames at 44,100 Hz give 2,000 ms.
        value = sound->length * 1000 / static_cast<uint64_t>(sound->rate);
        break;
    case FMOD_TIMEUNIT_PCM:
        value = sound->length;
        break;
    case FMOD_TIMEUNIT_PCMBYTES:
        // 88,200 stereo frames give 352,800 bytes.
        value = sound->length * sound->channels * 2;
        break;
    default:
        return FMOD_ERR_INVALID_PARAM;
    }
    *length = static_cast<unsigned>(std::min<uint64_t>(value, 0xFFFFFFFFu));
    return FMOD_OK;
}
