// The module functions of the script utilities (Common/Utils): strings come
// back after the result, as every bound function gives them.
#include "Bindings/BoundTypes.h"
#include "Bindings/UtilityBindings.h"
#include "Common/Actor.h"
#include "Common/Localization.h"
#include "Common/Utils.h"

namespace Qel
{
namespace Binding
{
namespace
{
std::string LocalizeKey(std::string key)
{
    return Localize(key);
}

std::string Dump(Object* object)
{
    if (!object)
        throw ScriptError("object expected, got nil");
    return DumpObject(object);
}

void SaveString(std::string path, std::string text)
{
    SaveStringToFile(path, text);
}

std::string LoadString(std::string path)
{
    return LoadFileToString(path);
}

bool PathExists(std::string path)
{
    return DoesPathExist(path);
}

Created<Object> ReadData()
{
    return {ReadApplicationData()};
}

double SaveData(Object* object)
{
    if (!object)
        throw ScriptError("object expected, got nil");
    return SaveApplicationData(object);
}

// Any engine object is accepted and must be an actor.
Aabb2 ActorExtent(Object* object, bool contentOnly)
{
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

void Open(std::string file)
{
    ShellExecute(file);
}

std::string DateTime(std::string format)
{
    return GetCurrentDateTime(format);
}
} // namespace

void RegisterUtilityFunctions(Registrar& reg)
{
    reg.Function<Function<&LocalizeKey>>("Localize");
    reg.Function<Function<&Dump>>("DumpObject");
    reg.Function<Function<&SaveString>>("SaveStringToFile");
    reg.Function<Function<&LoadString>>("LoadFileToString");
    reg.Function<Function<&PathExists>>("DoesPathExist");
    reg.Function<Function<&ReadData>>("ReadApplicationData");
    reg.Function<Function<&SaveData>>("SaveApplicationData");
    reg.Function<Function<&ActorExtent>>("CalcActorActualExtent");
    reg.Function<Function<&Zip>>("ZipToBase64");
    reg.Function<Function<&Unzip>>("UnzipFromBase64");
    reg.Function<Function<&Open>>("ShellExecute");
    reg.Function<Function<&DateTime>>("GetCurrentDateTime");
}
} // namespace Binding
} // namespace Qel
