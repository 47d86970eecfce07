// Golden frames: a frame written by the Direct3D stand-in's capture, compared
// byte for byte with a committed reference PNG. BRISKO_UPDATE_REFERENCES=1
// rewrites the reference instead; on a difference the differing pixels are
// counted and the new frame is kept in the build directory, as
// golden-frames/<reference directory in the source tree>/<name>.new.png,
// whose path the failure names.
#pragma once
#include <string>

namespace RenderTest
{
// Pixels that differ between two PNG files, or -1 when one does not decode
// or the sizes differ.
long CountDifferentPixels(const std::string& a, const std::string& b);

// The captured file against `referenceDirectory`/`name`.png; adds a test
// failure when they differ.
void CompareWithReference(const std::string& captured, const std::string& referenceDirectory,
                          const std::string& name);
} // namespace RenderTest
