#include "tests/e2e/BriskoProcess.h"
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace QelTest
{

BriskoProcess::BriskoProcess(const std::string& directory)
{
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
        execl(BRISKO_PATH, BRISKO_PATH, static_cast<char*>(nullptr));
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
        waitpid(pid, nullptr, 0);
    }
    if (outPipe >= 0)
        close(outPipe);
    if (errPipe >= 0)
        close(errPipe);
}

bool BriskoProcess::ReadSome()
{
    pollfd fds[2] = {{outPipe, POLLIN, 0}, {errPipe, POLLIN, 0}};
    if (outPipe < 0 && errPipe < 0)
        return false;
    if (poll(fds, 2, -1) < 0)
        return errno == EINTR;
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

bool BriskoProcess::WaitForError(const std::string& text)
{
    while (outcome.err.find(text) == std::string::npos)
    {
        if (errPipe < 0 || !ReadSome())
            return false;
    }
    return true;
}

Outcome BriskoProcess::Finish()
{
    while (ReadSome())
    {
    }
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    outcome.exited = WIFEXITED(status);
    outcome.exitCode = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

Outcome RunBrisko(const std::string& directory)
{
    BriskoProcess process(directory);
    return process.Finish();
}

} // namespace QelTest
