// Qel::SoundSystem: all music and sound effects, through FMOD Ex. It owns
// the FMOD system, seventeen sound groups in a tree, sixteen channel slots
// that callers reach through sound handles, and a cache of loaded sounds
// keyed by path, trimmed (least recently used first) under a memory limit.
// FMOD reads its files through the bundle system and takes its memory from
// the memory manager. While FMOD is off (start-up failed, or after
// Shutdown) every operation does nothing and answers 0, 0.0 or false.
//
// A sound handle holds the slot (FMOD channel index) in its low 4 bits and
// a generation count above; it is valid while its slot holds exactly it,
// and 0 is never one. Operations on a stale handle do nothing.
//
// Public operations run on the main thread; FMOD's threads only call the
// file and memory callbacks.
//
// Library qel_sound (fragment 45-sound). Platform-neutral parts are here and in ChannelGroup, SoundChannel,
// SoundInstance and SoundFade (the volume, resume, pause and stop fades groups and channels run); Common/
// sees FMOD only as incomplete types. Every FMOD call is in Platforms/Win32/Win32SoundSystem.cpp (start-up
// and shut-down, the memory callbacks into the memory manager, the file callbacks into the bundle system,
// the end notice), Win32ChannelGroup.cpp and Win32SoundChannel.cpp, each followed by QEL_FMOD_CHECK
// (FmodResult.h). Game/Main.cpp creates the singleton after the variable manager.
//
// The cache's key is the path as the caller gave it: an Audio actor's File joined to its scene file's
// folder and normalised, a script's path as written. Memory: FMOD blocks below 32768 bytes come from a heap
// "FMod" of 4 MiB (the current heap once it is full), larger ones from the current heap; the callbacks only
// count, atomically, and Update publishes "FModMemoryUsage" on the main thread.
//
// Tests: tests/sound (test_sound), over the stand-in's capture output: each FMOD_System_Update mixes as
// many frames as the step the test gives the fades, so FMOD's clock and the fades move together.
#pragma once
#include "Common/ChannelGroup.h"
#include "Common/PropertyTypes.h"
#include "Common/SoundChannel.h"
#include "Common/SoundInstance.h"
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct FMOD_SYSTEM;

namespace Qel
{
class SoundSystem
{
public:
    static const int ChannelCount = 16;

    static SoundSystem* GetInstance();

    // The single instance comes from GetInstance; separate instances (one
    // at a time) serve tests. Chooses the memory limit, then Initialize.
    SoundSystem();
    virtual ~SoundSystem();

    // Starts FMOD: memory and file callbacks, 16 channels, the group tree.
    // False, with FMOD off, when a step fails.
    bool Initialize();
    // Releases every sound and group and FMOD itself; FMOD is off afterwards
    // even when its release fails (reported). True when it succeeded.
    bool Shutdown();
    bool IsInitialized() const { return system != nullptr; }

    // A paused sound (sample or stream) of `path` in `group`; 0 when the
    // group is unknown or full, or the sound cannot be loaded or played.
    uint32_t CreateSuspendedSound(int group, const std::string& path);
    uint32_t CreateSuspendedMusic(int group, const std::string& path);

    // Handles of the slots playing `path`, in slot order; 0 after the last.
    uint32_t FindFirstHandle(const std::string& path);
    uint32_t FindNextHandle(const std::string& path, uint32_t after);
    bool IsHandleValid(uint32_t handle);

    void ReleaseSoundResource(const std::string& path);
    void ReleaseAllSoundResources();

    void SetSoundVolume(uint32_t handle, float volume, float fadeTime);
    float GetSoundVolume(uint32_t handle);
    void SetSoundPan(uint32_t handle, float pan, float fadeTime);
    float GetSoundPan(uint32_t handle);
    void PauseSound(uint32_t handle, float fadeTime);
    void ResumeSound(uint32_t handle, float fadeTime);
    bool IsSoundPaused(uint32_t handle);
    void StopSound(uint32_t handle, float fadeTime);
    bool IsSoundPlaying(uint32_t handle);
    // FMOD loop count: -1 forever, 0 once.
    void LoopSound(uint32_t handle, int count);
    int GetLoopCount(uint32_t handle);
    void SetSoundPriority(uint32_t handle, int priority);
    int GetSoundPriority(uint32_t handle);
    float GetSoundDuration(uint32_t handle);
    float GetPlayPosition(uint32_t handle);
    void SetEndingFadeOut(uint32_t handle, float seconds);
    void RemoveEndingFadeOut(uint32_t handle);

    // Group operations; an index outside 0..16 does nothing.
    void SetGroupVolume(int group, float volume, float fadeTime);
    float GetGroupVolume(int group);
    void PauseGroup(int group, float fadeTime);
    void ResumeGroup(int group, float fadeTime);
    bool IsGroupPaused(int group);
    void StopGroup(int group, float fadeTime);
    void SetMaxAudibleChannels(int group, int count);
    int GetMaxAudibleChannels(int group);
    void SetReverbEnabled(int group, bool enabled);
    bool IsReverbEnabled(int group);
    void SetReverbRoomSize(int group, float value);
    float GetReverbRoomSize(int group);
    void SetReverbDamp(int group, float value);
    float GetReverbDamp(int group);
    void SetReverbWetDryMix(int group, float mix);
    float GetReverbWetDryMix(int group);
    void SetReverbWidth(int group, float value);
    float GetReverbWidth(int group);

    // Through FMOD's master sound group, apart from the group tree.
    void SetMasterVolume(float volume);
    float GetMasterVolume();
    // Bytes FMOD holds now.
    int GetMemoryUsage();
    uint32_t GetMemoryLimit() const { return memoryLimit; }
    // 0: no limit.
    void SetMemoryLimit(uint32_t bytes) { memoryLimit = bytes; }

    // Once per frame: FMOD's update (end notices), the memory figure for
    // the statistics, then the groups' and the slots' fades.
    void Update(float dtSeconds);

    // The limit for a platform code: 32 MiB for 1 and 2, 4 MiB for 4,
    // 6 MiB for 8; otherwise a warning and 0.
    static uint32_t GetDefaultMemoryLimit(int platformId);
    // Bytes the memory callbacks hold for FMOD, counted on any thread.
    static int GetCountedMemoryUsage();

    // The FMOD system; null while sound is off.
    FMOD_SYSTEM* GetFmodSystem() const { return system; }

    // FMOD's end notice for `channel`, playing in slot `index`.
    void OnChannelEnded(int index, FMOD_CHANNEL* channel);

    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

private:
    uint32_t CreateSound(const std::string& path, int group, bool isStream);
    SoundInstance* GetSoundResource(const std::string& path, bool isStream);
    // The slot `handle` names while it holds exactly that handle; else null.
    SoundChannel* FindChannel(uint32_t handle);
    ChannelGroup* FindGroup(int group);
    void PublishMemoryUsage();

    void LinkGroups();

    // The FMOD side.
    // Plays `resource` paused with the end notice set; its slot index, or -1.
    int PlayPaused(SoundInstance* resource, FMOD_CHANNEL*& channel);
    void UpdateFmod();

    FMOD_SYSTEM* system = nullptr;
    std::map<std::string, std::unique_ptr<SoundInstance>> resources;
    std::array<ChannelGroup*, SOUND_GROUP_MAX> groups = {};
    std::vector<SoundChannel> channels;
    std::list<std::string> resourceUsage;
    uint32_t handleCounter = 0;
    uint32_t memoryLimit = 0;
};
} // namespace Qel
