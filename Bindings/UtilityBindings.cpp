// The module functions of the script utilities (Common/Utils): strings come
// back after the result, as every bound function gives them.
#include "Bindings/BoundTypes.h"
#include "Bindings/UtilityBindings.h"
#include "Common/Actor.h"
#include "Common/CoreUtils.h"
#include "Common/Localization.h"
#include "Common/Path.h"
#include "Common/SceneFile.h"
#include "Common/Utils.h"
#include "Platforms/Win32/WinApi.h"

namespace Qel
{
namespace Binding
{
namespace
{
// The key arrives as a std::string copied from the script's argument, and Localize's text comes
// back as a new string.
std::string LocalizeKey(std::string key)
{
    return Localize(key);
}

std::string Dump(Object* object)
{
    // A nil argument arrives as a null pointer; it becomes a script error here, so DumpObject is
    // never handed null.
    if (!object)
        throw ScriptError("object expected, got nil");
    return DumpObject(object);
}

void SaveString(FilePath path, std::string text)
{
    SaveStringToFile(path, text);
}

std::string LoadString(FilePath path)
{
    return LoadFileToString(path);
}

bool PathExists(FilePath path)
{
    return DoesPathExist(path);
}

// The braces wrap ReadApplicationData's pointer in Created<Object>, so the registrar sees that
// wrapper type as the return type rather than a plain Object*.
Created<Object> ReadData()
{
    return {ReadApplicationData()};
}

double SaveData(Object* object)
{
    // This is the same nil check as Dump, and the double return type hands SaveApplicationData's
    // result to Lua as a number.
    if (!object)
        throw ScriptError("object expected, got nil");
    return SaveApplicationData(object);
}

// Any engine object is accepted and must be an actor.
Aabb2 ActorExtent(Object* object, bool contentOnly)
{
    // DynamicCast yields null both for nil and for an object that is not an Actor, so this one
    // check covers both cases before the extent is computed.
    Actor* actor = DynamicCast<Actor>(object);
    if (!actor)
        throw ScriptError("Qel::Actor expected");
    return CalcActorActualExtent(actor, contentOnly);
}

std::string Zip(std::string text)
{
    return ZipToBase64(text);
}

std::string Unzip(std::string text)
{
    return UnzipFromBase64(text);
}

void Open(FilePath file)
{
    ShellExecute(file);
}

std::string DateTime(std::string format)
{
    return GetCurrentDateTime(format);
}

// The tick count, unsigned: never negative past 2^31.
uint32_t MsecCount()
{
    // GetTickCount's value is returned as uint32_t, so the count a script sees runs from 0 to
    // 4294967295.
    return GetTickCount();
}

// Scene files: plain character strings, not given back.
Created<Object> CreateScene(PlainFilePath path)
{
    // Only the raw text of the PlainFilePath is passed on; CreateSceneIn below does the same with
    // the directory and the file kept apart.
    return {CreateSceneFromFile(path.text)};
}
Created<Object> CreateSceneIn(PlainFilePath directory, PlainFilePath file)
{
    return {CreateSceneFromFile(directory.text, file.text)};
}
void LoadScene(Actor& scene, PlainFilePath path)
{
    LoadSceneFromFile(scene, path.text);
}
void LoadSceneIn(Actor& scene, PlainFilePath directory, PlainFilePath file)
{
    LoadSceneFromFile(scene, directory.text, file.text);
}

// Paths and strings.
template <std::string (*F)(const std::string&)> std::string PathOf(std::string path)
{
    return F(path);
}
std::string Concat(std::string a, std::string b)
{
    return ConcatPaths(a, b);
}
bool IsAbsolute(std::string path)
{
    return IsPathAbsolute(path);
}
std::string TrimText(std::string text)
{
    return Trim(text);
}
} // namespace

void RegisterUtilityFunctions(Registrar& reg)
{
    reg.Function<Function<&LocalizeKey>>("Localize");
    reg.Function<Function<&MsecCount>>("GetMsecCount");
    reg.Function<Function<&Dump>>("DumpObject");
    reg.Function<Function<&SaveString>>("SaveStringToFile");
    reg.Function<Function<&LoadString>>("LoadFileToString");
    reg.Function<Function<&PathExists>>("DoesPathExist");
    reg.Function<Function<&CreateScene>>("CreateSceneFromFile");
    // The name is registered a second time as an Overload of the one-path and directory-plus-file
    // forms, so the arguments given select CreateScene or CreateSceneIn. LoadSceneFromFile below
    // follows the same pattern.
    reg.Function<Overload<Function<&CreateScene>, Function<&CreateSceneIn>>>("CreateSceneFromFile");
    reg.Function<Function<&LoadScene>>("LoadSceneFromFile");
    reg.Function<Overload<Function<&LoadScene>, Function<&LoadSceneIn>>>("LoadSceneFromFile");
    reg.Function<Function<&ReadData>>("ReadApplicationData");
    reg.Function<Function<&SaveData>>("SaveApplicationData");
    reg.Function<Function<&ActorExtent>>("CalcActorActualExtent");
    reg.Function<Function<&Zip>>("ZipToBase64");
    reg.Function<Function<&Unzip>>("UnzipFromBase64");
    reg.Function<Function<&Open>>("ShellExecute");
    reg.Function<Function<&DateTime>>("GetCurrentDateTime");
    reg.Function<Function<&PathOf<&ExtractFileName>>>("ExtractFileName");
    reg.Function<Function<&PathOf<&ExtractFileExtension>>>("ExtractFileExtension");
    reg.Function<Function<&PathOf<&ExtractFileFullName>>>("ExtractFileFullName");
    reg.Function<Function<&PathOf<&ExtractBranch>>>("ExtractBranch");
    reg.Function<Function<&PathOf<&ExtractPathWithoutExtension>>>("ExtractPathWithoutExtension");
    reg.Function<Function<&PathOf<&GetCorrectlySlashedPath>>>("GetCorrectlySlashedPath");
    reg.Function<Function<&PathOf<&GetNormalizedPath>>>("GetNormalizedPath");
    reg.Function<Function<&Concat>>("ConcatPaths");
    reg.Function<Function<&IsAbsolute>>("IsPathAbsolute");
}

void RegisterStringFunctions(Registrar& reg)
{
    // Trim is the only string function bound in this block.
    reg.Function<Function<&TrimText>>("Trim");
}
} // namespace Binding
} // namespace Qel
