#include "Platforms/Linux/WinApi/Kernel.h"
#include <csignal>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// The tests name their mutexes in the default namespace, wherever the
// environment they run in puts its own.
[[maybe_unused]] const int namespaceCleared = unsetenv(WinApiStandIn::ObjectNamespaceVariable);

// Names unique to this process, so that parallel test runs never meet.
std::string UniqueName(const char* base)
{
    return std::string(base) + "-" + std::to_string(getpid());
}

// The directory of this user's named objects.
std::string ObjectDirectory()
{
    const std::string any = WinApiStandIn::NamedMutexPath("", "x");
    return any.substr(0, any.rfind('/'));
}

// The file of a mutex, its name written as the stand-in escapes it.
std::string SegmentOf(const std::string& escapedName)
{
    return ObjectDirectory() + "/mutex-" + escapedName;
}

bool SegmentExists(const std::string& segment)
{
    struct stat status = {};
    return lstat(segment.c_str(), &status) == 0;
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

// With no private place a name is the process's own, and it too lives while
// any handle of it is open: the first one closed, the second still works.
TEST(NamedMutex, AProcessOwnNameLivesWhileSomeoneHasAHandle)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_STATE_HOME");
        unsetenv("HOME");
        const std::string name = UniqueName("Own");
        HANDLE first = CreateMutexA(nullptr, FALSE, name.c_str());
        const bool created = first && GetLastError() == ERROR_SUCCESS &&
                             WinApiStandIn::NamedMutexPath("", name.c_str()).empty();
        HANDLE second = CreateMutexA(nullptr, FALSE, name.c_str());
        const bool met = second && GetLastError() == ERROR_ALREADY_EXISTS;
        CloseHandle(first);
        const bool works = WaitForSingleObject(second, 0) == WAIT_OBJECT_0 && ReleaseMutex(second);
        HANDLE third = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
        const bool lives = works && third != nullptr && CloseHandle(third) && CloseHandle(second);
        const bool gone = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()) == nullptr;
        _exit(created && met && lives && gone ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

void LeaveJunkSegment(const std::string& segment)
{
    // A crashed run may leave anything behind: here, a few bytes of junk.
    int fd = open(segment.c_str(), O_RDWR | O_CREAT, 0600);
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

// This user's named objects are in a directory of theirs that only they
// may enter: another user can neither put anything there nor see in. What
// another user's is there all the same (left from a time the directory was
// open to others) is replaced. Their own mutex of the same name is another
// mutex.
TEST(NamedMutex, OtherUsersCannotTakeANameAndTheirMutexesAreTheirOwn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs to act as a second user";
    const std::string name = UniqueName("Users");
    const std::string segment = SegmentOf(name);
    struct stat status = {};
    ASSERT_EQ(lstat(ObjectDirectory().c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 0777) == 0700)
        << ObjectDirectory() << " mode " << std::oct << status.st_mode;
    EXPECT_EQ(AsOtherUser(
                  [&]
                  {
                      int fd = open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
                      return fd < 0 && errno == EACCES ? 0 : 1;
                  }),
              0);

    for (mode_t mode : {0600, 0666})
    {
        int fd = open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "planted", 7), 7);
        ASSERT_EQ(fchown(fd, 65534, 65534), 0);
        ASSERT_EQ(fchmod(fd, mode), 0);
        close(fd);
        SetLastError(0);
        HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
        ASSERT_NE(mutex, nullptr) << mode;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS)) << mode;
        ASSERT_EQ(lstat(segment.c_str(), &status), 0);
        EXPECT_TRUE(status.st_uid == geteuid() && (status.st_mode & 0777) == 0600) << mode;
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_TRUE(CloseHandle(mutex));
    }

    // The other user, with a home of their own, holds the mutex of this name
    // while we create ours.
    const std::string theirHome = "/tmp/qel_test_their_home_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(theirHome.c_str(), 0755), 0);
    ASSERT_EQ(chown(theirHome.c_str(), 65534, 65534), 0);
    Channel channel;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        unsetenv("XDG_RUNTIME_DIR");
        setenv("HOME", theirHome.c_str(), 1);
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(99);
        if (WinApiStandIn::NamedMutexPath("", name.c_str()).empty())
            _exit(98);
        HANDLE theirs = CreateMutexA(nullptr, TRUE, name.c_str());
        channel.SendToParent(theirs && GetLastError() == ERROR_SUCCESS ? 'h' : 'x');
        channel.ReceiveInChild();
        CloseHandle(theirs);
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
    int status2 = 0;
    waitpid(child, &status2, 0);
    EXPECT_TRUE(WIFEXITED(status2) && WEXITSTATUS(status2) == 0);
    std::filesystem::remove_all(theirHome);
}

