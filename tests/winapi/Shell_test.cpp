/*
 * Exercises the shell and file helpers: special-folder lookup from XDG_DATA_HOME or HOME,
 * directory-tree creation, free disk space, MoveFileExA with its replace and case rules, and
 * ShellExecuteA handing a file to an xdg-open script. ShellTest gives each test a temporary
 * directory and saves HOME and XDG_DATA_HOME in SetUp, restoring or unsetting them in TearDown, so
 * tests may set them freely. ShellOpenTest adds PATH and SHELL_TEST_OUT to that save-and-restore,
 * puts a script named xdg-open alone on PATH, and reads back what the script wrote.
 */
#include "Platforms/Win32/WinApi.h"
#include "tests/support/TestSupport.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// A private temporary home with XDG_DATA_HOME and HOME pointed into it.
class ShellTest : public ::testing::Test
{
protected:
    // Runs before the test body changes anything, so the saved values are the ones TearDown puts
    // back.
    void SetUp() override
    {
        Save("XDG_DATA_HOME", savedDataHome, hadDataHome);
        Save("HOME", savedHome, hadHome);
    }
    void TearDown() override
    {
        Restore("XDG_DATA_HOME", savedDataHome, hadDataHome);
        Restore("HOME", savedHome, hadHome);
    }
    // Records whether the variable was set at all, so that TearDown can tell a set variable from
    // an absent one and unset the latter.
    static void Save(const char* name, std::string& value, bool& had)
    {
        const char* current = std::getenv(name);
        had = current != nullptr;
        value = current ? current : "";
    }
    static void Restore(const char* name, const std::string& value, bool had)
    {
        if (had)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }
    // Returns only the permission bits; 0 means stat failed, which no expected mode equals.
    static mode_t ModeOf(const std::string& path)
    {
        struct stat info;
        return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
    }
    static void WriteFile(const std::string& path, const std::string& content)
    {
        std::ofstream(path, std::ios::binary) << content;
    }

    // Declared before root so it is constructed first; root is initialised from it in declaration
    // order.
    QelTest::TemporaryDirectory directory{"shell_test_"};
    const std::string root = directory.Path();
    std::string savedDataHome, savedHome;
    bool hadDataHome = false, hadHome = false;
};

TEST_F(ShellTest, AppDataFolderFollowsXdgDataHomeAndIsCreatedPrivate)
{
    const std::string data = root + "/data/home";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    char path[MAX_PATH];
    // Without the create flag a missing folder is an error with ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_APPDATA, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

    // With create, both missing levels are made, each with mode 0700.
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_APPDATA, TRUE));
    EXPECT_EQ(std::string(path), data);
    EXPECT_EQ(ModeOf(root + "/data"), 0700u);
    EXPECT_EQ(ModeOf(data), 0700u);
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_APPDATA, FALSE));
}

TEST_F(ShellTest, AppDataFolderFallsBackToHomeAndRefusesWhatItCannotGive)
{
    setenv("HOME", root.c_str(), 1);
    char path[MAX_PATH];
    // An empty or relative XDG_DATA_HOME is ignored, so the path falls back to HOME followed by
    // /.local/share.
    for (const char* ignored : {"", "relative/dir"})
    {
        setenv("XDG_DATA_HOME", ignored, 1);
        // Here the create request comes through the CSIDL_FLAG_CREATE bit of the folder id rather
        // than the last argument.
        ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, FALSE));
        EXPECT_EQ(std::string(path), root + "/.local/share");
    }

    // Folder ids other than the app-data ones are refused even with create on.
    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, 0x0005 /* documents */, TRUE));
    // A path of MAX_PATH + 1 characters cannot fit the MAX_PATH buffer, so the call fails.
    setenv("XDG_DATA_HOME", ("/" + std::string(MAX_PATH, 'x')).c_str(), 1);
    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_APPDATA, TRUE));
    // A regular file in the middle of the path makes creation fail.
    WriteFile(root + "/file", "x");
    setenv("XDG_DATA_HOME", (root + "/file/below").c_str(), 1);
    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_APPDATA, TRUE));
}

