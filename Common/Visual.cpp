/*
 * Implements the skin piece as a compound graphic whose class registration adds a ControlClass
 * field; destroying it makes its control forget it, and the text-presenter lookup looks only at
 * direct actors, first match winning.
 */
#include "Common/Visual.h"
#include "Common/PropertyInfo.h"
#include "Common/SkinnedControl.h"
#include "Common/TextPresenter.h"

QEL_IMPLEMENT_CLASS(Qel::Visual, Qel::Graphic, &Qel::Visual::Register);

namespace Qel
{
Visual::Visual()
{
    compound = true;
}

Visual::~Visual()
{
    LeaveControl();
}

void Visual::LeaveControl()
{
    if (shownBy)
        shownBy->ForgetVisual();
}

TextPresenter* Visual::FindTextPresenter()
{
    for (uint32_t i = 0; i < actors.GetCount(); ++i)
        if (TextPresenter* presenter = DynamicCast<TextPresenter>(actors[i]))
            return presenter;
    return nullptr;
}

void Visual::Register()
{
    RegisterClassField<Visual>("ControlClass", &Visual::controlClass);
}
} // namespace Qel
