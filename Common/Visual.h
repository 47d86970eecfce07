// Qel::Visual: a skin piece. The skin scene's direct children are visuals,
// named after a control class or a control's VisualName; skinned controls
// clone them whole and play their state markers.
#pragma once
#include "Common/Graphic.h"
#include <string>

namespace Qel
{
class SkinnedControl;
class TextPresenter;

class Visual : public RTTIClass<Visual, Graphic>
{
public:
    // A container: a piece is made of its parts.
    Visual();
    ~Visual() override;

    // The first direct child that is a text presenter; deeper ones do not
    // count.
    TextPresenter* FindTextPresenter();

    // The control class the piece is meant for; informational.
    std::string controlClass;

    static void Register();

    // A control's skin clone lets go of its control, which forgets it:
    // however the clone goes, the control holds no dangling clone.
    void LeaveControl();

private:
    friend class SkinnedControl;
    // The control this is the clone of, or null.
    SkinnedControl* shownBy = nullptr;
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::Visual, Qel::Graphic);
