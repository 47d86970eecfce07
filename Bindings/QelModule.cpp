#include "Bindings/QelModule.h"
#include "Bindings/BoundTypes.h"
#include "Common/ClassInfo.h"
#include "Common/CollectionInfo.h"
#include "Common/PropertyInfo.h"
#include <initializer_list>
#include <string>
#include <utility>

namespace Qel
{
namespace Binding
{
namespace
{
const char* const UserTypes[] = {
    // Block 1
    "Qel::StringVector",
    "Qel::Matrix32",
    "Qel::Vector2",
    "Qel::IntVector2",
    "Qel::Aabb2",
    "Qel::Color",
    "Qel::RenderContext",
    "Qel::RandomPair",
    // Block 4
    "Qel::PropertyInfo",
    "Qel::IntPropertyInfo",
    "Qel::Lua__IntPropertyInfo",
    "Qel::BoolPropertyInfo",
    "Qel::Lua__BoolPropertyInfo",
    "Qel::FloatPropertyInfo",
    "Qel::Lua__FloatPropertyInfo",
    "Qel::StringPropertyInfo",
    "Qel::Lua__StringPropertyInfo",
    "Qel::ObjectCollection",
    "Qel::CollectionInfo",
    "Qel::ObjectCollectionInfo",
    "Qel::Lua__ObjectCollectionInfo",
    "Qel::Object",
    "Qel::Lua__Object",
    "Qel::ClassRegistry",
    "Qel::ClassInfo",
    "Qel::Lua__ClassInfo",
    // Block 5
    "Qel::AnimableObject",
    "Qel::AnimatorCollection",
    "Qel::Animator",
    // Block 6
    "Qel::Actor",
    "Qel::Lua__Actor",
    "Qel::EaseParameters",
    "Qel::Marker",
    "Qel::ActorCollection",
    "Qel::MarkerCollection",
    // Block 7
    "Qel::Graphic",
    "Qel::Lua__Graphic",
    "Qel::Image",
    "Qel::NineGrid",
    "Qel::Gear",
    "Qel::DistortionMesh",
    "Qel::PointObject",
    "Qel::MeshPoint",
    "Qel::Spline",
    "Qel::Text",
    "Qel::Movie",
    "Qel::ParticleEmitter",
    "Qel::ParticleTemplate",
    // Block 8
    "Qel::Audio",
    // Block 9
    "Qel::InputComponent",
    "Qel::InputButton",
    "Qel::InputAxis",
    "Qel::InputEvent",
    "Qel::InputDevice",
    "Qel::VirtualInputDevice",
    "Qel::InputSystem",
    // Blocks 10 to 13
    "Qel::SoundSystem",
    "Qel::FileSystem",
    "Qel::ProfileSystem",
    "Qel::Lua__ProfileSystem",
    "Qel::BundleSystem",
    "Qel::VarManager",
    "Qel::TextureManager",
    // Block 14
    "Qel::Control",
    "Qel::Lua__Control",
    "Qel::SkinnedControl",
    "Qel::Scene",
    "Qel::Lua__Scene",
    "Qel::RootScene",
    "Qel::Button",
    "Qel::Slider",
    "Qel::Edit",
    "Qel::Visual",
    "Qel::TextPresenter",
    // Block 15
    "Qel::ApplicationListener",
    "Qel::Lua__ApplicationListener",
    "Qel::Application",
};
static_assert(sizeof(UserTypes) / sizeof(UserTypes[0]) == 77, "one usertype per bound class");

struct ClassEntry
{
    const char* name; // the class table; the usertype is "Qel::" + name
    const char* base; // "" for none
    lua_CFunction collector;
};

// Every class gets a collector, so that tolua++ never frees a box's object
// with its own default. Engine objects are deleted through Qel::Object;
// other classes whose engine class is still to come collect nothing yet.
void RegisterClasses(Registrar& reg, std::initializer_list<ClassEntry> classes)
{
    for (const ClassEntry& entry : classes)
    {
        std::string type = std::string("Qel::") + entry.name;
        std::string base = *entry.base ? std::string("Qel::") + entry.base : std::string();
        reg.Class(entry.name, type.c_str(), base.c_str(), entry.collector);
    }
}

void RegisterProfileConstants(Registrar& reg)
{
    static const char* const names[] = {"PROFILE_OK",         "PROFILE_NODATA",   "PROFILE_CORRUPTED",
                                        "PROFILE_NOINODES",   "PROFILE_NOBLOCKS", "PROFILE_NOACCESS",
                                        "PROFILE_FATALERROR", "PROFILE_UNKNOWN"};
    for (int i = 0; i < 8; ++i)
        reg.Constant(names[i], i);
}

void RegisterConstants(Registrar& reg, std::initializer_list<std::pair<const char*, lua_Number>> constants)
{
    for (const auto& constant : constants)
        reg.Constant(constant.first, constant.second);
}

void OpenBlock(Registrar& reg)
{
    reg.BeginModule("Qel");
}

void CloseBlock(Registrar& reg)
{
    reg.EndModule();
}

int CollectEngineObject(lua_State* L)
{
    return CollectObject(L);
}
} // namespace
} // namespace Binding
} // namespace Qel

