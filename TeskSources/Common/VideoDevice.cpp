/*
 * Keeps a list of owned video modes and an index for the current one. FindClosestMode picks the
 * mode whose size, depth and refresh come nearest a request, using one weighted score.
 * SetVideoMode switches modes through each mode's Apply, and GetResolutionList builds a sorted
 * list of distinct sizes. SetVideoMode is the only code here that changes the current index.
 */
#include "TeskSources/Common/VideoDevice.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include <algorithm>
#include <cstdlib>
#include <utility>

VideoMode::VideoMode(int width_, int height_, int bitsPerPixel_, int refreshRate_, float pixelAspect_)
    : width(width_), height(height_), bitsPerPixel(bitsPerPixel_), refreshRate(refreshRate_),
      pixelAspect(pixelAspect_)
{
}

VideoMode::~VideoMode() {}

std::string VideoMode::Describe() const
{
    return Qel::Sprintf("%4d x %4d", width, height);
}

VideoDevice::VideoDevice() {}

VideoDevice::~VideoDevice()
{
    // The device owns its modes, so each one is deleted with it.
    for (VideoMode* mode : modes)
        delete mode;
}

namespace
{
// The score is 32-bit arithmetic that wraps, as the scoring always did.
uint32_t Distance(int a, int b)
{
    // Widening to 64 bits keeps the subtraction from overflowing for any two ints before the
    // result is cut to 32 bits.
    return uint32_t(std::llabs(int64_t(a) - int64_t(b)));
}
} // namespace

uint32_t VideoDevice::FindClosestMode(int width, int height, int bitsPerPixel, int refreshRate) const
{
    if (refreshRate == 0)
        refreshRate = 60;
    uint32_t best = 0;
    int32_t bestScore = 0;
    for (size_t i = 0; i < modes.size(); ++i)
    {
        const VideoMode& mode = *modes[i];
        // Each pixel of width costs 10000, each pixel of height 1000, a depth mismatch 500 and
        // each hertz 1. Asking for 640x480 at 60 Hz of a 640x480 75 Hz mode of the same depth
        // gives 1000000000 - 15 = 999999985. A mode one pixel narrower but otherwise exact scores
        // 999990000.
        uint32_t score =
            ((100000u - Distance(width, mode.width)) * 10u - Distance(height, mode.height)) * 1000u;
        if (bitsPerPixel != mode.bitsPerPixel)
            score -= 500u;
        score -= Distance(refreshRate, mode.refreshRate);
        // The score is compared as signed against a start of 0, so a score whose int32 reading is
        // 0 or below never wins. In that case index 0 stays, which also happens for an empty list.
        if (int32_t(score) > bestScore)
        {
            bestScore = int32_t(score);
            best = uint32_t(i);
        }
    }
    return best;
}

std::string VideoDevice::GetModeDescription(uint32_t index) const
{
    // An out-of-range index gives an empty string rather than failing.
    return index < modes.size() ? modes[index]->Describe() : std::string();
}

uint32_t VideoDevice::SetVideoMode(int index, bool force)
{
    if (index < 0 || size_t(index) >= modes.size())
        QEL_PANIC_AT(
            118, Qel::Sprintf("Video System: vidMode %d out of range [0,%d]!", index, int(modes.size()) - 1));
    // Apply is skipped when the mode is already current; force applies it again.
    if (!force && uint32_t(index) == currentMode)
        return currentMode;
    Qel::Message(Qel::Sprintf("Video System: Setting current display mode #%d: %s\n", index,
                              modes[size_t(index)]->Describe().c_str()));
    currentMode = uint32_t(index);
    modes[currentMode]->Apply();
    return currentMode;
}

std::vector<std::string> VideoDevice::GetResolutionList(int minWidth, int minHeight) const
{
    std::vector<std::pair<int, int>> sizes;
    for (const VideoMode* mode : modes)
    {
        std::pair<int, int> size(mode->width, mode->height);
        // A linear search keeps one entry per size. For example, 800x600 at two depths plus
        // 640x480 gives 640x480 and 800x600 after the sort, which orders by width, then height.
        if (size.first >= minWidth && size.second >= minHeight &&
            std::find(sizes.begin(), sizes.end(), size) == sizes.end())
            sizes.push_back(size);
    }
    std::sort(sizes.begin(), sizes.end());
    std::vector<std::string> list;
    for (const auto& size : sizes)
        list.push_back(Qel::Sprintf("%dx%d", size.first, size.second));
    return list;
}
