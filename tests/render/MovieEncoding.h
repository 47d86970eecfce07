// Ogg Theora movies the tests encode for themselves through libtheoraenc:
// flat-coloured frames (20 per second unless asked otherwise), and the damaged forms the
// reader must refuse.
#pragma once
#include <cstdint>
#include <theora/theoraenc.h>
#include <vector>

namespace RenderTest
{
using Bytes = std::vector<uint8_t>;

// One frame's colour, in studio-range Y'CbCr.
struct Sample
{
    uint8_t y, cb, cr;
};

struct MovieOptions
{
    int width = 16;
    int height = 16;
    th_pixel_fmt chroma = TH_PF_420;
    bool otherStreamFirst = false; // a non-Theora stream starts before the video
    bool orphanPages = false;      // pages of a stream whose first page is missing
    bool brokenFirstFrame = false; // a key frame with reserved bits set
    int lumaStepX = 0;             // added to the luma per column, so that a frame shows its orientation
    // Non-zero: the identification header claims this frame size (a
    // multiple of 16), the rest of the movie stays as encoded.
    uint32_t claimedWidth = 0, claimedHeight = 0;
    // Frames per second, as a fraction.
    uint32_t fpsNumerator = 20, fpsDenominator = 1;
};

// A stream of its own with one packet per page, for the foreign-stream cases.
void AppendForeignStream(Bytes& out, int serial, bool withFirstPage);
// An Ogg Theora movie, every frame one flat colour.
Bytes EncodeMovie(const std::vector<Sample>& frames, const MovieOptions& options = {});
} // namespace RenderTest
