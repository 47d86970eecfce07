/*
 * Tests OutputDebugStringA: text goes to stderr unchanged, with nothing appended, and also to a
 * hook set with SetDebugOutputHook; a hook may call it again.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include <gtest/gtest.h>
#include <string>

namespace
{
void Collect(const char* text, void* context)
{
    static_cast<std::string*>(context)->append(text);
}

TEST(DebugOutput, WritesTextAsItStandsAndFeedsTheHook)
{
    std::string captured;
    WinApiStandIn::SetDebugOutputHook(Collect, &captured);
    testing::internal::CaptureStderr();
    OutputDebugStringA("Error: ");
    OutputDebugStringA("no newline");
    // A null or empty string adds nothing to stderr or to the hook.
    OutputDebugStringA(nullptr);
    OutputDebugStringA("");
    std::string written = testing::internal::GetCapturedStderr();
    WinApiStandIn::SetDebugOutputHook(nullptr, nullptr);
    // This is written after the hook is cleared and the stderr capture has ended, so it reaches
    // neither.
    OutputDebugStringA("not captured\n");

    EXPECT_EQ(written, "Error: no newline");
    EXPECT_EQ(captured, "Error: no newline");
}

void Reenter(const char* text, void* context)
{
    auto* depth = static_cast<int*>(context);
    // Only the first call re-enters, so one call writes the text twice and depth ends at 2.
    if (++*depth == 1)
        OutputDebugStringA(text); // a hook may log itself
}

TEST(DebugOutput, HookMayWriteDebugOutputItself)
{
    int depth = 0;
    WinApiStandIn::SetDebugOutputHook(Reenter, &depth);
    testing::internal::CaptureStderr();
    OutputDebugStringA("twice ");
    std::string written = testing::internal::GetCapturedStderr();
    WinApiStandIn::SetDebugOutputHook(nullptr, nullptr);
    EXPECT_EQ(written, "twice twice ");
    EXPECT_EQ(depth, 2);
}
} // namespace
