// The sound system's FMOD side: start and end of FMOD, its memory and file
// callbacks, the end notice of channels and the result check.
#include "Common/BundleSystem.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Common/FileBeingRead.h"
#include "Common/FileSystem.h"
#include "Common/MemoryManager.h"
#include "Common/SoundSystem.h"
#include "Platforms/Win32/FmodResult.h"
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

namespace Qel
{
namespace Detail
{
// Returns true only for FMOD_OK; any other result first calls FileBeingRead::Warn, then reports
// the numeric code, the file and line passed in, and FMOD's own text, and returns false. Callers
// in this file chain these checks with && so the first failing step skips the later ones.
bool CheckFmodResult(FMOD_RESULT result, const char* file, int line)
{
    if (result == FMOD_OK)
        return true;
    FileBeingRead::Warn();
    Error(Sprintf("FMOD Error (%d) at file \"%s\", line %d: %s\n", static_cast<int>(result), file, line,
                  FMOD_ErrorString(result)));
    return false;
}
} // namespace Detail

namespace
{
// Channel count handed to FMOD_System_Init, kept equal to the engine's own channel table size.
const int FmodChannels = SoundSystem::ChannelCount;
// Block alignment FMOD uses when it calls the file callbacks below.
const int FileBlockAlignment = 2048;
// Requests strictly below this go to the small heap: 32767 bytes does, 32768 does not.
const unsigned int SmallBlockLimit = 32768;
// 4 << 20 bytes is 4 MiB for the small heap.
const size_t SmallHeapSize = 4 << 20;

// The system whose channels FMOD's end notices concern.
SoundSystem* noticedSystem;

// FMOD's threads allocate too: the callbacks only count, and the main
// thread publishes the figure.
std::atomic<int> memoryUsage{0};
// Created once by Initialize and never destroyed by Shutdown, so a later Initialize reuses it.
MemoryHeap* smallHeap;

// Small blocks have a heap of their own; when it is full they join the
// large ones in the current heap.
void* TakeBlock(unsigned int size)
{
    // Returns null only when both heaps fail; for example, 1000 bytes with a full small heap falls
    // through to the current heap.
    void* block = nullptr;
    if (size < SmallBlockLimit && smallHeap)
        block = MemoryManager::TryAllocate(size, smallHeap);
    if (!block)
        block = MemoryManager::TryAllocate(size);
    return block;
}

void ReleaseBlock(void* block)
{
    // Subtracts the block's real size, matching AllocateForFmod, which adds the real size rather
    // than the requested one.
    memoryUsage -= static_cast<int>(MemoryManager::GetBlockSize(block));
    MemoryManager::Deallocate(block);
}

// Files open through the bundle system, so FMOD can read files inside bundles. The FileHandle
// pointer becomes FMOD's handle, and the other callbacks cast it back.
FMOD_RESULT F_CALLBACK OpenForFmod(const char* name, int, unsigned int* filesize, void** handle, void**)
{
    BundleSystem* bundles = BundleSystem::GetInstance();
    FileHandle* file = bundles->OpenFile(name, OPEN_READ | OPEN_SHARE_READ);
    if (!file)
        return FMOD_ERR_FILE_NOTFOUND;
    // FMOD takes sizes and positions in 32 bits.
    const int64_t size = bundles->GetFileSize(file);
    if (size < 0 || size > int64_t(UINT_MAX))
    {
        // The file is closed here because FMOD never receives a handle it could close.
        bundles->CloseFile(file);
        return FMOD_ERR_FILE_BAD;
    }
    *filesize = static_cast<unsigned int>(size);
    *handle = file;
    return FMOD_OK;
}

FMOD_RESULT F_CALLBACK CloseForFmod(void* handle, void*)
{
    if (!handle)
        return FMOD_ERR_INVALID_PARAM;
    BundleSystem::GetInstance()->CloseFile(static_cast<FileHandle*>(handle));
    return FMOD_OK;
}

FMOD_RESULT F_CALLBACK ReadForFmod(void* handle, void* buffer, unsigned int sizebytes,
                                   unsigned int* bytesread, void*)
{
    if (!handle)
        return FMOD_ERR_INVALID_PARAM;
    // ReadFile takes an int, so a request of 3,000,000,000 bytes is clamped to INT_MAX.
    const int asked = static_cast<int>(std::min<unsigned int>(sizebytes, INT_MAX));
    const int count = BundleSystem::GetInstance()->ReadFile(static_cast<FileHandle*>(handle), buffer, asked);
    if (count < 0)
        return FMOD_ERR_FILE_BAD;
    *bytesread = static_cast<unsigned int>(count);
    // A short read counts as end of file: asked 2048, got 500 gives bytesread 500 and
    // FMOD_ERR_FILE_EOF.
    return static_cast<unsigned int>(count) < sizebytes ? FMOD_ERR_FILE_EOF : FMOD_OK;
}

FMOD_RESULT F_CALLBACK SeekForFmod(void* handle, unsigned int pos, void*)
{
    if (!handle)
        return FMOD_ERR_INVALID_PARAM;
    // Seeks from the start of the file; a seek that lands anywhere other than the asked position
    // is a failure.
    const int64_t reached = BundleSystem::GetInstance()->SeekFile(static_cast<FileHandle*>(handle), pos, 0);
    return reached == int64_t(pos) ? FMOD_OK : FMOD_ERR_FILE_COULDNOTSEEK;
}

FMOD_RESULT F_CALLBACK ChannelEnded(FMOD_CHANNEL* channel, FMOD_CHANNEL_CALLBACKTYPE type, void*, void*)
{
    // Only end notices are forwarded, and none once Shutdown has cleared noticedSystem.
    if (type != FMOD_CHANNEL_CALLBACKTYPE_END || !noticedSystem)
        return FMOD_OK;
    int index = -1;
    if (QEL_FMOD_CHECK(FMOD_Channel_GetIndex(channel, &index)))
        noticedSystem->OnChannelEnded(index, channel);
    return FMOD_OK;
}
} // namespace

namespace Detail
{
void* F_CALLBACK AllocateForFmod(unsigned int size, FMOD_MEMORY_TYPE, const char*)
{
    // A request of 0 is raised to 1, so FMOD still gets a real block.
    size = std::max(size, 1u);
    void* block = TakeBlock(size);
    if (!block)
    {
        Error(Sprintf("Failed to allocate memory for FMod: %d bytes\n", static_cast<int>(size)));
        return nullptr;
    }
    memoryUsage += static_cast<int>(MemoryManager::GetBlockSize(block));
    return block;
}

void* F_CALLBACK ReallocateForFmod(void* block, unsigned int size, FMOD_MEMORY_TYPE, const char*)
{
    // A size of 0 with a block frees it and returns null, as realloc does.
    if (block && size == 0)
    {
        ReleaseBlock(block);
        return nullptr;
    }
    size = std::max(size, 1u);
    // The old size gives both the copy length and the usage delta.
    const size_t oldSize = MemoryManager::GetBlockSize(block);
    // A new block from the heap of the new size, so that a block that grows
    // past the small limit leaves the small heap.
    void* moved = TakeBlock(size);
    if (!moved)
    {
        Error(Sprintf("Failed to reallocate memory for FMod: %d -> %d bytes\n", static_cast<int>(oldSize),
                      static_cast<int>(size)));
        return nullptr;
    }
    const size_t newSize = MemoryManager::GetBlockSize(moved);
    if (block)
    {
        // Copies the smaller of the two sizes: 64 growing to 100 copies 64, and 64 shrinking to 16
        // copies 16. On failure above, the old block stays untouched.
        std::memcpy(moved, block, std::min<size_t>(oldSize, size));
        MemoryManager::Deallocate(block);
    }
    memoryUsage += static_cast<int>(newSize) - static_cast<int>(oldSize);
    return moved;
}

void F_CALLBACK FreeForFmod(void* block, FMOD_MEMORY_TYPE, const char*)
{
    if (block)
        ReleaseBlock(block);
}
} // namespace Detail

// Returns the total counted by the callbacks, whereas GetMemoryUsage asks FMOD for its own figure.
int SoundSystem::GetCountedMemoryUsage()
{
    return memoryUsage.load();
}

bool SoundSystem::Initialize()
{
    // Releases any earlier FMOD system, groups and channels, so Initialize can be called again.
    Shutdown();
    if (!smallHeap)
        smallHeap = MemoryManager::CreateHeap(3, SmallHeapSize, "FMod", 4, 10, 50);
    unsigned int version = 0;
    FMOD_SYSTEM* created = nullptr;
    // FMOD requires the memory callbacks to be installed before any system is created.
    bool ready = QEL_FMOD_CHECK(FMOD_Memory_Initialize(nullptr, 0, Detail::AllocateForFmod,
                                                       Detail::ReallocateForFmod, Detail::FreeForFmod, 0)) &&
                 QEL_FMOD_CHECK(FMOD_System_Create(&created));
    // Stored even when creation failed, so the Shutdown below releases whatever exists.
    system = created;
    ready = ready && QEL_FMOD_CHECK(FMOD_System_GetVersion(system, &version)) &&
            QEL_FMOD_CHECK(FMOD_System_Init(system, FmodChannels, FMOD_INIT_NORMAL, nullptr)) &&
            QEL_FMOD_CHECK(FMOD_System_SetFileSystem(system, OpenForFmod, CloseForFmod, ReadForFmod,
                                                     SeekForFmod, FileBlockAlignment));
    if (!ready)
    {
        Shutdown();
        return false;
    }
    // The system is registered for channel notices only after every step has succeeded.
    noticedSystem = this;
    channels.assign(ChannelCount, SoundChannel());
    // Groups are built on the new system before LinkGroups connects them.
    for (ChannelGroup*& group : groups)
        group = new ChannelGroup(system);
    LinkGroups();
    return true;
}

bool SoundSystem::Shutdown()
{
    if (system)
        ReleaseAllSoundResources();
    // Groups are deleted in reverse order of their slots.
    for (int i = SOUND_GROUP_MAX - 1; i >= 0; --i)
    {
        delete groups[i];
        groups[i] = nullptr;
    }
    channels.clear();
    // Another SoundSystem's registration is left in place.
    if (noticedSystem == this)
        noticedSystem = nullptr;
    if (!system)
        return true;
    // Nothing of FMOD's is used after a failed release either.
    FMOD_SYSTEM* released = system;
    system = nullptr;
    return QEL_FMOD_CHECK(FMOD_System_Release(released));
}

// Returns the channel's index in [0, ChannelCount), or -1. A channel that fails the callback or
// index checks is stopped, so only indexed channels play and report their end.
int SoundSystem::PlayPaused(SoundInstance* resource, FMOD_CHANNEL*& channel)
{
    channel = resource->Play(system);
    if (!channel)
        return -1;
    int index = -1;
    if (!QEL_FMOD_CHECK(FMOD_Channel_SetCallback(channel, ChannelEnded)) ||
        !QEL_FMOD_CHECK(FMOD_Channel_GetIndex(channel, &index)) || index < 0 || index >= ChannelCount)
    {
        QEL_FMOD_CHECK(FMOD_Channel_Stop(channel));
        return -1;
    }
    return index;
}

void SoundSystem::UpdateFmod()
{
    // FMOD delivers channel callbacks such as ChannelEnded from within this update.
    QEL_FMOD_CHECK(FMOD_System_Update(system));
}

void SoundSystem::SetMasterVolume(float volume)
{
    FMOD_SOUNDGROUP* master = nullptr;
    if (system && QEL_FMOD_CHECK(FMOD_System_GetMasterSoundGroup(system, &master)))
        QEL_FMOD_CHECK(FMOD_SoundGroup_SetVolume(master, volume));
}

float SoundSystem::GetMasterVolume()
{
    FMOD_SOUNDGROUP* master = nullptr;
    // Stays 0 when there is no system or a call fails.
    float volume = 0.0f;
    if (system && QEL_FMOD_CHECK(FMOD_System_GetMasterSoundGroup(system, &master)))
        QEL_FMOD_CHECK(FMOD_SoundGroup_GetVolume(master, &volume));
    return volume;
}

int SoundSystem::GetMemoryUsage()
{
    // Stays 0 without a system or when FMOD's stats call fails.
    int current = 0;
    if (system)
        QEL_FMOD_CHECK(FMOD_Memory_GetStats(&current, nullptr, false));
    return current;
}
} // namespace Qel
