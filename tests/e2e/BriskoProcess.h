// Runs the real brisko executable in a game directory and collects what it
// wrote and how it ended.
#pragma once
#include <functional>
#include <string>
#include <sys/types.h>

namespace QelTest
{
struct Outcome
{
    bool exited = false; // false: ended by a signal
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false; // killed at the run's deadline (the test has failed then)
    std::string out;
    std::string err;
};

// Whether a run may find the single-instance mutex taken.
enum class Instance
{
    // Another brisko holding it fails the test at once: its run would end as
    // a second instance and prove nothing.
    MustBeFree,
    // The test holds it on purpose.
    MayBeHeld,
};

// The object namespace of a run (BRISKO_OBJECT_NAMESPACE), which holds its
// single-instance mutex. Each run gets a new one of its own unless given
// one: runs that must meet share a NewObjectNamespace(); SharedObjectNamespace
// is the one of the test's own environment, where a game being played runs.
std::string NewObjectNamespace();
extern const std::string SharedObjectNamespace;

class BriskoProcess
{
public:
    // Seconds a run may take before it is killed and the test fails with
    // its output so far.
    static const int DeadlineSeconds = 60;

    // Starts brisko with the directory as working directory and headless SDL;
    // `prepare` runs in the child just before brisko starts. A non-empty
    // `executable` is a copy of brisko to start instead.
    explicit BriskoProcess(const std::string& directory, const std::function<void()>& prepare = nullptr,
                           Instance instance = Instance::MustBeFree,
                           const std::string& objectNamespace = NewObjectNamespace(),
                           const std::string& executable = "");
    ~BriskoProcess();
    BriskoProcess(const BriskoProcess&) = delete;
    BriskoProcess& operator=(const BriskoProcess&) = delete;

    // Reads standard error until it holds the text at or after byte `from`;
    // false when the process closed it first.
    bool WaitForError(const std::string& text, size_t from = 0);
    // Standard error as read so far; its size is a `from` for text still to come.
    const std::string& ErrorSoFar() const { return outcome.err; }
    // Gives the run `seconds` from its start instead of DeadlineSeconds
    // (long runs such as the soak run).
    void SetDeadline(int seconds);
    // Reads everything and waits for the end.
    Outcome Finish();
    pid_t Pid() const { return pid; }

private:
    bool ReadSome();
    void Reap(int* status);
    [[noreturn]] void FailPastDeadline();

    pid_t pid = -1;
    int outPipe = -1;
    int errPipe = -1;
    Instance instance;
    bool shared; // in the environment's namespace, where others may hold the mutex
    std::string objectNamespace;
    long long started; // CLOCK_MONOTONIC milliseconds
    int deadlineSeconds = DeadlineSeconds;
    long long deadline; // CLOCK_MONOTONIC milliseconds
    Outcome outcome;
};

// Runs brisko to its end.
Outcome RunBrisko(const std::string& directory, const std::function<void()>& prepare = nullptr,
                  Instance instance = Instance::MustBeFree,
                  const std::string& objectNamespace = NewObjectNamespace(),
                  const std::string& executable = "");

// The path of the brisko the tests run.
extern const char* const BriskoPath;

} // namespace QelTest
