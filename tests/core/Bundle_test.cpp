// The bundle system over directories and packages: search order, merged
// listings, the bundle for writing, unmounting; the plain bundle's paths.
#include "Common/BundleSystem.h"
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/FileSystem.h"
#include "Common/PackedBundle.h"
#include "Common/PlainBundle.h"
#include "tests/support/TestSupport.h"
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace Qel;
using QelTest::ReadAll;
using Names = std::vector<std::string>;

// Each test works in its own temporary directory. Most tests build their own BundleSystem, so the
// mounts made there end with the test.
class BundleTest : public ::testing::Test
{
protected:
    std::string Path(const std::string& relative) const { return root + "/" + relative; }

    void MakeDir(const std::string& relative) const { mkdir(Path(relative).c_str(), 0755); }

    void WriteOsFile(const std::string& relative, const std::string& content) const
    {
        std::ofstream(Path(relative), std::ios::binary) << content;
    }

    // A package with the given files, made through a writable packed bundle.
    void MakePackage(const std::string& relative,
                     const std::vector<std::pair<std::string, std::string>>& files)
    {
        PackedBundle package(Path(relative), OPEN_TRUNCATE);
        for (const auto& file : files)
        {
            FileHandle* handle = package.OpenFile(file.first, OPEN_TRUNCATE | OPEN_CREATE_PATH);
            // A failing ASSERT here returns only from this helper.
            ASSERT_NE(handle, nullptr) << file.first;
            ASSERT_EQ(package.WriteFile(handle, file.second.data(), static_cast<int>(file.second.size())),
                      static_cast<int>(file.second.size()));
            package.CloseFile(handle);
        }
    }

    // Failure reports throw rather than end the process while the fixture lives.
    QelTest::ThrowingReports reports;
    QelTest::TemporaryDirectory directory{"qel_bundle_"};
    const std::string root = directory.Path();
};

TEST_F(BundleTest, DirectoryMountedAfterPackageOverridesIt)
{
    MakePackage("contents.dat", {{"both.txt", "from package"}, {"Scenes/menu.scn", "menu"}});
    MakeDir("game");
    WriteOsFile("game/both.txt", "from dir");

    BundleSystem system;
    // The directory is mounted last and is searched first, so it wins for both.txt (8 bytes, "from
    // dir").
    system.MountPackage(Path("contents.dat"), OPEN_READ);
    system.MountDirectory(Path("game"));

    EXPECT_EQ(ReadAll(system, "both.txt"), "from dir");
    EXPECT_EQ(system.GetFileSizeByPath("both.txt"), 8);
    EXPECT_EQ(ReadAll(system, "scenes/MENU.scn"), "menu"); // package lookups ignore case
    EXPECT_EQ(system.GetFileSizeByPath("nothing"), -1);
    EXPECT_TRUE(system.PathExists("Scenes", FIND_DIRECTORY));

    // A directory only the package has: the plain bundle fails the listing.
    Names out;
    // The listing fails because the plain bundle, which is searched too, has no Scenes directory,
    // though the package has one.
    EXPECT_FALSE(system.GetDirectoryContents(out, "Scenes", FIND_FILE, false));
    EXPECT_TRUE(system.GetDirectoryContents(out, "", FIND_FILE_DIRECTORY, false));
    // The union is sorted by byte value, so "Scenes" comes before "both.txt".
    EXPECT_EQ(out, (Names{"Scenes", "both.txt"}));
}

TEST_F(BundleTest, LooseFilesAreFoundInAnyCaseAsPackagedOnes)
{
    MakeDir("game");
    MakeDir("game/Gfx");
    WriteOsFile("game/Gfx/Pic.png", "pic");
    BundleSystem system;
    system.MountDirectory(Path("game"));
    // Loose files match in any letter case and with backslashes, as packaged ones do.
    for (const char* path : {"Gfx/Pic.png", "gfx/pic.png", "GFX/PIC.PNG", "gFx\\pIC.png"})
    {
        EXPECT_TRUE(system.PathExists(path, FIND_FILE)) << path;
        EXPECT_FALSE(system.PathExists(path, FIND_DIRECTORY)) << path;
        EXPECT_EQ(system.GetFileSizeByPath(path), 3) << path;
        EXPECT_EQ(ReadAll(system, path), "pic") << path;
    }
    EXPECT_TRUE(system.PathExists("GFX", FIND_DIRECTORY));
    EXPECT_FALSE(system.PathExists("gfx/pic.dds", FIND_FILE));
    Names out;
    ASSERT_TRUE(system.GetDirectoryContents(out, "gfx", FIND_FILE, false));
    // Listings give the name as it is stored on disk, not as it was asked for.
    EXPECT_EQ(out, (Names{"Pic.png"}));
}

