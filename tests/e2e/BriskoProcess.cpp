#include "BriskoProcess.h"
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace E2e
{
namespace fs = std::filesystem;

BriskoProcess::BriskoProcess(const std::string& directory, const std::function<void()>& prepare)
    : deadline(std::chrono::steady_clock::now() + TimeLimit)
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
        if (prepare)
            prepare();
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
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    int ready = left.count() > 0 ? poll(fds, 2, static_cast<int>(left.count())) : 0;
    if (ready == 0)
    {
        outcome.timedOut = true;
        kill(pid, SIGKILL);
        return false;
    }
    if (ready < 0)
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
    // The pipes may close long before the end (a run without its streams).
    while (waitpid(pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            outcome.timedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    pid = -1;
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
    return outcome;
}

Outcome RunBrisko(const std::string& directory, const std::function<void()>& prepare)
{
    BriskoProcess process(directory, prepare);
    return process.Finish();
}

TempDirectory::TempDirectory()
{
    std::string pattern = (fs::temp_directory_path() / "brisko-e2e-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    path = buffer.data();
}

TempDirectory::~TempDirectory()
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void TempDirectory::Write(const std::string& name, const std::string& content) const
{
    fs::path file = fs::path(path) / name;
    fs::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary);
    stream.write(content.data(), static_cast<std::streamsize>(content.size()));
}

namespace
{
void PutU32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Case-insensitive byte order of the package directory.
bool NameLess(const std::string& a, const std::string& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}
} // namespace

std::string MakePackage(const std::initializer_list<std::pair<std::string, std::string>>& files)
{
    struct Entry
    {
        std::string name;
        std::uint32_t flags, offset, size;
    };
    std::vector<Entry> entries;
    std::string data;
    for (const auto& file : files)
    {
        // Parent directories have entries of their own.
        for (size_t slash = file.first.find('/'); slash != std::string::npos;
             slash = file.first.find('/', slash + 1))
        {
            std::string directory = file.first.substr(0, slash);
            bool known = std::any_of(entries.begin(), entries.end(),
                                     [&](const Entry& e) { return e.name == directory; });
            if (!known)
                entries.push_back({directory, 1, 0, 0});
        }
        entries.push_back({file.first, 0, static_cast<std::uint32_t>(20 + data.size()),
                           static_cast<std::uint32_t>(file.second.size())});
        data += file.second;
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return NameLess(a.name, b.name); });

    std::string pool;
    std::string directory;
    PutU32(directory, static_cast<std::uint32_t>(entries.size()));
    for (const Entry& entry : entries)
    {
        PutU32(directory, entry.flags);
        PutU32(directory, entry.offset);
        PutU32(directory, entry.size);
        PutU32(directory, static_cast<std::uint32_t>(pool.size()));
        pool += entry.name;
        pool.push_back('\0');
    }
    PutU32(directory, static_cast<std::uint32_t>(pool.size()));
    directory += pool;

    std::string package;
    PutU32(package, 0xECEDDECEu);
    PutU32(package, 1);
    PutU32(package, static_cast<std::uint32_t>(20 + data.size()));
    PutU32(package, 0);
    PutU32(package, 0);
    return package + data + directory;
}
} // namespace E2e
