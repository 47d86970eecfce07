// The reflective surface of the text actors, the skin piece, the sticker and
// the folder markers: what files may say about them, in which order it is
// written, what animates, and the editor's texts.
#include "Common/Animator.h"
#include "Common/Exception.h"
#include "Common/Folder.h"
#include "Common/Sticker.h"
#include "Common/Text.h"
#include "Common/TextPresenter.h"
#include "Common/Visual.h"
#include "tests/scene/RegistrationTestSupport.h"
#include "tests/scene/SceneTestSupport.h"
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

using namespace Qel;

namespace
{
// Each row gives a class, its expected base class, its properties in registration order with the
// animator class expected for each (null where none is expected), and the expected editor metadata
// text.
std::vector<QelTest::RegistrationRow> Rows()
{
    ClassInfo* real = TypedAnimator<float>::GetStaticClassInfo();
    ClassInfo* string = TypedAnimator<std::string>::GetStaticClassInfo();
    ClassInfo* color = TypedAnimator<Color>::GetStaticClassInfo();
    ClassInfo* hAlign = TypedAnimator<HorizontalAlignment>::GetStaticClassInfo();
    ClassInfo* vAlign = TypedAnimator<VerticalAlignment>::GetStaticClassInfo();
    ClassInfo* graphic = Graphic::GetStaticClassInfo();
    ClassInfo* actor = Actor::GetStaticClassInfo();
    return {
        {Text::GetStaticClassInfo(),
         graphic,
         {{"FontName", nullptr},
          {"FontSize", real},
          {"LineIndent", real},
          {"Text", string},
          {"TextColor", color},
          {"ShadowColor", color},
          {"HAlign", hAlign},
          {"VAlign", vAlign}},
         "'Metadata::Class' {\tName 'Qel::Text'\tProperties [\t\t'Metadata::FontProperty' { Name 'FontName' "
         "}\t\t'Metadata::FloatProperty' { Name 'FontSize' }\t\t'Metadata::StringProperty' { Name 'Text' "
         "IsMultiline true Localizable true }\t\t'Metadata::ColorProperty' { Name 'TextColor' "
         "}\t\t'Metadata::ColorProperty' { Name 'ShadowColor' }\t\t'Metadata::EnumProperty' { Name 'HAlign' "
         "Values 'Left,Center,Right' }\t\t'Metadata::EnumProperty' { Name 'VAlign' Values "
         "'Top,Center,Bottom' }\t\t'Metadata::FloatProperty' { Name 'LineIndent' }\t]}"},
        {TextPresenter::GetStaticClassInfo(),
         graphic,
         {{"FontName", string},
          {"TextColor", color},
          {"ShadowColor", color},
          {"FontSize", real},
          {"HAlign", hAlign},
          {"VAlign", vAlign},
          {"LineIndent", real}},
         "'Metadata::Class' {\tName 'Qel::TextPresenter'\tProperties [\t\t'Metadata::ColorProperty' { Name "
         "'TextColor' }\t\t'Metadata::ColorProperty' { Name 'ShadowColor' }\t\t'Metadata::FloatProperty' { "
         "Name 'FontSize' }\t\t'Metadata::StringProperty' { Name 'FontName' }\t\t'Metadata::EnumProperty' { "
         "Name 'HAlign' Values 'Left,Center,Right' }\t\t'Metadata::EnumProperty' { Name 'VAlign' Values "
         "'Top,Center,Bottom' }\t\t'Metadata::FloatProperty' { Name 'LineIndent' }\t]}"},
        {Sticker::GetStaticClassInfo(),
         graphic,
         {{"Text", nullptr}},
         "'Metadata::Class' {\tName 'Qel::Sticker'\tProperties [\t\t'Metadata::StringProperty' { Name 'Text' "
         "IsMultiline true Localizable true }\t]}"},
        {Visual::GetStaticClassInfo(), graphic, {{"ControlClass", nullptr}}, ""},
        {FolderBegin::GetStaticClassInfo(),
         actor,
         {{"Expanded", nullptr}},
         "'Metadata::Class' {\tName 'Qel::FolderBegin'\tProperties [\t\t'Metadata::BoolProperty' { Name "
         "'Expanded' }\t]}"},
        {FolderEnd::GetStaticClassInfo(), actor, {}, ""},
    };
}

TEST(TextRegistration, ClassesPropertiesAnimatorsAndMetadata)
{
    std::vector<std::string> names;
    for (const QelTest::RegistrationRow& row : Rows())
    {
        QelTest::CheckRegistration(row);
        // Collects the class names in row order for the comparison below.
        names.push_back(row.info->GetClassName());
    }
    // The names files know them by.
    EXPECT_EQ(names, (std::vector<std::string>{"Qel::Text", "Qel::TextPresenter", "Qel::Sticker",
                                               "Qel::Visual", "Qel::FolderBegin", "Qel::FolderEnd"}));
}

TEST(TextRegistration, PresentersHaveNoTextInFiles)
{
    EXPECT_EQ(TextPresenter::GetStaticClassInfo()->FindProperty("Text", true), nullptr);
    TextPresenter presenter;
    // Text set in code stays out of the written file.
    presenter.SetText("shown, never written");
    EXPECT_EQ(QelTest::Write(presenter), "\"Qel::TextPresenter\" {\n}\n");
    // A file that gives a presenter a Text throws, because the class has no such property.
    EXPECT_THROW(QelTest::Create("\"Qel::TextPresenter\" { Text \"x\" }"), Exception::Generic);
}

// Changed fields follow the graphic's, in registration order. The font
// names are set as fields: writing reads them without the font system.
TEST(TextRegistration, ChangedFieldsAreWrittenInRegistrationOrder)
{
    Text text;
    text.size = Vector2(50, 20);
    text.vAlign = ALIGN_VERTICAL_BOTTOM;
    text.hAlign = ALIGN_HORIZONTAL_CENTER;
    text.shadowColor = Color(0x80000000u);
    text.textColor = Color(0xFFFFFFFFu);
    text.text = "$title";
    text.lineIndent = 2;
    text.fontSize = 20;
    text.fontName = "Serif";
    // Size comes first from the graphic, then the fields in registration order rather than the
    // order they were set. Enums are written as numbers: center gives HAlign 1 and bottom gives
    // VAlign 2.
    EXPECT_EQ(QelTest::Write(text), "\"Qel::Text\" {\n\tSize [ 50.00000 20.00000 ]\n\tFontName \"Serif\"\n"
                                    "\tFontSize 20.00000\n\tLineIndent 2.00000\n\tText \"$title\"\n"
                                    "\tTextColor 0xFFFFFFFF\n\tShadowColor 0x80000000\n\tHAlign 1\n"
                                    "\tVAlign 2\n}\n");

    TextPresenter presenter;
    presenter.lineIndent = 2;
    presenter.vAlign = ALIGN_VERTICAL_CENTER;
    presenter.hAlign = ALIGN_HORIZONTAL_RIGHT;
    presenter.fontSize = 12;
    presenter.shadowColor = Color(0u);
    presenter.textColor = Color(0xFF102030u);
    presenter.fontName = "Serif";
    // The presenter follows its own registration order, TextColor before FontSize; right is HAlign
    // 2 and center is VAlign 1.
    EXPECT_EQ(
        QelTest::Write(presenter),
        "\"Qel::TextPresenter\" {\n\tFontName \"Serif\"\n\tTextColor 0xFF102030\n"
        "\tShadowColor 0x00000000\n\tFontSize 12.00000\n\tHAlign 2\n\tVAlign 1\n\tLineIndent 2.00000\n}\n");

    Sticker sticker;
    sticker.text = "remember";
    EXPECT_EQ(QelTest::Write(sticker), "\"Qel::Sticker\" {\n\tText \"remember\"\n}\n");
    FolderBegin folder;
    // Expanded defaults to true, as the last check shows, so only false is written.
    folder.expanded = false;
    EXPECT_EQ(QelTest::Write(folder), "\"Qel::FolderBegin\" {\n\tExpanded false\n}\n");
}

TEST(TextRegistration, DefaultsOfNewObjects)
{
    Text text;
    EXPECT_EQ(text.textColor.value, 0xFF0000FFu);
    EXPECT_EQ(text.shadowColor.value, 0xFF000000u);
    EXPECT_EQ(text.fontSize, 15.0f);
    EXPECT_EQ(text.text, "");
    EXPECT_EQ(text.fontName, "");
    EXPECT_EQ(text.font, nullptr);
    EXPECT_EQ(text.hAlign, ALIGN_HORIZONTAL_LEFT);
    EXPECT_EQ(text.vAlign, ALIGN_VERTICAL_TOP);
    EXPECT_EQ(text.lineIndent, 0.0f);
    // Text is not compound, whereas a Visual is.
    EXPECT_FALSE(text.compound);

    Sticker sticker;
    EXPECT_EQ(sticker.color.value, 0xFFFFFFC0u);
    EXPECT_EQ(sticker.hitTestMethod, HIT_TEST_BOUNDING_RECT);
    EXPECT_EQ(sticker.text, "");

    EXPECT_TRUE(Visual().compound);
    EXPECT_TRUE(FolderBegin().expanded);
}
} // namespace