TEST_F(BundleTest, ListingsAreTheSortedUnion)
{
    MakeDir("one");
    MakeDir("two");
    WriteOsFile("one/a.txt", "1");
    WriteOsFile("two/B.txt", "2");
    WriteOsFile("two/a.txt", "3");
    BundleSystem system;
    system.MountDirectory(Path("one"));
    system.MountDirectory(Path("two"));
    // The listing replaces what out held. a.txt is in both bundles yet listed once, and uppercase
    // B sorts before a.
    Names out{"stale"};
    ASSERT_TRUE(system.GetDirectoryContents(out, "", FIND_FILE, false));
    EXPECT_EQ(out, (Names{"B.txt", "a.txt"}));
}

TEST_F(BundleTest, WritesGoToTheBundleForWriting)
{
    MakeDir("one");
    MakeDir("two");
    BundleSystem system;
    // With nothing mounted there is no bundle for writing, so every write fails.
    EXPECT_EQ(system.GetBundleForWriting(), nullptr);
    EXPECT_EQ(system.OpenFile("x.txt", OPEN_TRUNCATE), nullptr);
    EXPECT_FALSE(system.CreateDirectory("d", false));
    EXPECT_FALSE(system.DeleteFile("x.txt"));

    system.MountDirectory(Path("one"));
    system.MountDirectory(Path("two"));
    // By default, writes go to the directory mounted last.
    EXPECT_EQ(system.GetBundleForWriting()->GetPath(), Path("two"));

    // Not normalised when stored; normalised when a bundle is chosen.
    system.SetBundlePathForWriting(Path("sub/../one"));
    EXPECT_EQ(system.GetBundlePathForWriting(), Path("sub/../one"));
    // "sub/../one" resolves to the bundle at one, which is where the file lands.
    FileHandle* handle = system.OpenFile("new.txt", OPEN_TRUNCATE);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(system.WriteFile(handle, "hello", 5), 5);
    system.CloseFile(handle);
    EXPECT_EQ(std::ifstream(Path("one/new.txt")).get(), 'h');
    EXPECT_TRUE(system.CreateDirectory("made/deep", true));
    EXPECT_TRUE(system.PathExists("made/deep", FIND_DIRECTORY));

    // A path that names no mounted bundle leaves writes with nowhere to go.
    system.SetBundlePathForWriting(Path("nowhere"));
    EXPECT_EQ(system.OpenFile("x.txt", OPEN_TRUNCATE), nullptr);
    EXPECT_FALSE(system.CreateDirectory("d", false));

    // OPEN_CREATE_PATH alone is no write flag: it searches like a read, so
    // nothing is created in the bundle for writing.
    system.SetBundlePathForWriting("");
    EXPECT_EQ(system.OpenFile("sub/created.txt", OPEN_CREATE_PATH), nullptr);
    EXPECT_FALSE(system.PathExists("sub", FIND_DIRECTORY));
}

TEST_F(BundleTest, ImportLandsInTheBundleForWritingAndUnmountStoresThePackage)
{
    MakeDir("game");
    WriteOsFile("source.txt", "imported");
    BundleSystem system;
    // OPEN_TRUNCATE mounts the package writable and empty. Set as the bundle for writing, it takes
    // the import instead of the game directory mounted after it.
    system.MountPackage(Path("edit.dat"), OPEN_TRUNCATE);
    system.MountDirectory(Path("game"));
    system.SetBundlePathForWriting(Path("edit.dat"));
    EXPECT_TRUE(system.CreateDirectory("Docs", false));
    EXPECT_TRUE(system.ImportFile(Path("source.txt"), "Docs/in.txt"));
    EXPECT_FALSE(std::ifstream(Path("game/Docs/in.txt")).good());
    EXPECT_EQ(ReadAll(system, "docs/IN.txt"), "imported");
    EXPECT_TRUE(system.Unmount(Path("edit.dat"))); // writes the directory

    // Remounting for reading shows that Unmount stored the package, including the empty Docs
    // directory.
    system.MountPackage(Path("edit.dat"), OPEN_READ);
    EXPECT_EQ(ReadAll(system, "Docs/in.txt"), "imported");
    Names out;
    EXPECT_TRUE(system.PathExists("Docs", FIND_DIRECTORY));
    EXPECT_FALSE(system.GetDirectoryContents(out, "Docs", FIND_FILE, false)); // the directory has none
}

