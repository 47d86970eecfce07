/*
 * Checks the message box when no display is usable, and the test that decides whether one is.
 * ScopedEnv sets SDL_VIDEODRIVER, DISPLAY and WAYLAND_DISPLAY for a test and puts back the old
 * values when it goes out of scope. Without a display, MessageBoxA writes caption and text to
 * standard error and returns at once. It leaves out the text when the debug output has just
 * printed it.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

namespace
{
// Sets or removes environment variables for one test and restores them after.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // The old value is copied before setenv or unsetenv can change what getenv pointed at.
        const char* old = getenv(name);
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (hadOld_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool hadOld_ = false;
};

TEST(MessageBox, WithoutDisplayPrintsCaptionAndTextAndReturnsAtOnce)
{
    ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    struct Case
    {
        UINT type;
        int expected;
    } cases[] = {{MB_OK | MB_ICONERROR, IDOK}, {MB_OKCANCEL, IDOK}, {MB_YESNO | MB_ICONWARNING, IDYES}};
    for (const Case& c : cases)
    {
        testing::internal::CaptureStderr();
        int result =
            MessageBoxA(nullptr, "Assertion failed in file \"x.cpp\", line 3", "Assertion error", c.type);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Assertion error: Assertion failed in file \"x.cpp\", line 3\n");
        // The first button is the answer: IDOK for OK and OK-Cancel, IDYES for Yes-No.
        EXPECT_EQ(result, c.expected) << c.type;
    }
}

// Both write to standard error: a report is printed once, then the caption.
TEST(MessageBox, WithoutDisplayDoesNotRepeatTheDebugOutputsLastText)
{
    ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    const char* report = "Panic error in file \"x.cpp\", line 3:\n  broken";
    struct Case
    {
        const char* before;
        const char* expected;
    } cases[] = {
        {"\n", "Unhandled exception\n"},
        {"", "Unhandled exception\n"},
        {"other\n", "Unhandled exception: Panic error in file \"x.cpp\", line 3:\n  broken\n"},
    };
    for (const Case& c : cases)
    {
        testing::internal::CaptureStderr();
        OutputDebugStringA(report);
        // A lone newline or nothing after the report still leaves it as the last text, so only the
        // caption follows. Any other text in between makes the report print again after the
        // caption.
        OutputDebugStringA(c.before);
        MessageBoxA(nullptr, report, "Unhandled exception", MB_ICONERROR);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(report) + c.before + c.expected)
            << c.before;
    }
}

TEST(MessageBox, HasDisplayNeedsADisplayAndARealVideoDriver)
{
    struct Case
    {
        const char* driver;
        const char* x11;
        const char* wayland;
        bool expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, false},
        {nullptr, ":0", nullptr, true},
        {nullptr, "", nullptr, false},
        {nullptr, nullptr, "wayland-0", true},
        {"x11", ":0", nullptr, true},
        {"dummy", ":0", nullptr, false},
        {"offscreen", nullptr, "wayland-0", false},
    };
    for (const Case& c : cases)
    {
        ScopedEnv driver("SDL_VIDEODRIVER", c.driver);
        ScopedEnv x11("DISPLAY", c.x11);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        // In these cases a non-empty DISPLAY or WAYLAND_DISPLAY gives true unless the driver is
        // dummy or offscreen, and an empty DISPLAY counts as none.
        EXPECT_EQ(WinApiStandIn::HasDisplay(), c.expected)
            << (c.driver ? c.driver : "-") << " " << (c.x11 ? c.x11 : "-") << " "
            << (c.wayland ? c.wayland : "-");
    }
}
} // namespace
