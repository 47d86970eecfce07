// A package mounted for writing keeps its files however the game ends: a
// kill at any moment of a save, a script error or a panic leaves it with
// its old files or its new ones.
#include "Common/Exception.h"
#include "Common/FileSystem.h"
#include "Common/PackedBundle.h"
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

int64_t SizeOf(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

TEST(PackageSaves, ScriptErrorAndPanicAfterASaveKeepEverySavedFile)
{
    TempDirectory game;
    game.Write("Main.lua", R"(
local mode = (Qel.LoadFileToString('mode.txt'))
local bs = Qel.BundleSystem.GetInstance()
if mode == 'create' then
  bs:MountPackage('save.pak', 0x33); Qel.SaveStringToFile('slot1.txt', 'precious slot one'); bs:Unmount('save.pak')
elseif mode == 'error' then
  bs:MountPackage('save.pak', 0x03); Qel.SaveStringToFile('slot2.txt', 'slot two'); error('a script error after a save')
elseif mode == 'panic' then
  bs:MountPackage('save.pak', 0x03); Qel.SaveStringToFile('slot3.txt', 'slot three'); bs:MountPackage('none.pak', 0x01)
else
  bs:MountPackage('save.pak', 0x01)
  for slot = 1, 3 do
    local name = 'slot' .. slot .. '.txt'
    Print(name .. ' = ' .. (Qel.DoesPathExist(name) and Qel.LoadFileToString(name) or '-'))
  end
end
)");
    const auto run = [&](const char* mode)
    {
        game.Write("mode.txt", mode);
        return RunBrisko(game.Path());
    };
    EXPECT_EQ(run("create").exitCode, 0);
    EXPECT_EQ(run("read").err, "slot1.txt = precious slot one\nslot2.txt = -\nslot3.txt = -\n");

    Outcome error = run("error");
    EXPECT_EQ(error.exitCode, 1);
    EXPECT_NE(error.err.find("a script error after a save"), std::string::npos) << error.err;
    EXPECT_EQ(run("read").err, "slot1.txt = precious slot one\nslot2.txt = slot two\nslot3.txt = -\n");

    Outcome panic = run("panic");
    EXPECT_EQ(panic.exitCode, 1);
    EXPECT_NE(panic.err.find("Unable to open packed bundle: none.pak"), std::string::npos) << panic.err;
    Outcome read = run("read");
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.err, "slot1.txt = precious slot one\nslot2.txt = slot two\nslot3.txt = slot three\n");
}

// The content of save `i`: its number, then a run of one digit whose length
// changes from save to save.
std::string SaveContent(int i)
{
    return "save " + std::to_string(i) + "\n" + std::string(1000 + (i * 7919) % 150000, char('0' + i % 10));
}

const char* const SavingForEver = R"(
local bs = Qel.BundleSystem.GetInstance()
bs:MountPackage('save.pak', 0x03)
local i = tonumber((Qel.LoadFileToString('count.txt')))
while true do
  i = i + 1
  Qel.SaveStringToFile('slot.txt', 'save ' .. i .. '\n' .. string.rep(tostring(i % 10), 1000 + (i * 7919) % 150000))
  Qel.SaveStringToFile('count.txt', tostring(i))
  Print('saved ' .. i)
end
)";

// The numbers of the saves the package holds, checked whole; -1 when a
// file is damaged or missing.
struct Saved
{
    int slot = -1;
    int count = -1;
};

Saved ReadSaved(const std::string& package)
{
    Saved saved;
    Qel::PackedBundle bundle(package, Qel::OPEN_READ);
    const std::string count = QelTest::ReadAll(bundle, "count.txt");
    if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos)
        return saved;
    saved.count = std::stoi(count);
    const std::string slot = QelTest::ReadAll(bundle, "slot.txt");
    const size_t line = slot.find('\n');
    if (slot.compare(0, 5, "save ") != 0 || line == std::string::npos)
        return saved;
    const int number = std::atoi(slot.c_str() + 5);
    if (slot == SaveContent(number))
        saved.slot = number;
    return saved;
}

TEST(PackageSaves, KillsDuringSavesLeaveTheOldFilesOrTheNew)
{
    QelTest::ThrowingReports reports;
    TempDirectory game;
    game.Write("Main.lua", SavingForEver);
    const std::string package = game.Path() + "/save.pak";
    {
        Qel::PackedBundle bundle(package, Qel::OPEN_TRUNCATE);
        for (const auto& file :
             {std::make_pair("slot.txt", SaveContent(0)), std::make_pair("count.txt", std::string("0"))})
        {
            Qel::FileHandle* handle = bundle.OpenFile(file.first, Qel::OPEN_TRUNCATE);
            ASSERT_NE(handle, nullptr);
            bundle.WriteFile(handle, file.second.data(), static_cast<int>(file.second.size()));
            bundle.CloseFile(handle);
        }
    }

    int reported = 0; // the last save the game said was done
    for (int round = 0; round < 30; ++round)
    {
        QelTest::BriskoProcess run(game.Path());
        // The kill lands after a few saves, at a point that moves from round
        // to round through the writing of data, directory and header.
        const std::string after = "saved " + std::to_string(reported + 1 + round % 3) + "\n";
        ASSERT_TRUE(run.WaitForError(after)) << run.ErrorSoFar();
        usleep(static_cast<useconds_t>((round * 1237) % 6000));
        kill(run.Pid(), SIGKILL);
        const Outcome outcome = run.Finish();
        ASSERT_FALSE(outcome.exited) << outcome.err;
        for (size_t at = outcome.err.find("saved "); at != std::string::npos;
             at = outcome.err.find("saved ", at + 1))
            reported = std::max(reported, std::atoi(outcome.err.c_str() + at + 6));

        Saved saved;
        try
        {
            saved = ReadSaved(package);
        }
        catch (const Qel::Exception::Panic& panic)
        {
            FAIL() << "round " << round << ": " << panic.what();
        }
        // Every save the game reported is there; a save under way is there
        // whole or not at all.
        EXPECT_GE(saved.count, reported) << "round " << round;
        EXPECT_GE(saved.slot, saved.count) << "round " << round;
        EXPECT_LE(saved.slot, saved.count + 1) << "round " << round;
        reported = std::max(reported, saved.count);
    }
    // The space of the old saves came back: once a save is done after the
    // last kill (which cuts what an unfinished save left), the package is
    // within twice its live data and 64 KiB.
    const Saved saved = ReadSaved(package);
    {
        Qel::PackedBundle bundle(package, Qel::OPEN_READ | Qel::OPEN_WRITE);
        const std::string count = std::to_string(saved.count);
        Qel::FileHandle* handle = bundle.OpenFile("count.txt", Qel::OPEN_TRUNCATE);
        ASSERT_NE(handle, nullptr);
        bundle.WriteFile(handle, count.data(), static_cast<int>(count.size()));
        bundle.CloseFile(handle);
    }
    const int64_t live =
        static_cast<int64_t>(SaveContent(saved.slot).size() + std::to_string(saved.count).size());
    EXPECT_LE(SizeOf(package), 2 * live + 65536);
}
} // namespace
