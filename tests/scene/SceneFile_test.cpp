/*
 * Checks how scene files become actor trees: CreateSceneFromFile builds a new tree, while
 * LoadSceneFromFile and RootScene's Load and LoadWithBasePath fill an existing actor. An actor
 * with an Interior takes the children and markers of the named file in place of those written
 * inline, and that file may name interiors of its own. The fixture writes a fixed set of files
 * before each test, and the tests read them back by path, checking names, base paths, sizes,
 * positions and live actor counts. The failure tests check the thrown text and that a failed load
 * leaves no actor behind.
 */
#include "Common/Exception.h"
#include "Common/Scene.h"
#include "Common/SceneFile.h"
#include "tests/scene/GuiTestSupport.h"
#include "tests/scene/SceneTestClasses.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

using namespace Qel;
using QelTest::AssertionText;
using QelTest::Group;
using QelTest::MountedScenes;
using QelTest::PanicText;
using QelTest::ThrownText;
using testing::ElementsAre;

namespace
{
// Collects the direct children's names in order, so ElementsAre checks both which children there
// are and their order.
std::vector<std::string> ChildNames(const Actor& actor)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < actor.actors.GetCount(); ++i)
        names.push_back(actor.actors[i]->name);
    return names;
}

// Same as ChildNames, for the actor's markers.
std::vector<std::string> MarkerNames(const Actor& actor)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < actor.markers.GetCount(); ++i)
        names.push_back(actor.markers[i]->name);
    return names;
}

// Builds the archive text of one marker; Marker("Open", 3) gives "Qel::Marker" { Name "Open" Frame
// 3 }.
std::string Marker(const char* name, int frame)
{
    return std::string("\"Qel::Marker\" { Name \"") + name + "\" Frame " + std::to_string(frame) + " }";
}

// ui/menu.scene: a root scene with a panel whose interior is
// parts/frame.scene (written with children of its own, which the interior
// replaces); the frame has an anchored child and its own interior.
class SceneFiles : public testing::Test
{
protected:
    // notroot.scene has a Group as its top object and marker.scene holds only a marker; only the
    // Failures test uses these two.
    void SetUp() override
    {
        files.Write("ui/menu.scene", "\"Qel::RootScene\" {\n Name \"menu\"\n Modal false\n Actors [\n"
                                     "  \"QelTest::Panel\" { Name \"box\" Size [ 50 40 ]\n"
                                     "   Interior \"parts/frame.scene\"\n"
                                     "   Actors [ \"Qel::Graphic\" { Name \"written\" } ]\n"
                                     "   Markers [ " +
                                         Marker("written", 1) +
                                         " ] }\n"
                                         "  \"Qel::Graphic\" { Name \"second\" }\n ]\n}\n");
        files.Write("ui/parts/frame.scene",
                    "\"Qel::RootScene\" {\n Name \"frame root\"\n Size [ 10 20 ]\n Tag \"dropped\"\n"
                    " Actors [\n"
                    "  \"Qel::Graphic\" { Name \"edge\" Size [ 4 20 ] Position [ 6 0 ] Anchors 2 }\n"
                    "  \"QelTest::Panel\" { Name \"deeper\" Interior \"leaf.scene\" }\n ]\n"
                    " Markers [ " +
                        Marker("Open", 3) + " " + Marker("Close", 9) + " ]\n}\n");
        files.Write("ui/parts/leaf.scene",
                    "\"Qel::RootScene\" { Actors [ \"Qel::Graphic\" { Name \"leaf\" } ] }\n");
        files.Write("ui/notroot.scene", "\"QelTest::Group\" { Name \"group\" }\n");
        files.Write("ui/marker.scene", Marker("alone", 1) + "\n");
    }

    // The loaders in each test read the files written here by their paths.
    MountedScenes files;
};

