// Every string-taking function of the module: how many results it gives and
// in which order (its own result, then each string argument again), and the
// service members that forward to the engine's singletons.
#include "Bindings/BoundTypes.h"
#include "Common/BundleSystem.h"
#include "Common/VarManager.h"
#include "tests/bindings/BindingTestSupport.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>

namespace
{
using QelTest::LuaTest;

// Fixture giving each test a fresh Lua state, a temporary directory mounted in the bundle system,
// the `show` helper and a compound actor `root` with child 'kid' and marker 'open' to call
// string-taking methods on.
class StringFunctions : public ::testing::Test
{
protected:
    // The files are written before the directory is mounted, so the relative paths used by the
    // cases ('ui', 'note.txt', 'ui/menu.scene') resolve through the bundle system.
    void SetUp() override
    {
        // A minimal scene whose root class is Qel::RootScene, read by CreateSceneFromFile and
        // LoadSceneFromFile both as one path and as a directory plus a file name.
        directory.Write("ui/menu.scene", "\"Qel::RootScene\" { Name \"menu\" }\n");
        // Three bytes that LoadFileToString must give back as "abc".
        directory.Write("note.txt", "abc");
        Qel::BundleSystem::GetInstance()->MountDirectory(directory.Path());
        // The absolute directory path becomes the Lua global `dir`, because the FileSystem cases
        // work on real paths rather than on bundle-relative ones.
        lua_pushstring(lua.L, directory.Path().c_str());
        lua_setglobal(lua.L, "dir");
        // Results: their count, then each as text.
        lua.Run(
            "function show(...) local t = {select('#', ...)} for i = 1, select('#', ...) do "
            "local v = select(i, ...) t[#t + 1] = type(v) == 'userdata' and tolua.type(v) or tostring(v) end "
            "out(table.concat(t, ' ')) end\n"
            "root = Qel.Actor() root.compound = true child = Qel.Actor.new() child.name = 'kid' "
            "root.actors:Add(child)\n"
            "m = Qel.Marker.new() m.name = 'open' root.markers:Add(m)");
    }
    // Undoes SetUp in reverse order; unmounting matters because the bundle system is a singleton
    // shared with later tests.
    void TearDown() override
    {
        lua.Close();
        Qel::BundleSystem::GetInstance()->Unmount(directory.Path());
    }