TEST_F(ShellTest, CreateDirectoryTree)
{
    // Backslashes and slashes are both separators; each missing level is created with mode 0700.
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, (root + "\\a\\b/c").c_str(), nullptr), ERROR_SUCCESS);
    EXPECT_EQ(ModeOf(root + "/a/b/c"), 0700u);
    // A trailing separator names the same folder, which already exists.
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, (root + "/a/b/c/").c_str(), nullptr), ERROR_ALREADY_EXISTS);
    // Another spelling names the same folders, as on Windows.
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, (root + "/A/b/C").c_str(), nullptr), ERROR_ALREADY_EXISTS);
    // The existing a/b/c is matched despite the other case, and only D is new, created with the
    // spelling given.
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, (root + "\\A\\B/c/D").c_str(), nullptr), ERROR_SUCCESS);
    EXPECT_EQ(ModeOf(root + "/a/b/c/D"), 0700u);
    struct stat info;
    // No separate upper-case folder was created.
    EXPECT_NE(stat((root + "/A").c_str(), &info), 0);
    WriteFile(root + "/f", "x");
    // A file in the path makes the call fail; the exact code is not checked.
    EXPECT_NE(SHCreateDirectoryExA(nullptr, (root + "/f/g").c_str(), nullptr), ERROR_SUCCESS);
}

