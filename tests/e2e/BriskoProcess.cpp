#include "tests/e2e/BriskoProcess.h"
#include "Platforms/Win32/WinApi.h"
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace QelTest
{
namespace
{
const char* const InstanceMutexName = "FA3365CA-CD4F-45E3-9EB3-73F7B02F7EBB";
const char* const InstanceHeld = "another brisko holds the instance mutex";

long long NowMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether some other process holds brisko's single-instance mutex; asked the
// way brisko asks, so it names the same mutex.
bool InstanceHeldElsewhere()
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, InstanceMutexName);
    if (!mutex)
        return false;
    const DWORD result = WaitForSingleObject(mutex, 0);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
        ReleaseMutex(mutex);
    CloseHandle(mutex);
    return result == WAIT_TIMEOUT;
}
// Marks the shared namespace; no namespace of our own looks like it.
const char* const SharedMarker = "\x01shared";
} // namespace

const std::string SharedObjectNamespace = SharedMarker;
const char* const BriskoPath = BRISKO_PATH;

std::string NewObjectNamespace()
{
    static std::atomic<unsigned> counter{0};
    // Longer than a string keeps in place, so that a run whose namespace
    // text reaches the engine's heap shows it in the leak report.
    return "end-to-end-run-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

BriskoProcess::BriskoProcess(const std::string& directory, const std::function<void()>& prepare,
                             Instance instance, const std::string& objectNamespace,
                             const std::string& executable)
    : instance(instance), shared(objectNamespace == SharedObjectNamespace), objectNamespace(objectNamespace),
      started(NowMilliseconds()), deadline(started + DeadlineSeconds * 1000LL)
{
    if (shared && instance == Instance::MustBeFree && InstanceHeldElsewhere())
        throw std::runtime_error(InstanceHeld);
    const std::string program = executable.empty() ? BriskoPath : executable;
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe failed");
    pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
    {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        if (chdir(directory.c_str()) != 0)
            _exit(127);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!shared)
            setenv(WinApiStandIn::ObjectNamespaceVariable, objectNamespace.c_str(), 1);
        // In sanitizer builds: whatever SDL starts, it opens libdbus, which
        // keeps allocations of its own past exit (a failed session bus
        // autolaunch, for one). Leaks of brisko's own are still reported;
        // the count of suppressed ones would only add to what a test reads.
        setenv("LSAN_OPTIONS", "suppressions=" QEL_LSAN_SUPPRESSIONS ":print_suppressions=0", 1);
        if (prepare)
            prepare();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    outPipe = out[0];
    errPipe = err[0];
}

BriskoProcess::~BriskoProcess()
{
    if (pid > 0)
    {
        kill(pid, SIGKILL);
        Reap(nullptr);
    }
    if (outPipe >= 0)
        close(outPipe);
    if (errPipe >= 0)
        close(errPipe);
}

// Waits for the ended process; a run that did not close its mutex (killed,
// or ended by a panic) leaves it behind in its own namespace.
void BriskoProcess::Reap(int* status)
{
    waitpid(pid, status, 0);
    pid = -1;
    if (!shared)
        WinApiStandIn::DeleteUnusedNamedObjects(objectNamespace.c_str());
}

void BriskoProcess::SetDeadline(int seconds)
{
    deadlineSeconds = seconds;
    deadline = started + seconds * 1000LL;
}

void BriskoProcess::FailPastDeadline()
{
    outcome.timedOut = true;
    kill(pid, SIGKILL);
    Reap(nullptr);
    throw std::runtime_error("brisko ran longer than " + std::to_string(deadlineSeconds) +
                             " s and was killed; standard output so far:\n" + outcome.out +
                             "\nstandard error so far:\n" + outcome.err);
}

bool BriskoProcess::ReadSome()
{
    pollfd fds[2] = {{outPipe, POLLIN, 0}, {errPipe, POLLIN, 0}};
    if (outPipe < 0 && errPipe < 0)
        return false;
    const long long left = deadline - NowMilliseconds();
    if (left <= 0)
        FailPastDeadline();
    const int ready = poll(fds, 2, static_cast<int>(left));
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        FailPastDeadline();
    int* pipes[2] = {&outPipe, &errPipe};
    std::string* texts[2] = {&outcome.out, &outcome.err};
    for (int i = 0; i < 2; ++i)
    {
        if (*pipes[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[4096];
        ssize_t count = read(*pipes[i], buffer, sizeof(buffer));
        if (count > 0)
            texts[i]->append(buffer, static_cast<size_t>(count));
        else if (count == 0 || errno != EINTR)
        {
            close(*pipes[i]);
            *pipes[i] = -1;
        }
    }
    return true;
}

bool BriskoProcess::WaitForError(const std::string& text, size_t from)
{
    while (outcome.err.find(text, from) == std::string::npos)
    {
        if (errPipe < 0 || !ReadSome())
        {
            // Ended without it: perhaps refused as a second instance.
            Finish();
            return false;
        }
    }
    return true;
}

Outcome BriskoProcess::Finish()
{
    if (pid <= 0)
        return outcome;
    while (ReadSome())
    {
    }
    // A program that closed its output may still hang.
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0)
    {
        if (NowMilliseconds() >= deadline)
            FailPastDeadline();
        usleep(1000);
    }
    pid = -1;
    if (!shared)
        WinApiStandIn::DeleteUnusedNamedObjects(objectNamespace.c_str());
    outcome.exited = WIFEXITED(status);
    outcome.exitCode = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // The texture manager's preloading thread announces itself at start-up;
    // the tests compare the rest.
    const std::string announcement = "New thread is created, Id == ";
    for (size_t at = outcome.err.find(announcement); at != std::string::npos;
         at = outcome.err.find(announcement, at))
    {
        size_t end = outcome.err.find('\n', at);
        outcome.err.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
    }
    // A second instance ends at once, silently, with zero.
    if (shared && instance == Instance::MustBeFree && outcome.exited && outcome.exitCode == 0 &&
        outcome.out.empty() && outcome.err.empty() && InstanceHeldElsewhere())
        throw std::runtime_error(InstanceHeld);
    return outcome;
}

Outcome RunBrisko(const std::string& directory, const std::function<void()>& prepare, Instance instance,
                  const std::string& objectNamespace, const std::string& executable)
{
    BriskoProcess process(directory, prepare, instance, objectNamespace, executable);
    return process.Finish();
}
} // namespace QelTest
