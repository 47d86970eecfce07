#include "Platforms/Win32/WinApi.h"
#include "tests/support/TestSupport.h"
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A private temporary home with XDG_DATA_HOME and HOME pointed into it.
class ShellTest : public ::testing::Test
{
protected:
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
    static mode_t ModeOf(const std::string& path)
    {
        struct stat info;
        return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
    }
    static void WriteFile(const std::string& path, const std::string& content)
    {
        std::ofstream(path, std::ios::binary) << content;
    }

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
    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_APPDATA, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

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
    for (const char* ignored : {"", "relative/dir"})
    {
        setenv("XDG_DATA_HOME", ignored, 1);
        ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, FALSE));
        EXPECT_EQ(std::string(path), root + "/.local/share");
    }

    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, 0x0005 /* documents */, TRUE));
    setenv("XDG_DATA_HOME", ("/" + std::string(MAX_PATH, 'x')).c_str(), 1);
    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_APPDATA, TRUE));
    WriteFile(root + "/file", "x");
    setenv("XDG_DATA_HOME", (root + "/file/below").c_str(), 1);
    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_APPDATA, TRUE));
}

TEST_F(ShellTest, CreateDirectoryTree)
{
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, (root + "\\a\\b/c").c_str(), nullptr), ERROR_SUCCESS);
    EXPECT_EQ(ModeOf(root + "/a/b/c"), 0700u);
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, (root + "/a/b/c/").c_str(), nullptr), ERROR_ALREADY_EXISTS);
    WriteFile(root + "/f", "x");
    EXPECT_NE(SHCreateDirectoryExA(nullptr, (root + "/f/g").c_str(), nullptr), ERROR_SUCCESS);
}

TEST_F(ShellTest, DiskFreeSpace)
{
    ULARGE_INTEGER available, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExA(root.c_str(), &available, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(available.QuadPart, free.QuadPart);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    EXPECT_TRUE(GetDiskFreeSpaceExA(nullptr, &available, nullptr, nullptr));
    EXPECT_FALSE(GetDiskFreeSpaceExA((root + "/missing").c_str(), &available, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(ShellTest, MoveReplacesOnlyWhenAsked)
{
    const std::string from = root + "/new", to = root + "/old";
    WriteFile(from, "new");
    WriteFile(to, "old");
    EXPECT_FALSE(MoveFileExA(from.c_str(), to.c_str(), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(QelTest::ReadWholeFile(to), "old");

    ASSERT_TRUE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(QelTest::ReadWholeFile(to), "new");
    EXPECT_NE(access(from.c_str(), F_OK), 0);

    EXPECT_FALSE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    mkdir((root + "/dir").c_str(), 0700);
    EXPECT_FALSE(MoveFileExA(to.c_str(), (root + "/dir").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}
} // namespace
