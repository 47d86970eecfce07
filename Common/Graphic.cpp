/*
 * Implements the actor with a place on screen. This covers its transform from position, pivot,
 * scale and rotation, anchor layout against the parent's size, hit testing, per-player cursor
 * handles and the renderer calls that drawing types put around their drawing. SetParent clears the
 * reference size and marks the layout pending. Until the next Update clears that flag, the graphic
 * is not presented, so hit tests, cursor queries and resource calls skip it. UpdateLayout compares
 * the parent's size with the size recorded at its previous call and shifts or stretches the
 * graphic by the difference. Cursor handles come from the current CursorRegistry and go back to it
 * on replacement and destruction.
 */
#include "Common/Graphic.h"
#include "Common/Math.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/CursorRegistry.h"
#include "Common/PropertyInfo.h"
#include "TeskSources/Common/PlatformRenderer.h"
#include <cmath>

QEL_IMPLEMENT_CLASS(Qel::Graphic, Qel::Actor, &Qel::Graphic::Register);

namespace Qel
{
// Starts pending and with no reference size. It is therefore not presented before its first
// Update, and its first layout only records the parent's size. A cursor slot of 0 means no cursor.
Graphic::Graphic()
    : layoutPending(true), blendMode(BLEND_DEFAULT), hitTestMethod(HIT_TEST_BOUNDING_RECT), visible(true),
      rotation(0.0f), position(0.0f, 0.0f), size(100.0f, 100.0f), pivot(0.0f, 0.0f), scale(1.0f, 1.0f),
      color(0xFFFFFFFFu), anchors(0), layoutReferenceSize(UnsetReferenceSize, UnsetReferenceSize),
      interiorRootSize(0.0f, 0.0f), cursors{0, 0, 0, 0}
{
}

// Slots holding 0 are empty and are skipped.
Graphic::~Graphic()
{
    // After the cursor manager is gone there is nothing to release.
    if (CursorRegistry* registry = CursorRegistry::GetCurrent())
        for (uint32_t& handle : cursors)
            if (handle)
                registry->ReleaseCursor(handle);
}

// Copies the layout reference and the interior root size on top of the base copy. A source that is
// not a Graphic fails the assertion.
void Graphic::Assign(const Actor& source)
{
    Actor::Assign(source);
    const Graphic* graphic = DynamicCast<Graphic>(&source);
    if (!graphic)
        QEL_ASSERTION_FAILED_AT(246);
    layoutReferenceSize = graphic->layoutReferenceSize;
    interiorRootSize = graphic->interiorRootSize;
}

// Forgetting the reference size makes the layout below record the new parent's size, instead of
// shifting by its difference from the old parent's size.
void Graphic::SetParent(Actor* actor)
{
    Actor::SetParent(actor);
    layoutReferenceSize = Vector2(UnsetReferenceSize, UnsetReferenceSize);
    layoutPending = true;
    UpdateLayout();
}

void Graphic::Update(int32_t timeDelta)
{
    // Cleared before the base update, so the graphic no longer counts as pending during that
    // update and its own layout.
    layoutPending = false;
    Actor::Update(timeDelta);
    UpdateLayout();
}

// Both resource calls do nothing for a hidden, nearly transparent or pending graphic.
void Graphic::AcquireResources()
{
    if (IsPresented())
        Actor::AcquireResources();
}

void Graphic::ReleaseResources()
{
    if (IsPresented())
        Actor::ReleaseResources();
}

bool Graphic::HitTestInContext(const RenderContext& context, const Vector2& point)
{
    if (!IsPresented())
        return false;
    const HitTestMethod method = GetHitTestMethod();
    if (method == HIT_TEST_SKIP)
        return false;
    // When the method is not the bounding rectangle and the graphic is compound, the answer comes
    // from the children alone. The graphic's own rectangle is then not tested.
    if (method != HIT_TEST_BOUNDING_RECT && compound)
    {
        // The child drawn on top is asked first.
        bool hit = false;
        ForEachChildOnce(ChildWalk::HitTest,
                         [&](Actor& child)
                         {
                             // The point is passed on unchanged. Each child builds its context
                             // from this one and inverts the composed transform in its own test.
                             RenderContext childContext;
                             child.TransformRenderContext(childContext, context);
                             hit = child.HitTestInContext(childContext, point);
                             return hit;
                         });
        return hit;
    }
    Vector2 local, extent;
    return LocateInRect(context, point, local, extent);
}

bool Graphic::LocateInRect(const RenderContext& context, const Vector2& point, Vector2& local,
                           Vector2& extent)
{
    // The composed transform maps local coordinates into the point's space. Its inverse brings the
    // point into the rectangle's frame, which runs from (0, 0) to the size.
    local = context.transform.CalcInversed().TransformVector(point);
    extent = GetSize();
    // Below this the rectangle has no area worth hitting.
    if (std::fabs(extent.x) < 0.001f || std::fabs(extent.y) < 0.001f)
        return false;
    // A negative size puts the rectangle on the other side of the origin. For a width of -50, a
    // local x of -20 becomes 20 and is tested against 50.
    if (extent.x < 0)
    {
        local.x = -local.x;
        extent.x = -extent.x;
    }
    if (extent.y < 0)
    {
        local.y = -local.y;
        extent.y = -extent.y;
    }
    // The test is half-open: a point on the left or top edge hits, and one on the right or bottom
    // edge does not.
    return local.x >= 0 && local.x < extent.x && local.y >= 0 && local.y < extent.y;
}

uint32_t Graphic::FindCursorInContext(const RenderContext& context, int32_t playerIndex, const Vector2& point)
{
    if (!IsPresented())
        return 0;
    // A cursor returned by the base lookup takes precedence over this graphic's own cursor.
    if (const uint32_t cursor = Actor::FindCursorInContext(context, playerIndex, point))
        return cursor;
    CheckPlayerIndex(playerIndex);
    const uint32_t handle = cursors[playerIndex];
    if (!handle)
        return 0;
    // The own handle applies only where the graphic's hit test succeeds, under the same method and
    // child rules.
    return HitTestInContext(context, point) ? handle : 0;
}

void Graphic::TransformRenderContext(RenderContext& out, const RenderContext& parentContext)
{
    // The output starts from a default context, so nothing carries over from a previous use of
    // out.
    out = RenderContext();
    out.transform = CalcTransformMatrix() * parentContext.transform;
    out.color = parentContext.color * GetColor();
    const BlendMode mode = GetBlendMode();
    // BLEND_DEFAULT inherits the parent's mode, so a child under an additive parent draws
    // additively unless it sets a mode of its own.
    out.blendMode = mode != BLEND_DEFAULT ? int32_t(mode) : parentContext.blendMode;
}

Matrix32 Graphic::CalcTransformMatrix()
{
    const Vector2 extent = GetSize();
    // The pivot is a fraction of the size. For a 100 by 40 graphic with pivot (0.5, 0.5) at
    // position (200, 100), the pivot point is (50, 20). The matrix is then built with the offset
    // (150, 80), and scale and rotation act about that point.
    const Vector2 pivotPoint(extent.x * pivot.x, extent.y * pivot.y);
    const float angle = float(DegreesToRadians(double(rotation)));
    Matrix32 matrix;
    matrix.MakeTransform(pivotPoint, scale, angle, position - pivotPoint);
    return matrix;
}

bool Graphic::IsPresented()
{
    // Size and color are read through virtuals, so a derived type's color also decides whether the
    // graphic is presented.
    return !layoutPending && visible && GetColor().a >= 4;
}

void Graphic::OnInteriorLoaded(Actor* root)
{
    Graphic* graphic = DynamicCast<Graphic>(root);
    if (!graphic)
        return;
    // The root's own size is saved before the root is resized to this graphic. GetDefaultSize can
    // then report the interior's designed size. A root that is not a Graphic changes nothing.
    interiorRootSize = graphic->GetSize();
    const Vector2 own = GetSize();
    graphic->SetSize(own.x, own.y);
    // Anchored children of the interior lay themselves out against this size.
    graphic->Update(0);
}

Vector2 Graphic::GetDefaultSize()
{
    // Without an interior the default is 100 by 100, the same size the constructor sets.
    return interior.empty() ? Vector2(100.0f, 100.0f) : interiorRootSize;
}

void Graphic::SetCursor(int32_t index, Graphic* visual)
{
    CheckPlayerIndex(index);
    CursorRegistry* registry = CursorRegistry::GetCurrent();
    // Registering copies the visual, which a script class may refuse: the
    // released handle is gone first.
    const uint32_t released = cursors[index];
    cursors[index] = 0;
    if (released && registry)
        registry->ReleaseCursor(released);
    // Without a current registry the slot ends at 0, and the previous handle is dropped without a
    // release call.
    cursors[index] = registry ? registry->RegisterCursor(visual) : 0;
}

void Graphic::SetCursorFromSkin(int32_t index, const std::string& visualName)
{
    // A missing skin scene, or a name that is not a Graphic, passes null on to SetCursor; the old
    // handle is still released there first.
    Graphic* visual = nullptr;
    if (Actor* skin = GetSkinScene())
        visual = DynamicCast<Graphic>(skin->actors.FindByName(visualName));
    SetCursor(index, visual);
}

uint32_t Graphic::GetCursor(int32_t index) const
{
    CheckPlayerIndex(index);
    return cursors[index];
}

void Graphic::UpdateLayout()
{
    // Without anchors or a parent nothing is recorded either, so the reference size keeps its
    // value until both exist.
    if (!anchors || !parent)
        return;
    Graphic* parentGraphic = CheckedCast<Graphic>(parent);
    const Vector2 parentSize = parentGraphic->GetSize();
    if (HasReferenceSize())
    {
        // Horizontal anchors are checked in this order: centre, then left and right together, then
        // right alone; left alone keeps the position. Example: the reference width is 800 and the
        // parent is now 1000, so dx is 200. With ANCHOR_CENTER_H the graphic moves by 100. With
        // ANCHOR_RIGHT it moves by 200. With left and right it widens by 200 and moves by 200
        // times pivot.x.
        const float dx = parentSize.x - layoutReferenceSize.x;
        if (anchors & ANCHOR_CENTER_H)
            SetPosition(position.x + dx * 0.5f, position.y);
        else if ((anchors & ANCHOR_LEFT) && (anchors & ANCHOR_RIGHT))
        {
            const Vector2 extent = GetSize();
            SetSize(extent.x + dx, extent.y);
            // Keeps the left edge where it was.
            SetPosition(position.x + dx * pivot.x, position.y);
        }
        else if (anchors & ANCHOR_RIGHT)
            SetPosition(position.x + dx, position.y);

        // The vertical axis follows the same rules with dy, independently of the horizontal
        // choice.
        const float dy = parentSize.y - layoutReferenceSize.y;
        if (anchors & ANCHOR_CENTER_V)
            SetPosition(position.x, position.y + dy * 0.5f);
        else if ((anchors & ANCHOR_TOP) && (anchors & ANCHOR_BOTTOM))
        {
            const Vector2 extent = GetSize();
            SetSize(extent.x, extent.y + dy);
            SetPosition(position.x, position.y + dy * pivot.y);
        }
        else if (anchors & ANCHOR_BOTTOM)
            SetPosition(position.x, position.y + dy);
    }
    // The size is recorded on every call, so the next call reacts only to the change since this
    // one.
    layoutReferenceSize = parentSize;
}

void Graphic::BeginDraw(const RenderContext& context)
{
    PlatformRenderer* renderer = RendererSubsystem.GetInstance();
    // Each BeginDraw pushes the renderer's transform stack and needs a matching EndDraw to pop it.
    // Otherwise later drawing inherits this context's transform.
    renderer->PushTransform(false);
    renderer->MultiplyTransform(context.transform);
    ApplyBlendMode(context.blendMode);
}

void Graphic::EndDraw()
{
    RendererSubsystem.GetInstance()->PopTransform(false);
}

void Graphic::ApplyBlendMode(int32_t mode)
{
    // The default is source alpha over inverse source alpha. Every mode not listed below keeps it,
    // including default, alpha and silhouette.
    int source = BLEND_FACTOR_SRCALPHA;
    int destination = BLEND_FACTOR_INVSRCALPHA;
    switch (mode)
    {
    case BLEND_ADD:
        destination = BLEND_FACTOR_ONE;
        break;
    case BLEND_BURN:
        source = BLEND_FACTOR_DESTCOLOR;
        break;
    case BLEND_OVERLAY:
        source = BLEND_FACTOR_DESTCOLOR;
        destination = BLEND_FACTOR_ONE;
        break;
    case BLEND_MODULATE:
        source = BLEND_FACTOR_DESTCOLOR;
        destination = BLEND_FACTOR_ZERO;
        break;
    case BLEND_MODULATE2X:
        source = BLEND_FACTOR_DESTCOLOR;
        destination = BLEND_FACTOR_SRCCOLOR;
        break;
    default:
        break;
    }
    RendererSubsystem.GetInstance()->SetBlendFunc(source, destination);
}

bool Graphic::HasReferenceSize() const
{
    // The size counts as unset only while both components hold UnsetReferenceSize.
    return !(layoutReferenceSize.x == UnsetReferenceSize && layoutReferenceSize.y == UnsetReferenceSize);
}

void Graphic::CheckPlayerIndex(int32_t index) const
{
    // Scripts pass any number here.
    if (index < 0 || index >= PlayerCount)
        QEL_ASSERTION_FAILED("Index out of bounds");
}

// Position, size, scale, pivot, rotation and visibility are set through the virtual setters, so
// edits and animations reach derived overrides. Color, BlendMode and HitTestMethod are written
// straight to their fields. Anchors is a plain field and is not animatable.
void Graphic::Register()
{
    ClassInfo* info = GetStaticClassInfo();
    RegisterClassProperty<bool, Graphic>("Visible", &Graphic::visible, &Graphic::SetVisible);
    RegisterAnimatableProperty(info, "Visible", TypedAnimator<bool>::GetStaticClassInfo());
    RegisterClassProperty<float, Graphic>("Rotation", &Graphic::rotation, &Graphic::SetRotation);
    RegisterAnimatableProperty(info, "Rotation", TypedAnimator<float>::GetStaticClassInfo());
    RegisterClassProperty<Vector2, Graphic>("Position", &Graphic::position,
                                            [](Graphic& g, Vector2 v) { g.SetPosition(v.x, v.y); });
    RegisterAnimatableProperty(info, "Position", TypedAnimator<Vector2>::GetStaticClassInfo());
    RegisterClassProperty<Vector2, Graphic>("Scale", &Graphic::scale,
                                            [](Graphic& g, Vector2 v) { g.SetScale(v.x, v.y); });
    RegisterAnimatableProperty(info, "Scale", TypedAnimator<Vector2>::GetStaticClassInfo());
    RegisterClassProperty<Vector2, Graphic>("Pivot", &Graphic::pivot,
                                            [](Graphic& g, Vector2 v) { g.SetPivot(v.x, v.y); });
    RegisterAnimatableProperty(info, "Pivot", TypedAnimator<Vector2>::GetStaticClassInfo());
    RegisterClassProperty<Vector2, Graphic>("Size", &Graphic::GetSize,
                                            [](Graphic& g, Vector2 v) { g.SetSize(v.x, v.y); });
    RegisterAnimatableProperty(info, "Size", TypedAnimator<Vector2>::GetStaticClassInfo());
    RegisterClassProperty<Color, Graphic>("Color", &Graphic::GetColor,
                                          [](Graphic& g, Color c) { g.color = c; });
    RegisterAnimatableProperty(info, "Color", TypedAnimator<Color>::GetStaticClassInfo());
    RegisterClassProperty<BlendMode, Graphic>("BlendMode", &Graphic::GetBlendMode,
                                              [](Graphic& g, BlendMode m) { g.blendMode = m; });
    RegisterAnimatableProperty(info, "BlendMode", TypedAnimator<BlendMode>::GetStaticClassInfo());
    RegisterClassField<Graphic>("Anchors", &Graphic::anchors);
    RegisterClassProperty<HitTestMethod, Graphic>("HitTestMethod", &Graphic::GetHitTestMethod,
                                                  [](Graphic& g, HitTestMethod m) { g.hitTestMethod = m; });
    // Old files still carry it; it always reads 0, so it is never written.
    RegisterClassProperty<int, Graphic>(
        "Layer", [](const Graphic&) { return 0; }, [](Graphic&, int) {});
    // The Anchors bit names follow the order of the ANCHOR_ values, from Left as 1 to CenterV as
    // 32.
    SetMetadata(
        "'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::BoolProperty' { Name "
        "'Visible' Group 2 }\t\t'Metadata::FloatProperty' { Name 'Rotation' Group 3 Step 1 "
        "}\t\t'Metadata::Vector2Property' { Name 'Position' Group 4 }\t\t'Metadata::Vector2Property' { "
        "Name 'Scale' Group 5 Step [ 0.01 0.01 ] }\t\t'Metadata::Vector2Property' { Name 'Pivot' Group "
        "6 Step [ 0.01 0.01 ] }\t\t'Metadata::Vector2Property' { Name 'Size' Group 7 "
        "}\t\t'Metadata::BitMaskProperty' { Name 'Anchors' BitNames "
        "'Left,Right,Top,Bottom,CenterH,CenterV' }\t\t'Metadata::ColorProperty' { Name 'Color' Group 9 "
        "}\t\t'Metadata::EnumProperty' { Name 'BlendMode' Group 10 Values "
        "'Default,Alpha,Add,Burn,Overlay,Modulate,Modulate2X,Silhouette' }\t\t'Metadata::EnumProperty' "
        "{ Name 'HitTestMethod' Values 'Bounding Rect,Children,Alpha,Skip' } \t]}");
}

void Graphic::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
