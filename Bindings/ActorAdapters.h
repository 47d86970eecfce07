// Adapters that the actor-type bindings share.
#pragma once
#include "Bindings/Binding.h"
#include <string>

namespace Qel
{
namespace Binding
{
// The factory of the constructors of classes made without arguments.
template <class T> T* Make()
{
    return new T;
}

// Image, nine-grid, mesh and particle-template texture paths, set through
// the class's own setter.
template <class T> std::string GetTexturePath(const T& actor)
{
    return actor.GetTexturePath();
}
template <class T> void SetTexturePath(T& actor, FilePath path)
{
    actor.SetTexturePath(path);
}
} // namespace Binding
} // namespace Qel
