#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/Posix.h"
#include "Platforms/Linux/WinApi/SystemAllocator.h"
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>
#include <mutex>
#include <unistd.h>

namespace WinApiStandIn
{
namespace
{
struct HookState
{
    // Recursive, so that a hook may itself write debug output.
    std::recursive_mutex lock;
    DebugOutputHook hook = nullptr;
    void* context = nullptr;
    // What was written last, by length and hash: no allocation while logging.
    size_t lastLength = 0;
    size_t lastHash = 0;
};

size_t HashOf(const char* text, size_t length)
{
    return std::hash<std::string_view>()(std::string_view(text, length));
}

HookState& GetHookState()
{
    static HookState* state = SystemNew<HookState>(); // outlives static destructors that still log
    return *state;
}
} // namespace

void SetDebugOutputHook(DebugOutputHook hook, void* context)
{
    HookState& state = GetHookState();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    state.hook = hook;
    state.context = hook ? context : nullptr;
}

bool DebugOutputJustWrote(const char* text)
{
    if (!text || !*text)
        return false;
    HookState& state = GetHookState();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    size_t length = strlen(text);
    return state.lastLength == length && state.lastHash == HashOf(text, length);
}
} // namespace WinApiStandIn

void WINAPI OutputDebugStringA(LPCSTR lpOutputString)
{
    if (!lpOutputString)
        return;
    size_t length = strlen(lpOutputString);
    // One write, so that texts of several threads do not mix; a pipe may still take it in parts.
    const char* rest = lpOutputString;
    size_t left = length;
    while (left > 0)
    {
        const ssize_t written =
            WinApiStandIn::RetryOnInterrupt([&] { return write(STDERR_FILENO, rest, left); });
        if (written < 0)
            break;
        rest += written;
        left -= size_t(written);
    }

    WinApiStandIn::HookState& state = WinApiStandIn::GetHookState();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    if (length > 0 && strcmp(lpOutputString, "\n") != 0)
    {
        state.lastLength = length;
        state.lastHash = WinApiStandIn::HashOf(lpOutputString, length);
    }
    if (state.hook)
        state.hook(lpOutputString, state.context);
}
