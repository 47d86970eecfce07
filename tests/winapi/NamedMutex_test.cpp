#include "Platforms/Linux/WinApi/Kernel.h"
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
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
    const std::string segment = "/brisko-mutex-" + UniqueName("Life_2ftime_5cx");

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
    const std::string segment = "/brisko-mutex-" + name;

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
} // namespace
