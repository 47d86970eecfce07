// Real key presses and clicks, sent by xdotool to a real X window on a
// private Xvfb server, arrive as the message sequences a Windows window gets.
#include "tests/winapi/WinUiSupport.h"
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace WinUiTest;

namespace
{
const auto Deadline = std::chrono::seconds(30); // generous: CI machines may be loaded

pid_t Spawn(const std::vector<std::string>& arguments, posix_spawn_file_actions_t* actions = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

bool RunTool(const std::vector<std::string>& arguments)
{
    pid_t pid = Spawn(arguments);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class XvfbInput : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Xvfb picks a free display number and writes it to the pipe.
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        server = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                        "-nolisten", "tcp", "-ardelay", "250", "-arinterval", "50"},
                       &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        auto end = std::chrono::steady_clock::now() + Deadline;
        while (server > 0 && std::chrono::steady_clock::now() < end)
        {
            pollfd readable{fds[0], POLLIN, 0};
            if (poll(&readable, 1, 200) <= 0)
                continue;
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty())
        {
            skipReason = "Xvfb could not be started (is it installed? scripts/setup installs it)";
            return;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (!RunTool({"xdotool", "version"}))
            skipReason = "xdotool is missing (scripts/setup installs it)";
    }

    static void TearDownTestSuite()
    {
        if (server > 0)
        {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }

    void SetUp() override
    {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        RegisterTestClass("WinUi Xvfb", CS_DBLCLKS | CS_OWNDC);
        window = CreateWindowExA(WS_EX_APPWINDOW, "WinUi Xvfb", "brisko xvfb", WS_POPUP, 100, 100, 320, 240,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(WinApiStandIn::GetSdlWindow(window), nullptr) << SDL_GetError();
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        // The X server gives the window the keyboard once it is mapped.
        SDL_Window* sdl = WinApiStandIn::GetSdlWindow(window);
        ASSERT_TRUE(WaitFor(
            [&](const std::vector<MSG>&)
            {
                if (SDL_GetKeyboardFocus() == sdl)
                    return true;
                SetFocus(window);
                return false;
            }))
            << "the window never got the keyboard focus";
        received.clear();
    }

    void TearDown() override
    {
        if (window)
            DestroyWindow(window);
        Drain();
    }

    // Reads messages as a main loop does until the condition holds on what
    // has arrived; false when the deadline passes first.
    bool WaitFor(const std::function<bool(const std::vector<MSG>&)>& done)
    {
        auto end = std::chrono::steady_clock::now() + Deadline;
        while (std::chrono::steady_clock::now() < end)
        {
            for (const MSG& msg : Drain())
                received.push_back(msg);
            if (done(received))
                return true;
            SDL_Delay(5);
        }
        return false;
    }

    std::vector<MSG> Only(std::initializer_list<UINT> kinds) const
    {
        std::vector<MSG> result;
        for (const MSG& msg : received)
            for (UINT kind : kinds)
                if (msg.message == kind)
                    result.push_back(msg);
        return result;
    }

    static bool Has(const std::vector<MSG>& messages, UINT kind, WPARAM wParam)
    {
        for (const MSG& msg : messages)
            if (msg.message == kind && msg.wParam == wParam)
                return true;
        return false;
    }

    static pid_t server;
    static std::string skipReason;
    HWND window = nullptr;
    std::vector<MSG> received;
};

pid_t XvfbInput::server = -1;
std::string XvfbInput::skipReason;

const std::initializer_list<UINT> KeyMessages = {WM_KEYDOWN,    WM_KEYUP,    WM_CHAR,
                                                 WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR};

TEST_F(XvfbInput, AHeldKeyRepeatsWithBit30AndEachDownHasItsCharacter)
{
    ASSERT_TRUE(RunTool({"xdotool", "keydown", "a"}));
    bool repeated = WaitFor(
        [](const std::vector<MSG>& messages)
        {
            for (const MSG& msg : messages)
                if (msg.message == WM_KEYDOWN && (msg.lParam & (1 << 30)))
                    return true;
            return false;
        });
    ASSERT_TRUE(RunTool({"xdotool", "keyup", "a"}));
    ASSERT_TRUE(repeated) << "no auto-repeat arrived";
    ASSERT_TRUE(WaitFor([](const std::vector<MSG>& messages) { return Has(messages, WM_KEYUP, 'A'); }));

    std::vector<MSG> keys = Only(KeyMessages);
    ASSERT_GE(keys.size(), 5u);
    // Down, character, then repeats each followed by a character, then up.
    EXPECT_EQ(keys[0].message, UINT(WM_KEYDOWN));
    EXPECT_EQ(keys[0].wParam, WPARAM('A'));
    EXPECT_EQ(keys[0].lParam & (1 << 30), 0);
    EXPECT_EQ((keys[0].lParam >> 16) & 0xFF, 0x1E);
    for (size_t i = 0; i + 1 < keys.size(); i += 2)
    {
        EXPECT_EQ(keys[i].message, UINT(WM_KEYDOWN)) << i;
        EXPECT_EQ(keys[i + 1].message, UINT(WM_CHAR)) << i;
        EXPECT_EQ(keys[i + 1].wParam, WPARAM('a')) << i;
        if (i > 0)
        {
            EXPECT_NE(keys[i].lParam & (1 << 30), 0) << i;
        }
    }
    EXPECT_EQ(keys.size() % 2, 1u);
    EXPECT_EQ(keys.back().message, UINT(WM_KEYUP));
    EXPECT_EQ(DWORD(keys.back().lParam) & 0xC0000000u, 0xC0000000u);
}

TEST_F(XvfbInput, ShiftedLetterAndAltAloneGiveWindowsSequences)
{
    ASSERT_TRUE(RunTool({"xdotool", "key", "shift+b"}));
    ASSERT_TRUE(WaitFor([](const std::vector<MSG>& messages) { return Has(messages, WM_KEYUP, VK_SHIFT); }));
    std::vector<MSG> keys = Only(KeyMessages);
    ASSERT_EQ(Kinds(keys), (std::vector<UINT>{WM_KEYDOWN, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYUP}));
    EXPECT_EQ(keys[0].wParam, WPARAM(VK_SHIFT));
    EXPECT_EQ(keys[1].wParam, WPARAM('B'));
    EXPECT_EQ(keys[2].wParam, WPARAM('B'));

    received.clear();
    ASSERT_TRUE(RunTool({"xdotool", "key", "alt"}));
    ASSERT_TRUE(
        WaitFor([](const std::vector<MSG>& messages) { return Has(messages, WM_SYSKEYUP, VK_MENU); }));
    keys = Only(KeyMessages);
    ASSERT_EQ(Kinds(keys), (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYUP}));
    EXPECT_EQ(keys[0].wParam, WPARAM(VK_MENU));
    EXPECT_NE(keys[0].lParam & (1 << 29), 0);
}

TEST_F(XvfbInput, ADoubleClickIsADoubleClickMessage)
{
    ASSERT_TRUE(
        RunTool({"xdotool", "mousemove", "150", "130", "click", "--repeat", "2", "--delay", "60", "1"}));
    std::vector<UINT> expected{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
    const std::initializer_list<UINT> buttons = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
    ASSERT_TRUE(WaitFor(
        [&](const std::vector<MSG>& messages)
        {
            size_t count = 0;
            for (const MSG& msg : messages)
                for (UINT kind : buttons)
                    count += msg.message == kind;
            return count >= expected.size();
        }));
    std::vector<MSG> clicks = Only(buttons);
    EXPECT_EQ(Kinds(clicks), expected);
    EXPECT_EQ(GET_X_LPARAM(clicks[0].lParam), 50); // client coordinates
    EXPECT_EQ(GET_Y_LPARAM(clicks[0].lParam), 30);
    POINT cursor;
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, 150);
    EXPECT_EQ(cursor.y, 130);
}
} // namespace
