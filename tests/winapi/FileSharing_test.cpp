// Sharing modes of open files: a second open of a file is refused when it and
// the open already there exclude each other, as on Windows, whether the first
// is this process's or another's, and by whatever path the file is named.
#include "Platforms/Linux/WinApi/WinApi.h"
#include "tests/support/TestSupport.h"
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const DWORD R = GENERIC_READ;
const DWORD W = GENERIC_WRITE;
const DWORD SR = FILE_SHARE_READ;
const DWORD SW = FILE_SHARE_WRITE;
const DWORD SD = FILE_SHARE_DELETE;

struct Case
{
    const char* what;
    DWORD firstAccess, firstShare;
    DWORD secondAccess, secondShare;
    bool shared;
};

// Windows' rules: each open's access must be shared by every open already
// there, and it must share every access they have; opens without read,
// write or delete access take no part.
const Case Cases[] = {
    {"two readers sharing reading", R, SR, R, SR, true},
    {"a writer beside a reader that shares only reading", R, SR, W, SR | SW, false},
    {"a writer beside a reader that shares writing", R, SR | SW, W, SR | SW, true},
    {"a writer that does not share reading beside a reader", R, SR | SW, W, SW, false},
    {"a reader beside a package open for writing", R | W, 0, R, SR, false},
    {"the size query of a path beside a package open for writing", R | W, 0, R, SR | SW, false},
    {"a second package writer", R | W, 0, R | W, 0, false},
    {"a package writer beside a package reader", R, SR, R | W, 0, false},
    {"two writers sharing writing", W, SW, W, SW, true},
    {"a reader beside a writer that shares only writing", W, SW, R, SR | SW, false},
    {"a reader sharing writing beside a writer sharing reading", W, SR, R, SW, true},
    {"reading and writing beside a reader sharing both", R, SR | SW, R | W, SR, true},
    {"delete access beside a reader that does not share deleting", R, SR | SW, DELETE, SR | SW | SD, false},
    {"a reader beside delete access that shares deleting only", DELETE, SD, R, SR | SW | SD, false},
    {"a reader beside delete access that shares everything", DELETE, SR | SW | SD, R, SR | SW | SD, true},
    {"a query beside an open that shares nothing", R | W, 0, 0, 0, true},
    {"a writer beside a query that shares nothing", 0, 0, R | W, 0, true},
    {"all access beside a reader sharing read and write", R, SR | SW, GENERIC_ALL, SR | SW, false},
};

class FileSharing : public testing::Test
{
protected:
    std::string Path(const std::string& name) const { return directory.Path() + "/" + name; }

    QelTest::TemporaryDirectory directory{"winapi-sharing-"};
};

HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING)
{
    return CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The second open of a case succeeds, or fails as a sharing violation.
void ExpectSecondOpen(const std::string& path, const Case& c)
{
    HANDLE second = Open(path, c.secondAccess, c.secondShare);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.shared);
    if (second != INVALID_HANDLE_VALUE)
        EXPECT_TRUE(CloseHandle(second));
    else
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
}

// A child process that holds one open of a file until it is told to go.
class Holder
{
public:
    Holder(const std::string& path, DWORD access, DWORD share)
    {
        int up[2], down[2];
        EXPECT_EQ(pipe(up), 0);
        EXPECT_EQ(pipe(down), 0);
        pid = fork();
        if (pid == 0)
        {
            close(up[0]);
            close(down[1]);
            HANDLE file = Open(path, access, share);
            const char opened = file != INVALID_HANDLE_VALUE ? 'o' : 'x';
            if (write(up[1], &opened, 1) != 1)
                _exit(2);
            char gone;
            if (read(down[0], &gone, 1) < 0)
                _exit(2);
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        toChild = down[1];
        char opened = 0;
        EXPECT_EQ(read(up[0], &opened, 1), 1);
        close(up[0]);
        holding = opened == 'o';
    }
    ~Holder() { Kill(); }

    // Ends the child as a kill would, without closing anything first.
    void Kill()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(toChild);
        pid = -1;
    }

