/*
 * Registers the presenter's reflected properties with their animators, keeps the class-wide
 * default text that each new presenter copies, and draws by handing the presenter and the render
 * context to Draw.
 */
#include "Common/TextPresenter.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/PropertyInfo.h"

// Register is given as the class's registration function, so it runs when the class itself is
// registered.
QEL_IMPLEMENT_CLASS(Qel::TextPresenter, Qel::Graphic, &Qel::TextPresenter::Register);

namespace Qel
{
// Starts empty, so presenters made before any SetDefaultText call start with empty text.
std::string TextPresenter::defaultText;

TextPresenter::TextPresenter()
{
    // The text is copied rather than shared, which is why later SetDefaultText calls leave
    // existing presenters unchanged.
    text = defaultText;
}

void TextPresenter::RenderInContext(const RenderContext& context)
{
    Draw(*this, context);
}

std::string TextPresenter::GetDefaultText()
{
    return defaultText;
}

void TextPresenter::SetDefaultText(std::string text)
{
    defaultText = std::move(text);
}

void TextPresenter::Register()
{
    ClassInfo* info = GetStaticClassInfo();
    // FontName is written through a lambda that calls SetFontName. The other properties are
    // written straight into their fields, so no setter runs for them.
    RegisterClassProperty<std::string, TextPresenter>("FontName", &TextPresenter::fontName,
                                                      [](TextPresenter& presenter, std::string name)
                                                      { presenter.SetFontName(name); });
    // Each property is paired with an animator of its own value type, for example Color for
    // TextColor and float for FontSize.
    RegisterAnimatableProperty(info, "FontName", TypedAnimator<std::string>::GetStaticClassInfo());
    RegisterClassField<TextPresenter>("TextColor", &TextPresenter::textColor);
    RegisterAnimatableProperty(info, "TextColor", TypedAnimator<Color>::GetStaticClassInfo());
    RegisterClassField<TextPresenter>("ShadowColor", &TextPresenter::shadowColor);
    RegisterAnimatableProperty(info, "ShadowColor", TypedAnimator<Color>::GetStaticClassInfo());
    RegisterClassField<TextPresenter>("FontSize", &TextPresenter::fontSize);
    RegisterAnimatableProperty(info, "FontSize", TypedAnimator<float>::GetStaticClassInfo());
    RegisterClassField<TextPresenter>("HAlign", &TextPresenter::hAlign);
    RegisterAnimatableProperty(info, "HAlign", TypedAnimator<HorizontalAlignment>::GetStaticClassInfo());
    RegisterClassField<TextPresenter>("VAlign", &TextPresenter::vAlign);
    RegisterAnimatableProperty(info, "VAlign", TypedAnimator<VerticalAlignment>::GetStaticClassInfo());
    RegisterClassField<TextPresenter>("LineIndent", &TextPresenter::lineIndent);
    RegisterAnimatableProperty(info, "LineIndent", TypedAnimator<float>::GetStaticClassInfo());
    // A tab-separated metadata record that names each property and the editor kind it gets. The
    // enum properties list their values in the order Left, Center, Right and Top, Center, Bottom.
    SetMetadata(
        "'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::ColorProperty' { Name "
        "'TextColor' }\t\t'Metadata::ColorProperty' { Name 'ShadowColor' }\t\t'Metadata::FloatProperty' "
        "{ Name 'FontSize' }\t\t'Metadata::StringProperty' { Name 'FontName' }\t\t"
        "'Metadata::EnumProperty' { Name 'HAlign' Values 'Left,Center,Right' }\t\t"
        "'Metadata::EnumProperty' { Name 'VAlign' Values 'Top,Center,Bottom' }\t\t"
        "'Metadata::FloatProperty' { Name 'LineIndent' }\t]}");
}

void TextPresenter::SetMetadata(std::string text)
{
    // Stored on the static class info, so the record is shared by all presenters.
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
