/*
 * Keeps the single current focus holder, null until SetCurrent stores one.
 */
#include "Common/FocusHolder.h"

namespace Qel
{
namespace
{
FocusHolder* current = nullptr;
}

FocusHolder* FocusHolder::GetCurrent()
{
    return current;
}

void FocusHolder::SetCurrent(FocusHolder* holder)
{
    current = holder;
}
} // namespace Qel
