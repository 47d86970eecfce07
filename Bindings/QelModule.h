// The Qel module: every bound class, function, field and constant.
//
// tolua_Qel_open opens it block by block, with all constants; the members live in ValueTypeBindings (value
// types, math), ReflectionBindings (Object, ClassRegistry with static members, ClassInfo, the property
// descriptors pushed as their typed kind so GetValue/SetValue need no cast, ObjectCollectionInfo; only
// descriptors made by scripts may be deleted, registering a descriptor a class already owns is refused, a
// class made by a script has no factory, and an OverrideClassInfo to a class outside the object's own
// engine class chain is refused), CollectionBindings (one member set, Members<Coll>, for ObjectCollection,
// AnimatorCollection, ActorCollection and MarkerCollection, plus each kind's own; index errors are script
// errors "Index out of bounds: ..."; Remove and Extract take anything but a number as the item form, which
// refuses one of another class, deleted, or no object at all; ObjectCollection has no delete),
// SceneBindings (animation, actors, actor types, GUI), ParticleBindings (DistortionMesh, ParticleEmitter,
// ParticleTemplate; magnets have no script members; adapters shared with SceneBindings in ActorAdapters.h),
// ServiceBindings (input, sound, files, bundles, save data, variables, textures), UtilityBindings (the
// module functions: script utilities, scene files, paths, Trim) and ApplicationBindings (fragment
// 83-application-bindings, which links qel_bindings to qel_app). Usertype names: BoundTypes.h,
// SceneTypes.h, ServiceTypes.h. The input system needs the game window (Application.Startup).
//
// The reference (docs/QEL_REFERENCE.md, written by tools/QelReference/Main.lua) reads what the tables do
// not hold from the registry's "Qel.Reference" (ReferenceBindings). Signature(f): each thunk type derives
// its parameters and results from its C++ types (SignatureOf; classes by usertype name, [type = default]
// for Opt, the string echoes, a "static " mark, an overload's forms one per line), recorded beside its name
// at registration and built only when asked; a Raw member gives its text where it is registered.
// SceneClasses(): each registered class's own properties (the words files write the type with, by typeid;
// the animator that drives it) and collections, what a new object holds of every property, written as a
// text archive writes it, and the names an object writes beyond those. Input(): the physical devices'
// components and player 0's components and bindings, once the application has started. The reference's test
// compares the whole file, so any of these that changes fails it until the file is regenerated;
// SceneClasses_test fails on a property type without words. The tool's own tables add what the engine
// cannot say (notes on members, the hook table of tolua__set_instance, units of scene-file names, words on
// scene-file classes such as Qel::Font); the tool stops on an entry that names nothing the engine has.
//
// Tests: test_bindings (tests/bindings/), test_reflection (Reflection_test, Collections_test,
// LayerFaults_test, SceneClasses_test, StringFunctions_test among them), test_script_api_e2e,
// tests/e2e/QelModule_test.cpp, tests/e2e/CollectionRemoval_test.cpp, tests/e2e/Ownership_test.cpp (way of
// owning x what is offered). Fuzz: fuzz_bindings (value types), fuzz_script_api (every member and variable
// of every class; corpus tests/fuzz/corpus/script_api; the application runs headless, so its scenes, a
// cursor copy, a font's glyph read from a file it writes and mounts, and engine-made animators are among
// the values, with script classes answering CreateInstance with any of them; MainLoop is left out).
// Benchmark: bench_bindings (ratios to plain lua_CFunctions and to a fair hand-written userdata binding;
// BM_PropertyReadWrite).
#pragma once
#include "lua.hpp"

// Registers the module into the state (tolua++ first); 1.
int tolua_Qel_open(lua_State* L);

namespace Qel
{
namespace Binding
{
class Registrar;

// A class table whose C++ type is not bound (the Lua__ wrappers): usertype
// "Qel::<name>", base "Qel::<base>" ("" for none).
void DeclareClass(Registrar& reg, const char* name, const char* base, lua_CFunction collector);

// The value types, the BLEND_ constants and the math functions.
void RegisterValueTypes(Registrar& reg);

// Members of the reflection classes (block 4): objects, the class registry,
// class, property and collection descriptors; the collector of class
// descriptors.
void RegisterReflection(Registrar& reg);
// The collections: ObjectCollection (block 4), AnimableObject.animators and
// AnimatorCollection (block 5), ActorCollection and MarkerCollection
// (block 6).
void RegisterObjectCollection(Registrar& reg);
void RegisterAnimatorCollection(Registrar& reg);
void RegisterActorCollections(Registrar& reg);

// The scene classes: AnimableObject and Animator (block 5), Actor and Marker
// (block 6), the graphics, points, splines and movies (block 7), audio
// actors (block 8), the GUI classes (block 14).
void RegisterAnimation(Registrar& reg);
void RegisterActor(Registrar& reg);
void RegisterMarker(Registrar& reg);
void RegisterGraphics(Registrar& reg);
void RegisterPoints(Registrar& reg);
void RegisterMovie(Registrar& reg);
void RegisterAudio(Registrar& reg);
void RegisterControls(Registrar& reg);
void RegisterButtons(Registrar& reg);
void RegisterVisual(Registrar& reg);
// Text (block 7); TextPresenter, Sticker, FolderBegin and FolderEnd (block 14).
void RegisterText(Registrar& reg);
void RegisterTextPresenter(Registrar& reg);
// DistortionMesh; ParticleEmitter and ParticleTemplate (block 7).
void RegisterDistortionMesh(Registrar& reg);
void RegisterParticles(Registrar& reg);

// Input (block 9), sound (10), files, save data and bundles (11), variables
// (12), textures (13).
void RegisterInput(Registrar& reg);
void RegisterSound(Registrar& reg);
void RegisterFileSystem(Registrar& reg);
void RegisterProfileSystem(Registrar& reg);
void RegisterBundleSystem(Registrar& reg);
void RegisterVarManager(Registrar& reg);
void RegisterTextureManager(Registrar& reg);

// The script-overridable wrappers: Lua__Object (block 4), Lua__Actor (block
// 6), Lua__Graphic (7), Lua__Control and Lua__Scene (14), the application
// listener and Lua__ApplicationListener (block 15).
void RegisterLuaObject(Registrar& reg);
// Lua__ObjectCollectionInfo (block 4).
void RegisterLuaObjectCollectionInfo(Registrar& reg);
void RegisterLuaActor(Registrar& reg);
void RegisterLuaGraphic(Registrar& reg);
void RegisterLuaControl(Registrar& reg);
void RegisterLuaScene(Registrar& reg);
void RegisterLuaProfileSystem(Registrar& reg);
void RegisterListener(Registrar& reg);

// The application (block 15).
void RegisterApplication(Registrar& reg);

// What the reference tool reads beyond the module's tables (signatures,
// scene-file names, input names), as the registry's "Qel.Reference".
void OpenReference(lua_State* L);
} // namespace Binding
} // namespace Qel
