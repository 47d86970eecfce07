/*
 * Simulates a media status for tests of frame presentation. Presented frames are counted
 * atomically, and the BRISKO_MEDIA_STATUS setting is read once, on first query, under settingLock.
 * GetSimulatedMediaStatus returns the configured status only while the frame count lies in [first,
 * end), and 0 otherwise. SetMediaStatusForTesting replaces the setting and restarts the count.
 */
#include "Platforms/Linux/WinApi/MediaStatus.h"
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace WinApiStandIn
{
namespace
{
struct Setting
{
    bool on = false;
    int status = 0;
    uint64_t first = 0, end = 0;
};

std::atomic<uint64_t> presented{0};
std::mutex settingLock;
bool settingRead = false;
Setting setting;

template <class T> bool ReadNumber(const char*& text, const char* end, T& value)
{
    // A call that consumes nothing also fails, so an empty field is rejected. text advances only
    // on success.
    auto [next, error] = std::from_chars(text, end, value);
    if (error != std::errc() || next == text)
        return false;
    text = next;
    return true;
}

// "S:A:B" with A <= B; false for anything else.
bool Parse(const char* text, Setting& out)
{
    const char* end = text + std::strlen(text);
    Setting parsed;
    // The && chain stops at the first failure, and text == end rejects anything trailing.
    // "5:10:20" gives status 5 for frames 10 to 19. "5:20:10" fails, and "5:10:10" is accepted but
    // its window is empty.
    parsed.on = ReadNumber(text, end, parsed.status) && text < end && *text++ == ':' &&
                ReadNumber(text, end, parsed.first) && text < end && *text++ == ':' &&
                ReadNumber(text, end, parsed.end) && text == end && parsed.first <= parsed.end;
    // On failure out is left as it was. Read has already reset it, so a bad setting leaves the
    // simulation off.
    if (parsed.on)
        out = parsed;
    return parsed.on;
}

void Read(const char* text)
{
    setting = Setting();
    settingRead = true;
    // A missing or empty variable means off, with no message.
    if (text && *text && !Parse(text, setting))
        std::fprintf(stderr, "BRISKO_MEDIA_STATUS needs \"status:first frame:end frame\": \"%s\"\n", text);
}
} // namespace

void CountPresentedFrame()
{
    ++presented;
}

uint64_t GetPresentedFrameCount()
{
    return presented.load();
}

int GetSimulatedMediaStatus()
{
    Setting current;
    {
        std::lock_guard<std::mutex> guard(settingLock);
        if (!settingRead)
            Read(std::getenv("BRISKO_MEDIA_STATUS"));
        current = setting;
    }
    uint64_t frames = presented.load();
    // The end frame is exclusive, so a count equal to end already gives 0.
    return current.on && frames >= current.first && frames < current.end ? current.status : 0;
}

void SetMediaStatusForTesting(const char* text)
{
    std::lock_guard<std::mutex> guard(settingLock);
    Read(text);
    // The count restarts so that a test's frame window is measured from this call.
    presented = 0;
}
} // namespace WinApiStandIn
