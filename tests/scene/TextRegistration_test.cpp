// The reflective surface of the text actors, the skin piece, the sticker and
// the folder markers: what files may say about them, in which order it is
// written, what animates, and the editor's texts.
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/ClassRegistry.h"
#include "Common/Exception.h"
#include "Common/Folder.h"
#include "Common/Sticker.h"
#include "Common/Text.h"
#include "Common/TextPresenter.h"
#include "Common/Visual.h"
#include "tests/scene/SceneTestSupport.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

using namespace Qel;
using testing::ElementsAreArray;

namespace
{
struct Row
{
    const char* name;
    ClassInfo* base;
    // Own properties in registration order, each with its animator class
    // (null: not animatable).
    std::vector<std::pair<std::string, ClassInfo*>> properties;
    std::string metadata;
};

std::vector<Row> Rows()
{
    ClassInfo* real = TypedAnimator<float>::GetStaticClassInfo();
    ClassInfo* string = TypedAnimator<std::string>::GetStaticClassInfo();
    ClassInfo* color = TypedAnimator<Color>::GetStaticClassInfo();
    ClassInfo* hAlign = TypedAnimator<HorizontalAlignment>::GetStaticClassInfo();
    ClassInfo* vAlign = TypedAnimator<VerticalAlignment>::GetStaticClassInfo();
    ClassInfo* graphic = Graphic::GetStaticClassInfo();
    ClassInfo* actor = Actor::GetStaticClassInfo();
    return {
        {"Qel::Text",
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
        {"Qel::TextPresenter",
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
        {"Qel::Sticker",
         graphic,
         {{"Text", nullptr}},
         "'Metadata::Class' {\tName 'Qel::Sticker'\tProperties [\t\t'Metadata::StringProperty' { Name 'Text' "
         "IsMultiline true Localizable true }\t]}"},
        {"Qel::Visual", graphic, {{"ControlClass", nullptr}}, ""},
        {"Qel::FolderBegin",
         actor,
         {{"Expanded", nullptr}},
         "'Metadata::Class' {\tName 'Qel::FolderBegin'\tProperties [\t\t'Metadata::BoolProperty' { Name "
         "'Expanded' }\t]}"},
        {"Qel::FolderEnd", actor, {}, ""},
    };
}

TEST(TextRegistration, ClassesPropertiesAnimatorsAndMetadata)
{
    for (const Row& row : Rows())
    {
        SCOPED_TRACE(row.name);
        ClassInfo* info = ClassRegistry::GetInstance().FindClass(row.name);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetBaseClassInfo(), row.base);
        EXPECT_EQ(info->GetMetadata(), row.metadata);

        ClassInfo::PropertyList own;
        info->GetProperties(own, false);
        std::vector<std::string> names;
        for (PropertyInfo* property : own)
        {
            names.push_back(property->GetName());
            EXPECT_EQ(property->GetFlags(), 0u) << property->GetName();
        }
        std::vector<std::string> expected;
        for (const auto& entry : row.properties)
            expected.push_back(entry.first);
        EXPECT_THAT(names, ElementsAreArray(expected));

        // A new object writes nothing: every field is at its default.
        std::unique_ptr<Object> object(info->CreateInstance());
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetClassInfo(), info);
        EXPECT_EQ(QelTest::Write(*object), "\"" + std::string(row.name) + "\" {\n}\n");

        AnimableObject& animable = dynamic_cast<AnimableObject&>(*object);
        for (const auto& [property, animatorClass] : row.properties)
        {
            const AnimatablePropertyRecord* entry =
                AnimatablePropertyRegistry::GetInstance().Find(info->GetProperty(property, false));
            Animator* animator = animable.animators.Create(property);
            if (!animatorClass)
            {
                EXPECT_EQ(entry, nullptr) << property;
                EXPECT_EQ(animator, nullptr) << property;
                continue;
            }
            ASSERT_NE(entry, nullptr) << property;
            EXPECT_EQ(entry->animatorClass, animatorClass) << property;
            EXPECT_EQ(entry->ownerClass, info) << property;
            EXPECT_EQ(entry->keyHook, nullptr) << property;
            ASSERT_NE(animator, nullptr) << property;
            EXPECT_EQ(animator->GetClassInfo(), animatorClass) << property;
        }
    }
}

TEST(TextRegistration, PresentersHaveNoTextInFiles)
{
    EXPECT_EQ(TextPresenter::GetStaticClassInfo()->FindProperty("Text", true), nullptr);
    TextPresenter presenter;
    presenter.SetText("shown, never written");
    EXPECT_EQ(QelTest::Write(presenter), "\"Qel::TextPresenter\" {\n}\n");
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
    EXPECT_EQ(
        QelTest::Write(presenter),
        "\"Qel::TextPresenter\" {\n\tFontName \"Serif\"\n\tTextColor 0xFF102030\n"
        "\tShadowColor 0x00000000\n\tFontSize 12.00000\n\tHAlign 2\n\tVAlign 1\n\tLineIndent 2.00000\n}\n");

    Sticker sticker;
    sticker.text = "remember";
    EXPECT_EQ(QelTest::Write(sticker), "\"Qel::Sticker\" {\n\tText \"remember\"\n}\n");
    FolderBegin folder;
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
    EXPECT_FALSE(text.compound);

    Sticker sticker;
    EXPECT_EQ(sticker.color.value, 0xFFFFFFC0u);
    EXPECT_EQ(sticker.hitTestMethod, HIT_TEST_BOUNDING_RECT);
    EXPECT_EQ(sticker.text, "");

    EXPECT_TRUE(Visual().compound);
    EXPECT_TRUE(FolderBegin().expanded);
}
} // namespace
