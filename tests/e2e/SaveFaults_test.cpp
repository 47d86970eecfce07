// Saves under a file-size limit: a write past it fails as on a full disk,
// the game is told and runs on, and the old files are kept.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{
using QelTest::Outcome;
using TempDirectory = QelTest::TemporaryDirectory;

std::vector<std::string> FilesIn(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        if (entry.is_regular_file())
            names.push_back(std::filesystem::relative(entry.path(), directory).string());
    std::sort(names.begin(), names.end());
    return names;
}

// In a plain folder and in a package mounted for writing alike.
TEST(SaveFaults, WritesPastTheFileSizeLimitFailAsOnAFullDisk)
{
    const struct
    {
        const char* where;
        const char* mount;
        std::vector<std::string> files;
    } cases[] = {
        {"a plain folder", "", {"Main.lua", "save.txt"}},
        {"a package",
         "local bs = Qel.BundleSystem:GetInstance() bs:MountPackage('save.pak', 0x23) "
         "bs:SetBundlePathForWriting('save.pak')",
         {"Main.lua", "save.pak"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.where);
        TempDirectory game;
        TempDirectory dataHome;
        game.Write("Main.lua", std::string(c.mount) + R"(
Qel.SaveStringToFile('save.txt', 'old save')
local m = Qel.Marker() m.name = 'old'
Print(Qel.SaveApplicationData(m))
local saved, failure = pcall(Qel.SaveStringToFile, 'save.txt', string.rep('n', 100000))
Print(tostring(saved) .. ' ' .. failure)
m.name = string.rep('n', 100000)
Print(Qel.SaveApplicationData(m) .. ' ' .. Qel.ProfileSystem:GetInstance():GetLastError())
m:delete()
local read = Qel.ReadApplicationData()
Print(Qel.LoadFileToString('save.txt') .. ' ' .. read.name)
read:delete()
)");
        const std::string data = dataHome.Path();
        Outcome outcome = QelTest::RunBrisko(game.Path(),
                                             [data]
                                             {
                                                 setenv("XDG_DATA_HOME", data.c_str(), 1);
                                                 // ulimit -f 40
                                                 rlimit limit{40 * 1024, 40 * 1024};
                                                 setrlimit(RLIMIT_FSIZE, &limit);
                                             });
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
        EXPECT_EQ(0, outcome.exitCode) << outcome.err;
        // The script error, saying why, and the profile's status of a full
        // disk.
        EXPECT_EQ(
            "0\n"
            "false Main.lua:5: Qel.SaveStringToFile: Failed to write data to FileStream (\"save.txt\"). "
            "File is too large\n"
            "5 5\n"
            "old save old\n",
            outcome.err);
        EXPECT_EQ(c.files, FilesIn(game.Path()));
        EXPECT_EQ((std::vector<std::string>{"Company name/Brisko/Profile_1.00.dat"}), FilesIn(data));
    }
}
} // namespace