TEST_F(SceneFiles, CreateReadsTheTreeWithItsInteriors)
{
    std::unique_ptr<Actor> root(CreateSceneFromFile("ui/menu.scene"));
    EXPECT_EQ(root->GetClassName(), "Qel::RootScene");
    // The base path is the file's directory with a trailing slash: "ui/menu.scene" gives "ui/".
    EXPECT_EQ(root->basePath, "ui/");
    EXPECT_FALSE(CheckedCast<Scene>(root.get())->modal);
    EXPECT_THAT(ChildNames(*root), ElementsAre("box", "second"));

    // The interior's children and markers replace what the file wrote; its
    // root's own properties are dropped, only its size is kept.
    Graphic* box = CheckedCast<Graphic>(root->actors[0]);
    EXPECT_EQ(box->interior, "parts/frame.scene");
    EXPECT_EQ(box->basePath, "ui/");
    EXPECT_THAT(ChildNames(*box), ElementsAre("edge", "deeper"));
    EXPECT_THAT(MarkerNames(*box), ElementsAre("Open", "Close"));
    EXPECT_EQ(box->tag, "");
    // The default size comes from the interior root's Size [ 10 20 ], while size keeps the 50x40
    // written in menu.scene.
    EXPECT_EQ(box->GetDefaultSize(), Vector2(10, 20));
    EXPECT_EQ(box->size, Vector2(50, 40));
    // The interior root took the box's size and laid out its anchored child
    // before the child moved here.
    Graphic* edge = CheckedCast<Graphic>(box->actors[0]);
    // In the 10-wide root the edge spanned 6 to 10; once the root was resized to 50 it again ends
    // at the right edge, at 50 - 4 = 46.
    EXPECT_EQ(edge->position, Vector2(46, 0));

    // Adopted children resolve against the box; a nested interior keeps
    // its own file's directory.
    Actor* deeper = box->actors[1];
    // Not "ui/parts/", the directory of frame.scene, where the child was written.
    EXPECT_EQ(box->actors[0]->GetBasePath(), "ui/");
    // So its interior "leaf.scene" is looked up as ui/parts/leaf.scene.
    EXPECT_EQ(deeper->basePath, "ui/parts/");
    EXPECT_THAT(ChildNames(*deeper), ElementsAre("leaf"));
    EXPECT_EQ(deeper->actors[0]->GetBasePath(), "ui/parts/");

    // The directory and file name are joined; "ui" without a slash still yields the base path
    // "ui/".
    std::unique_ptr<Actor> joined(CreateSceneFromFile("ui", "menu.scene"));
    EXPECT_EQ(joined->GetTotalActors(), root->GetTotalActors());
    EXPECT_EQ(joined->basePath, "ui/");
}

// As on Windows, where the games were made: names in any case.
TEST_F(SceneFiles, ScenesAndInteriorsAreFoundWhateverTheCaseOfTheirNames)
{
    files.Write("Levels/Start.Scene",
                "\"Qel::RootScene\" { Actors [\n"
                "  \"QelTest::Panel\" { Name \"box\" Interior \"PARTS/Frame.scene\" } ] }\n");
    files.Write("Levels/Parts/FRAME.scene",
                "\"Qel::RootScene\" { Actors [ \"Qel::Graphic\" { Name \"edge\" } ] }\n");
    // Both spellings must find "Levels/Start.Scene", and its interior "PARTS/Frame.scene" must
    // find "Levels/Parts/FRAME.scene".
    for (const char* path : {"levels/start.scene", "LEVELS/START.SCENE"})
    {
        std::unique_ptr<Actor> root(CreateSceneFromFile(path));
        // ASSERT stops this pass before actors[0] is read when nothing was loaded.
        ASSERT_EQ(root->actors.GetCount(), 1u) << path;
        EXPECT_THAT(ChildNames(*root->actors[0]), ElementsAre("edge")) << path;
    }
}

