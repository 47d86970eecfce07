// Scene files: text archives whose one top-level object is an actor with
// its whole subtree. Each function owns its archive for the call; the file
// is closed before it returns.
//
// Reports of CreateSceneFromFile and LoadSceneFromFile name Common/Utils.cpp, as the engine's texts do.
#pragma once
#include <string>

namespace Qel
{
class Actor;

// A new tree from a file whose root is any actor; the caller owns it. Its
// base path is the file's directory.
Actor* CreateSceneFromFile(const std::string& path);
Actor* CreateSceneFromFile(const std::string& directory, const std::string& name);

// Fills `actor` from a file whose root is a root scene: the actor takes the
// root's properties, animators, markers and clock, its previous children
// are deleted and the root's move in. The actor keeps its identity and
// parent; its class must be the root scene's or a base of it.
void LoadSceneFromFile(Actor& actor, const std::string& path);
void LoadSceneFromFile(Actor& actor, const std::string& directory, const std::string& name);
} // namespace Qel