TEST_F(ShellTest, DiskFreeSpace)
{
    ULARGE_INTEGER available, total, free;
    // Expected ordering: available to the caller, then free, then total, each no larger than the
    // next.
    ASSERT_TRUE(GetDiskFreeSpaceExA(root.c_str(), &available, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(available.QuadPart, free.QuadPart);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    // A null path is accepted, and the second and third outputs may be null.
    EXPECT_TRUE(GetDiskFreeSpaceExA(nullptr, &available, nullptr, nullptr));
    EXPECT_FALSE(GetDiskFreeSpaceExA((root + "/missing").c_str(), &available, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(ShellTest, MoveReplacesOnlyWhenAsked)
{
    const std::string from = root + "/new", to = root + "/old";
    WriteFile(from, "new");
    WriteFile(to, "old");
    // Without MOVEFILE_REPLACE_EXISTING an existing target is kept and the call fails with
    // ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(MoveFileExA(from.c_str(), to.c_str(), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(QelTest::ReadWholeFile(to), "old");

    ASSERT_TRUE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(QelTest::ReadWholeFile(to), "new");
    // The source name is gone after a successful move.
    EXPECT_NE(access(from.c_str(), F_OK), 0);

    // The source was moved away above, so this move has nothing to move.
    EXPECT_FALSE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    mkdir((root + "/dir").c_str(), 0700);
    // A directory is not replaced by a file even with the replace flag.
    EXPECT_FALSE(MoveFileExA(to.c_str(), (root + "/dir").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // A read-only file is not replaced either, whoever runs the test.
    WriteFile(from, "newer");
    ASSERT_TRUE(SetFileAttributesA(to.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // After the refused move both files keep their contents.
    EXPECT_EQ(QelTest::ReadWholeFile(to), "new");
    EXPECT_EQ(QelTest::ReadWholeFile(from), "newer");
}

// Both names are found in any case: the one existing file is replaced,
// whatever the spelling of either name or of their folders.
TEST_F(ShellTest, MoveFindsNamesInAnyCase)
{
    mkdir((root + "/Saves").c_str(), 0700);
    WriteFile(root + "/Saves/Slot.txt", "OLD");
    WriteFile(root + "/Saves/new.tmp", "NEW");
    // Both names differ in case from the files on disk at every level, so each must be matched
    // case-insensitively.
    ASSERT_TRUE(MoveFileExA((root + "/saves/NEW.TMP").c_str(), (root + "/SAVES/slot.txt").c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(QelTest::ReadWholeFile(root + "/Saves/Slot.txt"), "NEW");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/Saves"))
        names.push_back(entry.path().filename().string());
    // Only the target remains, keeping its on-disk spelling, and new.tmp is gone.
    EXPECT_EQ(names, std::vector<std::string>{"Slot.txt"});
    // The same file under another spelling takes that spelling.
    ASSERT_TRUE(MoveFileExA((root + "/saves/slot.txt").c_str(), (root + "/SAVES/SLOT.TXT").c_str(),
                            MOVEFILE_REPLACE_EXISTING));
    names.clear();
    for (const auto& entry : std::filesystem::directory_iterator(root + "/Saves"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"SLOT.TXT"});
    EXPECT_EQ(QelTest::ReadWholeFile(root + "/Saves/SLOT.TXT"), "NEW");
}
} // namespace

namespace
{
// A stand-in opener on PATH that records its arguments.
class ShellOpenTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        Save("PATH", savedPath, hadPath);
        Save("SHELL_TEST_OUT", savedOut, hadOut);
        // The script writes its argument count and first argument as count|argument to a temporary
        // file and then moves it into place, so the output file appears only when complete.
        WriteFile(root + "/xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$SHELL_TEST_OUT.tmp\"\n"
                                      "/bin/mv \"$SHELL_TEST_OUT.tmp\" \"$SHELL_TEST_OUT\"\n");
        // Made executable by its owner so it can be run from PATH.
        chmod((root + "/xdg-open").c_str(), 0700);
        // PATH holds only the temporary directory, so no other xdg-open can be found.
        setenv("PATH", root.c_str(), 1);
    }
    void TearDown() override
    {
        Restore("PATH", savedPath, hadPath);
        Restore("SHELL_TEST_OUT", savedOut, hadOut);
        ShellTest::TearDown();
    }

    // What the opener received, once it has run; "<not run>" after 20 s.
    std::string Received(const std::string& out)
    {
        // Polls 2000 times at 10 ms; an existing file is already complete because the script moves
        // it into place.
        for (int i = 0; i < 2000; ++i)
        {
            std::ifstream file(out);
            if (file)
                return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            usleep(10000);
        }
        return "<not run>";
    }

    std::string savedPath, savedOut;
    bool hadPath = false, hadOut = false;
};

TEST_F(ShellOpenTest, OpenerGetsTheFileAsOneArgument)
{
    // Each case gives the verb, the file passed, and the count|argument text the script must
    // write.
    struct Case
    {
        const char* verb;
        const char* file;
        const char* received;
    } cases[] = {
        {"open", "https://example.com/a b?x=1&y=$(id)", "1|https://example.com/a b?x=1&y=$(id)"},
        {"OPEN", "notes; rm -rf 'x' `y`.txt", "1|notes; rm -rf 'x' `y`.txt"},
        {nullptr, "doc.pdf", "1|doc.pdf"},
        {"open", "--help", "1|./--help"}, // never an option
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // A fresh output file per case, so a file from an earlier case cannot satisfy Received.
        const std::string out = root + "/received" + std::to_string(n++);
        setenv("SHELL_TEST_OUT", out.c_str(), 1);
        HINSTANCE result = ShellExecuteA(nullptr, c.verb, c.file, nullptr, nullptr, SW_SHOWNORMAL);
        // Values above 32 mean success, as ShellExecute defines its result.
        EXPECT_GT(reinterpret_cast<intptr_t>(result), 32) << c.file;
        // Shell metacharacters must arrive unchanged as one argument, and a leading dash gets "./"
        // so the opener cannot take it as an option.
        EXPECT_EQ(Received(out), c.received);
    }
}

TEST_F(ShellOpenTest, RefusalsAreErrorCodes)
{
    struct Case
    {
        const char* verb;
        const char* file;
        intptr_t result;
    } cases[] = {
        {"open", "", SE_ERR_FNF}, {"open", nullptr, SE_ERR_FNF}, {"print", "doc.pdf", SE_ERR_NOASSOC}};
    // An empty or null file gives SE_ERR_FNF, and the print verb gives SE_ERR_NOASSOC.
    for (const Case& c : cases)
        EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, c.verb, c.file, nullptr, nullptr, 1)),
                  c.result);
    // With no xdg-open on PATH even a valid open request reports SE_ERR_NOASSOC.
    setenv("PATH", (root + "/nothing-here").c_str(), 1);
    EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "open", "doc.pdf", nullptr, nullptr, 1)),
              intptr_t(SE_ERR_NOASSOC));
}
} // namespace
