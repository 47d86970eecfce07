// A console reporter that also keeps each benchmark's time per iteration (real
// and CPU, in its unit), so a program can print its own time as a ratio to the
// peer measured in the run.
#pragma once
#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
            {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
                cpuTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
    }

    // False when either was not run (a filter) or the peer took no time.
    bool Times(const std::string& name, const std::string& peer, double& time, double& peerTime) const
    {
        return Find(times, name, peer, time, peerTime);
    }

    bool CpuTimes(const std::string& name, const std::string& peer, double& time, double& peerTime) const
    {
        return Find(cpuTimes, name, peer, time, peerTime);
    }

private:
    static bool Find(const std::map<std::string, double>& from, const std::string& name,
                     const std::string& peer, double& time, double& peerTime)
    {
        const auto own = from.find(name);
        const auto other = from.find(peer);
        if (own == from.end() || other == from.end() || other->second <= 0)
            return false;
        time = own->second;
        peerTime = other->second;
        return true;
    }

    std::map<std::string, double> times;
    std::map<std::string, double> cpuTimes;
};

// Runs the program's benchmarks, then hands `print` the time of `name` and
// that time as a multiple of its peer's, when both ran.
template <class Print>
int RunBenchmarksWithRatio(int argc, char** argv, const char* name, const char* peer, Print print)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double time = 0, peerTime = 0;
    if (reporter.Times(name, peer, time, peerTime))
        print(time, time / peerTime);
    benchmark::Shutdown();
    return 0;
}
