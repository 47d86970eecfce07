// What running a game costs while it only keeps the display's pace: brisko on
// an empty scene in real time beside a plain SDL program that clears and
// presents a window of the same size at the display's rate. Each runs as a
// child process on a private Xvfb server (SDL's dummy driver when Xvfb is
// missing) and writes a line per frame; after a warm-up, the frames and the
// process's CPU time (all its threads) are taken over a fixed wall time.
// Reports frames per second and the share of one core of each, and brisko's
// share less the peer's (the goal: 60 fps at no more than 2 points above).
//
// The peer is this program itself, started again with --clear-and-present.
#include "tests/support/TestSupport.h"
#include "tests/support/Xvfb.h"
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

const int kWidth = 800, kHeight = 600; // the engine's default render size
const auto kWarmUp = std::chrono::seconds(3);
const auto kMeasured = std::chrono::seconds(10);
const auto kFirstFrameDeadline = std::chrono::seconds(30);

// The empty-scene game: it starts the application and says when a frame ran.
const char* const kEmptyGame = R"(
local application = Qel.Application.GetInstance()
application:Startup()
local listener = Qel.Lua__ApplicationListener.new_local()
listener:tolua__set_instance({
    OnUpdate = function() Print("frame") end,
    OnClose = function() application:Terminate() end,
})
application:SetListener(listener)
application:MainLoop()
)";

// The peer: clears and presents, each present at the next point of a grid of
// refresh periods.
int ClearAndPresent()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Window* window =
        SDL_CreateWindow("peer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer)
        return 1;
    SDL_DisplayMode mode{};
    int rate =
        SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window), &mode) == 0 && mode.refresh_rate > 0
            ? mode.refresh_rate
            : 60;
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    Clock::time_point next = Clock::now();
    for (;;)
    {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_QUIT)
                return 0;
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        std::fputs("frame\n", stderr);
        next += period;
        const Clock::time_point now = Clock::now();
        if (next < now - period)
            next = now;
        std::this_thread::sleep_until(next);
    }
}

// User and system CPU seconds of a process, all its threads.
std::optional<double> ProcessCpuSeconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    size_t end = text.rfind(')'); // the name may hold blanks
    if (end == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14)
            user = std::stoull(field);
        else if (i == 15)
            system = std::stoull(field);
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

struct Figures
{
    bool ran = false;
    std::string problem = "not run";
    double fps = 0;
    double cpuShare = 0; // of one core, 0 to 1 and more
};

// Starts a child with its standard error on a pipe, in a directory.
pid_t Start(const std::vector<std::string>& arguments, const std::string& directory, int& errorPipe)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = QelTest::Spawn(arguments, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    errorPipe = fds[0];
    return pid;
}

// Waits up to `until` for the next "frame" line; false at the end of the
// output or the deadline. Other output is kept for the report.
bool NextFrame(int fd, std::string& pending, std::string& other, Clock::time_point until)
{
    for (;;)
    {
        size_t line = pending.find('\n');
        if (line != std::string::npos)
        {
            std::string text = pending.substr(0, line);
            pending.erase(0, line + 1);
            if (text == "frame")
                return true;
            other += text + "\n";
            continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, int(left)) <= 0)
            continue;
        char buffer[4096];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        pending.append(buffer, size_t(got));
    }
}

Figures Measure(const std::vector<std::string>& arguments, const std::string& directory)
{
    Figures figures;
    int fd = -1;
    pid_t pid = Start(arguments, directory, fd);
    if (pid <= 0)
    {
        figures.problem = "could not start " + arguments[0];
        return figures;
    }
    std::string pending, other;
    if (!NextFrame(fd, pending, other, Clock::now() + kFirstFrameDeadline))
        figures.problem = "no frame came: " + other;
    else
    {
        // Warm up, then count the frames of the measured time between two
        // frame lines, with the CPU time at each.
        const Clock::time_point warm = Clock::now() + kWarmUp;
        while (Clock::now() < warm && NextFrame(fd, pending, other, warm + kFirstFrameDeadline))
        {
        }
        std::optional<double> cpuStart = ProcessCpuSeconds(pid);
        const Clock::time_point start = Clock::now();
        int frames = 0;
        while (Clock::now() < start + kMeasured && NextFrame(fd, pending, other, start + kMeasured + kWarmUp))
            ++frames;
        std::optional<double> cpuEnd = ProcessCpuSeconds(pid);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        if (cpuStart && cpuEnd && frames > 0)
        {
            figures.ran = true;
            figures.fps = frames / wall;
            figures.cpuShare = (*cpuEnd - *cpuStart) / wall;
        }
        else
            figures.problem = "the run ended early: " + other;
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(fd);
    return figures;
}

std::string selfPath;
Figures peerFigures, briskoFigures;

void Report(benchmark::State& state, const Figures& figures)
{
    if (!figures.ran)
    {
        state.SkipWithError(figures.problem.c_str());
        return;
    }
    state.counters["fps"] = figures.fps;
    state.counters["cpu_pct"] = 100 * figures.cpuShare;
}

void BM_SdlClearAndPresent(benchmark::State& state)
{
    for (auto _ : state)
        peerFigures = Measure({selfPath, "--clear-and-present"}, "");
    Report(state, peerFigures);
}

void BM_BriskoEmptyScene(benchmark::State& state)
{
    QelTest::TemporaryDirectory game("bench-pacing-");
    game.Write("Main.lua", kEmptyGame);
    for (auto _ : state)
        briskoFigures = Measure({BRISKO_PATH}, game.Path());
    Report(state, briskoFigures);
}

BENCHMARK(BM_SdlClearAndPresent)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_BriskoEmptyScene)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--clear-and-present") == 0)
        return ClearAndPresent();
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    selfPath = length > 0 ? std::string(path, size_t(length)) : std::string(argv[0]);

    // The children share this environment: the private server, no sound
    // device, their own single-instance namespace.
    QelTest::XvfbServer server;
    const char* where = "Xvfb";
    if (!server.SkipReason().empty() && server.SkipReason().find("xdotool") == std::string::npos)
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        where = "SDL's dummy video driver (no Xvfb)";
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("BRISKO_OBJECT_NAMESPACE", ("bench-pacing-" + std::to_string(getpid())).c_str(), 1);
    unsetenv("BRISKO_FRAME_MS");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nOn %s, %dx%d:\n", where, kWidth, kHeight);
    auto line = [](const char* name, const Figures& f)
    {
        if (f.ran)
            std::printf("  %-22s %6.2f fps, %5.2f %% of a core\n", name, f.fps, 100 * f.cpuShare);
        else
            std::printf("  %-22s not measured (%s)\n", name, f.problem.c_str());
    };
    line("SDL clear and present", peerFigures);
    line("brisko, empty scene", briskoFigures);
    if (peerFigures.ran && briskoFigures.ran)
        std::printf("  brisko - SDL: %+.2f points of a core (goal: at most +2.00 at 60 fps); "
                    "brisko / SDL: %.2f\n",
                    100 * (briskoFigures.cpuShare - peerFigures.cpuShare),
                    peerFigures.cpuShare > 0 ? briskoFigures.cpuShare / peerFigures.cpuShare : 0.0);
    return 0;
}