// A /dev/shm of the calling process's own, empty, so that what a test plants
// there no other run on the machine sees; false when it cannot have one.
bool PrivateDevShm()
{
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") == 0;
}

// Where the objects go: "brisko" in XDG_RUNTIME_DIR when that is the user's
// own and closed to others, else "brisko" in the user's state directory when
// every step to it is the user's own and written by nobody else; the user's
// own "brisko" open to others is closed before use. What another user puts
// in a directory all users share changes nothing. With no such place a name
// is the process's own: it still names one mutex there.
TEST(NamedMutex, TheDirectoryIsOneOnlyTheUserMayWriteOrThereIsNone)
{
    const std::string base = "/tmp/qel_test_place_" + std::to_string(getpid());
    const std::string runtime = base + "/run", home = base + "/home", state = home + "/.local/state";
    const std::string shared = "/dev/shm/brisko-" + std::to_string(geteuid());
    const int other = 65534;
    // Something another user makes in /dev/shm, by a command of theirs.
    auto plant = [&](const std::function<int()>& make)
    {
        if (!PrivateDevShm())
            _exit(98);
        unsetenv("XDG_RUNTIME_DIR");
        AsOtherUser(make);
    };
    const struct
    {
        const char* name;
        bool otherUser;                // needs to act as a second user
        std::function<void()> prepare; // in the child, before the first named object
        std::string expected;          // empty: no place
    } cases[] = {
        {"the user's runtime directory", false, [] {}, runtime + "/brisko"},
        {"a runtime directory open to others", false, [&] { chmod(runtime.c_str(), 0777); },
         state + "/brisko"},
        {"another user's runtime directory", true, [&] { (void)!chown(runtime.c_str(), other, other); },
         state + "/brisko"},
        {"no runtime directory", false, [] { unsetenv("XDG_RUNTIME_DIR"); }, state + "/brisko"},
        {"no runtime directory, a state directory named", false,
         [&]
         {
             unsetenv("XDG_RUNTIME_DIR");
             setenv("XDG_STATE_HOME", (base + "/state").c_str(), 1);
         },
         base + "/state/brisko"},
        {"its own directory open to others in the runtime directory", false,
         [&]
         {
             mkdir((runtime + "/brisko").c_str(), 0700);
             chmod((runtime + "/brisko").c_str(), 0777);
         },
         runtime + "/brisko"},
        {"its own directory open to others in the home", false,
         [&]
         {
             unsetenv("XDG_RUNTIME_DIR");
             std::filesystem::create_directories(state + "/brisko");
             chmod((state + "/brisko").c_str(), 0777);
         },
         state + "/brisko"},
        {"another user's directory in /dev/shm", true,
         [&] { plant([&] { return mkdir(shared.c_str(), 0777); }); }, state + "/brisko"},
        {"another user's file in /dev/shm", true,
         [&] { plant([&] { return close(open(shared.c_str(), O_CREAT | O_WRONLY, 0666)); }); },
         state + "/brisko"},
        {"another user's link in /dev/shm", true,
         [&] { plant([&] { return symlink("/tmp", shared.c_str()); }); }, state + "/brisko"},
        {"another user's FIFO in /dev/shm", true,
         [&] { plant([&] { return mkfifo(shared.c_str(), 0666); }); }, state + "/brisko"},
        {"another user's directory and links at the names it was moved aside to", true,
         [&]
         {
             plant(
                 [&]
                 {
                     const std::string aside = shared + ".refused-" + std::to_string(getppid());
                     return mkdir(shared.c_str(), 0777) | symlink("/tmp", aside.c_str());
                 });
         },
         state + "/brisko"},
        {"a home open to others", false,
         [&]
         {
             unsetenv("XDG_RUNTIME_DIR");
             chmod(home.c_str(), 0777);
         },
         ""},
        {"another user's home", true,
         [&]
         {
             unsetenv("XDG_RUNTIME_DIR");
             (void)!chown(home.c_str(), other, other);
         },
         ""},
        {"no home", false,
         []
         {
             unsetenv("XDG_RUNTIME_DIR");
             unsetenv("HOME");
         },
         ""},
        {"another user's ~/.local", true,
         [&]
         {
             unsetenv("XDG_RUNTIME_DIR");
             mkdir((home + "/.local").c_str(), 0755);
             (void)!chown((home + "/.local").c_str(), other, other);
         },
         ""},
        {"a home open to its group", false,
         [&]
         {
             unsetenv("XDG_RUNTIME_DIR");
             chmod(home.c_str(), 0775);
         },
         ""},
        {"a ~/.local/state open to its group", false,
         [&]
         {
             unsetenv("XDG_RUNTIME_DIR");
             std::filesystem::create_directories(state);
             chmod(state.c_str(), 0770);
         },
         ""},
        {"a ~/.local/state open to others", false,
         [&]
         {
             unsetenv("XDG_RUNTIME_DIR");
             std::filesystem::create_directories(state);
             chmod(state.c_str(), 0777);
         },
         ""},
    };
    for (const auto& c : cases)
    {
        if (c.otherUser && geteuid() != 0)
            continue; // needs to act as a second user
        ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        int answerPipe[2];
        ASSERT_EQ(pipe(answerPipe), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(answerPipe[0]);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            unsetenv("XDG_STATE_HOME");
            c.prepare();
            const std::string path = WinApiStandIn::NamedMutexPath("", "Where");
            HANDLE mutex = CreateMutexA(nullptr, TRUE, "Where");
            const bool created = mutex && GetLastError() == ERROR_SUCCESS;
            HANDLE again = CreateMutexA(nullptr, FALSE, "Where");
            const bool met = again && GetLastError() == ERROR_ALREADY_EXISTS;
            struct stat status = {};
            const std::string directory = path.substr(0, path.empty() ? 0 : path.rfind('/'));
            const bool sound =
                created && met &&
                (path.empty() || (lstat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
                                  status.st_uid == geteuid() && (status.st_mode & 0777) == 0700 &&
                                  lstat(path.c_str(), &status) == 0));
            const std::string answer = (sound ? "" : "unsound ") + directory;
            (void)!write(answerPipe[1], answer.data(), answer.size());
            _exit(0);
        }
        close(answerPipe[1]);
        std::string answer;
        char buffer[256];
        for (ssize_t got; (got = read(answerPipe[0], buffer, sizeof(buffer))) > 0;)
            answer.append(buffer, size_t(got));
        close(answerPipe[0]);
        int status = 0;
        waitpid(child, &status, 0);
        std::filesystem::remove_all(base);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 98)
            GTEST_SKIP() << "no mount namespace of its own";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
        EXPECT_EQ(answer, c.expected) << c.name;
    }
}

// Something of this user's own under the name that the stand-in did not make
// (open to others, not a file) is replaced while nobody has it; a link is
// never followed.
TEST(NamedMutex, OwnStrayObjectsAreReplacedAndLinksRefused)
{
    const std::string name = UniqueName("Stray");
    const std::string segment = SegmentOf(name);
    const std::string file = segment;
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

    int fd = open(segment.c_str(), O_RDWR | O_CREAT, 0600);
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
