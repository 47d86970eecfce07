/*
 * Renders a sticker as a filled rectangle of its own colour over its size, a black frame and its
 * text in black at size 15, always alpha-blended. Register exposes the text as a multiline,
 * localizable string.
 */
#include "Common/Sticker.h"
#include "Common/CoreUtils.h"
#include "Common/PropertyInfo.h"
#include "TeskSources/Common/PlatformRenderer.h"

QEL_IMPLEMENT_CLASS(Qel::Sticker, Qel::Graphic, &Qel::Sticker::Register);

namespace Qel
{
Sticker::Sticker()
{
    color = Color(0xFFFFFFC0u);
    hitTestMethod = HIT_TEST_BOUNDING_RECT;
}

void Sticker::RenderInContext(const RenderContext& context)
{
    // A hidden sticker draws nothing at all.
    if (!IsPresented())
        return;
    RenderContext alpha = context;
    // A copy, so the caller's context keeps its blend mode.
    alpha.blendMode = BLEND_ALPHA;
    BeginDraw(alpha);
    PlatformRenderer* renderer = RendererSubsystem.GetInstance();
    const Vector2 origin(0.0f, 0.0f);
    const Vector2 extent = GetSize();
    const Color black(0xFF000000u);
    // The note's own colour, not the context's.
    renderer->DrawAabb2d(origin, extent, color, true);
    // The same rectangle drawn again unfilled, in black, as the frame.
    renderer->DrawAabb2d(origin, extent, black, false);
    // Empty text inside a parent shows the name; a top-level sticker with empty text shows
    // nothing.
    const std::string& shown = text.empty() && parent ? name : text;
    renderer->DrawTextWithDefaultFont(Aabb2(origin, extent), ToWideString(shown), black, 15.0f, 1, 1, 0.0f);
    EndDraw();
}

void Sticker::Register()
{
    RegisterClassField<Sticker>("Text", &Sticker::text);
    SetMetadata("'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::StringProperty' { Name "
                "'Text' IsMultiline true Localizable true }\t]}");
}

void Sticker::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
