#include "Common/Visual.h"
#include "Common/PropertyInfo.h"

QEL_IMPLEMENT_CLASS(Qel::Visual, Qel::Graphic, &Qel::Visual::Register);

namespace Qel
{
Visual::Visual()
{
    compound = true;
}

void Visual::Register()
{
    RegisterClassField<Visual>("ControlClass", &Visual::controlClass);
}
} // namespace Qel