TEST_F(BundleTest, UnmountRemovesEveryMatchAndRefusesWhileFilesAreOpen)
{
    MakeDir("a");
    MakeDir("b");
    WriteOsFile("a/f.txt", "a");
    WriteOsFile("b/f.txt", "b");
    BundleSystem system;
    system.MountDirectory(Path("a"));
    system.MountDirectory(Path("b"));
    // "a/" is mounted as a path distinct from "a", and b is mounted twice.
    system.MountDirectory(Path("a") + "/");
    system.MountDirectory(Path("b"));

    // Both mounts of b go, while neither a nor "a/" does; a path that is not mounted still reports
    // success.
    EXPECT_TRUE(system.Unmount(Path("b")));
    std::vector<Bundle*> left = system.GetBundles();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0]->GetPath(), Path("a"));
    EXPECT_EQ(left[1]->GetPath(), Path("a") + "/");
    EXPECT_TRUE(system.Unmount(Path("missing")));

    // The handle comes from "a/", which was mounted after a and so is searched first; that is the
    // bundle whose unmount is refused.
    FileHandle* handle = system.OpenFile("f.txt", OPEN_READ);
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(system.Unmount(Path("a") + "/"));
    EXPECT_EQ(FileSystem::GetInstance()->GetLastError(), FS_ERROR_BUNDLE_IN_USE);
    EXPECT_EQ(FileSystem::GetInstance()->GetErrorString(), "Bundle is still in use (some files are opened)");
    // The refusal leaves both remaining mounts in place and the handle still readable.
    EXPECT_EQ(system.GetBundles().size(), 2u);
    char byte = 0;
    EXPECT_EQ(system.ReadFile(handle, &byte, 1), 1);
    EXPECT_EQ(byte, 'a');
    system.CloseFile(handle);
    EXPECT_TRUE(system.Unmount(Path("a") + "/"));
    EXPECT_EQ(system.GetBundles().size(), 1u);

    // The same for a package.
    MakePackage("p.dat", {{"in.txt", "x"}});
    system.MountPackage(Path("p.dat"), OPEN_READ);
    handle = system.OpenFile("in.txt", OPEN_READ);
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(system.Unmount(Path("p.dat")));
    system.CloseFile(handle);
    EXPECT_TRUE(system.Unmount(Path("p.dat")));
}

TEST_F(BundleTest, PlainBundleStaysUnderItsRoot)
{
    MakeDir("game");
    MakeDir("game/a");
    // The normal form keeps ".." after a name that ends in dots.
    MakeDir("game/a..");
    WriteOsFile("x.txt", "outside");
    WriteOsFile("game/x.txt", "inside");
    WriteOsFile("game/a../x.txt", "inside");
    PlainBundle bundle(Path("game"));

    // A path may pass through .. only while it stays inside the root: a/../x.txt stays inside,
    // while a/../../x.txt leaves. A leading ./ is refused outright. a.. is a plain directory name,
    // so in a../../../x.txt the first .. returns to the root and the second leaves it.
    struct Case
    {
        const char* path;
        bool allowed;
    } cases[] = {{"../x.txt", false},
                 {"./x.txt", false},
                 {"a/../../x.txt", false},
                 {"a/../x.txt", true},
                 {"x.txt", true},
                 {"a\\..\\x.txt", true},
                 {"a../../../x.txt", false},
                 {"a..\\..\\..\\x.txt", false},
                 {"a../x.txt", true},
                 {"a/a../../../x.txt", false}};
    for (const Case& c : cases)
    {
        std::string full;
        // The last error is preset so that the check below sees only a value the bundle itself
        // set.
        FileSystem::GetInstance()->SetLastError(FS_ERROR_ACCESS_DENIED);
        EXPECT_EQ(bundle.MakePath(full, c.path), c.allowed) << c.path;
        if (!c.allowed)
        {
            EXPECT_EQ(FileSystem::GetInstance()->GetLastError(), FS_ERROR_WRONG_PARAMETERS) << c.path;
        }
        FileHandle* handle = bundle.OpenFile(c.path, OPEN_READ);
        EXPECT_EQ(handle != nullptr, c.allowed) << c.path;
        if (handle)
        {
            EXPECT_EQ(ReadAll(bundle, c.path), "inside");
            bundle.CloseFile(handle);
        }
        EXPECT_EQ(bundle.PathExists(c.path, FIND_FILE), c.allowed) << c.path;
    }
    EXPECT_EQ(bundle.GetFileSizeByPath("../x"), 0);
    EXPECT_EQ(bundle.GetFileSizeByPath("missing"), -1);
    Names out;
    EXPECT_FALSE(bundle.GetDirectoryContents(out, "../", FIND_FILE, false));
    EXPECT_FALSE(bundle.CreateDirectory("../made", false));
    // Deleting or truncating through an escaping path fails, and the outside file keeps its
    // content.
    EXPECT_FALSE(bundle.DeleteFile("../x.txt"));
    EXPECT_FALSE(bundle.DeleteFile("a../../../x.txt"));
    EXPECT_EQ(bundle.OpenFile("a../../../x.txt", OPEN_TRUNCATE), nullptr);
    EXPECT_EQ(QelTest::ReadWholeFile(Path("x.txt")), "outside");

    EXPECT_FALSE(bundle.GetDirectoryContents(out, "nothing", FIND_FILE, false));
    // A missing directory fails the listing with FS_ERROR_NOT_FOUND.
    EXPECT_EQ(FileSystem::GetInstance()->GetLastError(), FS_ERROR_NOT_FOUND);
}

