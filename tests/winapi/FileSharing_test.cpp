// Sharing modes of open files: a second open of a file is refused when it and
// the open already there exclude each other, as on Windows, whether the first
// is this process's or another's, and by whatever path the file is named.
#include "Platforms/Linux/WinApi/WinApi.h"
#include "tests/support/TestSupport.h"
#include <csignal>
#include <fcntl.h>
#include <functional>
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
    // When the first open is another process's: only an open that may write
    // the file keeps others out there, so that a user who may only read it
    // can make no open fail.
    bool sharedWithAnotherProcess;
    DWORD secondDisposition = OPEN_EXISTING;
    DWORD firstDisposition = OPEN_EXISTING;
};

// Windows' rules: each open's access must be shared by every open already
// there, and it must share every access they have; opens without read,
// write or delete access take no part; an open that empties the file is a
// writer.
const Case Cases[] = {
    {"two readers sharing reading", R, SR, R, SR, true, true},
    {"a writer beside a reader that shares only reading", R, SR, W, SR | SW, false, true},
    {"a writer beside a reader that shares writing", R, SR | SW, W, SR | SW, true, true},
    {"a writer that does not share reading beside a reader", R, SR | SW, W, SW, false, true},
    {"a reader beside a package open for writing", R | W, 0, R, SR, false, false},
    {"the size query of a path beside a package open for writing", R | W, 0, R, SR | SW, false, false},
    {"a second package writer", R | W, 0, R | W, 0, false, false},
    {"a package writer beside a package reader", R, SR, R | W, 0, false, true},
    {"two writers sharing writing", W, SW, W, SW, true, true},
    {"a reader beside a writer that shares only writing", W, SW, R, SR | SW, false, false},
    {"a reader sharing writing beside a writer sharing reading", W, SR, R, SW, true, true},
    {"reading and writing beside a reader sharing both", R, SR | SW, R | W, SR, true, true},
    {"delete access beside a reader that does not share deleting", R, SR | SW, DELETE, SR | SW | SD, false,
     true},
    {"a reader beside delete access that shares deleting only", DELETE, SD, R, SR | SW | SD, false, true},
    {"a reader beside delete access that shares everything", DELETE, SR | SW | SD, R, SR | SW | SD, true,
     true},
    {"a query beside an open that shares nothing", R | W, 0, 0, 0, true, true},
    {"a writer beside a query that shares nothing", 0, 0, R | W, 0, true, true},
    {"all access beside a reader sharing read and write", R, SR | SW, GENERIC_ALL, SR | SW, false, true},
    {"a reader emptying the file beside a reader that shares only reading", R, SR, R, SR | SW, false, true,
     CREATE_ALWAYS},
    {"a query emptying the file beside a reader that shares only reading", R, SR, 0, SR | SW, false, true,
     CREATE_ALWAYS},
    {"a writer emptying the file beside a reader that shares only reading", R, SR, W, SR | SW, false, true,
     TRUNCATE_EXISTING},
    {"a reader emptying the file beside a writer that shares only reading", W, SR, R, SR | SW | SD, false,
     false, CREATE_ALWAYS},
    {"a writer beside a reader that emptied the file and shares only reading", R, SR, W, SR | SW, false,
     false, OPEN_EXISTING, CREATE_ALWAYS},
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

// The second open of a case succeeds, or fails as a sharing violation and
// leaves the file as it was.
void ExpectSecondOpen(const std::string& path, const Case& c, bool shared)
{
    const std::string before = QelTest::ReadWholeFile(path);
    HANDLE second = Open(path, c.secondAccess, c.secondShare, c.secondDisposition);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, shared);
    if (second != INVALID_HANDLE_VALUE)
        EXPECT_TRUE(CloseHandle(second));
    else
    {
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(QelTest::ReadWholeFile(path), before);
    }
}

