/*
 * Checks a captured PNG frame against a committed reference. Identical bytes pass.
 * BRISKO_UPDATE_REFERENCES=1 copies the capture over the reference. Any other outcome copies the
 * capture into the new-frames build directory and adds a failure naming it. The failure gives a
 * pixel count decoded through libpng's simplified API. A .new.png left from an earlier run is
 * removed whenever the frame matches or the reference is rewritten.
 */
#include "tests/render/GoldenFrames.h"
#include "tests/support/TestSupport.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <png.h>
#include <vector>

namespace RenderTest
{
namespace
{
// A missing file reads as empty bytes, so comparing against an absent reference does not throw.
std::string ReadBytes(const std::string& path)
{
    return std::filesystem::exists(path) ? QelTest::ReadWholeFile(path) : std::string();
}

// Where a differing frame is kept: in the build directory, under the
// reference directory's path in the source tree, so that git never sees it.
std::string FreshFramePath(const std::string& referenceDirectory, const std::string& name)
{
    namespace fs = std::filesystem;
    // For example, a reference directory "<source>/tests/render/reference" gives
    // "tests/render/reference" here. A directory outside the source tree gives an empty or "..…"
    // path, and falls back to its own path without the root, so the file still lands under the
    // new-frames directory.
    fs::path relative = fs::path(referenceDirectory).lexically_relative(QEL_SOURCE_DIRECTORY);
    if (relative.empty() || *relative.begin() == "..")
        relative = fs::path(referenceDirectory).relative_path();
    return (fs::path(QEL_NEW_FRAMES_DIRECTORY) / relative / (name + ".new.png")).string();
}
} // namespace

long CountDifferentPixels(const std::string& a, const std::string& b)
{
    std::vector<uint32_t> pixels[2];
    png_uint_32 sizes[2][2];
    const std::string* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i)
    {
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        // Returns -1 for a file that cannot be opened or decoded, which also covers a missing
        // reference.
        if (!png_image_begin_read_from_file(&image, paths[i]->c_str()))
            return -1;
        // Set after the header is read: both files are converted to 8-bit RGBA, so PNGs stored in
        // different pixel formats still compare pixel by pixel, one uint32_t per pixel.
        image.format = PNG_FORMAT_RGBA;
        pixels[i].resize(size_t(image.width) * image.height);
        sizes[i][0] = image.width;
        sizes[i][1] = image.height;
        if (!png_image_finish_read(&image, nullptr, pixels[i].data(), 0, nullptr))
            return -1;
    }
    // The counts are only meaningful for the same width and height; otherwise -1.
    if (sizes[0][0] != sizes[1][0] || sizes[0][1] != sizes[1][1])
        return -1;
    long count = 0;
    for (size_t i = 0; i < pixels[0].size(); ++i)
        count += pixels[0][i] != pixels[1][i];
    return count;
}

void CompareWithReference(const std::string& captured, const std::string& referenceDirectory,
                          const std::string& name)
{
    const std::string reference = referenceDirectory + "/" + name + ".png";
    const std::string fresh = FreshFramePath(referenceDirectory, name);
    ASSERT_TRUE(std::filesystem::exists(captured)) << captured;
    const char* update = std::getenv("BRISKO_UPDATE_REFERENCES");
    if (update && std::string(update) == "1")
    {
        std::filesystem::copy_file(captured, reference, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(fresh);
        return;
    }
    // The check is byte for byte, so a file that encodes the same pixels differently still fails,
    // with a count of 0.
    if (std::filesystem::exists(reference) && ReadBytes(captured) == ReadBytes(reference))
    {
        std::filesystem::remove(fresh);
        return;
    }
    // The reference directory's mirror in the build tree may not exist yet.
    std::filesystem::create_directories(std::filesystem::path(fresh).parent_path());
    std::filesystem::copy_file(captured, fresh, std::filesystem::copy_options::overwrite_existing);
    // The count is taken against the reference, which may be missing and then gives -1.
    ADD_FAILURE() << name << ": " << CountDifferentPixels(captured, reference)
                  << " pixels differ (-1: no reference or another size); the new frame is " << fresh;
}
} // namespace RenderTest
