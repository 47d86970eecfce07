// A package has one writer: a package mounted for writing refuses a second
// mount, by any spelling of its path, through a link, or from another game,
// and a package mounted for reading refuses a writer in the same game. The
// refused mount ends the game as a package that does not open does, and
// every file already saved stays. Another user who may only read a package
// stops no game that mounts it.
#include "Common/Exception.h"
#include "Common/FileSystem.h"
#include "Common/PackedBundle.h"
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace
{
using QelTest::Outcome;
using QelTest::RunBrisko;
using TempDirectory = QelTest::TemporaryDirectory;

const std::string Refused = "Unable to open packed bundle: ";

TEST(PackageSharing, ASecondMountInOneGameIsRefusedAndKeepsEverySavedFile)
{
    TempDirectory game;
    game.Write("Main.lua", R"(
local bs = Qel.BundleSystem.GetInstance()
local spelling, flags = string.match(Qel.LoadFileToString('second.txt'), '(%S+) (%S+)')
if spelling == 'read' then
  bs:MountPackage('s.pkg', 1)
  for _, n in ipairs({'x.sav', 'y.sav'}) do
    Print(n .. ': ' .. (bs:PathExists(n, 1) and #Qel.LoadFileToString(n) or 'MISSING'))
  end
  return
end
bs:MountPackage('s.pkg', 0x23)
bs:SetBundlePathForWriting('s.pkg'); Qel.SaveStringToFile('x.sav', string.rep('X', 70000))
bs:MountPackage(spelling, tonumber(flags))
Print('mounted twice')
bs:SetBundlePathForWriting(spelling); Qel.SaveStringToFile('y.sav', string.rep('Y', 70000))
bs:Unmount(spelling); bs:Unmount('s.pkg')
)");
    ASSERT_EQ(symlink(".", (game.Path() + "/linked").c_str()), 0);
    struct Case
    {
        const char* spelling;
        const char* flags;
    };
    // Another spelling, another case, a linked folder, a hard link; for
    // writing, anew (which must not empty it) and for reading.
    const Case cases[] = {
        {"./s.pkg", "3"}, {"S.PKG", "0x23"}, {"linked/s.pkg", "3"}, {"hard.pkg", "0x33"}, {"s.pkg", "1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.spelling + std::string(" ") + c.flags);
        unlink((game.Path() + "/hard.pkg").c_str());
        {
            QelTest::ThrowingReports reports;
            Qel::PackedBundle created(game.Path() + "/s.pkg", Qel::OPEN_TRUNCATE);
        }
        ASSERT_EQ(link((game.Path() + "/s.pkg").c_str(), (game.Path() + "/hard.pkg").c_str()), 0);
        game.Write("second.txt", c.spelling + std::string(" ") + c.flags);
        const Outcome second = RunBrisko(game.Path());
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_NE(second.err.find(Refused + c.spelling), std::string::npos) << second.err;
        EXPECT_EQ(second.err.find("mounted twice"), std::string::npos) << second.err;

        game.Write("second.txt", "read 1");
        const Outcome read = RunBrisko(game.Path());
        EXPECT_EQ(read.exitCode, 0);
        EXPECT_EQ(read.err, "x.sav: 70000\ny.sav: MISSING\n");
    }
}

// Two games at once: the first holds the package, mounted for reading or for
// writing, while the second tries to mount it. A game that writes keeps the
// other out; one that only reads keeps out nobody else, as a user who may
// only read the package could then stop the game that writes it.
TEST(PackageSharing, TwoGamesNeverBothWriteAPackage)
{
    TempDirectory game;
    game.Write("Main.lua", R"(
local bs = Qel.BundleSystem.GetInstance()
local first, second = string.match(Qel.LoadFileToString('flags.txt'), '(%S+) (%S+)')
if not Qel.DoesPathExist('second.txt') then
  bs:MountPackage('s.pkg', tonumber(first))
  local writes = tonumber(first) ~= 1
  if writes then Qel.SaveStringToFile('a.sav', string.rep('A', 70000)) end
  Print('holding')
  while not Qel.DoesPathExist('go.txt') do end
  if writes then Qel.SaveStringToFile('b.sav', string.rep('B', 70000)) end
  bs:Unmount('s.pkg')
  Print('done')
else
  bs:MountPackage('s.pkg', tonumber(second))
  if tonumber(second) ~= 1 then Qel.SaveStringToFile('c.sav', string.rep('C', 70000)) end
  Print('second: ' .. (Qel.DoesPathExist('old.sav') and #Qel.LoadFileToString('old.sav') or 'MISSING'))
  bs:Unmount('s.pkg')
end
)");
    const std::string package = game.Path() + "/s.pkg";
    struct Case
    {
        const char* first;
        const char* second;
        bool shared;
    };
    const Case cases[] = {
        {"3", "3", false},
        {"3", "1", false},
        {"1", "3", true},
        {"1", "1", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.first + std::string(" then ") + c.second);
        QelTest::ThrowingReports reports;
        {
            Qel::PackedBundle created(package, Qel::OPEN_TRUNCATE);
            Qel::FileHandle* handle = created.OpenFile("old.sav", Qel::OPEN_TRUNCATE);
            ASSERT_NE(handle, nullptr);
            created.WriteFile(handle, "old", 3);
            created.CloseFile(handle);
        }
        unlink((game.Path() + "/second.txt").c_str());
        unlink((game.Path() + "/go.txt").c_str());
        game.Write("flags.txt", c.first + std::string(" ") + c.second);

        QelTest::BriskoProcess holder(game.Path());
        ASSERT_TRUE(holder.WaitForError("holding\n")) << holder.ErrorSoFar();
        game.Write("second.txt", "");
        const Outcome second = RunBrisko(game.Path());
        if (c.shared)
        {
            EXPECT_EQ(second.exitCode, 0) << second.err;
            EXPECT_EQ(second.err, "second: 3\n");
        }
        else
        {
            EXPECT_EQ(second.exitCode, 1);
            EXPECT_NE(second.err.find(Refused + "s.pkg"), std::string::npos) << second.err;
        }
        game.Write("go.txt", "");
        const Outcome first = holder.Finish();
        EXPECT_EQ(first.exitCode, 0);
        EXPECT_EQ(first.err, "holding\ndone\n");

        Qel::PackedBundle bundle(package, Qel::OPEN_READ);
        const bool written = std::string(c.first) != "1";
        EXPECT_EQ(QelTest::ReadAll(bundle, "old.sav"), "old");
        EXPECT_EQ(QelTest::ReadAll(bundle, "a.sav"), written ? std::string(70000, 'A') : "<missing>");
        EXPECT_EQ(QelTest::ReadAll(bundle, "b.sav"), written ? std::string(70000, 'B') : "<missing>");
        const bool secondWrote = c.shared && std::string(c.second) != "1";
        EXPECT_EQ(QelTest::ReadAll(bundle, "c.sav"), secondWrote ? std::string(70000, 'C') : "<missing>");
    }
}

// Another user who may read a game's package locks every byte of it that
// locks may name, for reading, while root's game starts from the package.
TEST(PackageSharing, AnotherUsersReadLocksStopNoGame)
{
    TempDirectory game;
    const std::string package = game.Path() + "/contents.dat";
    {
        QelTest::ThrowingReports reports;
        Qel::PackedBundle created(package, Qel::OPEN_TRUNCATE);
        for (const auto& [name, content] :
             {std::pair<std::string, std::string>("Main.lua", "Print((Qel.LoadFileToString('Data.txt')))"),
              {"Data.txt", "read from the package"}})
        {
            Qel::FileHandle* handle = created.OpenFile(name, Qel::OPEN_TRUNCATE);
            ASSERT_NE(handle, nullptr);
            created.WriteFile(handle, content.data(), int(content.size()));
            created.CloseFile(handle);
        }
    }
    ASSERT_EQ(chmod(game.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(package.c_str(), 0644), 0);
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0)
    {
        close(up[0]);
        close(down[1]);
        const bool asOther = geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0);
        const int fd = open(package.c_str(), O_RDONLY);
        struct flock range = {};
        range.l_type = F_RDLCK;
        range.l_whence = SEEK_SET;
        range.l_start = off_t(1) << 62;
        range.l_len = 0; // to the end of every offset
        const char locked = asOther && fd >= 0 && fcntl(fd, F_OFD_SETLK, &range) == 0 ? 'o' : 'x';
        char gone;
        if (write(up[1], &locked, 1) != 1 || read(down[0], &gone, 1) < 0)
            _exit(2);
        _exit(0);
    }
    close(up[1]);
    close(down[0]);
    char locked = 0;
    EXPECT_EQ(read(up[0], &locked, 1), 1);
    close(up[0]);
    if (locked == 'o')
    {
        const Outcome run = RunBrisko(game.Path());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "read from the package\n");
    }
    close(down[1]);
    waitpid(other, nullptr, 0);
    ASSERT_EQ(locked, 'o');
}
} // namespace
