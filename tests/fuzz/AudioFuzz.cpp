// Audio decoders on arbitrary bytes: the input is served through the file
// callbacks and created as a sample and as a stream, which is then mixed.
#include "Platforms/Win32/FmodApi.h"
#include <algorithm>
#include "tests/fuzz/OggMutator.h"
#include <cstdint>
#include <cstring>

namespace
{
// Every file callback reads from this pointer and size, so they must be set to the current input
// before any sound is created from it.
const uint8_t* input = nullptr;
size_t inputSize = 0;

struct Cursor
{
    // Offset into the input of one open handle; Open creates the cursor and Close deletes it.
    size_t position;
};

// Whatever name is asked for, the whole input is reported as the file.
FMOD_RESULT Open(const char*, int, unsigned int* size, void** handle, void**)
{
    *size = static_cast<unsigned>(inputSize);
    *handle = new Cursor{0};
    return FMOD_OK;
}

FMOD_RESULT Close(void* handle, void*)
{
    delete static_cast<Cursor*>(handle);
    return FMOD_OK;
}

FMOD_RESULT Read(void* handle, void* buffer, unsigned int size, unsigned int* read, void*)
{
    Cursor* cursor = static_cast<Cursor*>(handle);
    *read = static_cast<unsigned>(std::min<size_t>(size, inputSize - cursor->position));
    // The count is clipped to what remains, e.g. inputSize 100, position 90, size 2048 gives 10
    // bytes. The subtraction cannot wrap, because Seek never moves past inputSize and reads
    // advance by at most the remainder.
    std::memcpy(buffer, input + cursor->position, *read);
    cursor->position += *read;
    // A short read, including an empty one at the end, reports end of file.
    return *read < size ? FMOD_ERR_FILE_EOF : FMOD_OK;
}

FMOD_RESULT Seek(void* handle, unsigned int position, void*)
{
    // Seeking exactly to inputSize is allowed and leaves the next read empty.
    if (position > inputSize)
        return FMOD_ERR_FILE_COULDNOTSEEK;
    static_cast<Cursor*>(handle)->position = position;
    return FMOD_OK;
}

FMOD_SYSTEM* System()
{
    // Created once and reused by every input, with the file callbacks installed after Init.
    static FMOD_SYSTEM* system = []
    {
        FMOD_SYSTEM* created = nullptr;
        FMOD_System_Create(&created);
        FmodStandIn::SetOutput(created, FmodStandIn::Output::Capture);
        FMOD_System_Init(created, 16, FMOD_INIT_NORMAL, nullptr);
        FMOD_System_SetFileSystem(created, Open, Close, Read, Seek, 2048);
        return created;
    }();
    return system;
}
} // namespace

// Mutated packets in valid pages, so that header fields vary.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed)
{
    return QelFuzz::MutateOgg(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    input = data;
    inputSize = size;
    FMOD_SYSTEM* system = System();
    // Room for 4096 two-channel frames, shared by both passes and all inputs.
    static float mixed[2 * 4096];
    // The same bytes are opened once as a sample and once as a stream.
    for (bool stream : {false, true})
    {
        FMOD_SOUND* sound = nullptr;
        FMOD_RESULT result =
            stream ? FMOD_System_CreateStream(system, "input", FMOD_LOOP_NORMAL, nullptr, &sound)
                   : FMOD_System_CreateSound(system, "input", FMOD_LOOP_NORMAL, nullptr, &sound);
        // Input the decoders refuse is skipped.
        if (result != FMOD_OK)
            continue;
        unsigned length = 0;
        FMOD_Sound_GetLength(sound, &length, FMOD_TIMEUNIT_MS);
        FMOD_CHANNEL* channel = nullptr;
        FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, 0, &channel);
        // One repeat of the loop, so the mixes also cover wrapping back to the start.
        FMOD_Channel_SetLoopCount(channel, 1);
        FmodStandIn::Mix(system, mixed, 4096);
        // Seeks to the middle, e.g. a length of 3000 ms gives 1500; a length of 0 seeks to 0.
        FMOD_Channel_SetPosition(channel, length / 2, FMOD_TIMEUNIT_MS);
        FmodStandIn::Mix(system, mixed, 4096);
        FMOD_Sound_Release(sound);
    }
    return 0;
}
