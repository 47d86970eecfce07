// How often threads of this process wake, from the kernel's count of the
// times each gave up the processor of its own accord (a wait, a sleep, a
// blocking call). A thread blocked with nothing to wake it adds none, however
// loaded the machine is; one that polls adds one per poll.
#pragma once
#include <chrono>
#include <set>

namespace QelTest
{
// The kernel's ids of this process's threads.
std::set<int> ThreadIds();
// The threads that appeared since `before` was taken.
std::set<int> ThreadsSince(const std::set<int>& before);
// Voluntary switches of the threads so far; a thread that ended counts none.
long long VoluntarySwitches(const std::set<int>& threads);
// Lets the threads settle (start up, finish what they were given), then
// counts their wakes over `interval`.
long long WakesWhileIdle(const std::set<int>& threads,
                         std::chrono::milliseconds interval = std::chrono::milliseconds(200));
} // namespace QelTest
