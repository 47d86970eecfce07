/*
 * Keeps the current cursor registry and the skin scene as file-scope pointers that are set and
 * read as given, with no ownership or locking.
 */
#include "Common/CursorRegistry.h"

namespace Qel
{
namespace
{
CursorRegistry* currentRegistry = nullptr;
Actor* skinScene = nullptr;
} // namespace

CursorRegistry* CursorRegistry::GetCurrent()
{
    return currentRegistry;
}

void CursorRegistry::SetCurrent(CursorRegistry* registry)
{
    currentRegistry = registry;
}

Actor* GetSkinScene()
{
    return skinScene;
}

void SetSkinScene(Actor* scene)
{
    skinScene = scene;
}
} // namespace Qel
