// The Qel module: every bound class, function, field and constant.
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
