// Saves by the names a script gives: any spelling of an existing file
// replaces that file, every failure says its own reason, and no name takes
// a save out of the game's folder or the profile out of the data folder.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using QelTest::Outcome;
using TempDirectory = QelTest::TemporaryDirectory;

using QelTest::RegularFilesUnder;

// Prints whether a call succeeded, and its error (raised at line 2).
const char* const Try = "local function try(f, ...)\n"
                        "  local ok, failure = pcall(f, ...)\n"
                        "  Print(tostring(ok) .. (ok and '' or ' ' .. failure))\n"
                        "end\n";

TEST(SaveNames, ASaveByAnySpellingReplacesTheOneFile)
{
    TempDirectory game;
    game.Write("Saves/Slot.txt", "OLD");
    game.Write("Main.lua", std::string(Try) + R"(
try(Qel.SaveStringToFile, 'saves/slot.txt', 'NEW1')
try(Qel.SaveStringToFile, 'Saves/slot.txt', 'NEW2')
local text = Qel.LoadFileToString('SAVES/SLOT.TXT')
Print(text)
)");
    Outcome outcome = QelTest::RunBrisko(game.Path());
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_EQ("true\ntrue\nNEW2\n", outcome.err);
    EXPECT_EQ((std::vector<std::string>{"Main.lua", "Saves/Slot.txt"}), RegularFilesUnder(game.Path()));
}

TEST(SaveNames, EachFailureNamesItsOwnReason)
{
    TempDirectory game;
    game.Write("ReadOnly.txt", "kept");
    std::filesystem::permissions(game.Path() + "/ReadOnly.txt", std::filesystem::perms::owner_read);
    const std::string longName(250, 'n');
    game.Write("Main.lua", std::string(Try) + R"(
try(Qel.LoadFileToString, 'missing.txt')
try(Qel.SaveStringToFile, 'ReadOnly.txt', 'new')
try(Qel.LoadFileToString, 'missing.txt')
try(Qel.SaveStringToFile, '../outside.txt', 'x')
try(Qel.LoadFileToString, '../Main.lua')
try(Qel.SaveStringToFile, ')" + longName +
                               R"(', 'x')
)");
    Outcome outcome = QelTest::RunBrisko(game.Path());
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_EQ("false Main.lua:2: Qel.LoadFileToString: Failed to create file stream (\"missing.txt\"). "
              "File or directory not found\n"
              "false Main.lua:2: Qel.SaveStringToFile: Failed to create file stream (\"ReadOnly.txt\"). "
              "Access denied\n"
              "false Main.lua:2: Qel.LoadFileToString: Failed to create file stream (\"missing.txt\"). "
              "File or directory not found\n"
              "false Main.lua:2: Qel.SaveStringToFile: Failed to create file stream (\"../outside.txt\"). "
              "One or more parameters are wrong\n"
              "false Main.lua:2: Qel.LoadFileToString: Failed to create file stream (\"../Main.lua\"). "
              "One or more parameters are wrong\n"
              "false Main.lua:2: Qel.SaveStringToFile: Failed to create file stream (\"" +
                  longName + "\"). Path is too long\n",
              outcome.err);
    EXPECT_EQ((std::vector<std::string>{"Main.lua", "ReadOnly.txt"}), RegularFilesUnder(game.Path()));
}

// The game's folder holds one whose name ends in dots; the data folder lies
// two levels below the test's folder, so a profile that climbed out of it
// would still land in the test's folder.
TEST(SaveNames, NoNameLeavesItsFolder)
{
    TempDirectory place;
    const std::string game = place.Path() + "/game";
    const std::string data = place.Path() + "/home/data";
    std::filesystem::create_directories(game + "/data..");
    std::filesystem::create_directories(data);
    place.Write("game/Main.lua", std::string(Try) + R"(
try(Qel.SaveStringToFile, 'data../../../outside.txt', 'x')
try(Qel.SaveStringToFile, 'data../inside.txt', 'x')
local vars = Qel.VarManager:GetInstance()
vars:SetString('CompanyName', '../..')
local m = Qel.Marker() m.name = 'profile'
Print(Qel.SaveApplicationData(m))
vars:SetString('ProductName', '../..')
vars:SetString('CompanyName', 'Company')
Print(Qel.SaveApplicationData(m))
m:delete()
)");
    Outcome outcome = QelTest::RunBrisko(game, [data] { setenv("XDG_DATA_HOME", data.c_str(), 1); });
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_EQ("false Main.lua:2: Qel.SaveStringToFile: Failed to create file stream "
              "(\"data../../../outside.txt\"). One or more parameters are wrong\n"
              "true\n"
              "5\n"
              "5\n",
              outcome.err);
    EXPECT_EQ((std::vector<std::string>{"game/Main.lua", "game/data../inside.txt"}),
              RegularFilesUnder(place.Path()));
}

// With the data folder in a place all users share (with the sticky bit, as
// /tmp), another user makes the company's folder first, with a link in it
// at the product's name to a folder of theirs: the game neither saves into
// their folder nor reads what they put there, and one line says why.
TEST(SaveNames, AFolderAnotherUserPlantedGivesNoProfile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs to act as a second user";
    TempDirectory place;
    const std::string data = place.Path() + "/shared", theirs = place.Path() + "/theirs";
    ASSERT_EQ(0, chmod(place.Path().c_str(), 0755));
    ASSERT_EQ(0, mkdir(data.c_str(), 0777));
    ASSERT_EQ(0, chmod(data.c_str(), 01777));
    ASSERT_EQ(0, mkdir(theirs.c_str(), 0777));
    ASSERT_EQ(0, chmod(theirs.c_str(), 0777));
    place.Write("theirs/Profile_1.00.dat", "theirs");
    ASSERT_EQ(0, chown(theirs.c_str(), 65534, 65534));
    ASSERT_EQ(0, chown((theirs + "/Profile_1.00.dat").c_str(), 65534, 65534));
    const pid_t planter = fork();
    if (planter == 0)
        _exit(setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0 ||
                      mkdir((data + "/Company").c_str(), 0777) != 0 ||
                      symlink(theirs.c_str(), (data + "/Company/Game").c_str()) != 0
                  ? 1
                  : 0);
    int status = 0;
    ASSERT_EQ(planter, waitpid(planter, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    place.Write("game/Main.lua", R"(
local vars = Qel.VarManager:GetInstance()
vars:SetString('CompanyName', 'Company')
vars:SetString('ProductName', 'Game')
local m = Qel.Marker() m.name = 'profile'
Print(Qel.SaveApplicationData(m))
m:delete()
Print(tostring(Qel.ReadApplicationData()) .. ' ' .. Qel.ProfileSystem:GetInstance():GetLastError())
)");
    Outcome outcome =
        QelTest::RunBrisko(place.Path() + "/game", [data] { setenv("XDG_DATA_HOME", data.c_str(), 1); });
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_EQ("Warning: The profile \"" + data +
                  "/Company/Game/Profile_1.00.dat\" is neither read nor written: " + data +
                  "/Company is not the user's own\n"
                  "5\n"
                  "nil 1\n",
              outcome.err);
    EXPECT_EQ((std::vector<std::string>{"game/Main.lua", "theirs/Profile_1.00.dat"}),
              RegularFilesUnder(place.Path()));
    EXPECT_EQ("theirs", QelTest::ReadWholeFile(theirs + "/Profile_1.00.dat"));
}
} // namespace
