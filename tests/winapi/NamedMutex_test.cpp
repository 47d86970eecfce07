#include "Platforms/Linux/WinApi/Kernel.h"
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// Names unique to this process, so that parallel test runs never meet.
std::string UniqueName(const char* base)
{
    return std::string(base) + "-" + std::to_string(getpid());
}

// Segment names carry the user's id: each user has names of their own.
std::string SegmentOf(const std::string& escapedName)
{
    return "/brisko-mutex-" + std::to_string(geteuid()) + "-" + escapedName;
}

bool SegmentExists(const std::string& segment)
{
    int fd = shm_open(segment.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// One byte each way between the test and its child process.
class Channel
{
public:
    Channel()
    {
        EXPECT_EQ(pipe(toChild_), 0);
        EXPECT_EQ(pipe(toParent_), 0);
    }
    ~Channel()
    {
        for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]})
            close(fd);
    }
    void SendToChild(char c) { (void)!write(toChild_[1], &c, 1); }
    void SendToParent(char c) { (void)!write(toParent_[1], &c, 1); }
    char ReceiveInChild() { return Receive(toChild_[0]); }
    char ReceiveInParent() { return Receive(toParent_[0]); }

private:
    static char Receive(int fd)
    {
        char c = 0;
        return read(fd, &c, 1) == 1 ? c : '?';
    }
    int toChild_[2];
    int toParent_[2];
};

// Kills and reaps the child however the test ends: a child left waiting
// would hold the test's output open, and the run would never end.
class ChildGuard
{
public:
    explicit ChildGuard(pid_t pid) : pid(pid) {}
    ~ChildGuard() { Kill(); }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;

    void Kill()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

private:
    pid_t pid;
};

TEST(NamedMutex, SharedBetweenProcessesAndAbandonedByAKilledOwner)
{
    const std::string name = UniqueName("Shared{FA3365CA}");
    Channel channel;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The child: finds the parent's mutex, takes it once released, then is killed holding it.
        channel.ReceiveInChild();
        HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
        char answer = mutex && GetLastError() == ERROR_ALREADY_EXISTS ? 'e' : 'n';
        if (WaitForSingleObject(mutex, 0) != WAIT_TIMEOUT)
            answer = 'x';
        channel.SendToParent(answer);
        channel.ReceiveInChild();
        channel.SendToParent(WaitForSingleObject(mutex, INFINITE) == WAIT_OBJECT_0 ? 'o' : 'x');
        for (;;)
            pause();
    }
    ChildGuard guard(child);

    HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    channel.SendToChild('1');
    EXPECT_EQ(channel.ReceiveInParent(), 'e'); // existed, and held by us
    EXPECT_TRUE(ReleaseMutex(mutex));
    channel.SendToChild('2');
    EXPECT_EQ(channel.ReceiveInParent(), 'o');
    EXPECT_EQ(WaitForSingleObject(mutex, 20), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(mutex)); // the child owns it

    guard.Kill();
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // consistent again
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(CloseHandle(mutex));
}

TEST(NamedMutex, LivesWhileSomeoneHasAHandle)
{
    const std::string name = UniqueName("Life/time\\x");
    const std::string segment = SegmentOf(UniqueName("Life_2ftime_5cx"));

    SetLastError(0);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    HANDLE first = CreateMutexA(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(SegmentExists(segment));
    HANDLE second = CreateMutexA(nullptr, TRUE, name.c_str());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // An existing mutex is not taken for the caller: a thread of ours can still get it.
    DWORD otherWait = 0;
    std::thread(
        [&]
        {
            otherWait = WaitForSingleObject(first, 0);
            ReleaseMutex(first);
        })
        .join();
    EXPECT_EQ(otherWait, WAIT_OBJECT_0);
    HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    EXPECT_NE(opened, nullptr);

    for (HANDLE handle : {first, second, opened})
        EXPECT_TRUE(CloseHandle(handle));
    EXPECT_FALSE(SegmentExists(segment)); // gone with the last handle
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    HANDLE fresh = CreateMutexA(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(fresh);
}

void LeaveJunkSegment(const std::string& segment)
{
    // A crashed run may leave anything behind: here, a few bytes of junk.
    int fd = shm_open(segment.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "junk", 4), 4);
    close(fd);
}

TEST(NamedMutex, SegmentLeftBehindDoesNotBlockANewRun)
{
    const std::string name = UniqueName("Stale");
    const std::string segment = SegmentOf(name);

    LeaveJunkSegment(segment);
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS)); // nobody had it: a new mutex
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(CloseHandle(mutex));

    LeaveJunkSegment(segment);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(SegmentExists(segment)); // cleared away
}