// A child process that holds what `take` takes until it is told to go.
class Holder
{
public:
    explicit Holder(const std::function<bool()>& take)
    {
        int up[2], down[2];
        EXPECT_EQ(pipe(up), 0);
        EXPECT_EQ(pipe(down), 0);
        pid = fork();
        if (pid == 0)
        {
            close(up[0]);
            close(down[1]);
            const char taken = take() ? 'o' : 'x';
            if (write(up[1], &taken, 1) != 1)
                _exit(2);
            char gone;
            if (read(down[0], &gone, 1) < 0)
                _exit(2);
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        toChild = down[1];
        char taken = 0;
        EXPECT_EQ(read(up[0], &taken, 1), 1);
        close(up[0]);
        holding = taken == 'o';
    }
    // Holds one open of a file.
    Holder(const std::string& path, DWORD access, DWORD share, DWORD disposition)
        : Holder([&] { return Open(path, access, share, disposition) != INVALID_HANDLE_VALUE; })
    {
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
    for (const Case& c : Cases)
    {
        SCOPED_TRACE(c.what);
        std::ofstream(Path("file")) << "content";
        HANDLE first = Open(Path("file"), c.firstAccess, c.firstShare, c.firstDisposition);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        ExpectSecondOpen(Path("file"), c, c.shared);
        EXPECT_TRUE(CloseHandle(first));
        // Once the first is closed nothing stands in the way.
        HANDLE second = Open(Path("file"), c.secondAccess, c.secondShare);
        EXPECT_NE(second, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(CloseHandle(second));
    }
}

TEST_F(FileSharing, SecondOpenFollowsWindowsRulesBetweenProcesses)
{
    for (const Case& c : Cases)
    {
        SCOPED_TRACE(c.what);
        std::ofstream(Path("file")) << "content";
        Holder holder(Path("file"), c.firstAccess, c.firstShare, c.firstDisposition);
        ASSERT_TRUE(holder.holding);
        ExpectSecondOpen(Path("file"), c, c.sharedWithAnotherProcess);
        // A killed holder's open goes with it.
        holder.Kill();
        HANDLE second = Open(Path("file"), c.secondAccess, c.secondShare);
        EXPECT_NE(second, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(CloseHandle(second));
    }
}

// Anyone who may read a file can lock its bytes for reading, also those far
// beyond its data where the opens tell each other what they have and deny.
// Another user doing so to a game's package stops none of its opens, of
// whatever kind; the game's own writer still keeps a second one out.
TEST_F(FileSharing, ReadLocksOfAUserWhoMayOnlyReadMakeNoOpenFail)
{
    const std::string package = Path("contents.dat");
    std::ofstream(package) << "content";
    ASSERT_EQ(chmod(package.c_str(), 0644), 0);
    ASSERT_EQ(chmod(directory.Path().c_str(), 0755), 0);
    Holder reader(
        [&]
        {
            // Another user, when there is one to be.
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                return false;
            const int fd = open(package.c_str(), O_RDONLY);
            struct flock range = {};
            range.l_whence = SEEK_SET;
            range.l_start = off_t(1) << 62;
            range.l_len = 0; // to the end of every offset
            range.l_type = F_WRLCK;
            const bool mayWrite = fcntl(fd, F_OFD_SETLK, &range) == 0;
            range.l_type = F_RDLCK;
            return fd >= 0 && !mayWrite && fcntl(fd, F_OFD_SETLK, &range) == 0;
        });
    ASSERT_TRUE(reader.holding);
    for (const Case& c : Cases)
    {
        SCOPED_TRACE(c.what);
        for (const auto& [access, share] :
             {std::pair(c.firstAccess, c.firstShare), {c.secondAccess, c.secondShare}})
        {
            HANDLE file = Open(package, access, share);
            EXPECT_NE(file, INVALID_HANDLE_VALUE) << access << " " << share;
            EXPECT_TRUE(CloseHandle(file));
        }
    }
    HANDLE writer = Open(package, R | W, 0);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(package, R | W, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(CloseHandle(writer));
    EXPECT_EQ(QelTest::ReadWholeFile(package), "content");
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
