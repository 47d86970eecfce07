// The reflective surface of the GUI controls and the font records: bases,
// own properties in registration order, what animates, the editor's texts,
// what a new object writes, and the setters that do more than store.
#include "Common/Button.h"
#include "Common/Edit.h"
#include "Common/Font.h"
#include "Common/Scene.h"
#include "Common/Slider.h"
#include "tests/scene/ControlTestSupport.h"
#include "tests/scene/RegistrationTestSupport.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qel;
using testing::ElementsAre;

namespace
{
// Each row gives a class, the base it must report, its own properties in registration order each
// paired with an animator class or nullptr, and the editor metadata text, which is empty for the
// root scene and the font classes. The rows are in the order the names check below expects, so a
// new row must also go into that list at the same place.
std::vector<QelTest::RegistrationRow> Rows()
{
    // These are the animator classes the rows expect: Button's and Edit's Text share the string
    // one, the four Slider properties use the float one, and Control's Transparent and Enabled use
    // the bool one.
    ClassInfo* boolean = TypedAnimator<bool>::GetStaticClassInfo();
    ClassInfo* real = TypedAnimator<float>::GetStaticClassInfo();
    ClassInfo* string = TypedAnimator<std::string>::GetStaticClassInfo();
    // SkinnedControl is the base of Button, Slider, Edit and Scene, and Object is the base of the
    // three font classes, so both are fetched once and reused.
    ClassInfo* skinned = SkinnedControl::GetStaticClassInfo();
    ClassInfo* object = Object::GetStaticClassInfo();
    // Button's Text metadata carries Localizable true and Edit's Text does not; Scene's
    // RenderTarget is the only enum and lists its values in the metadata.
    return {
        {Control::GetStaticClassInfo(),
         Graphic::GetStaticClassInfo(),
         {{"Transparent", boolean}, {"Enabled", boolean}, {"DefaultFocus", nullptr}, {"Modal", nullptr}},
         "'Metadata::Class' {\tName 'Qel::Control'\tProperties [\t\t'Metadata::BoolProperty' { Name "
         "'Transparent' }\t\t'Metadata::BoolProperty' { Name 'Enabled' }\t\t'Metadata::BoolProperty' { "
         "Name 'DefaultFocus' }\t\t'Metadata::BoolProperty' { Name 'Modal' }\t]}"},
        {skinned,
         Control::GetStaticClassInfo(),
         {{"VisualName", nullptr}, {"SuppressSkin", nullptr}},
         "'Metadata::Class' {\tName 'Qel::SkinnedControl'\tProperties [\t\t'Metadata::StringProperty' { "
         "Name 'VisualName' }\t\t'Metadata::BoolProperty' { Name 'SuppressSkin' }\t]}"},
        {Button::GetStaticClassInfo(),
         skinned,
         {{"Text", string}},
         "'Metadata::Class' {\tName 'Qel::Button'\tProperties [\t\t'Metadata::StringProperty' { Name 'Text' "
         "Localizable true }\t]}"},
        {Slider::GetStaticClassInfo(),
         skinned,
         {{"RangeMin", real}, {"RangeMax", real}, {"Value", real}, {"Step", real}},
         "'Metadata::Class' {\tName 'Qel::Slider'\tProperties [\t\t'Metadata::FloatProperty' { Name "
         "'RangeMin' }\t\t'Metadata::FloatProperty' { Name 'RangeMax' }\t\t'Metadata::FloatProperty' { Name "
         "'Value' }\t\t'Metadata::FloatProperty' { Name 'Step' }\t]}"},
        {Edit::GetStaticClassInfo(),
         skinned,
         {{"Text", string}, {"MaxLength", nullptr}, {"ExclusiveMode", nullptr}, {"CaretChar", nullptr}},
         "'Metadata::Class' {\tName 'Qel::Edit'\tProperties [\t\t'Metadata::StringProperty' { Name 'Text' "
         "}\t\t'Metadata::IntProperty' { Name 'MaxLength' }\t\t'Metadata::BoolProperty' { Name "
         "'ExclusiveMode' }\t\t'Metadata::StringProperty' { Name 'CaretChar' }\t]}"},
        {Scene::GetStaticClassInfo(),
         skinned,
         {{"RenderTarget", nullptr}},
         "'Metadata::Class' {\tName 'Qel::Scene'\tProperties [\t\t'Metadata::EnumProperty' { Name "
         "'RenderTarget' Values 'None,A (256x256),B (256x256),C (512x512),D (1024x1024)' }\t]}"},
        {RootScene::GetStaticClassInfo(), Scene::GetStaticClassInfo(), {}, ""},
        {FontChar::GetStaticClassInfo(),
         object,
         {{"CharCode", nullptr}, {"TexPosition", nullptr}, {"TexSize", nullptr}, {"ACWidths", nullptr}},
         ""},
        {FontCharPair::GetStaticClassInfo(),
         object,
         {{"CharCodeL", nullptr}, {"CharCodeR", nullptr}, {"Delta", nullptr}},
         ""},
        {Font::GetStaticClassInfo(), object, {}, ""},
    };
}

// Besides CheckRegistration on each row, gathers every class name, the abstract classes, and each
// collection a class lists with the false flag as "<class> <collection>". All three lists are then
// compared in row order.
TEST(GuiClassRegistration, ClassesPropertiesAnimatorsAndMetadata)
{
    std::vector<std::string> names, abstract, collections;
    for (const QelTest::RegistrationRow& row : Rows())
    {
        QelTest::CheckRegistration(row);
        names.push_back(row.info->GetClassName());
        if (row.info->IsAbstract())
            abstract.push_back(row.info->GetClassName());
        ClassInfo::CollectionList own;
        row.info->GetCollections(own, false);
        for (CollectionInfo* collection : own)
            collections.push_back(row.info->GetClassName() + " " + collection->GetName());
    }
    EXPECT_THAT(names, ElementsAre("Qel::Control", "Qel::SkinnedControl", "Qel::Button", "Qel::Slider",
                                   "Qel::Edit", "Qel::Scene", "Qel::RootScene", "Qel::FontChar",
                                   "Qel::FontCharPair", "Qel::Font"));
    // Font alone is abstract; FontChar and FontCharPair are not, though they share its Object
    // base.
    EXPECT_THAT(abstract, ElementsAre("Qel::Font"));
    // Characters comes before Pairs, and no control class reports a collection of its own.
    EXPECT_THAT(collections, ElementsAre("Qel::Font Characters", "Qel::Font Pairs"));
}

// These are the values a new control holds before any file or setter touches it. The writing test
// below leaves exactly these out, so an Edit's ExclusiveMode, for example, is written only when
// false.
TEST(GuiClassRegistration, ConstructedControls)
{
    Button button;
    EXPECT_TRUE(button.focusable);
    EXPECT_EQ(button.text, "");
    EXPECT_FALSE(button.pressed);
    EXPECT_EQ(button.playerIndex, -1);
    Slider slider;
    EXPECT_TRUE(slider.focusable);
    EXPECT_EQ(slider.rangeMin, 0.0f);
    EXPECT_EQ(slider.rangeMax, 100.0f);
    EXPECT_EQ(slider.value, 0.0f);
    EXPECT_EQ(slider.step, 1.0f);
    EXPECT_FALSE(slider.dragging);
    EXPECT_EQ(slider.dragPlayer, -1);
    Edit edit;
    EXPECT_TRUE(edit.focusable);
    EXPECT_EQ(edit.maxLength, 50);
    EXPECT_TRUE(edit.exclusiveMode);
    EXPECT_EQ(edit.caretChar, "_");
}

// Changed fields follow the skinned control's, in registration order;
// defaults are left out.
TEST(GuiClassRegistration, ChangedFieldsAreWrittenInRegistrationOrder)
{
    // Only Text differs from a new Button, so it is the one line written.
    Button button;
    button.text = "Play";
    EXPECT_EQ(QelTest::Write(button), "\"Qel::Button\" {\n\tText \"Play\"\n}\n");
    // The fields are set in reverse order with VisualName last. Yet the output puts the skinned
    // control's VisualName first, then RangeMin, RangeMax, Value and Step. Floats get five
    // decimals, e.g. -50 is written as -50.00000.
    Slider slider;
    slider.step = 5;
    slider.value = 20;
    slider.rangeMax = 50;
    slider.rangeMin = -50;
    slider.visualName = "Volume";
    EXPECT_EQ(QelTest::Write(slider), "\"Qel::Slider\" {\n\tVisualName \"Volume\"\n\tRangeMin -50.00000\n"
                                      "\tRangeMax 50.00000\n\tValue 20.00000\n\tStep 5.00000\n}\n");
    // Set in reverse again; MaxLength 8 and ExclusiveMode false differ from the defaults 50 and
    // true, so both appear, in registration order after Text.
    Edit edit;
    edit.caretChar = "|";
    edit.exclusiveMode = false;
    edit.maxLength = 8;
    edit.text = "name";
    EXPECT_EQ(QelTest::Write(edit), "\"Qel::Edit\" {\n\tText \"name\"\n\tMaxLength 8\n\tExclusiveMode false\n"
                                    "\tCaretChar \"|\"\n}\n");
}

// Reuses the control fixture for its Add helper and for the notification log that TakeLog returns.
class SetterTest : public ControlTest::ControlTest
{
};

// Through the properties, as files and animators set them: a slider's Value
// notifies even for the current value; an edit's Text only for a new one.
TEST_F(SetterTest, ValueNotifiesAlwaysTextOnlyWhenItChanges)
{
    Slider* slider = Add<Slider>("volume", 0, 0, 200, 20);
    Edit* edit = Add<Edit>("name", 0, 100, 200, 30);
    // Each property is looked up by name and cast to the typed property matching the FloatProperty
    // and StringProperty kinds in the metadata rows.
    auto* value =
        static_cast<TypedPropertyInfo<float>*>(Slider::GetStaticClassInfo()->GetProperty("Value", false));
    auto* text =
        static_cast<TypedPropertyInfo<std::string>*>(Edit::GetStaticClassInfo()->GetProperty("Text", false));
    // Both sets of 0, the slider's current value, log an entry, and so does 400.
    value->SetValue(slider, 0);
    value->SetValue(slider, 0);
    value->SetValue(slider, 400); // stored as given
    // The "" set logs nothing because the new edit's Text is already empty; the first "x" logs and
    // the repeated "x" does not.
    text->SetValue(edit, "");
    text->SetValue(edit, "x");
    text->SetValue(edit, "x");
    EXPECT_THAT(TakeLog(),
                ElementsAre("slider volume 0", "slider volume 0", "slider volume 400", "edit name x"));
    EXPECT_EQ(slider->value, 400);
}
} // namespace
