// Usertype names of the engine types bound so far.
#pragma once
#include "Bindings/Binding.h"
#include "Common/Color.h"
#include "Common/Math.h"
#include "Common/Object.h"
#include "Common/RenderContext.h"
#include "Common/StringVector.h"

QEL_BINDING_TYPE(Qel::StringVector, "Qel::StringVector");
QEL_BINDING_TYPE(Qel::Matrix32, "Qel::Matrix32");
QEL_BINDING_TYPE(Qel::Vector2, "Qel::Vector2");
QEL_BINDING_TYPE(Qel::IntVector2, "Qel::IntVector2");
QEL_BINDING_TYPE(Qel::Aabb2, "Qel::Aabb2");
QEL_BINDING_TYPE(Qel::Color, "Qel::Color");
QEL_BINDING_TYPE(Qel::RenderContext, "Qel::RenderContext");
QEL_BINDING_TYPE(Qel::RandomPair, "Qel::RandomPair");
QEL_BINDING_TYPE(Qel::EaseParameters, "Qel::EaseParameters");
QEL_BINDING_TYPE(Qel::Object, "Qel::Object");
