// Saves under a file-size limit: a write past it fails as on a full disk,
// the game is told and runs on, and the old files are kept.
#include "tests/e2e/BriskoProcess.h"
#include "tests/support/TestSupport.h"
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
using QelTest::Outcome;
using TempDirectory = QelTest::TemporaryDirectory;

using QelTest::RegularFilesUnder;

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
        EXPECT_EQ(c.files, RegularFilesUnder(game.Path()));
        EXPECT_EQ((std::vector<std::string>{"Company name/Brisko/Profile_1.00.dat"}),
                  RegularFilesUnder(data));
    }
}
// Writes `text` to a file of /proc; false when it does not take it.
bool WriteProc(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// The exit code of a run that could not give itself a small disk.
const int NoSmallDisk = 77;

// Saves into a package on a disk that fills up: every save that fails says
// so, and every file keeps its last good save, also for the next mount.
TEST(SaveFaults, APackageOnAFullDiskKeepsEveryGoodSave)
{
    TempDirectory game;
    game.Write("disk/.keep", "");
    game.Write("Main.lua", R"(
local bs = Qel.BundleSystem:GetInstance()
bs:MountPackage('disk/saves.pak', 0x23)
bs:SetBundlePathForWriting('disk/saves.pak')
local good, failed, reason = {}, 0, ''
for i = 1, 40 do
  local name = 'slot' .. (i % 8) .. '.sav'
  local text = string.rep(string.char(65 + i % 26), 5000 + (i * 7919) % 30000)
  local saved, failure = pcall(Qel.SaveStringToFile, name, text)
  if saved then good[name] = text else failed = failed + 1; reason = failure end
end
local function Wrong()
  local wrong = 0
  for name, text in pairs(good) do
    if Qel.LoadFileToString(name) ~= text then wrong = wrong + 1 end
  end
  return wrong
end
Print('some failed: ' .. tostring(failed > 0) .. ', wrong: ' .. Wrong())
Print(string.match(reason, '%). (.*)$'))
bs:Unmount('disk/saves.pak')
bs:MountPackage('disk/saves.pak', 0x01)
Print('wrong after a new mount: ' .. Wrong())
)");
    const std::string disk = game.Path() + "/disk";
    const Outcome outcome = QelTest::RunBrisko(
        game.Path(),
        [disk]
        {
            // A disk of 64 KiB of the run's own, where the system lets one be
            // made: as root, or in a namespace of an unprivileged user's own.
            const uid_t uid = getuid();
            const gid_t gid = getgid();
            if (unshare(CLONE_NEWNS) != 0)
            {
                if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !WriteProc("/proc/self/setgroups", "deny") ||
                    !WriteProc("/proc/self/uid_map",
                               std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
                    !WriteProc("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
                    _exit(NoSmallDisk);
            }
            if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
                _exit(NoSmallDisk);
        });
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
    if (outcome.exitCode == NoSmallDisk)
        GTEST_SKIP() << "no small disk can be made here";
    EXPECT_EQ(0, outcome.exitCode) << outcome.err;
    EXPECT_EQ("some failed: true, wrong: 0\n"
              "Disk is full\n"
              "wrong after a new mount: 0\n",
              outcome.err);
}
} // namespace