TEST_F(SceneFiles, MissingInteriorLeavesTheActorEmptyAndSilent)
{
    // The top object is a Panel rather than a RootScene, and its interior file does not exist.
    files.Write("ui/missing.scene", "\"QelTest::Panel\" { Name \"g\" Interior \"nowhere.scene\"\n"
                                    " Actors [ \"Qel::Graphic\" { Name \"written\" } ] Markers [ " +
                                        Marker("m", 2) + " ] }\n");
    // Gathers debug output so the test can check that the missing interior printed nothing.
    QelTest::DebugCapture debug;
    std::unique_ptr<Actor> root(CreateSceneFromFile("ui/missing.scene"));
    // The inline child and marker are dropped even though no interior replaced them.
    EXPECT_EQ(root->actors.GetCount(), 0u);
    EXPECT_EQ(root->markers.GetCount(), 0u);
    EXPECT_EQ(root->interior, "nowhere.scene");
    EXPECT_EQ(debug.Text(), "");
}

TEST_F(SceneFiles, LoadFillsAnExistingScene)
{
    // The parent lets the test check that loading keeps the target's place and parent link.
    Scene parent;
    Scene* target = new Scene;
    target->name = "target";
    parent.actors.Add(target);
    target->actors.Add(new Graphic);
    // Counted after the old graphic was added, so its removal shows as the - 1.
    const int32_t before = Actor::GetLiveActorCount();

    LoadSceneFromFile(*target, "ui/menu.scene");
    // The previous child is gone, the file's moved in; identity and parent stay.
    EXPECT_EQ(parent.actors[0], target);
    EXPECT_EQ(target->parent, &parent);
    EXPECT_THAT(ChildNames(*target), ElementsAre("box", "second"));
    EXPECT_EQ(target->name, "menu");
    EXPECT_FALSE(target->modal);
    EXPECT_EQ(target->basePath, "ui/");
    // box, edge, deeper, leaf and second came; one graphic went; the root is deleted.
    EXPECT_EQ(Actor::GetLiveActorCount(), before + 5 - 1);

    // A file that does not state Modal makes the target Modal.
    LoadSceneFromFile(*target, "ui/parts", "leaf.scene");
    EXPECT_TRUE(target->modal);
    // leaf.scene has no Name, so the target's name is reset to empty.
    EXPECT_EQ(target->name, "");
    EXPECT_THAT(ChildNames(*target), ElementsAre("leaf"));
    EXPECT_EQ(target->basePath, "ui/parts/");
}

TEST_F(SceneFiles, RootSceneLoadsItself)
{
    RootScene skin;
    // Load fills this RootScene itself and sets basePath from the file's directory.
    skin.Load("ui/menu.scene");
    EXPECT_EQ(skin.name, "menu");
    EXPECT_EQ(skin.basePath, "ui/");
    // The box got edge and deeper from its interior.
    EXPECT_EQ(skin.actors[0]->actors.GetCount(), 2u);

    RootScene other;
    other.LoadWithBasePath("ui/parts", "frame.scene");
    // The directory is stored as given, without a trailing slash, unlike LoadSceneFromFile, which
    // gave "ui/parts/".
    EXPECT_EQ(other.basePath, "ui/parts");
    EXPECT_THAT(ChildNames(other), ElementsAre("edge", "deeper"));
    EXPECT_THAT(ChildNames(*other.actors[1]), ElementsAre("leaf"));
}

