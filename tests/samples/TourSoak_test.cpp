// The sample game "tour" run by the real brisko for 20,000 frame-driven
// frames with scripted input: its heaps hold exactly as much after the last
// frame as after the first 100, and it exits 0.
//
// The two reports (BRISKO_HEAP_REPORT_FRAMES=100,20000, BRISKO_FRAME_MS=50) must be equal, heap by heap, in
// allocated bytes and blocks. That holds because nothing that lives on allocates at a moment set by real
// time: the Direct3D stand-in's rasterizer takes the memory whose amount follows its measured thread choice
// from the C heap, as a driver would; the sound stand-in sizes a voice's ring when the voice opens; and the
// engine's other threads (debugger, preloader, decoding worker) take no memory while they wait. About a
// minute in a release build and far longer under the sanitizers, so the test skips itself in sanitizer and
// unoptimised builds (and where new does not reach the engine's heaps). Label soak, time limit 600 s.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{
// The tour's own Main.lua runs as the module "Tour"; before its main loop
// starts, a player actor joins the root scene. Every 25 frames it focuses
// the next button and clicks it (frame 5 of the cycle), then moves the
// slider (frame 15); at the cycle's end it collects Lua's garbage, so that a
// report after it counts live memory only. Around each reported frame (the
// table Reports, set before this script) the particle effect lets its
// particles go at once and makes none, since how many live at a moment
// follows their random lives. The scene updates in steps under 50 ms (49
// and 1 for each frame), so the player counts frames by the clock.
const char* const ScriptedMain = R"(
local Cycle = 25
local names = {'Start', 'Options', 'Credits'}
local elapsed, frames, clicks, menu, slider, sparks = 0, 0, 0, nil, nil, nil
local app = Qel.Application:GetInstance()

local player = Qel.Lua__Actor.new()
player:tolua__set_instance({Update = function(self, ms)
    elapsed = elapsed + ms
    if elapsed - elapsed % 50 == frames * 50 then
        return
    end
    frames = (elapsed - elapsed % 50) / 50
    menu = menu or app.rootScene:FindChild('menu', false)
    slider = slider or menu:FindChild('Volume', false)
    sparks = sparks or app.rootScene:FindChild('Sparks', true)
    -- Around a report the effect lets its particles go at once and makes
    -- none: how many live at a moment follows their random lives.
    local quiet = Reports[frames - 1] or Reports[frames] or Reports[frames + 1]
    sparks.globalEnabled = not quiet
    sparks.speed = quiet and 1000 or 1
    local phase = frames % Cycle
    if phase == 5 then
        local button = menu:FindChild(names[clicks % #names + 1], false)
        clicks = clicks + 1
        button:SetFocus()
        menu:OnButtonClick(button)
    elseif phase == 15 then
        slider.value = (frames % (2 * Cycle) < Cycle) and 0.25 or 0.75
    elseif phase == 0 then
        -- Twice: a collected box's memory goes in the cycle after its
        -- finalizer ran.
        collectgarbage('collect')
        collectgarbage('collect')
    end
end})

local mainLoop = Qel.Application.MainLoop
Qel.Application.MainLoop = function(self)
    app.rootScene.actors:Add(player)
    return mainLoop(self)
end
require('Tour')
)";

// A frame early in the run, when the game is steady (its scene loaded and
// animating, the music playing, each button clicked once), and the last.
// Nothing that lives on may allocate between them: the run is frame-driven,
// so the rasterizer draws on the presenting thread alone, and the engine's
// other threads take no memory while they wait.
const int FirstFrame = 100;
const int LastFrame = 20000;

// The reports printed after `frame`, without the marker line.
std::string HeapReport(const std::string& err, int frame)
{
    const std::string marker = "Heap report after frame " + std::to_string(frame) + ":\n";
    const size_t at = err.find(marker);
    if (at == std::string::npos)
        return "";
    std::istringstream lines(err.substr(at + marker.size()));
    std::string report;
    for (std::string line; std::getline(lines, line);)
    {
        if (!line.empty() && line.rfind("Usage report", 0) != 0 && line.rfind("  ", 0) != 0)
            break;
        report += line + "\n";
    }
    return report;
}

struct Usage
{
    std::string heap;
    long long bytes, blocks;
};

// Each heap's allocated bytes and blocks, in the report's order.
std::vector<Usage> Allocated(const std::string& report)
{
    std::vector<Usage> usages;
    std::istringstream lines(report);
    std::string heap;
    for (std::string line; std::getline(lines, line);)
    {
        long long bytes = 0, blocks = 0;
        char name[64];
        if (std::sscanf(line.c_str(), "Usage report for memory heap \"%63[^\"]", name) == 1)
            heap = name;
        else if (std::sscanf(line.c_str(), "  Currently allocated: %lld bytes in %lld block", &bytes,
                             &blocks) == 2)
            usages.push_back({heap, bytes, blocks});
    }
    return usages;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(TourSoak, MemoryStaysFlatOverTwentyThousandFramesAndTheGameExitsZero)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__) ||               \
    !QEL_ROUTE_GLOBAL_NEW
    GTEST_SKIP() << "the soak run needs an optimised build whose new goes to the engine's heaps "
                    "(no sanitizers): elsewhere its frames take minutes";
#endif
    QelTest::TemporaryDirectory game;
    namespace fs = std::filesystem;
    fs::copy(TOUR_DIRECTORY, game.Path(), fs::copy_options::recursive);
    fs::rename(game.Path() + "/Main.lua", game.Path() + "/Tour.lua");
    game.Write("Main.lua", "local Reports = {[" + std::to_string(FirstFrame) + "] = true, [" +
                               std::to_string(LastFrame) + "] = true}\n" + ScriptedMain);

    // The window is asked to close a little after the last report.
    const std::string reported = std::to_string(FirstFrame) + "," + std::to_string(LastFrame);
    QelTest::BriskoProcess process(game.Path(),
                                   [&]
                                   {
                                       setenv("BRISKO_FRAME_MS", "50", 1);
                                       setenv("BRISKO_CAPTURE_FRAMES", "20010", 1);
                                       setenv("BRISKO_HEAP_REPORT_FRAMES", reported.c_str(), 1);
                                   });
    process.SetDeadline(570);
    QelTest::Outcome outcome = process.Finish();
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;

    const std::string first = HeapReport(outcome.err, FirstFrame);
    const std::string last = HeapReport(outcome.err, LastFrame);
    std::cout << "after frame " << FirstFrame << ":\n"
              << first << "after frame " << LastFrame << ":\n"
              << last;
    const std::vector<Usage> steady = Allocated(first);
    ASSERT_FALSE(steady.empty()) << outcome.err;
    const std::vector<Usage> end = Allocated(last);
    ASSERT_EQ(steady.size(), end.size()) << outcome.err;
    for (size_t i = 0; i < steady.size(); ++i)
    {
        EXPECT_EQ(steady[i].heap, end[i].heap);
        EXPECT_EQ(steady[i].bytes, end[i].bytes) << steady[i].heap;
        EXPECT_EQ(steady[i].blocks, end[i].blocks) << steady[i].heap;
    }
    // The scripted player clicked every 25 frames and moved the slider.
    EXPECT_GE(Count(outcome.err, " pressed by "), size_t(LastFrame / 25));
    EXPECT_GE(Count(outcome.err, "music volume "), size_t(LastFrame / 25));
}
} // namespace
