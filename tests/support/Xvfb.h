// A private Xvfb server for tests of real windows, and the tools (xdotool)
// that press keys and click on it. Tests skip with SkipReason() when the
// server or the tool is missing.
#pragma once
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace QelTest
{
// Generous: test machines may be loaded.
const auto XvfbDeadline = std::chrono::seconds(30);

inline pid_t Spawn(const std::vector<std::string>& arguments, posix_spawn_file_actions_t* actions = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Runs a program to its end; true when it exited with 0.
inline bool RunTool(const std::vector<std::string>& arguments)
{
    pid_t pid = Spawn(arguments);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The display number an X server started with -displayfd writes to the
// pipe; empty when none comes in time.
inline std::string ReadDisplayNumber(int fd)
{
    std::string number;
    auto end = std::chrono::steady_clock::now() + XvfbDeadline;
    while (std::chrono::steady_clock::now() < end)
    {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, 200) <= 0)
            continue;
        char c;
        if (read(fd, &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    return number;
}

// Starts Xvfb on a free display (1024x768 in 24 bits unless another screen
// is given) and points DISPLAY and SDL's video driver at it; stops it at the
// end. It never resets: a server whose last client leaves (xdotool, or a
// game that ends) would otherwise reset itself and drop every connection
// made meanwhile, which on a busy machine is any connection made soon after. Auto-repeat is off: on a busy
// machine xdotool's key up can come later than any repeat delay, and a stray repeat then moves a focus or
// types twice. A test of repeats turns it on (AutoRepeat.h); it then starts after 250 ms and comes every 50
// ms.
class XvfbServer
{
public:
    explicit XvfbServer(const std::string& screen = "1024x768x24")
    {
        int fds[2];
        if (pipe(fds) != 0)
        {
            skipReason = "no pipe for Xvfb";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        server = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                        "tcp", "-noreset", "-r", "-ardelay", "250", "-arinterval", "50"},
                       &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number = server > 0 ? ReadDisplayNumber(fds[0]) : std::string();
        close(fds[0]);
        if (number.empty())
        {
            skipReason = "Xvfb could not be started (is it installed? scripts/setup installs it)";
            return;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (!RunTool({"xdotool", "version"}))
            skipReason = "xdotool is missing (scripts/setup installs it)";
    }

    ~XvfbServer()
    {
        if (server > 0)
        {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Empty when the server runs and xdotool is there.
    const std::string& SkipReason() const { return skipReason; }

    // Ends the server as a crash does: every client loses its connection.
    void Kill()
    {
        if (server > 0)
        {
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
            server = -1;
        }
    }

private:
    pid_t server = -1;
    std::string skipReason;
};
} // namespace QelTest