    bool holding = false;

private:
    pid_t pid = -1;
    int toChild = -1;
};
} // namespace

TEST_F(FileSharing, SecondOpenFollowsWindowsRulesWithinTheProcess)
{
    std::ofstream(Path("file")) << "content";
    for (const Case& c : Cases)
    {
        SCOPED_TRACE(c.what);
        HANDLE first = Open(Path("file"), c.firstAccess, c.firstShare);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        ExpectSecondOpen(Path("file"), c);
        EXPECT_TRUE(CloseHandle(first));
        // Once the first is closed nothing stands in the way.
        HANDLE second = Open(Path("file"), c.secondAccess, c.secondShare);
        EXPECT_NE(second, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(CloseHandle(second));
    }
}

TEST_F(FileSharing, SecondOpenFollowsWindowsRulesBetweenProcesses)
{
    std::ofstream(Path("file")) << "content";
    for (const Case& c : Cases)
    {
        SCOPED_TRACE(c.what);
        Holder holder(Path("file"), c.firstAccess, c.firstShare);
        ASSERT_TRUE(holder.holding);
        ExpectSecondOpen(Path("file"), c);
        // A killed holder's open goes with it.
        holder.Kill();
        HANDLE second = Open(Path("file"), c.secondAccess, c.secondShare);
        EXPECT_NE(second, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(CloseHandle(second));
    }
}

TEST_F(FileSharing, TheSameFileByAnyPathIsOneFile)
{
    ASSERT_EQ(mkdir(Path("dir").c_str(), 0700), 0);
    std::ofstream(Path("dir/save.pkg")) << "content";
    ASSERT_EQ(symlink("dir", Path("linked").c_str()), 0);
    ASSERT_EQ(link(Path("dir/save.pkg").c_str(), Path("hard.pkg").c_str()), 0);
    HANDLE writer = Open(Path("dir/save.pkg"), R | W, 0);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    for (const char* other :
         {"dir/./save.pkg", "dir/../dir/save.pkg", "DIR/Save.PKG", "linked/save.pkg", "hard.pkg"})
    {
        SCOPED_TRACE(other);
        EXPECT_EQ(Open(Path(other), R | W, 0), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    }
    EXPECT_TRUE(CloseHandle(writer));
}

// A refused open, a refused copy onto the file or from it, change nothing:
// the open that holds the file reads and writes on as before.
TEST_F(FileSharing, RefusedOpensAndCopiesLeaveTheFileAlone)
{
    std::ofstream(Path("save.pkg")) << "precious";
    std::ofstream(Path("other")) << "other";
    HANDLE writer = Open(Path("save.pkg"), R | W, 0);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    for (DWORD disposition : {DWORD(CREATE_ALWAYS), DWORD(TRUNCATE_EXISTING), DWORD(OPEN_ALWAYS)})
    {
        EXPECT_EQ(Open(Path("save.pkg"), R | W, SR | SW, disposition), INVALID_HANDLE_VALUE) << disposition;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION)) << disposition;
    }
    EXPECT_FALSE(CopyFileA(Path("other").c_str(), Path("save.pkg").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(CopyFileA(Path("save.pkg").c_str(), Path("copy").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(QelTest::ReadWholeFile(Path("save.pkg")), "precious");

    char bytes[9] = {};
    DWORD count = 0;
    EXPECT_TRUE(ReadFile(writer, bytes, 8, &count, nullptr));
    EXPECT_EQ(std::string(bytes, count), "precious");
    EXPECT_TRUE(WriteFile(writer, "!", 1, &count, nullptr));
    EXPECT_TRUE(CloseHandle(writer));
    EXPECT_EQ(QelTest::ReadWholeFile(Path("save.pkg")), "precious!");

    // Closed, the file copies and is replaced as before.
    EXPECT_TRUE(CopyFileA(Path("other").c_str(), Path("save.pkg").c_str(), FALSE));
    EXPECT_EQ(QelTest::ReadWholeFile(Path("save.pkg")), "other");
}
