// docs/SCRIPTING.md cannot drift from the engine: each of its examples runs
// through the real brisko and must write exactly the output the guide shows;
// docs/QEL_REFERENCE.md must be what tools/QelReference writes today.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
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

// One example of the guide: its files in order, then the block that shows
// its output.
struct Example
{
    int line = 0; // of the output block, for messages
    std::vector<std::pair<std::string, std::string>> files;
    std::string output;
    int exitCode = 0;
};

// Fenced blocks: "```<language> <file>" is a file of the example under way,
// "```text output" (or "```text output exit=N") shows its standard error and
// exit code and ends it. Lua is never shown outside an example; command
// lines ("```sh") are not run.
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
        if (language == "sh")
            continue;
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
        for (const auto& file : example.files)
            game.Write(file.first, file.second);
        const std::string dataPath = data.Path();
        Outcome outcome = RunBrisko(game.Path(),
                                    [dataPath]
                                    {
                                        setenv("BRISKO_FRAME_MS", "50", 1);
                                        setenv("BRISKO_CAPTURE_FRAMES", "3", 1);
                                        setenv("XDG_DATA_HOME", dataPath.c_str(), 1);
                                    });
        ASSERT_TRUE(outcome.exited) << "example ending at line " << example.line << ": signal "
                                    << outcome.signal;
        EXPECT_EQ(example.exitCode, outcome.exitCode) << "example ending at line " << example.line;
        EXPECT_EQ(example.output, Replace(outcome.err, dataPath, "$XDG_DATA_HOME"))
            << "example ending at line " << example.line;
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
