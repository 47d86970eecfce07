// The sample game "tour" started again and again: the time from starting
// brisko to its first presented frame (median and worst of the runs), and
// the share of one core the running game takes at the display's 60 frames a
// second. The peer is the same measure of a game that only opens its window
// and runs an empty scene, so the ratio is what the tour's content costs.
#include "tests/support/TestSupport.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

const char* const EmptyGame = R"(
local app = Qel.Application:GetInstance()
local variables = Qel.VarManager:GetInstance()
variables:SetInteger('RenderWidth', 800)
variables:SetInteger('RenderHeight', 600)
app:Startup()
local listener = Qel.Lua__ApplicationListener:new()
listener:tolua__set_instance({OnClose = function() app:Terminate() end})
app:SetListener(listener)
app:MainLoop()
listener:delete()
)";

// The game directory of a benchmark: the tour, or the empty game written once.
std::string GameDirectory(bool tour)
{
    if (tour)
        return TOUR_DIRECTORY;
    static QelTest::TemporaryDirectory empty("qel_bench_empty_");
    static bool written = false;
    if (!written)
        empty.Write("Main.lua", EmptyGame);
    written = true;
    return empty.Path();
}

// brisko in `directory`, headless, with the given variables added.
pid_t StartBrisko(const std::string& directory, const std::vector<std::string>& variables)
{
    static int runs = 0;
    std::vector<std::string> environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                            "BRISKO_OBJECT_NAMESPACE=bench-tour-" + std::to_string(getpid()) +
                                                "-" + std::to_string(++runs)};
    for (char** entry = environ; *entry; ++entry)
    {
        const std::string text = *entry;
        if (text.rfind("SDL_", 0) != 0 && text.rfind("BRISKO_", 0) != 0)
            environment.push_back(text);
    }
    environment.insert(environment.end(), variables.begin(), variables.end());
    std::vector<char*> envp;
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(BRISKO_PATH), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, BRISKO_PATH, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

bool EndedWithZero(pid_t pid, rusage* usage = nullptr)
{
    int status = 0;
    rusage ignored;
    return wait4(pid, &status, 0, usage ? usage : &ignored) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Seconds of CPU the process has used so far, from /proc.
double CpuSeconds(pid_t pid)
{
    FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!file)
        return -1;
    char text[4096] = "";
    const size_t read = std::fread(text, 1, sizeof(text) - 1, file);
    std::fclose(file);
    text[read] = '\0';
    // Fields after the command name, which may hold spaces: utime is the 14th field.
    const char* rest = std::strrchr(text, ')');
    unsigned long utime = 0, stime = 0;
    if (!rest ||
        std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The capture writes each presented frame; the first file's appearance is
// the first frame on screen. The run ends after that frame.
void FirstFrame(benchmark::State& state, bool tour)
{
    const std::string directory = GameDirectory(tour);
    for (auto _ : state)
    {
        QelTest::TemporaryDirectory frames("qel_bench_frames_");
        const std::string first = frames.Path() + "/frame0.png";
        const Clock::time_point start = Clock::now();
        const pid_t pid = StartBrisko(
            directory, {"BRISKO_CAPTURE=" + frames.Path() + "/frame%d.png", "BRISKO_CAPTURE_FRAMES=1"});
        if (pid < 0)
        {
            state.SkipWithError("brisko did not start");
            return;
        }
        while (!std::filesystem::exists(first) && Clock::now() - start < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!EndedWithZero(pid) || !std::filesystem::exists(first))
        {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_TourFirstFrame(benchmark::State& state)
{
    FirstFrame(state, true);
}

void BM_EmptyGameFirstFrame(benchmark::State& state)
{
    FirstFrame(state, false);
}

// Real time, paced by the display: CPU over three seconds once start-up is
// behind, as a share of one core.
void CpuAtDisplayRate(benchmark::State& state, bool tour)
{
    const std::string directory = GameDirectory(tour);
    double share = 0;
    for (auto _ : state)
    {
        const pid_t pid = StartBrisko(directory, {"BRISKO_CAPTURE_FRAMES=330"});
        if (pid < 0)
        {
            state.SkipWithError("brisko did not start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const double cpuBefore = CpuSeconds(pid);
        const Clock::time_point from = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double cpuAfter = CpuSeconds(pid);
        const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
        if (!EndedWithZero(pid) || cpuBefore < 0 || cpuAfter < 0)
        {
            state.SkipWithError("the run failed");
            return;
        }
        share = (cpuAfter - cpuBefore) / seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["core_share"] = share;
}

void BM_TourCpuAt60Fps(benchmark::State& state)
{
    CpuAtDisplayRate(state, true);
}

void BM_EmptyGameCpuAt60Fps(benchmark::State& state)
{
    CpuAtDisplayRate(state, false);
}

double Max(const std::vector<double>& values)
{
    double most = 0;
    for (double value : values)
        most = std::max(most, value);
    return most;
}

BENCHMARK(BM_TourFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ComputeStatistics("worst", Max)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_EmptyGameFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ComputeStatistics("worst", Max)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TourCpuAt60Fps)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_EmptyGameCpuAt60Fps)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

// Keeps the medians of the first-frame times and the core shares, and
// prints them against the peer's at the end.
class TourReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "worst")
                worst[name] = run.GetAdjustedRealTime();
            const auto share = run.counters.find("core_share");
            if (run.run_type == Run::RT_Iteration && share != run.counters.end())
                shares[name].push_back(share->second.value);
        }
    }

    void Summary() const
    {
        const auto median = [](std::vector<double> values)
        {
            std::sort(values.begin(), values.end());
            return values.empty() ? 0.0 : values[values.size() / 2];
        };
        const std::string tour = "BM_TourFirstFrame", empty = "BM_EmptyGameFirstFrame";
        if (medians.count(tour) && medians.count(empty) && medians.at(empty) > 0)
            std::printf(
                "First presented frame: median %.1f ms, worst %.1f ms (goal < 150 ms); %.2f x the empty "
                "game's median\n",
                medians.at(tour), worst.count(tour) ? worst.at(tour) : 0.0,
                medians.at(tour) / medians.at(empty));
        const std::string tourCpu = "BM_TourCpuAt60Fps", emptyCpu = "BM_EmptyGameCpuAt60Fps";
        if (shares.count(tourCpu) && shares.count(emptyCpu))
        {
            const double own = median(shares.at(tourCpu)), peer = median(shares.at(emptyCpu));
            std::printf("Share of one core at 60 fps: %.1f %% (goal < 10 %%); the empty game %.1f %%\n",
                        own * 100, peer * 100);
        }
    }

private:
    std::map<std::string, double> medians, worst;
    std::map<std::string, std::vector<double>> shares;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TourReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Summary();
    benchmark::Shutdown();
    return 0;
}
