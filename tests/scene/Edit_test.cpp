// Edits with the fixture's skin: which keys type, the length limit, the
// exclusive mode against the focus manager's modal range, notifications and
// what the presenter shows.
#include "Common/Edit.h"
#include "Common/TextPresenter.h"
#include "Common/Visual.h"
#include "tests/scene/ControlTestSupport.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qel;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{
class EditTest : public ControlTest::ControlTest
{
protected:
    Edit* AddEdit(const std::string& name = "name") { return Add<Edit>(name, 100, 100, 200, 30); }

    std::string Shown(Edit& edit)
    {
        Step();
        return static_cast<TextPresenter*>(edit.GetVisual()->actors.FindByName("entry"))->GetText();
    }
};

TEST_F(EditTest, TypesBytesFrom32To127)
{
    struct Case
    {
        InputEvent event;
        const char* text;
    } cases[] = {
        {Character('a'), "a"},
        {Character(' '), " "},
        {Character('~'), "~"},
        {Character(char(127)), "\x7f"},
        {Character(char(0xE9)), ""}, // 'é' in code page 1252
        {Character(char(0xFF)), ""},
        {Character('\r'), ""},
        {Character(char(31)), ""},
        {Character('a', "VIRTUAL"), ""},
        {Key(INPUT_BUTTON_DOWN, "A"), ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(static_cast<unsigned char>(c.event.GetCharacter())));
        menu->actors.Clear();
        Edit* edit = AddEdit();
        edit->DoModalInput(c.event);
        EXPECT_EQ(edit->text, c.text);
    }
}

TEST_F(EditTest, MaxLengthStopsTypingButNotErasing)
{
    Edit* edit = AddEdit();
    edit->maxLength = 3;
    for (char c : std::string("abcd"))
        edit->DoModalInput(Character(c));
    EXPECT_EQ(edit->text, "abc");
    edit->DoModalInput(Key(INPUT_BUTTON_DOWN, "BACKSPACE"));
    edit->DoModalInput(Key(INPUT_BUTTON_REPEAT, "BACKSPACE"));
    edit->DoModalInput(Key(INPUT_BUTTON_UP, "BACKSPACE"));
    edit->DoModalInput(Virtual(INPUT_BUTTON_DOWN, "BACKSPACE"));
    EXPECT_THAT(TakeLog(),
                ElementsAre("edit name a", "edit name ab", "edit name abc", "edit name ab", "edit name a"));
    edit->DoModalInput(Key(INPUT_BUTTON_DOWN, "BACKSPACE"));
    edit->DoModalInput(Key(INPUT_BUTTON_DOWN, "BACKSPACE"));
    EXPECT_EQ(edit->text, "");
    EXPECT_THAT(TakeLog(), ElementsAre("edit name "));

    // A text already longer than the limit takes nothing more.
    edit->text = "abcdef";
    edit->DoModalInput(Character('g'));
    EXPECT_EQ(edit->text, "abcdef");
}

TEST_F(EditTest, ExclusiveModeTypesWithoutTheFocus)
{
    Edit* edit = AddEdit();
    // Exclusive: keys come as modal input, not as focused input.
    edit->DoFocusedInput(Character('a'));
    edit->DoModalInput(Character('b'));
    EXPECT_EQ(edit->text, "b");
    edit->exclusiveMode = false;
    edit->DoFocusedInput(Character('c'));
    edit->DoModalInput(Character('d'));
    EXPECT_EQ(edit->text, "bc");
    edit->exclusiveMode = true;

    // Through the focus manager: typing reaches the unfocused edit...
    focus.DispatchEvent(Character('x'));
    EXPECT_EQ(edit->text, "bcx");
    // ...unless a modal control in front of it takes the modal input.
    Control* dialog = new Control;
    dialog->name = "dialog";
    dialog->modal = true;
    root.actors.Insert(0, dialog);
    root.Update(0);
    focus.DispatchEvent(Character('y'));
    EXPECT_EQ(edit->text, "bcx");
}

TEST_F(EditTest, SameTextNotifiesNobody)
{
    Edit* edit = AddEdit();
    edit->SetText("abc");
    edit->SetText("abc");
    // Through the property, as files and animators set it.
    auto* property =
        static_cast<TypedPropertyInfo<std::string>*>(Edit::GetStaticClassInfo()->GetProperty("Text", false));
    property->SetValue(edit, "abc");
    property->SetValue(edit, "abd");
    EXPECT_THAT(TakeLog(), ElementsAre("edit name abc", "edit name abd"));
}

TEST_F(EditTest, PresenterShowsTheTextAndTheCaret)
{
    Edit* edit = AddEdit();
    edit->text = "ab";
    EXPECT_EQ(Shown(*edit), "ab_");
    focus.SetFocus(edit);
    EXPECT_EQ(Shown(*edit), "ab_");
    edit->caretChar = "|#";
    EXPECT_EQ(Shown(*edit), "ab|");
    edit->caretChar = "";
    EXPECT_EQ(Shown(*edit), "ab");
}

TEST_F(EditTest, NothingWithoutASkin)
{
    Edit* edit = AddEdit();
    edit->SetVisualName("NoSuchPiece");
    edit->DoModalInput(Character('a'));
    EXPECT_EQ(edit->text, "");
    edit->text = "ab";
    edit->DoModalInput(Key(INPUT_BUTTON_DOWN, "BACKSPACE"));
    EXPECT_EQ(edit->text, "ab");
}

// Focus changes and Enabled play the state markers of each control's skin
// (a slider's on its thumb).
TEST_F(EditTest, StateMarkersOfEveryControl)
{
    const int32_t Normal = 0, Focus = 2, Disable = 4;
    Button* button = Add<Button>("button", 0, 0, 100, 40);
    Edit* edit = AddEdit();
    Slider* slider = Add<Slider>("slider", 0, 300, 200, 20);
    Actor* looks[] = {button->GetVisual(), edit->GetVisual(), slider->FindThumb()};
    Control* controls[] = {button, edit, slider};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(controls[i]->name);
        Actor& look = *looks[i];
        EXPECT_EQ(look.GetCurrentFrame(), Normal);
        focus.SetFocus(controls[i]);
        EXPECT_EQ(look.GetCurrentFrame(), Focus);
        focus.SetFocus(nullptr);
        EXPECT_EQ(look.GetCurrentFrame(), Normal);
        controls[i]->SetEnabled(false);
        EXPECT_EQ(look.GetCurrentFrame(), Disable);
        controls[i]->SetEnabled(true);
        EXPECT_EQ(look.GetCurrentFrame(), Normal);
    }
    // Losing the focus while disabled: "Disable" for buttons and edits, the
    // thumb plays "Normal".
    for (int i = 0; i < 3; ++i)
    {
        focus.SetFocus(controls[i]);
        controls[i]->enabled = false;
        focus.SetFocus(nullptr);
        EXPECT_EQ(looks[i]->GetCurrentFrame(), i == 2 ? Normal : Disable) << controls[i]->name;
    }
}
} // namespace
