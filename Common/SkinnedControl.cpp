#include "Common/SkinnedControl.h"
#include "Common/CursorRegistry.h"
#include "Common/DeferredDeletion.h"
#include "Common/PropertyInfo.h"
#include "Common/TextPresenter.h"
#include "Common/Visual.h"
#include <memory>

QEL_IMPLEMENT_CLASS(Qel::SkinnedControl, Qel::Control, &Qel::SkinnedControl::Register);

namespace Qel
{
namespace
{
// Clones updated one inside the other: a piece that holds a control showing
// the same piece would clone and update without end, through the clone's
// update or through the state its new clone plays at once.
int32_t visualDepth = 0;
const int32_t MaxVisualDepth = 32;

class VisualNesting
{
public:
    explicit VisualNesting(const Visual& piece)
    {
        if (visualDepth >= MaxVisualDepth)
            QEL_PANIC("Skin pieces nested too deeply: " + piece.name);
        ++visualDepth;
    }
    ~VisualNesting() { --visualDepth; }
    VisualNesting(const VisualNesting&) = delete;
    VisualNesting& operator=(const VisualNesting&) = delete;
};

// A clone a script holds (its class's CreateInstance made it) and deletes
// inside an engine call is retired first: its control lets go of it then.
void DropRetiredClone(Object* object)
{
    if (Visual* clone = DynamicCast<Visual>(object))
        clone->LeaveControl();
}

const DeferredDeletion::RetireListener dropRetiredClone(DropRetiredClone);
} // namespace

SkinnedControl::SkinnedControl() : suppressSkin(false), visual(nullptr) {}

SkinnedControl::~SkinnedControl()
{
    DeleteVisual();
}

void SkinnedControl::ForgetVisual()
{
    if (visual)
        visual->shownBy = nullptr;
    visual = nullptr;
}

void SkinnedControl::DeleteVisual()
{
    // Its deletion may run hooks (those of its children) that reach this
    // control: it is no longer the control's by then.
    Visual* clone = visual;
    ForgetVisual();
    DeferredDeletion::Delete(clone);
}

void SkinnedControl::Update(int32_t timeDelta)
{
    Control::Update(timeDelta);
    Visual* piece = GetVisual();
    if (!piece)
        return;
    piece->SetVisible(true);
    piece->SetPosition(0.0f, 0.0f);
    piece->SetRotation(0.0f);
    piece->SetScale(1.0f, 1.0f);
    piece->SetPivot(0.0f, 0.0f);
    const Vector2 extent = GetSize();
    piece->SetSize(extent.x, extent.y);
    VisualNesting nesting(*piece);
    piece->Update(timeDelta);
}

void SkinnedControl::AcquireResources()
{
    if (!IsPresented())
        return;
    Control::AcquireResources();
    if (Visual* piece = GetVisual())
        piece->AcquireResources();
}

void SkinnedControl::ReleaseResources()
{
    if (!IsPresented())
        return;
    Control::ReleaseResources();
    if (Visual* piece = GetVisual())
        piece->ReleaseResources();
}

bool SkinnedControl::HitTestInContext(const RenderContext& context, const Vector2& point)
{
    const HitTestMethod method = GetHitTestMethod();
    if (method == HIT_TEST_BOUNDING_RECT || method == HIT_TEST_SKIP || suppressSkin)
        return Control::HitTestInContext(context, point);
    Visual* piece = GetVisual();
    if (!piece)
        return Control::HitTestInContext(context, point);
    // A hidden control is not hit, whatever its clone says.
    if (!IsPresented())
        return false;
    RenderContext pieceContext;
    piece->TransformRenderContext(pieceContext, context);
    return piece->HitTestInContext(pieceContext, point);
}

void SkinnedControl::RenderInContext(const RenderContext& context)
{
    if (!suppressSkin && IsPresented())
        if (Visual* piece = GetVisual())
            piece->RenderInContext(context);
    Control::RenderInContext(context);
}

Vector2 SkinnedControl::GetDefaultSize()
{
    if (!suppressSkin)
        if (Visual* piece = FindVisualInSkin())
            return piece->GetSize();
    return Control::GetDefaultSize();
}

void SkinnedControl::SetEnabled(bool value)
{
    const bool changed = value != enabled;
    Control::SetEnabled(value);
    if (changed)
        UpdateSkinState();
}

void SkinnedControl::UpdateSkinState() {}

Visual* SkinnedControl::FindVisualInSkin()
{
    Actor* skin = GetSkinScene();
    if (!skin)
        return nullptr;
    const std::string& pieceName = visualName.empty() ? GetClassName() : visualName;
    return DynamicCast<Visual>(skin->actors.FindByName(pieceName));
}

Visual* SkinnedControl::GetVisual()
{
    if (visual || suppressSkin)
        return visual;
    Visual* piece = FindVisualInSkin();
    if (!piece)
        return nullptr;
    std::unique_ptr<Actor, DeferredDeletion::Deleter> copy(piece->CloneRecursive());
    // A subclass of Visual clones to the same class.
    Visual* clone = CheckedCast<Visual>(copy.get());
    // The clone's hooks may have made another clone.
    DeleteVisual();
    visual = clone;
    clone->shownBy = this;
    copy.release();
    // Relative texture paths of the clone resolve as in the skin. Its hooks
    // may delete it or ask for another.
    if (Actor* skin = GetSkinScene())
        clone->SetBasePath(skin->GetBasePath());
    if (visual != clone)
        return visual;
    VisualNesting nesting(*visual);
    UpdateSkinState();
    return visual;
}

void SkinnedControl::SetVisualName(const std::string& name)
{
    visualName = name;
    // The clone's own hooks may ask for this while it runs.
    DeleteVisual();
}

void SkinnedControl::SetPresenterText(const std::string& text)
{
    if (Visual* piece = GetVisual())
        if (TextPresenter* presenter = piece->FindTextPresenter())
            presenter->SetText(text);
}

void SkinnedControl::PlayVisualMarker(const std::string& markerName)
{
    if (Visual* piece = GetVisual())
        piece->PlayAnimation(markerName);
}

const char* SkinnedControl::GetStateMarkerName()
{
    return HasFocus() ? "Focus" : enabled ? "Normal" : "Disable";
}

void SkinnedControl::Register()
{
    RegisterClassProperty<std::string, SkinnedControl>("VisualName", &SkinnedControl::visualName,
                                                       &SkinnedControl::SetVisualName);
    RegisterClassField<SkinnedControl>("SuppressSkin", &SkinnedControl::suppressSkin);
    SetMetadata("'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::StringProperty' { Name "
                "'VisualName' }\t\t'Metadata::BoolProperty' { Name 'SuppressSkin' }\t]}");
}

void SkinnedControl::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
