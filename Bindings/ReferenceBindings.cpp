// What tools/QelReference reads of the engine beyond the module's tables:
// each member's signature, the names scene files may use in each class,
// and the input devices' component names and the players' bindings. Kept
// in the registry ("Qel.Reference"), out of games' way.
#include "Bindings/Binding.h"
#include "Bindings/QelModule.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/Audio.h"
#include "Common/ClassInfo.h"
#include "Common/ClassRegistry.h"
#include "Common/CollectionInfo.h"
#include "Common/DeferredDeletion.h"
#include "Common/InputDevice.h"
#include "Common/InputSystem.h"
#include "Common/MemoryStream.h"
#include "Common/Movie.h"
#include "Common/PropertyInfo.h"
#include "Common/Scene.h"
#include "Common/TextArchive.h"
#include "TeskSources/Common/TeskCommon.h"
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace Qel
{
namespace Binding
{
namespace
{
void SetField(lua_State* L, const char* key, const std::string& value)
{
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

void SetField(lua_State* L, const char* key, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
    lua_setfield(L, -2, key);
}

// Appends the table on top to the table below it.
void Append(lua_State* L)
{
    lua_rawseti(L, -2, int(lua_objlen(L, -2)) + 1);
}

// Signature(function): the text of a bound member, nil for one without.
int Signature(lua_State* L)
{
    lua_CFunction function = lua_tocfunction(L, 1);
    const std::string text = function ? GetSignature(function) : std::string();
    if (text.empty())
        lua_pushnil(L);
    else
        lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// How a scene file writes a value of the property's type.
std::string PropertyTypeText(const std::type_info& type)
{
    static const std::unordered_map<std::type_index, const char*> names = {
        {typeid(int), "integer"},
        {typeid(unsigned int), "integer (0 or more)"},
        {typeid(float), "number"},
        {typeid(bool), "boolean"},
        {typeid(std::string), "string"},
        {typeid(char16_t), "character code"},
        {typeid(Color), "colour 0xAARRGGBB"},
        {typeid(Vector2), "vector [ x y ]"},
        {typeid(RandomPair), "random pair [ median variation ]"},
        {typeid(EaseParameters), "ease [ t0 t1 scale ]"},
        {typeid(MarkerCommand), "integer `MARKER_`"},
        {typeid(HitTestMethod), "integer `HIT_TEST_`"},
        {typeid(BlendMode), "integer `BLEND_`"},
        {typeid(ParticlesLinkage), "integer `PARTICLES_LINKAGE_`"},
        {typeid(EmitterShape), "integer `EMITTER_`"},
        {typeid(EmissionType), "integer, bits `EMISSION_`"},
        {typeid(SoundGroupType), "integer `SOUND_GROUP_`"},
        {typeid(HorizontalAlignment), "integer `ALIGN_HORIZONTAL_`"},
        {typeid(VerticalAlignment), "integer `ALIGN_VERTICAL_`"},
        {typeid(Audio::Action), "integer: 0 play, 1 stop"},
        {typeid(Movie::Action), "integer: 0 play, 1 pause, 2 stop"},
        {typeid(RenderTargetNumber), "integer: 0 none, 1 to 4 targets A to D"},
    };
    auto found = names.find(type);
    // A type added without words here shows as unknown, which the scene
    // classes' test refuses.
    return found == names.end() ? std::string("unknown type ") + type.name() : found->second;
}

// The value as a scene file writes it.
std::string ValueInFile(PropertyInfo& property, const Object& object)
{
    MemoryStream stream(0, MemoryStream::FLAG_AUTO_RESIZE);
    {
        OTextArchive archive(&stream, 0);
        archive.BeginField("x");
        property.WriteToArchive(&object, archive);
        archive.EndField();
    }
    std::string text = stream.GetDataAsString();
    // "x <value>\n"
    return text.size() >= 3 ? text.substr(2, text.size() - 3) : std::string();
}

// Every name's default in a new object, its bases' names included.
void PushDefaults(lua_State* L, const ClassInfo& info, const Object& instance)
{
    ClassInfo::PropertyList properties, obsolete;
    info.GetProperties(properties, true);
    info.GetObsoleteProperties(obsolete, true);
    properties.insert(properties.end(), obsolete.begin(), obsolete.end());
    lua_newtable(L);
    for (PropertyInfo* property : properties)
        SetField(L, property->GetName().c_str(), ValueInFile(*property, instance));
}

// Takes the names of the fields an object writes at its own level.
class FieldNames : public OArchive
{
public:
    std::vector<std::string> names;

    void BeginObject(const std::string&) override { ++depth; }
    void EndObject() override { --depth; }
    void BeginArray(bool) override { ++depth; }
    void EndArray() override { --depth; }
    void BeginArrayItem() override {}
    void EndArrayItem() override {}
    void BeginField(const std::string& name) override
    {
        if (depth == 0)
            names.push_back(name);
        ++depth;
    }
    void EndField() override { --depth; }
    void WriteFloat(float) override {}
    void WriteInt(int32_t) override {}
    void WriteUInt(uint32_t) override {}
    void WriteHex(uint32_t) override {}
    void WriteBool(bool) override {}
    void WriteString(const std::string&) override {}

private:
    int depth = 0;
};

// Of each animator class, one property it animates.
std::map<const ClassInfo*, const AnimatablePropertyRecord*> AnimatedProperties()
{
    std::map<const ClassInfo*, const AnimatablePropertyRecord*> found;
    for (const auto& entry : ClassRegistry::GetInstance().GetClasses())
    {
        ClassInfo::PropertyList properties;
        entry.second->GetProperties(properties, false);
        for (PropertyInfo* property : properties)
            if (const AnimatablePropertyRecord* record =
                    AnimatablePropertyRegistry::GetInstance().Find(property))
                found.emplace(record->animatorClass, record);
    }
    return found;
}

// The names a new object writes beyond its properties and collections (an
// animator's target and keys). An animator writes only once it has a
// target: it is given one its class animates, and the type of that
// property's values is its keys'.
void PushOwnFields(lua_State* L, const ClassInfo& info, Object& instance,
                   const std::map<const ClassInfo*, const AnimatablePropertyRecord*>& animated)
{
    if (auto* animator = dynamic_cast<Animator*>(&instance))
    {
        auto record = animated.find(&info);
        if (record == animated.end())
            return;
        animator->SetBinding(record->second);
        SetField(L, "keys", PropertyTypeText(record->second->property->GetType()));
    }
    std::set<std::string> known;
    ClassInfo::PropertyList properties;
    ClassInfo::CollectionList collections;
    info.GetProperties(properties, true);
    info.GetCollections(collections, true);
    for (PropertyInfo* property : properties)
        known.insert(property->GetName());
    for (CollectionInfo* collection : collections)
        known.insert(collection->GetName());
    FieldNames fields;
    instance.WriteFieldsToArchive(fields);
    lua_newtable(L);
    for (const std::string& name : fields.names)
        if (!known.count(name))
        {
            lua_pushlstring(L, name.data(), name.size());
            Append(L);
        }
    lua_setfield(L, -2, "fields");
}

void PushProperties(lua_State* L, const ClassInfo& info)
{
    ClassInfo::PropertyList properties, obsolete;
    info.GetProperties(properties, false);
    info.GetObsoleteProperties(obsolete, false);
    properties.insert(properties.end(), obsolete.begin(), obsolete.end());
    lua_newtable(L);
    for (PropertyInfo* property : properties)
    {
        lua_newtable(L);
        SetField(L, "name", property->GetName());
        SetField(L, "type", PropertyTypeText(property->GetType()));
        SetField(L, "readOnly", (property->GetFlags() & PROPERTY_READONLY) != 0);
        SetField(L, "obsolete", (property->GetFlags() & PROPERTY_OBSOLETE) != 0);
        if (const AnimatablePropertyRecord* record = AnimatablePropertyRegistry::GetInstance().Find(property))
            SetField(L, "animator", record->animatorClass->GetClassName());
        Append(L);
    }
}

void PushCollections(lua_State* L, const ClassInfo& info)
{
    ClassInfo::CollectionList collections;
    info.GetCollections(collections, false);
    lua_newtable(L);
    for (CollectionInfo* collection : collections)
    {
        lua_newtable(L);
        SetField(L, "name", collection->GetName());
        ClassInfo* item = collection->GetItemClass();
        SetField(L, "item", item ? item->GetClassName() : std::string());
        Append(L);
    }
}

// SceneClasses(): every registered class by name, with its own properties
// and collections; a default is what a new object of the class holds.
int SceneClasses(lua_State* L)
{
    const auto animated = AnimatedProperties();
    lua_newtable(L);
    for (const auto& entry : ClassRegistry::GetInstance().GetClasses())
    {
        ClassInfo& info = *entry.second;
        std::unique_ptr<Object, DeferredDeletion::Deleter> instance;
        if (!info.IsAbstract() && info.GetFactory())
            instance.reset(info.CreateInstance());
        lua_newtable(L);
        SetField(L, "name", entry.first);
        SetField(L, "base",
                 info.GetBaseClassInfo() ? info.GetBaseClassInfo()->GetClassName() : std::string());
        SetField(L, "abstract", !instance);
        PushProperties(L, info);
        lua_setfield(L, -2, "properties");
        PushCollections(L, info);
        lua_setfield(L, -2, "collections");
        if (instance)
        {
            PushDefaults(L, info, *instance);
            lua_setfield(L, -2, "defaults");
            PushOwnFields(L, info, *instance, animated);
        }
        Append(L);
    }
    return 1;
}

void PushComponents(lua_State* L, const InputDevice& device)
{
    lua_newtable(L);
    for (const auto& entry : device.GetComponents())
    {
        lua_newtable(L);
        SetField(L, "id", entry.first);
        SetField(L, "axis", dynamic_cast<const InputAxis*>(entry.second.get()) != nullptr);
        Append(L);
    }
}

// Input(): the physical devices with their components, and player 0's
// virtual device with its components and bindings.
int Input(lua_State* L)
{
    // As the bound input members: without the window the system is not there.
    if (!GameRenderWindowSubsystem.instance)
        return luaL_error(L, "Input: the input system needs the game window (Application.Startup)");
    InputSystem* input = InputSystem::GetInstance();
    lua_newtable(L);
    lua_newtable(L);
    for (const auto& device : input->GetDevices())
    {
        lua_newtable(L);
        SetField(L, "type", device->deviceType);
        lua_pushnumber(L, device->deviceIndex);
        lua_setfield(L, -2, "index");
        PushComponents(L, *device);
        lua_setfield(L, -2, "components");
        Append(L);
    }
    lua_setfield(L, -2, "devices");
    if (VirtualInputDevice* player = input->GetVirtualDevice(0))
    {
        lua_newtable(L);
        SetField(L, "type", player->deviceType);
        PushComponents(L, *player);
        lua_setfield(L, -2, "components");
        lua_newtable(L);
        for (const VirtualInputDevice::Binding& binding : player->GetBindings())
        {
            lua_newtable(L);
            SetField(L, "component", binding.virtualComponentId);
            SetField(L, "deviceType", binding.physicalDeviceType);
            SetField(L, "deviceComponent", binding.physicalComponentId);
            Append(L);
        }
        lua_setfield(L, -2, "bindings");
        lua_setfield(L, -2, "player");
    }
    return 1;
}

template <lua_CFunction F> int Guarded(lua_State* L)
{
    return EnterEngine(L, [L] { return F(L); });
}
} // namespace

void OpenReference(lua_State* L)
{
    lua_newtable(L);
    lua_pushcfunction(L, Signature);
    lua_setfield(L, -2, "Signature");
    lua_pushcfunction(L, Guarded<SceneClasses>);
    lua_setfield(L, -2, "SceneClasses");
    lua_pushcfunction(L, Guarded<Input>);
    lua_setfield(L, -2, "Input");
    lua_setfield(L, LUA_REGISTRYINDEX, "Qel.Reference");
}
} // namespace Binding
} // namespace Qel
