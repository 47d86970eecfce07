// Settings of presentation that come from the environment.
#pragma once
#include <string>

namespace D3D8Detail
{
// Reads BRISKO_CAPTURE and BRISKO_CAPTURE_FRAMES once, unless a test has set
// them.
void ReadPresentSettings();
// Expands a capture pattern for a frame number; empty when the pattern is
// not one "%d" conversion (with optional flags and width) and literal text.
std::string CaptureFileName(const std::string& pattern, int frame);
} // namespace D3D8Detail
