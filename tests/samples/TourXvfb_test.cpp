// The sample games in real windows on a private Xvfb server: the tour
// played with real keys and clicks from xdotool, and the pointer each sample
// gives its window.
//
// It waits for the game's how-to-play line before the first key, and for each printed line after the point
// where its input began (BriskoProcess::WaitForError from ErrorSoFar().size()); the pointer rests a moment
// over a button before it clicks, so the press comes in a later frame than the move. Played: keys, clicks,
// a drag of the slider, Alt+F4; another case reads the pointer the X server shows (XFIXES) over points of
// the window, controls included: the sample's arrow with its click point.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/XWindows.h"
#include "tests/support/Xvfb.h"
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
// After the others: Xlib defines short macros (None, Bool, Status).
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace
{
using QelTest::RunTool;

// Menu.scene places the menu at (90, 250): its buttons and slider, in the
// window's coordinates.
struct Point
{
    int x, y;
};
const Point CreditsButton{240, 414}, BesideButtons{110, 360};
const Point VolumeLow{142, 498}, VolumeHigh{298, 498}; // the thumb at 0 and at 0.8
const char* const Rest = "0.25";                       // seconds, several frames

class TourXvfb : public ::testing::Test
{
protected:
    // One connection for the whole suite: a server whose last client leaves
    // resets itself, and refuses connections meanwhile.
    static void SetUpTestSuite()
    {
        server = std::make_unique<QelTest::XvfbServer>();
        if (server->SkipReason().empty())
            display = XOpenDisplay(nullptr);
    }
    static void TearDownTestSuite()
    {
        if (display)
            XCloseDisplay(display);
        display = nullptr;
        server.reset();
    }

    void SetUp() override
    {
        if (!server->SkipReason().empty())
            GTEST_SKIP() << server->SkipReason();
    }

    // xdotool on the game's window (found by its title, waited for).
    bool OnWindow(const std::vector<std::string>& commands, const std::string& title = "Brisko Tour")
    {
        std::vector<std::string> arguments = {"xdotool",       "search", "--sync",
                                              "--onlyvisible", "--name", "^" + title + "$"};
        arguments.insert(arguments.end(), commands.begin(), commands.end());
        return RunTool(arguments);
    }

    bool Key(const std::string& key) { return OnWindow({"windowfocus", "--sync", "%1", "key", key}); }

    // A pressed button must be the one under the pointer in an earlier frame
    // than the press: the pointer rests a moment before each button change.
    bool Click(Point at)
    {
        return OnWindow({"mousemove", "--window", "%1", std::to_string(at.x), std::to_string(at.y), "sleep",
                         Rest, "click", "1"});
    }

    static std::unique_ptr<QelTest::XvfbServer> server;
    static Display* display;
};

std::unique_ptr<QelTest::XvfbServer> TourXvfb::server;
Display* TourXvfb::display = nullptr;

TEST_F(TourXvfb, KeysAndClicksPressButtonsTheSliderSetsTheMusicAndAltF4Ends)
{
    QelTest::BriskoProcess game(TOUR_DIRECTORY,
                                []
                                {
                                    setenv("SDL_VIDEODRIVER", "x11", 1);
                                    setenv("SDL_AUDIODRIVER", "dummy", 1);
                                });
    // The pointer rests beside the menu, so focus follows nothing.
    ASSERT_TRUE(OnWindow({"windowfocus", "--sync", "%1", "mousemove", "--window", "%1", "700", "560"}));

    // The game runs once it has said how to play.
    ASSERT_TRUE(game.WaitForError("Tab and the arrow keys move the focus"));

    // Tab focuses the default button, Enter presses the focused one; Tab and
    // Down move on, Up back; Left and Right step the focused slider.
    const struct
    {
        std::vector<std::string> keys;
        const char* line;
    } steps[] = {
        {{"Tab", "Return"}, "Start pressed by OK of player 0, click playing: true\n"},
        {{"Tab", "Return"}, "Options pressed by OK of player 0, click playing: true\n"},
        {{"Down", "Return"}, "Credits pressed by OK of player 0, click playing: true\n"},
        {{"Up", "Return"}, "Options pressed by OK of player 0, click playing: true\n"},
        {{"Down", "Down", "Right"}, "music volume 0.90\n"},
        {{"Left"}, "music volume 0.80\n"},
        {{"Down", "Return"}, "Start pressed by OK of player 0, click playing: true\n"},
    };
    for (const auto& step : steps)
    {
        const size_t mark = game.ErrorSoFar().size();
        for (const std::string& key : step.keys)
            ASSERT_TRUE(Key(key));
        ASSERT_TRUE(game.WaitForError(step.line, mark)) << "after " << step.keys.front();
    }

    // A click beside the buttons presses nothing; a click on another button
    // presses it.
    const size_t beside = game.ErrorSoFar().size();
    ASSERT_TRUE(Click(BesideButtons));
    ASSERT_TRUE(Click(CreditsButton));
    const std::string clicked = "Credits pressed by BUTTON_A of player 0, click playing: true\n";
    ASSERT_TRUE(game.WaitForError(clicked, beside));
    EXPECT_EQ(clicked, game.ErrorSoFar().substr(beside, clicked.size()))
        << "the click beside printed something";

    // Dragging the thumb past the rail's start silences the music.
    const size_t dragged = game.ErrorSoFar().size();
    ASSERT_TRUE(OnWindow({"mousemove",
                          "--window",
                          "%1",
                          std::to_string(VolumeHigh.x),
                          std::to_string(VolumeHigh.y),
                          "sleep",
                          Rest,
                          "mousedown",
                          "1",
                          "sleep",
                          Rest,
                          "mousemove",
                          "--window",
                          "%1",
                          std::to_string(VolumeLow.x - 20),
                          std::to_string(VolumeLow.y),
                          "sleep",
                          Rest,
                          "mouseup",
                          "1"}));
    ASSERT_TRUE(game.WaitForError("music volume 0.00\n", dragged));

    // The game may close its window before xdotool has released Alt, which
    // then fails on the vanished window: the exit below is what counts.
    Key("alt+F4");
    QelTest::Outcome outcome = game.Finish();
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
}

// The pointer as the X server shows it: its size, click point and the pixel
// (3, 8), inside the arrow's white fill.
struct ShownPointer
{
    int width = 0, height = 0, hotX = 0, hotY = 0;
    unsigned long fill = 0;
    bool operator==(const ShownPointer& o) const
    {
        return width == o.width && height == o.height && hotX == o.hotX && hotY == o.hotY && fill == o.fill;
    }
};

ShownPointer Shown(Display* display)
{
    ShownPointer shown;
    if (XFixesCursorImage* image = XFixesGetCursorImage(display))
    {
        shown = {image->width, image->height, image->xhot, image->yhot, 0};
        if (image->width > 3 && image->height > 8)
            shown.fill = image->pixels[8 * image->width + 3] & 0xFFFFFFFFu;
        XFree(image);
    }
    return shown;
}

// The window manager's close request, as the title bar's close box sends it.
void RequestClose(Display* display, const std::string& title)
{
    if (const ::Window window = QelTest::FindWindow(display, DefaultRootWindow(display), title))
        QelTest::RequestClose(display, window);
}

// Over the whole window, controls included, the pointer is the sample's own:
// the 32x32 arrow of its skin with the click point at its tip.
TEST_F(TourXvfb, EachSampleShowsItsPointerOverTheWholeWindow)
{
    ASSERT_NE(display, nullptr) << "no connection to the Xvfb server";
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase))
        GTEST_SKIP() << "the X server has no XFIXES";
    // Alt+F4 that ended a game may still be down (the window went before
    // xdotool let go), and a new window would see it pressed: let go first.
    QelTest::RunTool({"xdotool", "keyup", "alt", "F4"});
    const ShownPointer arrow{32, 32, 1, 1, 0xFFFFFFFF};
    const struct
    {
        const char* directory;
        const char* title;
        const char* ready; // the game prints it once it runs, or empty
        std::vector<Point> points;
    } samples[] = {
        {TOUR_DIRECTORY,
         "Brisko Tour",
         "Tab and the arrow keys move the focus",
         {{700, 560}, CreditsButton, VolumeHigh, BesideButtons, {400, 300}}},
        {HELLO_DIRECTORY, "Brisko", "", {{700, 560}, {130, 230}, {400, 400}}},
    };
    for (const auto& sample : samples)
    {
        SCOPED_TRACE(sample.title);
        QelTest::BriskoProcess game(sample.directory,
                                    []
                                    {
                                        setenv("SDL_VIDEODRIVER", "x11", 1);
                                        setenv("SDL_AUDIODRIVER", "dummy", 1);
                                    });
        // Found within the deadline, or the game's output says why not: a
        // search that waits would wait for ever.
        const auto shown = std::chrono::steady_clock::now() + QelTest::XvfbDeadline;
        while (!QelTest::RunTool(
            {"xdotool", "search", "--onlyvisible", "--name", std::string("^") + sample.title + "$"}))
        {
            ASSERT_LT(std::chrono::steady_clock::now(), shown) << "no window; the game said:\n"
                                                               << game.ErrorSoFar();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(OnWindow({"windowfocus", "--sync", "%1", "mousemove", "--window", "%1", "700", "560"},
                             sample.title));
        if (*sample.ready)
        {
            ASSERT_TRUE(game.WaitForError(sample.ready)) << game.ErrorSoFar();
        }
        for (const Point& at : sample.points)
        {
            ASSERT_TRUE(OnWindow({"mousemove", "--window", "%1", std::to_string(at.x), std::to_string(at.y)},
                                 sample.title));
            const auto end = std::chrono::steady_clock::now() + QelTest::XvfbDeadline;
            while (!(Shown(display) == arrow) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const ShownPointer shown = Shown(display);
            EXPECT_TRUE(shown == arrow) << "at " << at.x << ", " << at.y << ": " << shown.width << "x"
                                        << shown.height << " clicking at (" << shown.hotX << ", "
                                        << shown.hotY << "), fill " << std::hex << shown.fill;
        }
        RequestClose(display, sample.title);
        QelTest::Outcome outcome = game.Finish();
        ASSERT_TRUE(outcome.exited) << outcome.err;
        EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    }
}
} // namespace
