/*
 * Reads the kernel's per-thread records under /proc/self/task. ThreadIds lists the ids of this
 * process's threads, and ThreadsSince keeps those missing from an earlier list. VoluntarySwitches
 * adds up the voluntary_ctxt_switches line of each thread's status file. WakesWhileIdle takes that
 * sum before and after a sleep, so the difference is the number of wakes in that interval.
 */
#include "tests/support/ThreadWakes.h"
#include <dirent.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace QelTest
{
std::set<int> ThreadIds()
{
    // ThreadSanitizer's runtime starts a thread of its own with the process's
    // first other thread: one started here first is not taken for a thread
    // under test.
    static const bool started = []
    {
        std::thread([] {}).join();
        return true;
    }();
    (void)started;
    std::set<int> ids;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        // Skips the . and .. entries; each other entry is named by a thread id.
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.')
                ids.insert(std::atoi(entry->d_name));
        closedir(tasks);
    }
    return ids;
}

std::set<int> ThreadsSince(const std::set<int>& before)
{
    std::set<int> added;
    for (int id : ThreadIds())
        if (!before.count(id))
            added.insert(id);
    return added;
}

long long VoluntarySwitches(const std::set<int>& threads)
{
    const std::string key = "voluntary_ctxt_switches:";
    long long total = 0;
    for (int id : threads)
    {
        std::ifstream status("/proc/self/task/" + std::to_string(id) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.compare(0, key.size(), key) == 0)
                total += std::atoll(line.c_str() + key.size());
    }
    return total;
}

long long WakesWhileIdle(const std::set<int>& threads, std::chrono::milliseconds interval)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long long before = VoluntarySwitches(threads);
    std::this_thread::sleep_for(interval);
    // For example, counts of 120 before and 124 after give 4 wakes over the interval.
    return VoluntarySwitches(threads) - before;
}
} // namespace QelTest
