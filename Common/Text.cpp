/*
 * Registers Qel::Text with the class system and gives it rendering and property registration.
 * Drawing is handed to the TextLook base. Register, named in the macro below, fills the class's
 * reflection and animation tables and stores its editor metadata.
 */
#include "Common/Text.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/PropertyInfo.h"

QEL_IMPLEMENT_CLASS(Qel::Text, Qel::Graphic, &Qel::Text::Register);

namespace Qel
{
void Text::RenderInContext(const RenderContext& context)
{
    // Text is both the Graphic being drawn and the TextLook holding the look, so it passes itself
    // as the owner whose size and presentation state Draw reads.
    Draw(*this, context);
}

void Text::Register()
{
    ClassInfo* info = GetStaticClassInfo();
    // FontName is registered with a setter lambda rather than as a plain field, so assigning it
    // also runs SetFontName's font lookup; the other entries are written straight into their
    // fields.
    RegisterClassProperty<std::string, Text>("FontName", &Text::fontName,
                                             [](Text& text, std::string name) { text.SetFontName(name); });
    RegisterClassField<Text>("FontSize", &Text::fontSize);
    // Each plain field is paired with an animatable registration whose animator type matches the
    // field's own type: float, std::string, Color or one of the alignment enums.
    RegisterAnimatableProperty(info, "FontSize", TypedAnimator<float>::GetStaticClassInfo());
    RegisterClassField<Text>("LineIndent", &Text::lineIndent);
    RegisterAnimatableProperty(info, "LineIndent", TypedAnimator<float>::GetStaticClassInfo());
    RegisterClassField<Text>("Text", &Text::text);
    RegisterAnimatableProperty(info, "Text", TypedAnimator<std::string>::GetStaticClassInfo());
    RegisterClassField<Text>("TextColor", &Text::textColor);
    RegisterAnimatableProperty(info, "TextColor", TypedAnimator<Color>::GetStaticClassInfo());
    RegisterClassField<Text>("ShadowColor", &Text::shadowColor);
    RegisterAnimatableProperty(info, "ShadowColor", TypedAnimator<Color>::GetStaticClassInfo());
    RegisterClassField<Text>("HAlign", &Text::hAlign);
    RegisterAnimatableProperty(info, "HAlign", TypedAnimator<HorizontalAlignment>::GetStaticClassInfo());
    RegisterClassField<Text>("VAlign", &Text::vAlign);
    RegisterAnimatableProperty(info, "VAlign", TypedAnimator<VerticalAlignment>::GetStaticClassInfo());
    // The metadata is one string with tab separators and a $CLASS_NAME$ placeholder, stored as
    // given on the static class info by SetMetadata below.
    SetMetadata(
        "'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::FontProperty' { Name "
        "'FontName' }\t\t'Metadata::FloatProperty' { Name 'FontSize' }\t\t'Metadata::StringProperty' "
        "{ Name 'Text' IsMultiline true Localizable true }\t\t'Metadata::ColorProperty' { Name "
        "'TextColor' }\t\t'Metadata::ColorProperty' { Name 'ShadowColor' }\t\t'Metadata::EnumProperty' "
        "{ Name 'HAlign' Values 'Left,Center,Right' }\t\t'Metadata::EnumProperty' { Name 'VAlign' "
        "Values 'Top,Center,Bottom' }\t\t'Metadata::FloatProperty' { Name 'LineIndent' }\t]}");
}

void Text::SetMetadata(std::string text)
{
    // The text is moved into the class info, so the argument passed by value is not copied a
    // second time.
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
