/*
 * Checks how attribute rules are read from .attributes files and looked up. The files are written
 * into a mounted data directory, optionally over a package mounted before it. Load reads every
 * such file that is visible at the time of the call and builds one rule list per attribute name.
 * GetAttribute and GetBoolAttribute then pick the value for a path. The mounts go into the shared
 * BundleSystem instance and FileAttributes is a single instance too, so each test mounts first,
 * then calls Load, and TearDown undoes every mount the helpers recorded.
 */
#include "Common/Attributes.h"
#include "Common/BundleSystem.h"
#include "Common/Exception.h"
#include "Common/FileSystem.h"
#include "Common/PackedBundle.h"
#include "tests/support/TestSupport.h"
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using Files = std::vector<std::pair<std::string, std::string>>;

// A data directory, optionally over a package mounted before it, as the
// program mounts "contents.dat" and then its own directory.
class AttributesTest : public ::testing::Test
{
protected:
    // Every written file goes below root/data. The package, when one is used, sits beside it as
    // root/contents.dat.
    void SetUp() override { mkdir((root + "/data").c_str(), 0755); }
    void TearDown() override
    {
        // BundleSystem is process-wide, so each mount has to be undone here or it would affect
        // later tests.
        for (const std::string& path : mounted)
            Qel::BundleSystem::GetInstance()->Unmount(path);
    }
    void WriteData(const Files& files)
    {
        for (const auto& file : files)
        {
            std::string path = root + "/data/" + file.first;
            // The search starts past root plus "/data/" (six characters), so only the file's own
            // directories are made. For "gfx/ui/a.png" that is data/gfx, then data/gfx/ui; a mkdir
            // that fails on an existing directory is ignored.
            for (size_t slash = path.find('/', root.size() + 6); slash != std::string::npos;
                 slash = path.find('/', slash + 1))
                mkdir(path.substr(0, slash).c_str(), 0755);
            // The unnamed stream writes the file and closes it within this statement.
            std::ofstream(path, std::ios::binary) << file.second;
        }
    }
    void MountPackage(const Files& files)
    {
        const std::string path = root + "/contents.dat";
        {
            Qel::PackedBundle package(path, Qel::OPEN_TRUNCATE);
            for (const auto& file : files)
            {
                Qel::FileHandle* handle =
                    package.OpenFile(file.first, Qel::OPEN_TRUNCATE | Qel::OPEN_CREATE_PATH);
                // A failing ASSERT leaves only this helper, not the calling test.
                ASSERT_NE(handle, nullptr) << file.first;
                package.WriteFile(handle, file.second.data(), static_cast<int>(file.second.size()));
                package.CloseFile(handle);
            }
        }
        Qel::BundleSystem::GetInstance()->MountPackage(path, Qel::OPEN_READ);
        mounted.push_back(path);
    }
    void MountData()
    {
        Qel::BundleSystem::GetInstance()->MountDirectory(root + "/data");
        mounted.push_back(root + "/data");
    }
    static Qel::FileAttributes& Attributes() { return *Qel::FileAttributes::GetInstance(); }

    QelTest::TemporaryDirectory directory{"attributes_test_"};
    const std::string root = directory.Path();
    std::vector<std::string> mounted;
};

