// Text presenters in skins and their default text, the skinned control's
// way into its presenter, folder markers in a tree, and scene files holding
// all of these read and written back unchanged.
#include "Common/Folder.h"
#include "Common/Image.h"
#include "Common/SceneFile.h"
#include "Common/Sticker.h"
#include "Common/Text.h"
#include "Common/TextPresenter.h"
#include "Common/Visual.h"
#include "tests/scene/GuiTestSupport.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/TextTestSupport.h"
#include <gtest/gtest.h>
#include <memory>

using namespace Qel;
using QelTest::AddChild;

namespace
{
// Tests here change the process-wide presenter default, so TearDown always resets it to empty.
class TextActors : public QelTest::TextTest
{
protected:
    void TearDown() override
    {
        TextPresenter::SetDefaultText("");
        TextTest::TearDown();
    }
};

TEST_F(TextActors, PresentersTakeTheDefaultTextOfTheirTime)
{
    QelTest::SkinScope skin;
    // The skin piece carries the control's class name, and its presenter is made while the default
    // is still empty.
    Visual* piece = AddChild<Visual>(skin.Skin(), "Qel::SkinnedControl");
    TextPresenter* inSkin = AddChild<TextPresenter>(*piece, "label");
    EXPECT_EQ(inSkin->text, "");

    TextPresenter::SetDefaultText("Press");
    EXPECT_EQ(TextPresenter::GetDefaultText(), "Press");
    // A presenter reads the default once, at construction. Presenters made before a change keep
    // their text.
    TextPresenter later;
    EXPECT_EQ(later.text, "Press");
    EXPECT_EQ(inSkin->text, "") << "made before the change";

    // The control's clone is made now: its presenter takes today's default,
    // not the skin presenter's text.
    SkinnedControl control;
    // GetVisual returns the control's own clone of the skin piece, not the piece itself.
    Visual* clone = control.GetVisual();
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone->FindTextPresenter(), nullptr);
    EXPECT_EQ(clone->FindTextPresenter()->text, "Press");

    // Only the clone's presenter is written.
    control.SetPresenterText("Play");
    EXPECT_EQ(clone->FindTextPresenter()->text, "Play");
    EXPECT_EQ(inSkin->text, "") << "the skin's own piece is not touched";

    // Changing the default again touches neither the text set on the clone nor the presenter made
    // earlier.
    TextPresenter::SetDefaultText("Later");
    EXPECT_EQ(clone->FindTextPresenter()->text, "Play");
    EXPECT_EQ(later.text, "Press");
}

TEST_F(TextActors, OnlyDirectChildrenArePresenters)
{
    Visual piece;
    EXPECT_EQ(piece.FindTextPresenter(), nullptr);
    Image* image = AddChild<Image>(piece, "frame");
    AddChild<TextPresenter>(*image, "deep");
    EXPECT_EQ(piece.FindTextPresenter(), nullptr) << "a grandchild does not count";
    AddChild<Text>(piece, "plain text");
    // The plain Text before it is skipped, and the first of the two presenters is the one found.
    TextPresenter* first = AddChild<TextPresenter>(piece, "first");
    AddChild<TextPresenter>(piece, "second");
    EXPECT_EQ(piece.FindTextPresenter(), first);

    // A control whose skin has no such piece, or whose piece has no
    // presenter, sets nothing and fails nothing.
    SkinnedControl bare;
    // A control with no matching skin piece must not fail.
    bare.SetPresenterText("nowhere");
    QelTest::SkinScope skin;
    // This piece has no presenter, yet the control still gets a clone of it.
    AddChild<Visual>(skin.Skin(), "Qel::SkinnedControl");
    SkinnedControl control;
    control.SetPresenterText("nowhere");
    ASSERT_NE(control.GetVisual(), nullptr);
    EXPECT_EQ(control.GetVisual()->FindTextPresenter(), nullptr);
}

TEST_F(TextActors, FontNamesResolveAtOnce)
{
    WriteBlockFont("Block");
    Text text;
    text.SetFontName("Block");
    ASSERT_NE(text.font, nullptr);
    // The lookup "block" returns the same font as "Block", so case does not matter for this name.
    EXPECT_EQ(text.font, FontSubsystem.GetInstance()->GetFont("block"));
    // A missing name is kept as written, while the font falls back to the default font.
    text.SetFontName("Missing");
    EXPECT_EQ(text.fontName, "Missing");
    EXPECT_EQ(text.font, FontSubsystem.GetInstance()->GetDefaultFont());

    // Copies resolve their own.
    text.SetFontName("Block");
    // The clone ends up with the same font pointer as the original.
    std::unique_ptr<Actor> copy(text.Clone());
    EXPECT_EQ(static_cast<Text*>(copy.get())->font, text.font);
}

