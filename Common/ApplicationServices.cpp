/*
 * Keeps the one current services object in a file-local pointer, and each static accessor forwards
 * to it or answers null while none is set.
 */
#include "Common/ApplicationServices.h"
#include "Common/CursorRegistry.h"
#include "Common/FocusHolder.h"

namespace Qel
{
namespace
{
ApplicationServices* current = nullptr;
} // namespace

ApplicationServices* ApplicationServices::GetCurrent()
{
    return current;
}

void ApplicationServices::SetCurrent(ApplicationServices* services)
{
    current = services;
}

CursorRegistry* CursorRegistry::GetCurrent()
{
    // With no current services the answer is null, and no virtual call is made.
    return current ? current->GetCursorRegistry() : nullptr;
}

FocusHolder* FocusHolder::GetCurrent()
{
    return current ? current->GetFocusHolder() : nullptr;
}

Actor* GetSkinScene()
{
    return current ? current->GetSkinScene() : nullptr;
}
} // namespace Qel
