// Runs the real brisko executable in a game directory and collects what it
// wrote and how it ended.
#pragma once
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <sys/types.h>
#include <utility>

namespace E2e
{
struct Outcome
{
    bool exited = false; // false: ended by a signal
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false; // killed at the run's deadline
    std::string out;
    std::string err;
};

class BriskoProcess
{
public:
    // Starts brisko with the directory as working directory and headless SDL;
    // `prepare` runs in the child just before brisko starts. A run that has
    // not ended within the time limit is killed.
    explicit BriskoProcess(const std::string& directory, const std::function<void()>& prepare = nullptr);
    static constexpr std::chrono::seconds TimeLimit{60};
    ~BriskoProcess();
    BriskoProcess(const BriskoProcess&) = delete;
    BriskoProcess& operator=(const BriskoProcess&) = delete;

    // Reads standard error until it holds the text; false when the process
    // closed it first.
    bool WaitForError(const std::string& text);
    // Reads everything and waits for the end.
    Outcome Finish();
    pid_t Pid() const { return pid; }

private:
    bool ReadSome();

    pid_t pid = -1;
    std::chrono::steady_clock::time_point deadline;
    int outPipe = -1;
    int errPipe = -1;
    Outcome outcome;
};

// Runs brisko to its end.
Outcome RunBrisko(const std::string& directory, const std::function<void()>& prepare = nullptr);

// A fresh directory under the system's temporary folder, removed at the end.
class TempDirectory
{
public:
    TempDirectory();
    ~TempDirectory();
    const std::string& Path() const { return path; }
    // Writes a file below the directory (creating parent directories).
    void Write(const std::string& name, const std::string& content) const;

private:
    std::string path;
};

// A package file of the engine's format holding the given files.
std::string MakePackage(const std::initializer_list<std::pair<std::string, std::string>>& files);
} // namespace E2e
