// docs/SCRIPTING.md cannot drift from the engine: each of its examples runs
// through the real brisko and must write exactly the output the guide shows,
// and its frames must show what the guide says they show;
// docs/QEL_REFERENCE.md must be what tools/QelReference writes today.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <png.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

const std::string Source = QEL_SOURCE_DIRECTORY;

// What one pixel of a captured frame must be: "(x, y) 0xRRGGBB what it is".
struct Pixel
{
    int frame = 0;
    int x = 0;
    int y = 0;
    uint32_t rgb = 0;
    std::string text; // the whole line, for messages
};

// One example of the guide: its files in order, the block that shows its
// output, and the pixels its frames must have.
struct Example
{
    int line = 0; // of the output block, for messages
    std::vector<std::pair<std::string, std::string>> files;
    std::string output;
    int exitCode = 0;
    std::vector<Pixel> pixels;
};

std::vector<Pixel> ReadPixels(int frame, const std::string& content, int opened)
{
    std::vector<Pixel> pixels;
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line))
    {
        Pixel pixel;
        pixel.frame = frame;
        pixel.text = line;
        unsigned rgb = 0;
        int used = 0;
        const bool read =
            std::sscanf(line.c_str(), "(%d, %d) 0x%6x%n", &pixel.x, &pixel.y, &rgb, &used) == 3 &&
            (line[size_t(used)] == ' ' || line[size_t(used)] == '\0');
        EXPECT_TRUE(read) << "frame block at line " << opened << ": \"" << line
                          << "\" is not \"(x, y) 0xRRGGBB what it is\"";
        pixel.rgb = rgb;
        pixels.push_back(pixel);
    }
    return pixels;
}

// Fenced blocks: "```<language> <file>" is a file of the example under way,
// "```text output" (or "```text output exit=N") shows its standard error and
// exit code and ends it, and "```text frame N" after it lists pixels that
// the frame N it captured must have. Lua is never shown outside an example;
// command lines ("```sh") and text without a file name (a piece of a scene
// file shown alone) are not run.
std::vector<Example> ReadExamples(const std::string& markdown)
{
    std::vector<Example> examples;
    Example current;
    std::istringstream lines(markdown);
    std::string line;
    int number = 0;
    while (std::getline(lines, line))
    {
        ++number;
        if (line.rfind("```", 0) != 0)
            continue;
        std::istringstream info(line.substr(3));
        std::string language, name, extra;
        info >> language >> name >> extra;
        const int opened = number;
        std::string content;
        bool closed = false;
        while (std::getline(lines, line))
        {
            ++number;
            if (line == "```")
            {
                closed = true;
                break;
            }
            content += line + "\n";
        }
        EXPECT_TRUE(closed) << "block at line " << opened << " is not closed";
        if (language == "sh" || (language == "text" && name.empty()))
            continue;
        if (name == "frame")
        {
            EXPECT_FALSE(examples.empty() || !current.files.empty())
                << "frame block at line " << opened << " follows no output block";
            if (!examples.empty())
                for (const Pixel& pixel : ReadPixels(std::atoi(extra.c_str()), content, opened))
                    examples.back().pixels.push_back(pixel);
            continue;
        }
        if (name == "output")
        {
            current.line = opened;
            current.output = content;
            current.exitCode = extra.rfind("exit=", 0) == 0 ? std::atoi(extra.c_str() + 5) : 0;
            EXPECT_FALSE(current.files.empty()) << "output at line " << opened << " follows no file";
            examples.push_back(current);
            current = Example();
        }
        else
        {
            EXPECT_FALSE(name.empty()) << "block at line " << opened << " names no file and is not run";
            current.files.emplace_back(name, content);
        }
    }
    EXPECT_TRUE(current.files.empty()) << "the last files have no output block";
    return examples;
}

