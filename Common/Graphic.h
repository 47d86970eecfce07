// Qel::Graphic: the actor with a place on screen. A rectangle from (0, 0) to
// `size`, scaled and rotated about its pivot point, which lies at `position`
// in the parent's space; laid out against its parent by anchors, hit-tested,
// and able to name a cursor per player. It draws nothing itself: drawing
// types wrap their renderer calls in BeginDraw and EndDraw.
//
// In qel_scene (fragment 55-scene), which links qel_render; BeginDraw/EndDraw apply the blend table over
// the renderer's accessor. A player index outside 0 to 3 in SetCursor or FindCursorInContext is the
// assertion "Index out of bounds".
//
// Tests: tests/scene/Graphic_test.cpp and FrameTimer_test.cpp in test_scene (QelTest::Panel, a container
// graphic that fills its rectangle through the renderer; QelTest::RecordingRenderer logs the renderer
// calls); test_scene_render (GraphicRender_test.cpp) draws panels with the Direct3D renderer over the
// stand-in and reads the pixels back (transforms, the blend table). Fuzz: fuzz_scene_archive (corpus
// graphic, graphic_plain_parent): layout, hit tests, cursor queries and drawing. Benchmark: bench_graphic
// (bench/GraphicBench.cpp): one frame of 10,000 graphics (layout, render walk, four cursor queries) in
// microseconds, against the same work over plain arrays.
#pragma once
#include "Common/Actor.h"
#include <cstdint>

namespace Qel
{
enum : uint32_t
{
    ANCHOR_LEFT = 1,
    ANCHOR_RIGHT = 2,
    ANCHOR_TOP = 4,
    ANCHOR_BOTTOM = 8,
    ANCHOR_CENTER_H = 16,
    ANCHOR_CENTER_V = 32,
};

// The renderer's blend factors.
enum : int
{
    BLEND_FACTOR_ZERO = 0,
    BLEND_FACTOR_ONE = 1,
    BLEND_FACTOR_SRCCOLOR = 2,
    BLEND_FACTOR_INVSRCCOLOR = 3,
    BLEND_FACTOR_SRCALPHA = 4,
    BLEND_FACTOR_INVSRCALPHA = 5,
    BLEND_FACTOR_DESTCOLOR = 6,
    BLEND_FACTOR_INVDESTCOLOR = 7,
    BLEND_FACTOR_DESTALPHA = 8,
    BLEND_FACTOR_INVDESTALPHA = 9,
};

class Graphic : public AnimableClass<Graphic, Actor>
{
public:
    static const int32_t PlayerCount = 4;

    Graphic();
    ~Graphic() override;

    void Assign(const Actor& source) override;
    // Records the new parent's size without moving; not presented until the
    // next Update.
    void SetParent(Actor* actor) override;
    void Update(int32_t timeDelta) override;
    void AcquireResources() override;
    void ReleaseResources() override;
    bool HitTestInContext(const RenderContext& context, const Vector2& point) override;
    uint32_t FindCursorInContext(const RenderContext& context, int32_t playerIndex,
                                 const Vector2& point) override;
    void TransformRenderContext(RenderContext& out, const RenderContext& parentContext) override;
    Matrix32 CalcTransformMatrix() override;
    // Not while a layout is pending, when hidden, or with alpha below 4.
    bool IsPresented() override;
    void OnInteriorLoaded(Actor* root) override;

    // Layout, hit tests and drawing read and change these through the
    // virtuals, so that a derived type can serve them.
    virtual Vector2 GetDefaultSize();
    virtual HitTestMethod GetHitTestMethod() { return hitTestMethod; }
    virtual void SetRotation(float degrees) { rotation = degrees; }
    virtual void SetPosition(float x, float y) { position = Vector2(x, y); }
    virtual Vector2 GetSize() { return size; }
    virtual void SetSize(float x, float y) { size = Vector2(x, y); }
    virtual void SetPivot(float x, float y) { pivot = Vector2(x, y); }
    virtual void SetScale(float x, float y) { scale = Vector2(x, y); }
    virtual Color GetColor() { return color; }
    virtual BlendMode GetBlendMode() { return blendMode; }
    virtual void SetVisible(bool value) { visible = value; }
    // Registers a copy of the visual as player `index`'s cursor over this
    // graphic, releasing the one it replaces; null for none.
    virtual void SetCursor(int32_t index, Graphic* visual);

    // The skin piece of that name, or none when there is no such graphic.
    void SetCursorFromSkin(int32_t index, const std::string& visualName);
    // Follows the parent's size changes by the anchors.
    void UpdateLayout();
    uint32_t GetCursor(int32_t index) const;

    // The drawing types' preamble and postamble: the context's transform on
    // the renderer's world stack, and its blend mode.
    static void BeginDraw(const RenderContext& context);
    static void EndDraw();
    static bool IsSilhouette(int32_t mode) { return mode == BLEND_SILHOUETTE; }
    static void ApplyBlendMode(int32_t mode);

    bool layoutPending;
    BlendMode blendMode;
    HitTestMethod hitTestMethod;
    bool visible;
    float rotation;
    Vector2 position;
    Vector2 size;
    Vector2 pivot;
    Vector2 scale;
    Color color;
    uint32_t anchors;
    // Both components UnsetReferenceSize until a parent size was taken.
    Vector2 layoutReferenceSize;
    Vector2 interiorRootSize;
    uint32_t cursors[PlayerCount];

    // 3.4e38, below the largest float: files and tools know this value.
    static constexpr float UnsetReferenceSize = 3.4e38f;

    static void Register();
    static void SetMetadata(std::string text);

protected:
    // "Index out of bounds" outside 0 to 3: scripts pass any number.
    void CheckPlayerIndex(int32_t index) const;
    // The point in this graphic's rectangle: false when it lies outside or the
    // rectangle has no area; otherwise its local coordinates and the size,
    // both mirrored to positive where the size is negative.
    bool LocateInRect(const RenderContext& context, const Vector2& point, Vector2& local, Vector2& extent);

private:
    bool HasReferenceSize() const;
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::Graphic, Qel::Actor);
