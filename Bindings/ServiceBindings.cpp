// What scripts see of input, sound, files, bundles, save data, variables and
// textures. The services are singletons that scripts never own; indexes the
// services would end the program for are script errors here.
#include "Bindings/BoundTypes.h"
#include "Bindings/QelModule.h"
#include "Bindings/SceneTypes.h"
#include "Bindings/ServiceTypes.h"
#include "TeskSources/Common/TeskCommon.h"

namespace Qel
{
namespace Binding
{
namespace
{
// Turns a script number into a player index, accepting 0 through 3. The test is written negated so
// that NaN, for which both comparisons are false, is rejected too. A fraction inside the range
// passes and is truncated, so 2.7 selects player 2.
int CheckedPlayerIndex(double index)
{
    if (!(index >= 0 && index < 4))
        throw ScriptError("Index out of bounds: player " + std::to_string(ToInt64(index)));
    return int(index);
}

// Sound groups follow the same pattern, accepting 0 through 16. A value of 16.9 passes and becomes
// group 16, while 17, -0.5 and NaN raise the script error before the sound system sees them.
int CheckGroup(double group)
{
    if (!(group >= 0 && group < 17))
        throw ScriptError("Index out of bounds: sound group " + std::to_string(ToInt64(group)));
    return int(group);
}

// A sound-system member whose first parameter is a group.
template <class F, F f> struct GroupMember;
// Matches only a SoundSystem member whose first parameter is int. Call takes the group in that
// place as a script number, checks it with CheckGroup and forwards the remaining arguments
// unchanged. Any other member pointer reaches the undefined primary template and fails to compile.
template <class R, class... A, R (SoundSystem::*f)(int, A...)>
struct GroupMember<R (SoundSystem::*)(int, A...), f>
{
    static R Call(SoundSystem& sound, double group, A... a) { return (sound.*f)(CheckGroup(group), a...); }
};
// Group<&SoundSystem::SetGroupVolume> names the static Call of that instantiation. This is a plain
// function pointer the registrar binds like the other free functions, with the SoundSystem as
// first argument.
template <auto f> constexpr auto Group = &GroupMember<decltype(f), f>::Call;

// A Group wrapper keeps the member's own parameter types. These two instead take the path as a
// FilePath, and they still check the group before the call.
uint32_t CreateSuspendedSound(SoundSystem& sound, double group, FilePath path)
{
    return sound.CreateSuspendedSound(CheckGroup(group), path);
}
uint32_t CreateSuspendedMusic(SoundSystem& sound, double group, FilePath path)
{
    return sound.CreateSuspendedMusic(CheckGroup(group), path);
}

// A member of a service whose every string parameter is a file name or path.
template <class T>
using PathFor = std::conditional_t<std::is_same_v<std::decay_t<T>, std::string>, FilePath, T>;
template <class F, F f> struct PathMember;
// Matches any non-const member function of any class. In Call, each parameter whose decayed type
// is std::string becomes FilePath and every other parameter keeps its type. For example, a member
// taking (const std::string&, bool) is exposed as Call(C&, FilePath, bool). The FilePath values
// are passed on as they are, so FilePath must convert to the member's string parameter. A const
// member does not match and fails to compile.
template <class R, class C, class... A, R (C::*f)(A...)> struct PathMember<R (C::*)(A...), f>
{
    static R Call(C& self, PathFor<A>... a) { return (self.*f)(a...); }
};
// As with Group, this yields a plain function pointer for the registrar.
template <auto f> constexpr auto Paths = &PathMember<decltype(f), f>::Call;

// Input -------------------------------------------------------------------------------

std::string GetComponentId(const InputComponent& component)
{
    return component.id;
}
float GetPreviousValue(const InputAxis& axis)
{
    return axis.prevValue;
}
int32_t GetType(const InputEvent& event)
{
    // The stored type is unsigned, and the cast shows values above 2147483647 as negative numbers.
    // SetType and IsType apply the reverse conversion, so a value read here round-trips.
    return int32_t(event.type);
}
void SetType(InputEvent& event, int32_t type)
{
    // A negative script value wraps on the way in; for example, -1 is stored as 4294967295.
    event.type = uint32_t(type);
}
int32_t GetDeviceIndex(const InputEvent& event)
{
    return int32_t(event.deviceIndex);
}
void SetDeviceIndex(InputEvent& event, int32_t index)
{
    event.deviceIndex = uint32_t(index);
}
int32_t GetCharacter(const InputEvent& event)
{
    // Where char is signed, the cast through unsigned char keeps characters with the high bit set
    // in 128 to 255 rather than negative. A stored byte of -23 reads as 233.
    return static_cast<unsigned char>(event.GetCharacter());
}
void SetCharacter(InputEvent& event, int32_t c)
{
    // With an 8-bit char only the low eight bits survive the conversion. So 321 is stored as 65,
    // and 233 is stored as the byte GetCharacter reads back as 233.
    event.SetCharacter(char(c));
}
bool IsType(const InputEvent& event, int32_t type)
{
    // Converts the argument the same way SetType does, so an event whose type was set to -1
    // matches IsType(event, -1).
    return event.type == uint32_t(type);
}

std::string GetDeviceType(const InputDevice& device)
{
    return device.deviceType;
}
int32_t GetIndexOfDevice(const InputDevice& device)
{
    return int32_t(device.deviceIndex);
}
// The members the device would assert on when it lacks the component.
InputButton& RequireButton(const InputDevice& device, const std::string& id)
{
    // GetButton gives null when the device has no such button. Turning that into a script error
    // keeps the readers below from dereferencing null.
    InputButton* button = device.GetButton(id);
    if (!button)
        throw ScriptError("the " + device.deviceType + " device has no button " + id);
    return *button;
}
InputAxis& RequireAxis(const InputDevice& device, const std::string& id)
{
    InputAxis* axis = device.GetAxis(id);
    if (!axis)
        throw ScriptError("the " + device.deviceType + " device has no axis " + id);
    return *axis;
}
// Each of these readers looks the component up through RequireButton or RequireAxis, so an unknown
// id becomes a script error naming the device type and the id.
bool IsButtonPressed(const InputDevice& device, const std::string& id)
{
    return RequireButton(device, id).pressed;
}
float GetAxisValue(const InputDevice& device, const std::string& id)
{
    return RequireAxis(device, id).value;
}
float GetAxisRangeMin(const InputDevice& device, const std::string& id)
{
    return RequireAxis(device, id).rangeMin;
}
float GetAxisRangeMax(const InputDevice& device, const std::string& id)
{
    return RequireAxis(device, id).rangeMax;
}
Vector2 GetAxisRange(const InputDevice& device, const std::string& id)
{
    // One look-up serves both ends, returned as (rangeMin, rangeMax).
    const InputAxis& axis = RequireAxis(device, id);
    return Vector2(axis.rangeMin, axis.rangeMax);
}

int32_t GetDevicePlayerIndex(const VirtualInputDevice& device)
{
    return device.GetPlayerIndex();
}
Vector2 GetCursorPos(const VirtualInputDevice& device)
{
    return device.GetCursorPos();
}
bool IsCursorPosValid(const VirtualInputDevice&)
{
    return true;
}
bool IsPlugged(const VirtualInputDevice& device)
{
    return device.IsPlugged();
}
bool IsPluggedAndEnabled(const VirtualInputDevice& device)
{
    return device.IsPluggedAndEnabled();
}
void Bind(VirtualInputDevice& device, const std::string& virtualId, const std::string& physicalType,
          const std::string& physicalId)
{
    // Only the virtual side is checked here; physicalType and physicalId go to Bind unchecked.
    if (!device.GetComponent(virtualId))
        throw ScriptError("the virtual device has no component " + virtualId);
    device.Bind(virtualId, physicalType, physicalId);
}
void Disconnect(VirtualInputDevice& device)
{
    device.Disconnect();
}
// The input system reads the game window, which the application creates.
InputSystem* GetInputSystem()
{
    if (!GameRenderWindowSubsystem.instance)
        throw ScriptError("the input system needs the game window (Application.Startup)");
    return InputSystem::GetInstance();
}
VirtualInputDevice* GetVirtual(double player)
{
    // Since C++17 the object expression is evaluated before the argument. So when both the game
    // window and the player index are at fault, the script sees the window error.
    return GetInputSystem()->GetVirtualDevice(CheckedPlayerIndex(player));
}
int32_t GetActivePlayerCount(const InputSystem& input)
{
    return input.GetActivePlayerCount();
}
InputDevice* FindDevice(const InputSystem& input, const std::string& type, uint32_t index)
{
    return input.FindDevice(type, index);
}
VirtualInputDevice* GetVirtualDevice(const InputSystem& input, double player)
{
    // Reached through an InputSystem the script already holds, so only the player index is
    // checked, not the game window.
    return input.GetVirtualDevice(CheckedPlayerIndex(player));
}

// Services -----------------------------------------------------------------------------

SoundSystem* GetSoundSystem()
{
    // Unlike GetInputSystem, this has no game-window check; the instance pointer is returned as
    // the service gives it.
    return SoundSystem::GetInstance();
}
uint32_t GetSoundMemoryLimit(const SoundSystem& sound)
{
    return sound.GetMemoryLimit();
}

FileSystem* GetFileSystem()
{
    return FileSystem::GetInstance();
}
// kind: 3 (either) when absent; recursive: false when absent.
bool FilePathExists(FileSystem& files, FilePath path, Opt<int, 3> kind)
{
    // kind.value carries the script's kind, or 3 when the argument was left out; the result is
    // forwarded unchanged.
    return files.PathExists(path, kind.value);
}
// Fills the StringVector the script passes in with what the file system lists, and returns the
// service's bool result as it is.
bool FileDirectoryContents(FileSystem& files, StringVector& out, FilePath path, Opt<int, 3> kind,
                           bool recursive)
{
    return files.GetDirectoryContents(out, path, kind.value, recursive);
}

BundleSystem* GetBundleSystem()
{
    return BundleSystem::GetInstance();
}
void MountDirectory(BundleSystem& bundles, FilePath path)
{
    // The bundle calls take their paths as FilePath, like the Paths wrappers. MountPackage passes
    // its flags through unchecked.
    bundles.MountDirectory(path);
}
void MountPackage(BundleSystem& bundles, FilePath path, uint32_t flags)
{
    bundles.MountPackage(path, flags);
}
void Unmount(BundleSystem& bundles, FilePath path)
{
    bundles.Unmount(path);
}
std::string GetBundlePathForWriting(const BundleSystem& bundles)
{
    return bundles.GetBundlePathForWriting();
}
bool BundlePathExists(BundleSystem& bundles, FilePath path, Opt<int, 3> kind)
{
    // Uses the same kind default as FilePathExists, but asks the mounted bundles rather than the
    // file system.
    return bundles.PathExists(path, kind.value);
}
bool BundleDirectoryContents(BundleSystem& bundles, StringVector& out, FilePath path, Opt<int, 3> kind,
                             bool recursive)
{
    return bundles.GetDirectoryContents(out, path, kind.value, recursive);
}

ProfileSystem* GetProfileSystem()
{
    return ProfileSystem::GetInstance();
}
void SetProfileSize(ProfileSystem& profile, int32_t bytes)
{
    // The size is taken as int32_t and reaches the profile system as given.
    profile.SetProfileSize(bytes);
}

VarManager* GetVarManager()
{
    return VarManager::GetInstance();
}
// The int32_t and float parameters fix what the script's number is converted to before VarManager
// sees it.
void SetInteger(VarManager& vars, const std::string& name, int32_t value)
{
    vars.SetInteger(name, value);
}
void SetFloat(VarManager& vars, const std::string& name, float value)
{
    vars.SetFloat(name, value);
}

TextureManager* GetTextureManager()
{
    return TextureManager::GetInstance();
}
} // namespace

// Each base class is registered before the classes that name it: InputComponent before InputButton
// and InputAxis, and InputDevice before VirtualInputDevice.
void RegisterInput(Registrar& reg)
{
    // The id is read through GetComponentId, which returns a copy of the component's string.
    reg.Class<InputComponent>("InputComponent").Property<&GetComponentId>("id");
    reg.Class<InputButton, InputComponent>("InputButton").Field<&InputButton::pressed>("pressed");
    // The three stored values are bound as fields. delta comes from the axis's own GetDelta and
    // prevValue from GetPreviousValue, both as properties given no setter.
    reg.Class<InputAxis, InputComponent>("InputAxis")
        .Field<&InputAxis::value>("value")
        .Field<&InputAxis::rangeMin>("rangeMin")
        .Field<&InputAxis::rangeMax>("rangeMax")
        .Property<&InputAxis::GetDelta>("delta")
        .Property<&GetPreviousValue>("prevValue");
    // type, deviceIndex and character pass through the signed wrappers above, so scripts read and
    // write them as int32_t, with characters as 0 to 255. axisValue uses the event's own getter
    // and setter.
    reg.Class<InputEvent>("InputEvent")
        .Property<&GetType, &SetType>("type")
        .Field<&InputEvent::deviceType>("deviceType")
        .Field<&InputEvent::componentId>("componentId")
        .Property<&GetDeviceIndex, &SetDeviceIndex>("deviceIndex")
        .Property<&GetCharacter, &SetCharacter>("character")
        .Property<&InputEvent::GetAxisValue, &InputEvent::SetAxisValue>("axisValue")
        .Method<&InputEvent::GetDevice>("GetDevice")
        .Method<&InputEvent::GetVirtualDevice>("GetVirtualDevice")
        .Method<&IsType>("IsType")
        .Method<&InputEvent::IsButtonDown>("IsButtonDown")
        .Method<&InputEvent::IsButtonRepeat>("IsButtonRepeat")
        .Method<&InputEvent::IsButtonDownOrRepeat>("IsButtonDownOrRepeat")
        .Method<&InputEvent::IsButtonUp>("IsButtonUp")
        .Method<&InputEvent::IsAxisChange>("IsAxisChange")
        .Method<&InputEvent::IsAnyOf2AxesChange>("IsAnyOf2AxesChange")
        .Method<&InputEvent::IsAnyOf3AxesChange>("IsAnyOf3AxesChange")
        .Method<&InputEvent::IsVirtualButtonDown>("IsVirtualButtonDown")
        .Method<&InputEvent::IsVirtualButtonRepeat>("IsVirtualButtonRepeat")
        .Method<&InputEvent::IsVirtualButtonDownOrRepeat>("IsVirtualButtonDownOrRepeat")
        .Method<&InputEvent::IsVirtualButtonUp>("IsVirtualButtonUp")
        .Method<&InputEvent::IsVirtualAxisChange>("IsVirtualAxisChange")
        .Method<&InputEvent::IsVirtualAnyOf2AxesChange>("IsVirtualAnyOf2AxesChange")
        .Method<&InputEvent::IsVirtualAnyOf3AxesChange>("IsVirtualAnyOf3AxesChange")
        .Method<&InputEvent::IsCharacter>("IsCharacter");
    // GetComponent, GetButton and GetAxis hand the device's pointer straight through.
    // IsButtonPressed and the axis readers instead go through RequireButton and RequireAxis and
    // raise a script error for an unknown id.
    reg.Class<InputDevice>("InputDevice")
        .Property<&GetDeviceType>("deviceType")
        .Property<&GetIndexOfDevice>("deviceIndex")
        .Field<&InputDevice::enabled>("enabled")
        .Method<&InputDevice::GetComponent>("GetComponent")
        .Method<&InputDevice::GetButton>("GetButton")
        .Method<&InputDevice::GetAxis>("GetAxis")
        .Method<&IsButtonPressed>("IsButtonPressed")
        .Method<&GetAxisValue>("GetAxisValue")
        .Method<&GetAxisRangeMin>("GetAxisRangeMin")
        .Method<&GetAxisRangeMax>("GetAxisRangeMax")
        .Method<&GetAxisRange>("GetAxisRange");
    // The static Get goes through GetVirtual, so it checks for the game window and for a player
    // index of 0 to 3 before asking the input system.
    reg.Class<VirtualInputDevice, InputDevice>("VirtualInputDevice")
        .Property<&GetDevicePlayerIndex>("playerIndex")
        .Property<&GetCursorPos>("cursorPos")
        .Property<&IsCursorPosValid>("cursorPosValid")
        .Property<&IsPlugged>("plugged")
        .Property<&IsPluggedAndEnabled>("pluggedAndEnabled")
        .Method<&VirtualInputDevice::GetAssociatedDevice>("GetAssociatedDevice")
        .Method<&VirtualInputDevice::ClearBindings>("ClearBindings")
        .Method<&VirtualInputDevice::SetupStandardBindings>("SetupStandardBindings")
        .Method<&Bind>("Bind")
        .Method<&Disconnect>("Disconnect")
        .Static<&GetVirtual>("Get");
    // GetInstance is the checked GetInputSystem, which throws while the game window is missing.
    // GetVirtualDevice checks the player index, and FindDevice forwards its type and index
    // unchecked.
    reg.Class<InputSystem>("InputSystem")
        .Static<&GetInputSystem>("GetInstance")
        .Property<&GetActivePlayerCount>("activePlayerCount")
        .Method<&FindDevice>("FindDevice")
        .Method<&GetVirtualDevice>("GetVirtualDevice")
        .Method<&InputSystem::IsDeviceOfTypePlugged>("IsDeviceOfTypePlugged")
        .Method<&InputSystem::SetDeviceInputStatus>("SetDeviceInputStatus")
        .Method<&InputSystem::GetDeviceInputStatus>("GetDeviceInputStatus");
}

void RegisterSound(Registrar& reg)
{
    // Each member taking a sound group goes through Group and so rejects groups outside 0 to 16
    // with a script error. Handle-based members are bound directly. ReleaseSoundResource takes its
    // path as a FilePath through Paths, and the two creation calls use the hand-written wrappers,
    // which also check the group.
    reg.Class<SoundSystem>("SoundSystem")
        .Static<&GetSoundSystem>("GetInstance")
        .Method<&SoundSystem::GetMasterVolume>("GetMasterVolume")
        .Method<&SoundSystem::SetMasterVolume>("SetMasterVolume")
        .Method<&SoundSystem::Update>("Update")
        .Method<Group<&SoundSystem::GetGroupVolume>>("GetGroupVolume")
        .Method<Group<&SoundSystem::SetGroupVolume>>("SetGroupVolume")
        .Method<Group<&SoundSystem::IsGroupPaused>>("IsGroupPaused")
        .Method<Group<&SoundSystem::PauseGroup>>("PauseGroup")
        .Method<Group<&SoundSystem::ResumeGroup>>("ResumeGroup")
        .Method<Group<&SoundSystem::StopGroup>>("StopGroup")
        .Method<Group<&SoundSystem::GetReverbRoomSize>>("GetReverbRoomSize")
        .Method<Group<&SoundSystem::GetReverbDamp>>("GetReverbDamp")
        .Method<Group<&SoundSystem::GetReverbWetDryMix>>("GetReverbWetDryMix")
        .Method<Group<&SoundSystem::GetReverbWidth>>("GetReverbWidth")
        .Method<Group<&SoundSystem::SetReverbRoomSize>>("SetReverbRoomSize")
        .Method<Group<&SoundSystem::SetReverbDamp>>("SetReverbDamp")
        .Method<Group<&SoundSystem::SetReverbWetDryMix>>("SetReverbWetDryMix")
        .Method<Group<&SoundSystem::SetReverbWidth>>("SetReverbWidth")
        .Method<Group<&SoundSystem::IsReverbEnabled>>("IsReverbEnabled")
        .Method<Group<&SoundSystem::SetReverbEnabled>>("SetReverbEnabled")
        .Method<Group<&SoundSystem::GetMaxAudibleChannels>>("GetMaxAudibleChannels")
        .Method<Group<&SoundSystem::SetMaxAudibleChannels>>("SetMaxAudibleChannels")
        .Method<&CreateSuspendedSound>("CreateSuspendedSound")
        .Method<&CreateSuspendedMusic>("CreateSuspendedMusic")
        .Method<&SoundSystem::FindFirstHandle>("FindFirstHandle")
        .Method<&SoundSystem::FindNextHandle>("FindNextHandle")
        .Method<&SoundSystem::IsHandleValid>("IsHandleValid")
        .Method<&SoundSystem::GetSoundVolume>("GetSoundVolume")
        .Method<&SoundSystem::GetSoundPan>("GetSoundPan")
        .Method<&SoundSystem::SetSoundVolume>("SetSoundVolume")
        .Method<&SoundSystem::SetSoundPan>("SetSoundPan")
        .Method<&SoundSystem::IsSoundPlaying>("IsSoundPlaying")
        .Method<&SoundSystem::IsSoundPaused>("IsSoundPaused")
        .Method<&SoundSystem::PauseSound>("PauseSound")
        .Method<&SoundSystem::ResumeSound>("ResumeSound")
        .Method<&SoundSystem::StopSound>("StopSound")
        .Method<&SoundSystem::GetLoopCount>("GetLoopCount")
        .Method<&SoundSystem::LoopSound>("LoopSound")
        .Method<&SoundSystem::GetSoundDuration>("GetSoundDuration")
        .Method<&SoundSystem::GetPlayPosition>("GetPlayPosition")
        .Method<&SoundSystem::GetSoundPriority>("GetSoundPriority")
        .Method<&SoundSystem::SetSoundPriority>("SetSoundPriority")
        .Method<&SoundSystem::SetEndingFadeOut>("SetEndingFadeOut")
        .Method<&SoundSystem::RemoveEndingFadeOut>("RemoveEndingFadeOut")
        .Method<&SoundSystem::ReleaseAllSoundResources>("ReleaseAllSoundResources")
        .Method<Paths<&SoundSystem::ReleaseSoundResource>>("ReleaseSoundResource")
        .Method<&SoundSystem::GetMemoryUsage>("GetMemoryUsage")
        .Method<&GetSoundMemoryLimit>("GetMemoryLimit")
        .Method<&SoundSystem::SetMemoryLimit>("SetMemoryLimit");
}

void RegisterFileSystem(Registrar& reg)
{
    // The five path operations go through Paths, so their string parameters arrive as FilePath.
    // PathExists and GetDirectoryContents use the wrappers whose kind defaults to 3.
    reg.Class<FileSystem>("FileSystem")
        .Static<&GetFileSystem>("GetInstance")
        .Method<Paths<&FileSystem::CopyFile>>("CopyFile")
        .Method<Paths<&FileSystem::Rename>>("Rename")
        .Method<Paths<&FileSystem::CreateDirectory>>("CreateDirectory")
        .Method<Paths<&FileSystem::RemoveDirectory>>("RemoveDirectory")
        .Method<Paths<&FileSystem::DeleteFile>>("DeleteFile")
        .Method<&FileDirectoryContents>("GetDirectoryContents")
        .Method<&FilePathExists>("PathExists");
}

void RegisterProfileSystem(Registrar& reg)
{
    // Apart from GetInstance, only SetProfileSize is wrapped; the other members are bound as the
    // profile system declares them.
    reg.Class<ProfileSystem>("ProfileSystem")
        .Static<&GetProfileSystem>("GetInstance")
        .Method<&SetProfileSize>("SetProfileSize")
        .Method<&ProfileSystem::GetLastError>("GetLastError")
        .Method<&ProfileSystem::CheckData>("CheckData")
        .Method<&ProfileSystem::CheckFreeSpace>("CheckFreeSpace")
        .Method<&ProfileSystem::DeleteProfile>("DeleteProfile")
        .Method<&ProfileSystem::GetProfilePath>("GetProfilePath");
}

void RegisterBundleSystem(Registrar& reg)
{
    // Mounting and unmounting go through the FilePath wrappers, and SetBundlePathForWriting goes
    // through Paths. The reading side mirrors FileSystem's PathExists and GetDirectoryContents
    // with the same kind default.
    reg.Class<BundleSystem>("BundleSystem")
        .Static<&GetBundleSystem>("GetInstance")
        .Method<&MountDirectory>("MountDirectory")
        .Method<&MountPackage>("MountPackage")
        .Method<&Unmount>("Unmount")
        .Method<&GetBundlePathForWriting>("GetBundlePathForWriting")
        .Method<Paths<&BundleSystem::SetBundlePathForWriting>>("SetBundlePathForWriting")
        .Method<&BundlePathExists>("PathExists")
        .Method<&BundleDirectoryContents>("GetDirectoryContents");
}

void RegisterVarManager(Registrar& reg)
{
    // The getters and SetString are bound directly; SetInteger and SetFloat go through the
    // wrappers that fix their value types.
    reg.Class<VarManager>("VarManager")
        .Static<&GetVarManager>("GetInstance")
        .Method<&VarManager::GetDataType>("GetDataType")
        .Method<&VarManager::GetAsString>("GetAsString")
        .Method<&VarManager::GetAsInteger>("GetAsInteger")
        .Method<&VarManager::GetAsFloat>("GetAsFloat")
        .Method<&VarManager::SetString>("SetString")
        .Method<&SetInteger>("SetInteger")
        .Method<&SetFloat>("SetFloat");
}

void RegisterTextureManager(Registrar& reg)
{
    // The preloading list is saved and loaded through Paths, so its file name arrives as a
    // FilePath; every other member is bound directly.
    reg.Class<TextureManager>("TextureManager")
        .Static<&GetTextureManager>("GetInstance")
        .Method<&TextureManager::Drain>("Drain")
        .Method<&TextureManager::GetMemoryLimit>("GetMemoryLimit")
        .Method<&TextureManager::SetMemoryLimit>("SetMemoryLimit")
        .Method<&TextureManager::CalcMemoryUsage>("CalcMemoryUsage")
        .Method<&TextureManager::GetNumTextures>("GetNumTextures")
        .Method<&TextureManager::IsCollectingPreloadingTextures>("IsCollectingPreloadingTextures")
        .Method<&TextureManager::SetCollectingPreloadingTextures>("SetCollectingPreloadingTextures")
        .Method<Paths<&TextureManager::SavePreloadingListToFile>>("SavePreloadingListToFile")
        .Method<Paths<&TextureManager::LoadPreloadingListFromFile>>("LoadPreloadingListFromFile")
        .Method<&TextureManager::StartPreloading>("StartPreloading")
        .Method<&TextureManager::StopPreloading>("StopPreloading")
        .Method<&TextureManager::IsPreloadingStopped>("IsPreloadingStopped")
        .Method<&TextureManager::GetPreloadingPercent>("GetPreloadingPercent");
}
} // namespace Binding
} // namespace Qel