// Runs `body` in a child process as another user; its exit status.
template <class Body> int AsOtherUser(Body body)
{
    pid_t child = fork();
    if (child == 0)
    {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(99);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SegmentContent(const std::string& segment)
{
    int fd = shm_open(segment.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return "(none)";
    char buffer[64];
    ssize_t count = read(fd, buffer, sizeof(buffer));
    close(fd);
    return count < 0 ? "(unreadable)" : std::string(buffer, static_cast<size_t>(count));
}

// What another user put under our name is never used, locked or changed: the
// mutex is refused. Their own mutex of the same name is another mutex.
TEST(NamedMutex, OtherUsersObjectsAreRefusedAndTheirMutexesAreTheirOwn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs to act as a second user";
    const std::string name = UniqueName("Users");
    const std::string segment = SegmentOf(name);
    for (mode_t mode : {0600, 0666})
    {
        ASSERT_EQ(AsOtherUser(
                      [&]
                      {
                          int fd = shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
                          bool ok = fd >= 0 && fchmod(fd, mode) == 0 && write(fd, "planted", 7) == 7;
                          return ok ? 0 : 1;
                      }),
                  0);
        SetLastError(0);
        EXPECT_EQ(CreateMutexA(nullptr, TRUE, name.c_str()), nullptr) << mode;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << mode;
        EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()), nullptr) << mode;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << mode;
        EXPECT_EQ(SegmentContent(segment), "planted") << mode;
        shm_unlink(segment.c_str());
    }

    // The other user holds the mutex of this name while we create ours.
    Channel channel;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(99);
        HANDLE theirs = CreateMutexA(nullptr, TRUE, name.c_str());
        channel.SendToParent(theirs && GetLastError() == ERROR_SUCCESS ? 'h' : 'x');
        channel.ReceiveInChild();
        _exit(0);
    }
    EXPECT_EQ(channel.ReceiveInParent(), 'h');
    HANDLE ours = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(ours, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(ours));
    EXPECT_TRUE(ReleaseMutex(ours));
    EXPECT_TRUE(CloseHandle(ours));
    channel.SendToChild('q');
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Something of this user's own under the name that the stand-in did not make
// (open to others, not a file) is replaced while nobody has it; a link is
// never followed.
TEST(NamedMutex, OwnStrayObjectsAreReplacedAndLinksRefused)
{
    const std::string name = UniqueName("Stray");
    const std::string segment = SegmentOf(name);
    const std::string file = "/dev/shm" + segment;
    auto createMutex = [&]
    {
        SetLastError(0);
        HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
        DWORD error = GetLastError();
        struct stat info = {};
        bool sound =
            lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0777) == 0600;
        if (mutex)
            CloseHandle(mutex);
        return mutex && error == ERROR_SUCCESS && sound;
    };

    int fd = shm_open(segment.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, 0666), 0);
    close(fd);
    EXPECT_TRUE(createMutex()) << "open to others";

    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    EXPECT_TRUE(createMutex()) << "a FIFO";

    ASSERT_EQ(symlink("/dev/null", file.c_str()), 0);
    SetLastError(0);
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    unlink(file.c_str());
}
} // namespace