// An open that no bundle takes records its own reason, never the one of
// whatever failed before it.
TEST_F(BundleTest, AnOpenNoBundleTakesSaysWhy)
{
    // This test uses the shared instances, so it resets the bundle path for writing and unmounts
    // game at its end.
    BundleSystem* bundles = BundleSystem::GetInstance();
    FileSystem* files = FileSystem::GetInstance();
    MakeDir("game");
    bundles->MountDirectory(Path("game"));
    const struct
    {
        const char* path;
        unsigned int flags;
        int error;
    } cases[] = {
        {"missing.txt", OPEN_READ, FS_ERROR_NOT_FOUND},
        {"../x.txt", OPEN_READ, FS_ERROR_WRONG_PARAMETERS},
        {"../x.txt", OPEN_TRUNCATE, FS_ERROR_WRONG_PARAMETERS},
    };
    for (const auto& c : cases)
    {
        // The error is preset to one no case expects, so each expected value must have been set by
        // this open.
        files->SetLastError(FS_ERROR_ACCESS_DENIED);
        EXPECT_EQ(bundles->OpenFile(c.path, c.flags), nullptr) << c.path;
        EXPECT_EQ(files->GetLastError(), c.error) << c.path;
    }
    // A writing path with no bundle mounted there gives FS_ERROR_BUNDLE_NOT_LOADED rather than a
    // not-found.
    bundles->SetBundlePathForWriting(Path("elsewhere"));
    files->SetLastError(FS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(bundles->OpenFile("x.txt", OPEN_TRUNCATE), nullptr);
    EXPECT_EQ(files->GetLastError(), FS_ERROR_BUNDLE_NOT_LOADED);
    bundles->SetBundlePathForWriting("");
    EXPECT_TRUE(bundles->Unmount(Path("game")));
}

TEST_F(BundleTest, ImportFileCopiesIntoTheBundle)
{
    MakeDir("game");
    WriteOsFile("source.bin", std::string("\0\1\2", 3));
    WriteOsFile("empty.bin", "");
    PlainBundle bundle(Path("game"));
    // The copy keeps the bytes exactly, zero bytes included.
    EXPECT_TRUE(bundle.ImportFile(Path("source.bin"), "copy.bin"));
    EXPECT_EQ(ReadAll(bundle, "copy.bin"), std::string("\0\1\2", 3));
    // An empty file is imported as an empty file.
    EXPECT_TRUE(bundle.ImportFile(Path("empty.bin"), "copy.bin"));
    EXPECT_EQ(bundle.GetFileSizeByPath("copy.bin"), 0);
    EXPECT_FALSE(bundle.ImportFile(Path("missing.bin"), "other.bin"));

    // A file over 2 GiB (sparse) is refused before anything is read.
    const std::string huge = Path("huge.bin");
    WriteOsFile("huge.bin", "");
    // 2147483648 bytes is one more than the largest int. truncate makes the file sparse, so it
    // takes no real disk space.
    ASSERT_EQ(truncate(huge.c_str(), 2147483648LL), 0);
    EXPECT_FALSE(bundle.ImportFile(huge, "huge.bin"));
    EXPECT_FALSE(bundle.PathExists("huge.bin", FIND_FILE));
}
} // namespace