    // Members are constructed in declaration order and destroyed in reverse, so `reports` exists
    // before and after both `directory` and `lua`.
    QelTest::ThrowingReports reports;
    // Prefix for the temporary directory's name; the directory is mounted in SetUp and unmounted
    // in TearDown.
    QelTest::TemporaryDirectory directory{"string_functions_"};
    // Declared last, so it is destroyed first, after TearDown has already closed it.
    LuaTest lua;
};

// Each case pairs a Lua expression with what `show` prints for it: the result count, then each
// value. A string-taking function gives its strings back after its own results in argument order,
// so ConcatPaths('a', 'b') prints "3 a/b a b". A call with no results, such as delete(), prints
// "0".
TEST_F(StringFunctions, ResultsComeInTheirOrderWithTheStringsAfter)
{
    // All cases run in order in one Lua state, and some rely on earlier ones: SetInteger('Lives',
    // 3.7) comes before GetAsInteger reads 3, SetBundlePathForWriting('w') before its getter,
    // Create('Trigger') before Find and Erase, and CopyFile leaves copy.txt for Rename, which
    // leaves moved.txt for DeleteFile.
    const std::pair<const char*, const char*> cases[] = {
        // Global functions.
        {"Qel.Localize('KEY')", "2 KEY KEY"},
        {"Qel.SaveStringToFile('out.txt', 'xy')", "2 out.txt xy"},
        {"Qel.LoadFileToString('note.txt')", "2 abc note.txt"},
        {"Qel.DoesPathExist('ui')", "2 true ui"},
        {"Qel.CreateSceneFromFile('ui/menu.scene'):delete()", "0"},
        {"tolua.takeownership(Qel.CreateSceneFromFile('ui', 'menu.scene')) and 'Qel::RootScene'",
         "1 Qel::RootScene"},
        {"Qel.LoadSceneFromFile(Qel.Scene(), 'ui/menu.scene')", "0"},
        {"Qel.LoadSceneFromFile(Qel.Scene(), 'ui', 'menu.scene')", "0"},
        {"Qel.UnzipFromBase64(Qel.ZipToBase64('t'))", "2 t AQAAAHicKwEAAHUAdQ==\r\n"},
        {"Qel.GetCurrentDateTime('')", "2  "},
        {"Qel.ExtractFileName('a/b.c')", "2 b a/b.c"},
        {"Qel.ExtractFileName(nil)", "2  "},
        {"Qel.ExtractFileExtension('a/b.c')", "2 c a/b.c"},
        {"Qel.ExtractFileFullName('a/b.c')", "2 b.c a/b.c"},
        {"Qel.ExtractBranch('a/b.c')", "2 a/ a/b.c"},
        {"Qel.ExtractPathWithoutExtension('a/b.c')", "2 a/b a/b.c"},
        {"Qel.GetCorrectlySlashedPath('a\\\\b')", "2 a/b a\\b"},
        {"Qel.GetNormalizedPath('a/./b')", "2 a/b a/./b"},
        {"Qel.ConcatPaths('a', 'b')", "3 a/b a b"},
        {"Qel.IsPathAbsolute('/a')", "2 true /a"},
        {"Qel.Trim(' t ')", "2 t  t "},
        {"#Qel.DumpObject(m) > 0", "1 true"},
        // Scene classes and collections.
        {"root:FindChild('kid')", "2 Qel::Actor kid"},
        {"root:FindChild('none', false)", "2 nil none"},
        {"root:PlayAnimation(2)", "0"},
        {"root:PlayAnimation('open')", "1 open"},
        {"root:GetCompletePath('x')", "2 x x"},
        {"root.actors:FindByName('kid')", "2 Qel::Actor kid"},
        {"root.markers:FindByName('open')", "2 Qel::Marker open"},
        {"root.markers:GenerateMarkerName()", "1 1"},
        {"root.animators:Create('Trigger')", "2 Qel::Animator Trigger"},
        {"root.animators:Find('Trigger')", "2 Qel::Animator Trigger"},
        {"root.animators:Erase('Trigger')", "1 Trigger"},
        {"root:IsKindOf('Qel::Actor')", "2 true Qel::Actor"},
        {"Qel.ClassRegistry:FindClass('Qel::Marker')", "2 Qel::ClassInfo Qel::Marker"},
        {"Qel.ClassRegistry:FindClass('Qel::Marker'):FindProperty('Frame')", "2 Qel::IntPropertyInfo Frame"},
        {"Qel.ClassRegistry:FindClass('Qel::Marker'):FindObsoleteProperty('Frame')", "2 nil Frame"},
        {"Qel.StringVector():push_back('s')", "1 s"},
        // Services.
        {"Qel.VarManager:GetInstance():SetInteger('Lives', 3.7)", "1 Lives"},
        {"Qel.VarManager:GetInstance():GetAsInteger('Lives')", "2 3 Lives"},
        {"Qel.VarManager:GetInstance():SetFloat('Speed', 0.5)", "1 Speed"},
        {"Qel.VarManager:GetInstance():GetAsFloat('Speed')", "2 0.5 Speed"},
        {"Qel.VarManager:GetInstance():SetString('Title', 'Game')", "2 Title Game"},
        {"Qel.VarManager:GetInstance():GetAsString('Title')", "2 Game Title"},
        {"Qel.VarManager:GetInstance():GetDataType('Title')", "2 3 Title"},
        {"Qel.BundleSystem:GetInstance():PathExists('ui')", "2 true ui"},
        {"Qel.BundleSystem:GetInstance():PathExists('ui', Qel.FIND_FILE)", "2 false ui"},
        {"Qel.BundleSystem:GetInstance():GetDirectoryContents(Qel.StringVector(), 'ui')", "2 true ui"},
        {"Qel.BundleSystem:GetInstance():SetBundlePathForWriting('w')", "1 w"},
        {"Qel.BundleSystem:GetInstance():GetBundlePathForWriting()", "1 w"},
        {"Qel.FileSystem:GetInstance():PathExists('/')", "2 true /"},
        {"Qel.FileSystem:GetInstance():CopyFile(dir .. '/note.txt', dir .. '/copy.txt', true) == true",
         "1 true"},
        {"select(2, Qel.FileSystem:GetInstance():CopyFile(dir .. '/note.txt', dir .. '/copy.txt', true)) == "
         "dir .. "
         "'/note.txt'",
         "1 true"},
        {"Qel.FileSystem:GetInstance():Rename(dir .. '/copy.txt', dir .. '/moved.txt') == true", "1 true"},
        {"Qel.FileSystem:GetInstance():DeleteFile(dir .. '/moved.txt') == true", "1 true"},
        {"Qel.TextureManager:GetInstance():LoadPreloadingListFromFile('none.txt')", "2 false none.txt"},
        {"Qel.SoundSystem:GetInstance():FindFirstHandle('none.ogg')", "2 0 none.ogg"},
        {"Qel.SoundSystem:GetInstance():FindNextHandle('none.ogg', 0)", "2 0 none.ogg"},
        {"Qel.ProfileSystem:GetInstance():GetProfilePath():find('Profile_', 1, true) ~= nil", "1 true"},
    };
    // Each expression is wrapped as show(<code>), so its full result list reaches `show`; the
    // expected text gains the newline that ends each printed line, and a failing expression is
    // named in the message.
    for (const auto& [code, results] : cases)
        EXPECT_EQ(std::string(results) + "\n", lua.Run(std::string("show(") + code + ")")) << code;
}

// The 49 members of the sound system and the other services are there.
TEST_F(StringFunctions, ServicesHaveTheirMembers)
{
    // Each class name is paired with a space-separated list of members that must exist directly in
    // that class's Qel table.
    const std::pair<const char*, const char*> classes[] = {
        {"SoundSystem",
         "GetInstance GetMasterVolume SetMasterVolume Update GetGroupVolume SetGroupVolume IsGroupPaused "
         "PauseGroup "
         "ResumeGroup StopGroup GetReverbRoomSize GetReverbDamp GetReverbWetDryMix GetReverbWidth "
         "SetReverbRoomSize "
         "SetReverbDamp SetReverbWetDryMix SetReverbWidth IsReverbEnabled SetReverbEnabled "
         "GetMaxAudibleChannels "
         "SetMaxAudibleChannels CreateSuspendedSound CreateSuspendedMusic FindFirstHandle FindNextHandle "
         "IsHandleValid GetSoundVolume GetSoundPan SetSoundVolume SetSoundPan IsSoundPlaying IsSoundPaused "
         "PauseSound ResumeSound StopSound GetLoopCount LoopSound GetSoundDuration GetPlayPosition "
         "GetSoundPriority SetSoundPriority SetEndingFadeOut RemoveEndingFadeOut ReleaseAllSoundResources "
         "ReleaseSoundResource GetMemoryUsage GetMemoryLimit SetMemoryLimit"},
        {"FileSystem",
         "GetInstance CopyFile Rename CreateDirectory RemoveDirectory DeleteFile GetDirectoryContents "
         "PathExists"},
        {"BundleSystem", "GetInstance MountDirectory MountPackage Unmount GetBundlePathForWriting "
                         "SetBundlePathForWriting PathExists GetDirectoryContents"},
        {"ProfileSystem", "GetInstance SetProfileSize GetLastError CheckData CheckFreeSpace DeleteProfile "
                          "GetProfilePath"},
        {"VarManager",
         "GetInstance GetDataType GetAsString GetAsInteger GetAsFloat SetString SetInteger SetFloat"},
        {"TextureManager",
         "GetInstance Drain GetMemoryLimit SetMemoryLimit CalcMemoryUsage GetNumTextures "
         "IsCollectingPreloadingTextures SetCollectingPreloadingTextures SavePreloadingListToFile "
         "LoadPreloadingListFromFile StartPreloading StopPreloading IsPreloadingStopped "
         "GetPreloadingPercent"},
        {"InputEvent",
         "GetDevice GetVirtualDevice IsType IsButtonDown IsButtonRepeat IsButtonDownOrRepeat "
         "IsButtonUp IsAxisChange IsAnyOf2AxesChange IsAnyOf3AxesChange IsVirtualButtonDown "
         "IsVirtualButtonRepeat IsVirtualButtonDownOrRepeat IsVirtualButtonUp IsVirtualAxisChange "
         "IsVirtualAnyOf2AxesChange IsVirtualAnyOf3AxesChange IsCharacter"},
        {"InputDevice", "GetComponent GetButton GetAxis IsButtonPressed GetAxisValue GetAxisRangeMin "
                        "GetAxisRangeMax GetAxisRange"},
        {"VirtualInputDevice", "GetAssociatedDevice ClearBindings SetupStandardBindings Bind Disconnect Get"},
        {"InputSystem", "GetInstance FindDevice GetVirtualDevice IsDeviceOfTypePlugged SetDeviceInputStatus "
                        "GetDeviceInputStatus"},
    };
    // Counts the spaces in the SoundSystem list; its members are separated by single spaces, so
    // the member count is this plus one.
    int sound = 0;
    for (const auto& [name, members] : classes)
    {
        // The snippet splits the list on whitespace and looks each name up with rawget, so only
        // members stored on the class table itself count, not ones reached through a metatable. An
        // output of just the newline means nothing is missing; otherwise the missing names are
        // printed.
        EXPECT_EQ(
            "\n",
            lua.Run(std::string("local missing = {} for m in ('") + members +
                    "'):gmatch('%S+') do if rawget(Qel." + name +
                    ", m) == nil then missing[#missing + 1] = m end end out(table.concat(missing, ' '))"))
            << name;
        // Adjacent string literals are joined at compile time, so the spaces at the ends of the
        // pieces are counted like the others.
        if (std::string(name) == "SoundSystem")
            for (const char* c = members; *c; ++c)
                sound += *c == ' ';
    }
    // 48 separating spaces give 49 members, the count named in the comment above the test.
    EXPECT_EQ(49, sound + 1);
    // `base` returns the name of the Qel entry that is a class table's metatable, which is how
    // this check names each class's base: InputComponent for InputButton and InputAxis,
    // InputDevice for VirtualInputDevice.
    EXPECT_EQ("Qel.InputComponent Qel.InputComponent Qel.InputDevice\n",
              lua.Run("local function base(c) for k, v in pairs(Qel) do if getmetatable(c) == v then return "
                      "'Qel.' .. k "
                      "end end end\n"
                      "out(base(Qel.InputButton), base(Qel.InputAxis), base(Qel.VirtualInputDevice))"));
}
} // namespace