TEST_F(AttributesTest, DeeperAndLaterRulesWinAndKeysArePrefixes)
{
    WriteData({
        {".attributes", "# defaults\n\"*\" MipMaps \"true\"\n"},
        {"gfx/.attributes",
         "\"*\" MipMaps 'true'\t\"big\" MipMaps \"false\"\r\n\"missing.png\" MipMaps \"x\""},
        {"gfx/big/x.png", ""},
        {"gfx/y.png", ""},
        {"gfx/ui/.attributes", "\"a.png\" PIXELACCESS \"True \" \"*\" Group \"ui\" \"*\" Group \"ui-later\"\n"
                               "\"*\" One \"1\" \"*\" Yes \"yes\""},
        {"gfx/ui/a.png", ""},
        {"gfx/ui2/b.png", ""},
        {"other/z.png", ""},
    });
    MountData();
    // Load has to follow the mounts, since it reads the .attributes files of whatever is mounted
    // at that moment.
    Attributes().Load();

    struct Case
    {
        const char* path;
        const char* name;
        const char* value;
    };
    // A "*" rule keys on its directory with no trailing slash, so "gfx/ui" also covers
    // "gfx/ui2/b.png". A directory target keys as "gfx/big/", and a file target drops its
    // extension, so "gfx/ui/a" also covers "a_hover.png". Lookups ignore the case of paths and
    // names and accept backslashes. Deeper rules override shallower ones, and of two rules with
    // the same key the later one wins ("ui-later").
    const Case cases[] = {
        {"other/z.png", "MipMaps", "true"},
        {"z.png", "mipmaps", "true"},
        {"gfx/big/x.png", "MipMaps", "false"},
        {"gfx/y.png", "MipMaps", "true"},
        {"GFX\\BIG\\X.PNG", "MIPMAPS", "false"},
        {"gfx/ui/a.png", "PixelAccess", "True "},
        {"gfx/ui/a_hover.png", "pixelaccess", "True "},
        {"gfx/ui/b.png", "PixelAccess", "default"},
        {"gfx/ui2/b.png", "Group", "ui-later"},
        {"gfx/y.png", "Group", "default"},
        {"gfx/y.png", "Unknown", "default"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Attributes().GetAttribute(c.path, c.name, "default"), c.value) << c.path << " " << c.name;

    // Rules are listed from the root down; the rule for the missing file is not kept.
    const std::vector<Qel::FileAttributes::Rule>* mipmaps = Attributes().GetRules("MipMaps");
    ASSERT_NE(mipmaps, nullptr);
    ASSERT_EQ(mipmaps->size(), 3u); // the missing target is ignored
    EXPECT_EQ((*mipmaps)[0].key, "");
    EXPECT_EQ((*mipmaps)[1].key, "gfx");
    EXPECT_EQ((*mipmaps)[2].key, "gfx/big/");
    EXPECT_EQ(Attributes().GetRules("PixelAccess")->at(0).key, "gfx/ui/a");

    // Only a value equal to "true", in any case, counts as true. "True ", "1", "yes" and
    // "ui-later" are false even with a default of true; the default applies only when no rule
    // matches.
    EXPECT_FALSE(Attributes().GetBoolAttribute("gfx/ui/a.png", "PixelAccess", true)); // "True " is not "true"
    EXPECT_TRUE(Attributes().GetBoolAttribute("gfx/y.png", "MipMaps", false));
    EXPECT_TRUE(Attributes().GetBoolAttribute("gfx/y.png", "PixelAccess", true));
    EXPECT_FALSE(Attributes().GetBoolAttribute("gfx/ui/b.png", "Group", true));
    EXPECT_FALSE(Attributes().GetBoolAttribute("gfx/ui/b.png", "One", true));
    EXPECT_FALSE(Attributes().GetBoolAttribute("gfx/ui/b.png", "Yes", true));
}

TEST_F(AttributesTest, PackageAndDirectoryTogether)
{
    MountPackage({
        {".attributes", "\"*\" Source \"package root\""},
        {"pack/.attributes", "\"*\" Source \"package dir\" \"tex.png\" Compressed \"TRUE\""},
        {"pack/tex.png", ""},
        {"shared/.attributes", "\"*\" Source \"package shared\""},
    });
    // The package is mounted first. Where both bundles hold the same .attributes file, only the
    // directory's copy is read; pack/.attributes exists only in the package and is read from
    // there.
    WriteData({
        {".attributes", "\"*\" Source \"data root\" \"pack/tex.png\" Level \"2\""},
        {"shared/.attributes", "\"*\" Source \"data shared\""},
        {"shared/deep/.attributes", "\"*\" Source \"data deep\""},
    });
    MountData();
    Attributes().Load();

    // A file in both bundles is read once, from the directory mounted last.
    EXPECT_EQ(Attributes().GetAttribute("x.png", "Source", ""), "data root");
    EXPECT_EQ(Attributes().GetAttribute("shared/x.png", "Source", ""), "data shared");
    EXPECT_EQ(Attributes().GetAttribute("shared/deep/x.png", "Source", ""), "data deep");
    EXPECT_EQ(Attributes().GetAttribute("pack/x.png", "Source", ""), "package dir");
    // Targets resolve across bundles.
    EXPECT_EQ(Attributes().GetAttribute("pack/tex.png", "Level", ""), "2");
    EXPECT_TRUE(Attributes().GetBoolAttribute("pack/tex.png", "Compressed", false));
    // Four rules: data root, data shared, data deep and package dir.
    EXPECT_EQ(Attributes().GetRules("Source")->size(), 4u);

    // Load replaces everything.
    Qel::BundleSystem::GetInstance()->Unmount(root + "/data");
    Attributes().Load();
    EXPECT_EQ(Attributes().GetAttribute("x.png", "Source", ""), "package root");
    // The Level rule came from the directory's root file, so it is gone.
    EXPECT_EQ(Attributes().GetAttribute("pack/tex.png", "Level", "none"), "none");
}

TEST_F(AttributesTest, DirectoryNamedLikeTheFileAndLoopingLinksAreHarmless)
{
    WriteData({{".attributes", "\"*\" Source \"root\""},
               {"sub/.attributes/inner.txt", "not an attributes file"},
               {"sub/x.png", ""}});
    mkdir((root + "/shared").c_str(), 0755);
    std::ofstream(root + "/shared/.attributes") << "\"*\" Source \"shared\"";
    // up leads from data/sub back to data and self from data to itself, so both form loops; linked
    // leads outside, to root/shared.
    ASSERT_EQ(symlink("..", (root + "/data/sub/up").c_str()), 0);
    ASSERT_EQ(symlink(".", (root + "/data/self").c_str()), 0);
    ASSERT_EQ(symlink((root + "/shared").c_str(), (root + "/data/linked").c_str()), 0);
    MountData();
    Attributes().Load();
    EXPECT_EQ(Attributes().GetAttribute("sub/x.png", "Source", ""), "root");
    EXPECT_EQ(Attributes().GetAttribute("linked/x.png", "Source", ""), "shared");
    // The root's file once, and once more for each link that leads to it.
    const std::vector<Qel::FileAttributes::Rule>* rules = Attributes().GetRules("Source");
    ASSERT_NE(rules, nullptr);
    std::vector<std::string> keys;
    for (const Qel::FileAttributes::Rule& rule : *rules)
        keys.push_back(rule.key);
    // Each loop is entered only once, and each key takes the path through the link, not the path
    // of its target.
    EXPECT_EQ(keys, (std::vector<std::string>{"", "linked", "self", "sub/up"}));
}

TEST_F(AttributesTest, SyntaxErrorIsTheParsersException)
{
    // The second entry's value has no closing quote.
    WriteData({{".attributes", "\"*\" MipMaps \"true\"\n\"*\" PixelAccess \"true"}});
    MountData();
    try
    {
        // Load throws the parser's Assertion, whose text includes a line describing the error.
        Attributes().Load();
        FAIL() << "no exception";
    }
    catch (const Qel::Exception::Assertion& error)
    {
        EXPECT_NE(std::string(error.what()).find("\n Error: Unterminated string\n"), std::string::npos)
            << error.what();
    }
    // The rules before the error stay.
    EXPECT_EQ(Attributes().GetAttribute("x.png", "MipMaps", ""), "true");
}

// An error at the end of the file names the line where the entry breaks
// off, as one in the middle does.
TEST_F(AttributesTest, SyntaxErrorNamesItsLineAtTheEndOfTheFileToo)
{
    // Each case gives a file's text and the full message expected. The line reported is the one
    // holding the broken entry's last token, "\r\n" counts as one line end, and "Line was" shows
    // that line without its end.
    const struct
    {
        const char* file;
        const char* text;
    } cases[] = {
        {"\"x.png\" MipMaps\n", "Syntax error on line 1.\n Error: Illegal symbol found near quoted string\n "
                                "Line was: \"x.png\" MipMaps"},
        {"\"x.png\" MipMaps", "Syntax error on line 1.\n Error: Illegal symbol found near quoted string\n "
                              "Line was: \"x.png\" MipMaps"},
        {"\"*\" MipMaps \"true\"\n\n\"y.png\"\n\n",
         "Syntax error on line 3.\n Error: Illegal symbol found near quoted string\n Line was: \"y.png\""},
        {"\"*\" MipMaps \"true\"\n\"*\"\n  PixelAccess \"true",
         "Syntax error on line 3.\n Error: Unterminated string\n Line was:   PixelAccess \"true"},
        {"\"*\" MipMaps \"true\"\r\n\"*\" PixelAccess \"a\\",
         "Syntax error on line 2.\n Error: Invalid escape sequence\n Line was: \"*\" PixelAccess \"a\\"},
        // In the middle of the file, as before.
        {"\"*\" MipMaps \"true\"\nMipMaps \"x\"\n", "Syntax error on line 2.\n Error: Illegal symbol found "
                                                    "near quoted string\n Line was: MipMaps \"x\""},
    };
    MountData();
    for (const auto& c : cases)
    {
        // The same mounted directory is rewritten for each case, and Load reads it again.
        WriteData({{".attributes", c.file}});
        EXPECT_EQ(QelTest::ThrownText<Qel::Exception::Assertion>([] { Attributes().Load(); }), c.text)
            << c.file;
    }
}
} // namespace