TEST_F(TextActors, FolderMarkersLiveLikeActors)
{
    std::unique_ptr<Graphic> root(new Graphic);
    FolderBegin* begin = AddChild<FolderBegin>(*root, "group");
    AddChild<Text>(*root, "inside");
    FolderEnd* end = AddChild<FolderEnd>(*root, "end");
    begin->markers.Add(new Marker);
    begin->PlayAnimation(0);
    // Only the begin marker is playing, so only its time moves to 30.
    root->Update(30);
    EXPECT_EQ(begin->GetCurrentTime(), 30);
    EXPECT_EQ(end->GetCurrentTime(), 0) << "not playing";
    // The text child, left at its defaults, writes only its name.
    EXPECT_EQ(QelTest::Write(*root), "\"Qel::Graphic\" {\n\tActors [\n\t\t\"Qel::FolderBegin\" {\n\t\t\tName "
                                     "\"group\"\n\t\t\tMarkers [\n\t\t\t\t\"Qel::Marker\" {\n\t\t\t\t}\n"
                                     "\t\t\t]\n\t\t}\n\t\t\"Qel::Text\" {\n\t\t\tName \"inside\"\n\t\t}\n"
                                     "\t\t\"Qel::FolderEnd\" {\n\t\t\tName \"end\"\n\t\t}\n\t]\n}\n");
    // Kill only marks the actor. Sweep then removes it and reports that something was removed,
    // leaving the folder begin and "inside".
    end->Kill();
    EXPECT_TRUE(root->Sweep());
    ASSERT_EQ(root->actors.GetCount(), 2u);
    EXPECT_EQ(root->actors[1]->name, "inside");
}

// The expected text is exact, so the writer's property order, its indentation and its five-decimal
// floats must all match. The scene covers a collapsed folder, a keyed text in the block font, a
// sticker, an unnamed folder end, and a skin piece whose presenter names a missing font.
const char* const NotesScene =
    "\"Qel::RootScene\" {\n"
    "\tName \"notes\"\n"
    "\tActors [\n"
    "\t\t\"Qel::FolderBegin\" {\n\t\t\tName \"labels\"\n\t\t\tExpanded false\n\t\t}\n"
    "\t\t\"Qel::Text\" {\n\t\t\tName \"title\"\n\t\t\tSize [ 80.00000 20.00000 ]\n"
    "\t\t\tFontName \"Block\"\n\t\t\tFontSize 8.00000\n\t\t\tText \"$TITLE\"\n"
    "\t\t\tTextColor 0xFFFFFFFF\n\t\t\tHAlign 1\n\t\t}\n"
    "\t\t\"Qel::Sticker\" {\n\t\t\tName \"todo\"\n\t\t\tText \"fix the door\"\n\t\t}\n"
    "\t\t\"Qel::FolderEnd\" {\n\t\t}\n"
    "\t\t\"Qel::Visual\" {\n\t\t\tName \"Qel::Button\"\n"
    "\t\t\tControlClass \"Qel::Button\"\n\t\t\tActors [\n"
    "\t\t\t\t\"Qel::TextPresenter\" {\n\t\t\t\t\tFontName \"missing\"\n"
    "\t\t\t\t\tVAlign 1\n\t\t\t\t}\n\t\t\t]\n\t\t}\n"
    "\t]\n"
    "}\n";

// The scene is read three ways: created from the file, loaded into an existing RootScene, and
// cloned recursively. Each result must write back byte for byte.
TEST_F(TextActors, SceneFilesReadAndWriteBackUnchanged)
{
    // The font must exist before loading so that the title's font resolves to it.
    WriteBlockFont("Block");
    directory.Write("notes.scene", NotesScene);
    std::unique_ptr<Actor> created(CreateSceneFromFile("notes.scene"));
    EXPECT_EQ(QelTest::Write(*created), NotesScene);
    Text* title = DynamicCast<Text>(created->FindChild("title", false));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font, FontSubsystem.GetInstance()->GetFont("Block"));

    RootScene loaded;
    LoadSceneFromFile(loaded, "notes.scene");
    EXPECT_EQ(QelTest::Write(loaded), NotesScene);

    std::unique_ptr<Actor> copy(created->CloneRecursive());
    EXPECT_EQ(QelTest::Write(*copy), NotesScene);
}

// The scene-file fuzz target's seeds of these classes, with the font its
// harness mounts.
TEST_F(TextActors, FuzzSeedsWriteBackUnchanged)
{
    // Writing the same font as the fuzz harness means the seeds load here under the same
    // conditions.
    directory.Write("Fonts/Serif.fnt", FontTest::FontFile(FontTest::Glyph('A', 0, 0, 8, 16, 1, 1)));
    for (const char* seed : {"text_folders", "skin_presenter", "folders_run"})
    {
        SCOPED_TRACE(seed);
        const std::string text = QelTest::ReadWholeFile(std::string(QEL_SCENE_SEEDS) + "/" + seed);
        // An empty read means the seed could not be read, and ASSERT stops this case there.
        ASSERT_FALSE(text.empty());
        std::unique_ptr<Object> object = QelTest::Create(text);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(QelTest::Write(*object), text);
    }
}
} // namespace