int tolua_Qel_open(lua_State* L)
{
    using namespace Qel::Binding;
    tolua_open(L);
    Qel::LuaObjectBoxes::Open(L);
    OpenCheckedUtilities(L);
    for (const char* type : UserTypes)
        tolua_usertype(L, type);

    Registrar reg(L);
    reg.BeginModule(nullptr);

    // The module is reopened once per block, in the engine's block order, even
    // for an empty block: tolua++ links a class to its base when the class is
    // registered, so bases come first, and of a name registered twice (the
    // PROFILE_ constants in blocks 2 and 11, the overloads) the later
    // registration is the one scripts get.
    // Block 1
    OpenBlock(reg);
    RegisterValueTypes(reg);
    CloseBlock(reg);

    // Block 2 (the module functions come with the utility bindings)
    OpenBlock(reg);
    RegisterProfileConstants(reg);
    CloseBlock(reg);

    // Block 3 holds the string utility Trim, still to come.
    OpenBlock(reg);
    CloseBlock(reg);

    // Block 4
    OpenBlock(reg);
    RegisterConstants(reg, {{"PROPERTY_READONLY", 1}, {"PROPERTY_OBSOLETE", 2}});
    RegisterClasses(
        reg, {
                 {"PropertyInfo", "", CollectNothing},
                 {"IntPropertyInfo", "PropertyInfo", CollectDelete<Qel::TypedPropertyInfo<int>>},
                 {"Lua__IntPropertyInfo", "IntPropertyInfo", CollectNothing},
                 {"BoolPropertyInfo", "PropertyInfo", CollectDelete<Qel::TypedPropertyInfo<bool>>},
                 {"Lua__BoolPropertyInfo", "BoolPropertyInfo", CollectNothing},
                 {"FloatPropertyInfo", "PropertyInfo", CollectDelete<Qel::TypedPropertyInfo<float>>},
                 {"Lua__FloatPropertyInfo", "FloatPropertyInfo", CollectNothing},
                 {"StringPropertyInfo", "PropertyInfo", CollectDelete<Qel::TypedPropertyInfo<std::string>>},
                 {"Lua__StringPropertyInfo", "StringPropertyInfo", CollectNothing},
                 {"ObjectCollection", "", CollectDelete<Qel::ObjectCollection>},
                 {"CollectionInfo", "", CollectNothing},
                 {"ObjectCollectionInfo", "CollectionInfo", CollectDelete<Qel::CollectionInfo>},
                 {"Lua__ObjectCollectionInfo", "ObjectCollectionInfo", CollectNothing},
                 {"Object", "", CollectEngineObject},
                 {"Lua__Object", "Object", CollectEngineObject},
                 {"ClassRegistry", "", CollectNothing},
                 {"ClassInfo", "", GetClassInfoCollector()},
                 {"Lua__ClassInfo", "ClassInfo", CollectNothing},
             });
    RegisterObjectCollection(reg);
    RegisterReflection(reg);
    CloseBlock(reg);

    // Block 5
    OpenBlock(reg);
    RegisterClasses(reg, {
                             {"AnimableObject", "Object", CollectNothing},
                             {"AnimatorCollection", "", CollectNothing},
                             {"Animator", "", CollectNothing},
                         });
    RegisterAnimatorCollection(reg);
    CloseBlock(reg);

    // Block 6
    OpenBlock(reg);
    RegisterConstants(reg,
                      {{"MARKER_PLAY", 0}, {"MARKER_STOP", 1}, {"MARKER_GOTO", 2}, {"MARKER_DESTROY", 3}});
    RegisterClasses(reg, {
                             {"Actor", "AnimableObject", CollectEngineObject},
                             {"Lua__Actor", "Actor", CollectEngineObject},
                             {"EaseParameters", "", CollectValue<Qel::EaseParameters>},
                         });
    reg.BeginClass("EaseParameters");
    reg.Variable<Field<&Qel::EaseParameters::t0>>("t0");
    reg.Variable<Field<&Qel::EaseParameters::t1>>("t1");
    reg.Variable<Field<&Qel::EaseParameters::scale>>("scale");
    reg.EndClass();
    RegisterClasses(reg, {
                             {"Marker", "Object", CollectEngineObject},
                             {"ActorCollection", "", CollectNothing},
                             {"MarkerCollection", "", CollectNothing},
                         });
    RegisterActorCollections(reg);
    CloseBlock(reg);
    RegisterConstants(reg, {{"ALIGN_VERTICAL_NONE", -1},
                            {"ALIGN_VERTICAL_TOP", 0},
                            {"ALIGN_VERTICAL_CENTER", 1},
                            {"ALIGN_VERTICAL_BOTTOM", 2},
                            {"ALIGN_HORIZONTAL_NONE", -1},
                            {"ALIGN_HORIZONTAL_LEFT", 0},
                            {"ALIGN_HORIZONTAL_CENTER", 1},
                            {"ALIGN_HORIZONTAL_RIGHT", 2}});

    // Block 7
    OpenBlock(reg);
    RegisterConstants(reg, {{"HIT_TEST_BOUNDING_RECT", 0},
                            {"HIT_TEST_CHILDREN", 1},
                            {"HIT_TEST_ALPHA", 2},
                            {"HIT_TEST_SKIP", 3},
                            {"ANCHOR_LEFT", 1},
                            {"ANCHOR_RIGHT", 2},
                            {"ANCHOR_TOP", 4},
                            {"ANCHOR_BOTTOM", 8},
                            {"ANCHOR_CENTER_H", 16},
                            {"ANCHOR_CENTER_V", 32},
                            {"EMITTER_POINT", 0},
                            {"EMITTER_LINE", 1},
                            {"EMITTER_ELLIPSE", 2},
                            {"EMITTER_AREA", 3},
                            {"PARTICLES_LINKAGE_ROOT", 0},
                            {"PARTICLES_LINKAGE_PARENT", 1},
                            {"EMISSION_INNER", 1},
                            {"EMISSION_OUTER", 2}});
    // Gear is an actor, not a graphic: the engine's Gear draws nothing and has
    // no Graphic state, so a Graphic member called on one would read an Actor
    // as a Graphic.
    RegisterClasses(reg, {
                             {"Graphic", "Actor", CollectEngineObject},
                             {"Lua__Graphic", "Graphic", CollectEngineObject},
                             {"Image", "Graphic", CollectEngineObject},
                             {"NineGrid", "Graphic", CollectEngineObject},
                             {"Gear", "Actor", CollectEngineObject},
                             {"DistortionMesh", "Graphic", CollectEngineObject},
                             {"PointObject", "Actor", CollectEngineObject},
                             {"MeshPoint", "PointObject", CollectEngineObject},
                             {"Spline", "Graphic", CollectEngineObject},
                             {"Text", "Graphic", CollectEngineObject},
                             {"Movie", "Graphic", CollectEngineObject},
                         });
    reg.BeginClass("Movie");
    RegisterConstants(reg, {{"PLAY", 0}, {"PAUSE", 1}, {"STOP", 2}, {"LOOPED", 1}});
    reg.EndClass();
    RegisterClasses(reg, {
                             {"ParticleEmitter", "Graphic", CollectEngineObject},
                             {"ParticleTemplate", "Actor", CollectEngineObject},
                         });
    CloseBlock(reg);

    // Block 8
    OpenBlock(reg);
    RegisterClasses(reg, {{"Audio", "Actor", CollectEngineObject}});
    reg.BeginClass("Audio");
    RegisterConstants(reg, {{"PLAY", 0}, {"STOP", 1}, {"CONTINUAL", 1}, {"STREAMED", 2}, {"LOOPED", 4}});
    reg.EndClass();
    CloseBlock(reg);

    // Block 9
    OpenBlock(reg);
    RegisterConstants(reg, {{"INPUT_UNKNOWN", 0},
                            {"INPUT_BUTTON_DOWN", 1},
                            {"INPUT_BUTTON_UP", 2},
                            {"INPUT_BUTTON_REPEAT", 3},
                            {"INPUT_CHARACTER", 4},
                            {"INPUT_AXIS_CHANGE", 5}});
    RegisterClasses(reg, {
                             {"InputComponent", "", CollectNothing},
                             {"InputButton", "InputComponent", CollectNothing},
                             {"InputAxis", "InputComponent", CollectNothing},
                             {"InputEvent", "", CollectNothing},
                             {"InputDevice", "", CollectNothing},
                             {"VirtualInputDevice", "InputDevice", CollectNothing},
                             {"InputSystem", "", CollectNothing},
                         });
    CloseBlock(reg);

    // Block 10
    OpenBlock(reg);
    static const char* const soundGroups[] = {
        "SOUND_GROUP_MASTER",        "SOUND_GROUP_MUSIC",     "SOUND_GROUP_MUSIC_SUB_0",
        "SOUND_GROUP_MUSIC_SUB_1",   "SOUND_GROUP_AMBIENT",   "SOUND_GROUP_AMBIENT_SUB_0",
        "SOUND_GROUP_AMBIENT_SUB_1", "SOUND_GROUP_SFX",       "SOUND_GROUP_SFX_SUB_0",
        "SOUND_GROUP_SFX_SUB_1",     "SOUND_GROUP_SFX_SUB_2", "SOUND_GROUP_SFX_SUB_3",
        "SOUND_GROUP_SFX_SUB_4",     "SOUND_GROUP_SFX_SUB_5", "SOUND_GROUP_UI",
        "SOUND_GROUP_UI_SUB_0",      "SOUND_GROUP_UI_SUB_1",  "SOUND_GROUP_MAX"};
    for (int i = 0; i < 18; ++i)
        reg.Constant(soundGroups[i], i);
    RegisterClasses(reg, {{"SoundSystem", "", CollectNothing}});
    CloseBlock(reg);

    // Block 11
    OpenBlock(reg);
    RegisterConstants(reg, {{"FIND_FILE", 1}, {"FIND_DIRECTORY", 2}, {"FIND_FILE_DIRECTORY", 3}});
    RegisterClasses(reg, {{"FileSystem", "", CollectNothing}});
    RegisterProfileConstants(reg);
    RegisterClasses(reg, {
                             {"ProfileSystem", "", CollectNothing},
                             {"Lua__ProfileSystem", "ProfileSystem", CollectNothing},
                             {"BundleSystem", "", CollectNothing},
                         });
    CloseBlock(reg);

    // Block 12
    OpenBlock(reg);
    RegisterConstants(
        reg,
        {{"VAR_TYPE_NODATA", 0}, {"VAR_TYPE_INTEGER", 1}, {"VAR_TYPE_FLOAT", 2}, {"VAR_TYPE_STRING", 3}});
    RegisterClasses(reg, {{"VarManager", "", CollectNothing}});
    CloseBlock(reg);

    // Block 13
    OpenBlock(reg);
    RegisterClasses(reg, {{"TextureManager", "", CollectNothing}});
    CloseBlock(reg);

    // Block 14
    OpenBlock(reg);
    RegisterClasses(reg, {
                             {"Control", "Graphic", CollectEngineObject},
                             {"Lua__Control", "Control", CollectEngineObject},
                             {"SkinnedControl", "Control", CollectEngineObject},
                             {"Scene", "SkinnedControl", CollectEngineObject},
                             {"Lua__Scene", "Scene", CollectEngineObject},
                             {"RootScene", "Scene", CollectEngineObject},
                             {"Button", "SkinnedControl", CollectEngineObject},
                             {"Slider", "SkinnedControl", CollectEngineObject},
                             {"Edit", "SkinnedControl", CollectEngineObject},
                             {"Visual", "Graphic", CollectEngineObject},
                             {"TextPresenter", "Graphic", CollectEngineObject},
                         });
    CloseBlock(reg);

    // Block 15
    OpenBlock(reg);
    RegisterClasses(reg, {
                             {"ApplicationListener", "", CollectNothing},
                             {"Lua__ApplicationListener", "ApplicationListener", CollectNothing},
                             {"Application", "", CollectNothing},
                         });
    CloseBlock(reg);

    reg.EndModule();
    return 1;
}
