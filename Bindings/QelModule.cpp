/*
 * Builds the scripts' view of the engine. tolua_Qel_open opens tolua++, the object boxes, state
 * watching and the checked utilities. A Registrar then opens the module once per block, in a fixed
 * order, and registers constants and classes. OpenReference runs last. DeclareClass gives every
 * class the "Qel::" usertype name and a base under that prefix. Order matters because a base must
 * exist before its subclasses, and a name registered twice keeps the later binding.
 */
#include "Bindings/QelModule.h"
#include "Bindings/BoundTypes.h"
#include "Bindings/ToluaBase.h"
#include "Bindings/UtilityBindings.h"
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
void RegisterProfileConstants(Registrar& reg)
{
    // Each name's value is its index, so PROFILE_OK is 0 and PROFILE_NOACCESS is 5.
    static const char* const names[] = {"PROFILE_OK",         "PROFILE_NODATA",   "PROFILE_CORRUPTED",
                                        "PROFILE_NOINODES",   "PROFILE_NOBLOCKS", "PROFILE_NOACCESS",
                                        "PROFILE_FATALERROR", "PROFILE_UNKNOWN"};
    // 8 is the length of names; a new entry needs both changed.
    for (int i = 0; i < 8; ++i)
        reg.Constant(names[i], i);
}

// Values are lua_Number, so negative and flag values pass unchanged, for example
// ALIGN_VERTICAL_NONE as -1.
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

} // namespace

// For name "Actor" and base "", type is "Qel::Actor" and baseType "", so a class without a base
// gets an empty base name.
void DeclareClass(Registrar& reg, const char* name, const char* base, lua_CFunction collector)
{
    const std::string type = std::string("Qel::") + name;
    // base is dereferenced, so callers pass "" for no base, never null.
    const std::string baseType = *base ? std::string("Qel::") + base : std::string();
    // The usertype is declared before reg.Class so tolua++ knows the name when the class is built.
    tolua_usertype(reg.GetState(), type.c_str());
    reg.Class(name, type.c_str(), baseType.c_str(), collector);
}
} // namespace Binding
} // namespace Qel