TEST_F(SceneFiles, Failures)
{
    // Taken before group and root are constructed, which is why the final check expects before +
    // 2.
    const int32_t before = Actor::GetLiveActorCount();
    Group group;
    RootScene root;
    struct Row
    {
        const char* name;
        std::function<void()> load;
        std::string text;
    };
    // Each row makes one load that must throw an Assertion with exactly the given text.
    const Row rows[] = {
        {"create: no actor", [] { delete CreateSceneFromFile("ui/marker.scene"); },
         "Assertion failed in file \"Common/Utils.cpp\", line 157"},
        {"load: no root scene", [&] { LoadSceneFromFile(root, "ui/notroot.scene"); },
         "Assertion failed in file \"Common/Utils.cpp\", line 179"},
        {"load into an unrelated class", [&] { LoadSceneFromFile(group, "ui/menu.scene"); },
         AssertionText("Common/Actor.cpp", 279, "Can't assign Qel::RootScene to QelTest::Group")},
        {"root scene of another class", [&] { root.Load("ui/notroot.scene"); },
         AssertionText("Common/Object.cpp", 51, "Class name mismatch")},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ThrownText<Exception::Assertion>(row.load), row.text);
    }
    // A missing file must throw a Generic; only the "<no exception>" text, which means nothing was
    // thrown, is ruled out.
    EXPECT_NE(ThrownText<Exception::Generic>([] { delete CreateSceneFromFile("ui/absent.scene"); }),
              "<no exception>");
    // Nothing read survives a failed load.
    EXPECT_EQ(Actor::GetLiveActorCount(), before + 2);
}

// Small files that each name the next ten times describe 10^levels actors.
TEST_F(SceneFiles, InteriorLoadsOfOneSceneAreCapped)
{
    // The file for level n holds ten Panels whose interior is the file for level n + 1; 5.scene is
    // an empty root, so the chain ends.
    for (int level = 0; level < 5; ++level)
    {
        std::string children;
        for (int i = 0; i < 10; ++i)
            children += " \"QelTest::Panel\" { Interior \"" + std::to_string(level + 1) + ".scene\" }";
        files.Write("fan/" + std::to_string(level) + ".scene",
                    "\"Qel::RootScene\" { Actors [" + children + " ] }\n");
    }
    files.Write("fan/5.scene", "\"Qel::RootScene\" { }\n");
    const int32_t before = Actor::GetLiveActorCount();
    // 10 + 100 + 1000 + 10000 + 100000 loads: beyond the cap of 10000.
    EXPECT_THAT(ThrownText<Exception::Panic>([] { delete CreateSceneFromFile("fan/0.scene"); }),
                testing::HasSubstr("Too many interiors in one scene: fan/"));
    // The panic mid-load leaves no actors alive.
    EXPECT_EQ(Actor::GetLiveActorCount(), before);
    // 10 + 100 + 1000 loads: within it, and counted again for each scene.
    for (int i = 0; i < 2; ++i)
    {
        // 2.scene has ten panels, each loading 3.scene's ten, each of which loads 4.scene's ten: 1
        // + 10 + 100 + 1000. Loading it twice shows the count starts over for each scene.
        std::unique_ptr<Actor> tree(CreateSceneFromFile("fan/2.scene"));
        EXPECT_EQ(tree->GetTotalActors(), 1 + 10 + 100 + 1000);
    }
}

TEST_F(SceneFiles, InteriorsThatLoadThemselvesStop)
{
    // a.scene's panel loads b.scene, whose panel loads a.scene again, so the loads never end on
    // their own.
    files.Write("loop/a.scene", "\"QelTest::Panel\" { Interior \"b.scene\" }\n");
    files.Write("loop/b.scene",
                "\"Qel::RootScene\" { Actors [ \"QelTest::Panel\" { Interior \"a.scene\" } ] }\n");
    const int32_t before = Actor::GetLiveActorCount();
    // The panic names the file being loaded when the depth ran out.
    EXPECT_THAT(ThrownText<Exception::Panic>([] { delete CreateSceneFromFile("loop/a.scene"); }),
                testing::EndsWith("Interiors nested too deeply: loop/b.scene"));
    EXPECT_EQ(Actor::GetLiveActorCount(), before);
    // The depth is counted again from the top.
    std::unique_ptr<Actor> menu(CreateSceneFromFile("ui/menu.scene"));
    // The root plus box, edge, deeper, leaf and second.
    EXPECT_EQ(menu->GetTotalActors(), 6);
}
} // namespace
