// Usertype names of the engine types bound so far.
#pragma once
#include "Bindings/Binding.h"
#include "Common/Color.h"
#include "Common/Math.h"
#include "Common/Object.h"
#include "Common/RenderContext.h"
#include "Common/StringVector.h"

// Each entry ties an engine type to the name its usertype carries in scripts, and each name string
// spells the type's qualified C++ name exactly.
QEL_BINDING_TYPE(Qel::StringVector, "Qel::StringVector");
QEL_BINDING_TYPE(Qel::Matrix32, "Qel::Matrix32");
QEL_BINDING_TYPE(Qel::Vector2, "Qel::Vector2");
QEL_BINDING_TYPE(Qel::IntVector2, "Qel::IntVector2");
QEL_BINDING_TYPE(Qel::Aabb2, "Qel::Aabb2");
QEL_BINDING_TYPE(Qel::Color, "Qel::Color");
QEL_BINDING_TYPE(Qel::RenderContext, "Qel::RenderContext");
QEL_BINDING_TYPE(Qel::RandomPair, "Qel::RandomPair");
QEL_BINDING_TYPE(Qel::EaseParameters, "Qel::EaseParameters");
// Object comes after the value types, and the reflection and collection types below are listed in
// a separate group.
QEL_BINDING_TYPE(Qel::Object, "Qel::Object");

// Reflection and the object collections.
#include "Common/Actor.h"
#include "Common/Animator.h"
#include "Common/ClassRegistry.h"
#include "Common/CollectionInfo.h"
#include "Common/Marker.h"
#include "Common/PropertyInfo.h"

// Some types here use the unowned form of the macro and others the plain one, so the choice has to
// follow each type when a line is added or moved.
QEL_BINDING_TYPE(Qel::ClassInfo, "Qel::ClassInfo");
QEL_BINDING_UNOWNED_TYPE(Qel::ClassRegistry, "Qel::ClassRegistry");
QEL_BINDING_UNOWNED_TYPE(Qel::PropertyInfo, "Qel::PropertyInfo");
// The four typed descriptors are named separately from PropertyInfo, so that the Push below can
// hand scripts the kind that carries GetValue and SetValue.
QEL_BINDING_TYPE(Qel::IntPropertyInfo, "Qel::IntPropertyInfo");
QEL_BINDING_TYPE(Qel::BoolPropertyInfo, "Qel::BoolPropertyInfo");
QEL_BINDING_TYPE(Qel::FloatPropertyInfo, "Qel::FloatPropertyInfo");
QEL_BINDING_TYPE(Qel::StringPropertyInfo, "Qel::StringPropertyInfo");
QEL_BINDING_UNOWNED_TYPE(Qel::CollectionInfo, "Qel::CollectionInfo");
// ObjectCollectionInfo takes the plain form, while its base CollectionInfo above takes the unowned
// one.
QEL_BINDING_TYPE(Qel::ObjectCollectionInfo, "Qel::ObjectCollectionInfo");
QEL_BINDING_TYPE(Qel::ObjectCollection, "Qel::ObjectCollection");
QEL_BINDING_UNOWNED_TYPE(Qel::AnimableObject, "Qel::AnimableObject");
QEL_BINDING_UNOWNED_TYPE(Qel::Animator, "Qel::Animator");
QEL_BINDING_UNOWNED_TYPE(Qel::AnimatorCollection, "Qel::AnimatorCollection");
// Actor and Marker take the plain form, while the collections holding them take the unowned one.
QEL_BINDING_TYPE(Qel::Actor, "Qel::Actor");
QEL_BINDING_TYPE(Qel::Marker, "Qel::Marker");
QEL_BINDING_UNOWNED_TYPE(Qel::ActorCollection, "Qel::ActorCollection");
QEL_BINDING_UNOWNED_TYPE(Qel::MarkerCollection, "Qel::MarkerCollection");

// A property descriptor arrives as its typed kind, so that scripts reach
// GetValue and SetValue without a cast.
template <> struct Qel::Binding::PointerPush<Qel::PropertyInfo>
{
    // Because this specializes PointerPush for the base type, every PropertyInfo pointer a binding
    // returns goes through this Push rather than the primary template.
    static void Push(lua_State* L, Qel::PropertyInfo* property);
};