int tolua_Qel_open(lua_State* L)
{
    using namespace Qel::Binding;
    // The setup calls come before any registration, which needs an open tolua++ state.
    tolua_open(L);
    Qel::LuaObjectBoxes::Open(L);
    Qel::ToluaBase::WatchState(L);
    OpenCheckedUtilities(L);

    Registrar reg(L);
    // A null name opens the outer level that each OpenBlock nests the Qel module in.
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

    // Block 2
    OpenBlock(reg);
    RegisterProfileConstants(reg);
    RegisterUtilityFunctions(reg);
    CloseBlock(reg);

    // Block 3
    OpenBlock(reg);
    RegisterStringFunctions(reg);
    CloseBlock(reg);

    // Block 4
    OpenBlock(reg);
    RegisterConstants(reg, {{"PROPERTY_READONLY", 1}, {"PROPERTY_OBSOLETE", 2}});
    RegisterReflection(reg);
    CloseBlock(reg);

    // Block 5
    OpenBlock(reg);
    RegisterAnimation(reg);
    CloseBlock(reg);

    // Block 6
    OpenBlock(reg);
    RegisterConstants(reg,
                      {{"MARKER_PLAY", 0}, {"MARKER_STOP", 1}, {"MARKER_GOTO", 2}, {"MARKER_DESTROY", 3}});
    RegisterActor(reg);
    RegisterLuaActor(reg);
    // EaseParameters is bound inline with three fields and, unlike most classes here, no
    // Constructors or Delete.
    reg.Class<Qel::EaseParameters>("EaseParameters")
        .Field<&Qel::EaseParameters::t0>("t0")
        .Field<&Qel::EaseParameters::t1>("t1")
        .Field<&Qel::EaseParameters::scale>("scale");
    RegisterMarker(reg);
    RegisterActorCollections(reg);
    CloseBlock(reg);
    // These run after CloseBlock, between blocks 6 and 7, outside any OpenBlock/CloseBlock pair;
    // both NONE values are -1.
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
    // ANCHOR_ values are powers of two, so they combine as flags, for example ANCHOR_LEFT plus
    // ANCHOR_TOP gives 5; EMISSION_ values start at 1.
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
    // RegisterGraphics comes first in the block, because DistortionMesh and ParticleEmitter use
    // Graphic as their base.
    RegisterGraphics(reg);
    RegisterDistortionMesh(reg);
    RegisterPoints(reg);
    RegisterText(reg);
    RegisterMovie(reg);
    RegisterParticles(reg);
    CloseBlock(reg);

    // Block 8
    OpenBlock(reg);
    RegisterAudio(reg);
    CloseBlock(reg);

    // Block 9
    OpenBlock(reg);
    RegisterConstants(reg, {{"INPUT_UNKNOWN", 0},
                            {"INPUT_BUTTON_DOWN", 1},
                            {"INPUT_BUTTON_UP", 2},
                            {"INPUT_BUTTON_REPEAT", 3},
                            {"INPUT_CHARACTER", 4},
                            {"INPUT_AXIS_CHANGE", 5}});
    RegisterInput(reg);
    CloseBlock(reg);

    // Block 10
    OpenBlock(reg);
    // SOUND_GROUP_MAX sits at index 17, the count of the 17 groups before it.
    static const char* const soundGroups[] = {
        "SOUND_GROUP_MASTER",        "SOUND_GROUP_MUSIC",     "SOUND_GROUP_MUSIC_SUB_0",
        "SOUND_GROUP_MUSIC_SUB_1",   "SOUND_GROUP_AMBIENT",   "SOUND_GROUP_AMBIENT_SUB_0",
        "SOUND_GROUP_AMBIENT_SUB_1", "SOUND_GROUP_SFX",       "SOUND_GROUP_SFX_SUB_0",
        "SOUND_GROUP_SFX_SUB_1",     "SOUND_GROUP_SFX_SUB_2", "SOUND_GROUP_SFX_SUB_3",
        "SOUND_GROUP_SFX_SUB_4",     "SOUND_GROUP_SFX_SUB_5", "SOUND_GROUP_UI",
        "SOUND_GROUP_UI_SUB_0",      "SOUND_GROUP_UI_SUB_1",  "SOUND_GROUP_MAX"};
    // 18 is the length of soundGroups.
    for (int i = 0; i < 18; ++i)
        reg.Constant(soundGroups[i], i);
    RegisterSound(reg);
    CloseBlock(reg);

    // Block 11
    OpenBlock(reg);
    // FIND_FILE_DIRECTORY is 3, FIND_FILE and FIND_DIRECTORY together.
    RegisterConstants(reg, {{"FIND_FILE", 1}, {"FIND_DIRECTORY", 2}, {"FIND_FILE_DIRECTORY", 3}});
    RegisterFileSystem(reg);
    // A second registration of the block-2 constants with the same values; being later, it is the
    // one scripts get.
    RegisterProfileConstants(reg);
    RegisterProfileSystem(reg);
    RegisterLuaProfileSystem(reg);
    RegisterBundleSystem(reg);
    CloseBlock(reg);

    // Block 12
    OpenBlock(reg);
    RegisterConstants(
        reg,
        {{"VAR_TYPE_NODATA", 0}, {"VAR_TYPE_INTEGER", 1}, {"VAR_TYPE_FLOAT", 2}, {"VAR_TYPE_STRING", 3}});
    RegisterVarManager(reg);
    CloseBlock(reg);

    // Block 13
    OpenBlock(reg);
    RegisterTextureManager(reg);
    CloseBlock(reg);

    // Block 14
    OpenBlock(reg);
    RegisterControls(reg);
    RegisterButtons(reg);
    RegisterVisual(reg);
    RegisterTextPresenter(reg);
    CloseBlock(reg);

    // Block 15
    OpenBlock(reg);
    RegisterListener(reg);
    RegisterApplication(reg);
    CloseBlock(reg);

    // Closes the outer level opened before block 1.
    reg.EndModule();
    OpenReference(L);
    // Reports one result to the Lua caller.
    return 1;
}
