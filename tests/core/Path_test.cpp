/*
 * Checks the path helpers against tables of inputs and expected strings run through CheckTable,
 * plus direct checks of ConcatPaths and the two predicates. The cases pin down how separators, '.'
 * and '..', drive letters, trailing slashes and extensions are handled.
 */
#include "Common/Path.h"
#include <gtest/gtest.h>

namespace
{
struct Case
{
    const char* input;
    const char* expected;
};

// Runs one string function over each row and reports any failure with the function's name and the
// input, so a failing row can be found in its table.
void CheckTable(std::string (*function)(const std::string&), const char* name,
                std::initializer_list<Case> cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(function(c.input), c.expected) << name << "(\"" << c.input << "\")";
}
} // namespace

TEST(Path, GetNormalizedPath)
{
    // Backslashes and repeated slashes become a single '/'. A ".." removes the component before it
    // and is kept when none is left; an inner "." is dropped, but a leading "./" stays. A drive
    // letter is upper-cased only when ':' is the second character.
    CheckTable(Qel::GetNormalizedPath, "GetNormalizedPath",
               {
                   {"", ""},
                   {"a\\b//c", "a/b/c"},
                   {"a/b/../c", "a/c"},
                   {"../../x", "../../x"},
                   {"a/../../b", "../b"},
                   {"c:\\Dir\\..\\x", "C:/x"},
                   {"./a/./b", "./a/b"},
                   {"a/.", "a/"},
                   {"a/b/", "a/b/"},
                   {"x:", "X:"},
                   {"/../x", "../x"},
                   {".hidden/x", ".hidden/x"},
                   {"a/.b", "a/.b"},
                   {"a.b/c..d", "a.b/c..d"},
                   {"a/b/..", "a/"},
                   {"/usr/lib/../bin", "/usr/bin"},
                   // A ':' that is no drive leaves a Linux path alone.
                   {"/home/me/a:b/../c", "/home/me/c"},
                   {"dir/name:x", "dir/name:x"},
               });
}

TEST(Path, GetCorrectlySlashedPath)
{
    // Only the slashes change: dots and ".." stay as given, and a trailing backslash becomes a
    // trailing '/'.
    CheckTable(Qel::GetCorrectlySlashedPath, "GetCorrectlySlashedPath",
               {
                   {"", ""},
                   {"a\\\\b//c\\", "a/b/c/"},
                   {"./a/../b", "./a/../b"},
               });
}

TEST(Path, ExtractFileParts)
{
    // Gives the last component after the final separator or drive prefix, ignoring a trailing
    // slash; "///" has no component.
    CheckTable(Qel::ExtractFileFullName, "ExtractFileFullName",
               {
                   {"", ""},
                   {"///", ""},
                   {"dir/sub/", "sub"},
                   {"a\\b.txt", "b.txt"},
                   {"C:x.txt", "x.txt"},
                   {"/home/a:b", "a:b"},
               });
    // Drops only the last extension, so ".hidden" leaves an empty name.
    CheckTable(Qel::ExtractFileName, "ExtractFileName",
               {
                   {"archive.tar.gz", "archive.tar"},
                   {".hidden", ""},
                   {"dir/file", "file"},
               });
    // The extension after the last dot of the final component keeps its case. A dot in a directory
    // name does not count, and "file." has no extension.
    CheckTable(Qel::ExtractFileExtension, "ExtractFileExtension",
               {
                   {"file.", ""},
                   {"dir.d/file", ""},
                   {"a.txt/", "txt"},
                   {"a/b.PNG", "PNG"},
                   {"", ""},
               });
}

TEST(Path, ExtractBranch)
{
    // Keeps everything up to and including the last separator. A trailing slash makes the branch
    // the parent, and a drive without a slash is its own branch.
    CheckTable(Qel::ExtractBranch, "ExtractBranch",
               {
                   {"", ""},
                   {"a/b/c.txt", "a/b/"},
                   {"a/b/", "a/"},
                   {"file", ""},
                   {"/file", "/"},
                   {"/", "/"},
                   {"C:/x", "C:/"},
                   {"C:x", "C:"},
                   {"a\\\\b\\c", "a/b/"},
                   {"/tmp/a:b/c", "/tmp/a:b/"},
               });
}

TEST(Path, ExtractPathWithoutExtension)
{
    // Also drops a trailing slash, and a dot in a directory name is not an extension.
    CheckTable(Qel::ExtractPathWithoutExtension, "ExtractPathWithoutExtension",
               {
                   {"", ""},
                   {"a/b.txt", "a/b"},
                   {"a.b/c", "a.b/c"},
                   {"a/b/", "a/b"},
                   {"C:.x", "C:"},
                   {"a\\b.c.d", "a/b.c"},
               });
}

TEST(Path, ConcatPaths)
{
    // The result is normalized, so "a/b" joined with "../c" gives "a/c".
    EXPECT_EQ(Qel::ConcatPaths("", "a\\b"), "a/b");
    EXPECT_EQ(Qel::ConcatPaths("a/", "/b"), "a/b");
    EXPECT_EQ(Qel::ConcatPaths("a/b", "../c"), "a/c");
}

TEST(Path, HasParentComponent)
{
    // True only when ".." is a whole component, with either kind of slash; dots inside a name, or
    // three dots, do not count.
    for (const char* path : {"..", "../x", "a/..", "a../..", "a\\..\\b", "/../x"})
        EXPECT_TRUE(Qel::HasParentComponent(path)) << path;
    for (const char* path : {"", "a..", "..a", "a/...", "a../b", ".../x", "a/.b"})
        EXPECT_FALSE(Qel::HasParentComponent(path)) << path;
}

TEST(Path, IsPathAbsolute)
{
    // A path is absolute when it starts with a slash of either kind, or with one drive letter, ':'
    // and a slash; "C:x" and "ab:/x" are relative.
    for (const char* path : {"/x", "\\x", "C:/x", "c:\\x"})
        EXPECT_TRUE(Qel::IsPathAbsolute(path)) << path;
    for (const char* path : {"C:x", "x/y", "x", "", "ab:/x"})
        EXPECT_FALSE(Qel::IsPathAbsolute(path)) << path;
}