// The RGB of a pixel of a captured frame; false when the file is no PNG.
bool ReadPixel(const std::string& path, int x, int y, uint32_t& rgb)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> data(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, data.data(), 0, nullptr))
        return false;
    if (x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height))
        return false;
    const uint8_t* p = &data[(size_t(y) * image.width + size_t(x)) * 3];
    rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    return true;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(ScriptingGuide, EveryExampleWritesWhatTheGuideShows)
{
    const std::string guide = QelTest::ReadWholeFile(Source + "/docs/SCRIPTING.md");
    ASSERT_FALSE(guide.empty());
    const std::vector<Example> examples = ReadExamples(guide);
    EXPECT_GE(examples.size(), 1u);
    for (const Example& example : examples)
    {
        TempDirectory game;
        TempDirectory data;
        TempDirectory frames;
        // The examples draw with the images of samples/hello, and write and
        // play with the font and the sounds of samples/tour.
        for (const char* image : {"Ball.png", "Pointer.png", "Spark.png"})
            game.Write(image, QelTest::ReadWholeFile(Source + "/samples/hello/" + image));
        for (const char* file : {"Fonts/Tour.fnt", "Fonts/Tour.png", "Sounds/Click.wav", "Sounds/Music.wav"})
            game.Write(file, QelTest::ReadWholeFile(Source + "/samples/tour/" + file));
        for (const auto& file : example.files)
            game.Write(file.first, file.second);
        const std::string dataPath = data.Path();
        const std::string capture = frames.Path() + "/frame%d.png";
        Outcome outcome = RunBrisko(game.Path(),
                                    [dataPath, capture]
                                    {
                                        setenv("BRISKO_FRAME_MS", "20", 1);
                                        setenv("BRISKO_CAPTURE_FRAMES", "4", 1);
                                        setenv("BRISKO_CAPTURE", capture.c_str(), 1);
                                        setenv("XDG_DATA_HOME", dataPath.c_str(), 1);
                                    });
        ASSERT_TRUE(outcome.exited) << "example ending at line " << example.line << ": signal "
                                    << outcome.signal;
        EXPECT_EQ(example.exitCode, outcome.exitCode) << "example ending at line " << example.line;
        EXPECT_EQ(example.output, Replace(outcome.err, dataPath, "$XDG_DATA_HOME"))
            << "example ending at line " << example.line;
        for (const Pixel& pixel : example.pixels)
        {
            const std::string path = frames.Path() + "/frame" + std::to_string(pixel.frame) + ".png";
            uint32_t rgb = 0;
            ASSERT_TRUE(ReadPixel(path, pixel.x, pixel.y, rgb))
                << "example ending at line " << example.line << ": no pixel for \"" << pixel.text << "\"";
            char found[16];
            std::snprintf(found, sizeof found, "0x%06X", unsigned(rgb));
            EXPECT_EQ(pixel.rgb, rgb) << "example ending at line " << example.line << ", frame "
                                      << pixel.frame << ": \"" << pixel.text << "\" is " << found;
        }
    }
}

TEST(ScriptingGuide, TheReferenceIsWhatTheToolWritesFromTheModule)
{
    // The tool writes ../../docs/QEL_REFERENCE.md from its own folder.
    TempDirectory work;
    work.Write("tools/QelReference/Main.lua",
               QelTest::ReadWholeFile(Source + "/tools/QelReference/Main.lua"));
    std::filesystem::create_directories(work.Path() + "/docs");
    Outcome outcome = RunBrisko(work.Path() + "/tools/QelReference");
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    const std::string written = QelTest::ReadWholeFile(work.Path() + "/docs/QEL_REFERENCE.md");
    ASSERT_FALSE(written.empty()) << outcome.err;
    EXPECT_TRUE(written == QelTest::ReadWholeFile(Source + "/docs/QEL_REFERENCE.md"))
        << "docs/QEL_REFERENCE.md is not what the module gives now; regenerate it with\n"
           "  cd tools/QelReference && ../../build/release/brisko\n"
           "(any build's brisko) and commit the result.";
}
} // namespace
