// Runs the real brisko executable in a game directory and collects what it
// wrote and how it ended.
#pragma once
#include <string>
#include <sys/types.h>

namespace QelTest
{
struct Outcome
{
    bool exited = false; // false: ended by a signal
    int exitCode = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

class BriskoProcess
{
public:
    // Starts brisko with the directory as working directory and headless SDL.
    explicit BriskoProcess(const std::string& directory);
    ~BriskoProcess();
    BriskoProcess(const BriskoProcess&) = delete;
    BriskoProcess& operator=(const BriskoProcess&) = delete;

    // Reads standard error until it holds the text; false when the process
    // closed it first.
    bool WaitForError(const std::string& text);
    // Reads everything and waits for the end.
    Outcome Finish();

private:
    bool ReadSome();

    pid_t pid = -1;
    int outPipe = -1;
    int errPipe = -1;
    Outcome outcome;
};

// Runs brisko to its end.
Outcome RunBrisko(const std::string& directory);

} // namespace QelTest
