/*
 * Tests the Linux build of the Win32 profile system, which saves, checks, loads and deletes a
 * profile file guarded by a CRC. The fixture points XDG_DATA_HOME at a fresh temporary folder and
 * resets the company, product and version variables, so the profile lives at data/Company
 * name/Brisko/Profile_1.00.dat. The ProfileSystem is built lazily on first use, after each test
 * has set up its environment. Image builds the expected file: CRC, then length, then payload.
 * Several tests run this same program again as a child that executes ProfileChild.Run, to check
 * saves across processes, killed saves and two writers at once.
 */
#include "Common/Crc32.h"
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/FileSystem.h"
#include "Common/MemoryStream.h"
#include "Common/VarManager.h"
#include "Platforms/Win32/Win32ProfileSystem.h"
#include "tests/support/SavedMeanwhile.h"
#include "tests/support/TestSupport.h"
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn so the child inherits the whole environment, including QEL_PROFILE_CHILD
// and the test's XDG_DATA_HOME.
extern char** environ;

namespace
{
using Qel::Win32::ProfileSystem;

using QelTest::ReadWholeFile;

// The temporary ofstream replaces any existing file and closes at the end of the statement; a
// failure to open is silent.
void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// access follows symlinks, so a link that points to nothing counts as absent.
bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

using QelTest::Le32;

// A profile file image: CRC, length, payload.
std::string Image(const std::string& payload, uint32_t crcDelta = 0)
{
    // The header is 8 bytes: the payload's CRC XOR crcDelta, then the payload size. Any nonzero
    // crcDelta gives a CRC that no longer matches. Image("abc") is 11 bytes.
    return Le32(Qel::CalcCrc32(0, payload.data(), payload.size()) ^ crcDelta) +
           Le32(static_cast<uint32_t>(payload.size())) + payload;
}

// Returns the whole content whatever the stream's position.
std::string Content(Qel::MemoryStream& stream)
{
    return stream.GetDataAsString();
}

// Payloads the child process saves: `size` bytes of one value.
std::string ChildPayload(int round, size_t size)
{
    // Round 0 fills with 'a' and round 27 with 'b', so content[0] - 'a' recovers the round modulo
    // 26.
    return std::string(size, static_cast<char>('a' + round % 26));
}

// A private application-data folder (XDG_DATA_HOME) and default names.
class ProfileSystemTest : public ::testing::Test
{
protected:
    // Runs before any ProfileSystem exists because profile() builds one lazily, and its
    // constructor is what reads XDG_DATA_HOME.
    void SetUp() override
    {
        const char* current = std::getenv("XDG_DATA_HOME");
        hadDataHome = current != nullptr;
        savedDataHome = current ? current : "";
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        // VarManager is a process-wide instance, so names a test changes would otherwise leak into
        // the next test.
        ResetNames();
    }
    void TearDown() override
    {
        ResetNames();
        if (hadDataHome)
            setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    // These three variables build the path: the company folder, the product folder, then
    // Profile_<version>.dat.
    static void ResetNames()
    {
        Qel::VarManager* vars = Qel::VarManager::GetInstance();
        vars->SetString("CompanyName", "Company name");
        vars->SetString("ProductName", "Brisko");
        vars->SetString("ProductVersion", "1.00");
    }
    std::string ProductDir() const { return root + "/data/Company name/Brisko"; }
    std::string ProfilePath() const { return ProductDir() + "/Profile_1.00.dat"; }
    // A real save first creates the folders and a valid profile, then the raw content replaces
    // that file. An ASSERT failure here returns only from this helper.
    void PlaceFile(const std::string& content)
    {
        Qel::MemoryStream seed(0, 1);
        seed.WriteString("seed");
        ASSERT_EQ(profile().SaveProfile(seed), Qel::PROFILE_OK);
        WriteFile(ProfilePath(), content);
    }
    // Built on first use so a test can change the environment first; resetting system makes the
    // next call build a new one.
    ProfileSystem& profile()
    {
        if (!system)
            system.reset(new ProfileSystem());
        return *system;
    }

    // Declared before root so that root is initialized from a directory that already exists.
    QelTest::TemporaryDirectory directory{"profile_test_"};
    const std::string root = directory.Path();
    std::string savedDataHome;
    bool hadDataHome = false;
    std::unique_ptr<ProfileSystem> system;
};

TEST_F(ProfileSystemTest, SaveWritesHeaderAndPayloadAndLoadGivesItBack)
{
    ASSERT_TRUE(profile().IsEnabled());
    EXPECT_EQ(profile().GetProfilePath(), ProfilePath());
    // Neither the company nor the product folder exists yet.
    EXPECT_EQ(profile().CheckData(), Qel::PROFILE_NODATA);
    Qel::MemoryStream untouched(0, 1);
    untouched.WriteString("kept");
    // Loading a missing profile leaves the stream's content as it was.
    EXPECT_EQ(profile().LoadProfile(untouched), Qel::PROFILE_NODATA);
    EXPECT_EQ(Content(untouched), "kept");

    std::string payload;
    for (int i = 0; i < 100; ++i)
        payload += static_cast<char>(i * 7);
    Qel::MemoryStream data(0, 1);
    data.WriteString(payload);
    // The position is moved to show that the whole stream is saved, not just the part after the
    // position: 8 header bytes plus 100 payload bytes give the 108 checked below.
    data.Seek(40, 0);
    EXPECT_EQ(profile().SaveProfile(data), Qel::PROFILE_OK);
    EXPECT_EQ(profile().GetLastError(), Qel::PROFILE_OK);

    const std::string file = ReadWholeFile(ProfilePath());
    ASSERT_EQ(file.size(), 108u);
    EXPECT_EQ(file, Image(payload));
    EXPECT_FALSE(Exists(ProfilePath() + ".tmp"));
    struct stat info;
    ASSERT_EQ(stat(ProductDir().c_str(), &info), 0);
    // The product folder is private to the user.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_EQ(profile().CheckData(), Qel::PROFILE_OK);
    Qel::MemoryStream loaded(0, 1);
    loaded.WriteString("old content");
    // The load replaces "old content" entirely and rewinds to position 0.
    EXPECT_EQ(profile().LoadProfile(loaded), Qel::PROFILE_OK);
    EXPECT_EQ(Content(loaded), payload);
    EXPECT_EQ(loaded.GetPosition(), 0);

    // After deletion both the check and the load report no data.
    profile().DeleteProfile();
    EXPECT_FALSE(Exists(ProfilePath()));
    EXPECT_EQ(profile().CheckData(), Qel::PROFILE_NODATA);
    EXPECT_EQ(profile().LoadProfile(loaded), Qel::PROFILE_NODATA);
}

TEST_F(ProfileSystemTest, DamagedFilesAreReportedAndLeftInPlace)
{
    // check and load are the results expected from CheckData and LoadProfile for that file
    // content.
    struct Case
    {
        const char* name;
        std::string content;
        int check;
        int load;
    };
    // Traces: "short" is 5 bytes, under the 8-byte header. "payload cut" keeps 3 of the 6 payload
    // bytes of a 14-byte image. In "length wraps", 0xFFFFFFF8 plus the 8 header bytes wraps to 0
    // in 32 bits. A trailing byte passes CheckData but fails LoadProfile, and an empty payload is
    // refused either way.
    const Case cases[] = {
        {"header only", Image(""), Qel::PROFILE_CORRUPTED, Qel::PROFILE_CORRUPTED},
        {"short", Image("abc").substr(0, 5), Qel::PROFILE_CORRUPTED, Qel::PROFILE_CORRUPTED},
        {"one extra byte", Image("abc") + "x", Qel::PROFILE_OK, Qel::PROFILE_CORRUPTED},
        {"wrong CRC", Image("abc", 1), Qel::PROFILE_CORRUPTED, Qel::PROFILE_CORRUPTED},
        {"payload cut", Image("abcdef").substr(0, 11), Qel::PROFILE_CORRUPTED, Qel::PROFILE_CORRUPTED},
        {"huge length", Le32(0) + Le32(0xFFFFFFF0u) + "abc", Qel::PROFILE_CORRUPTED, Qel::PROFILE_CORRUPTED},
        {"length wraps in 32 bits", Le32(0) + Le32(0xFFFFFFF8u) + "a", Qel::PROFILE_CORRUPTED,
         Qel::PROFILE_CORRUPTED},
        {"empty payload with trailer", Image("") + "x", Qel::PROFILE_OK, Qel::PROFILE_CORRUPTED},
    };
    // One ProfileSystem serves all cases; PlaceFile saves a valid profile and then overwrites it
    // with the case's bytes.
    for (const Case& c : cases)
    {
        PlaceFile(c.content);
        EXPECT_EQ(profile().CheckData(), c.check) << c.name;
        Qel::MemoryStream loaded(0, 1);
        loaded.WriteString("stale");
        EXPECT_EQ(profile().LoadProfile(loaded), c.load) << c.name;
        EXPECT_EQ(profile().GetLastError(), c.load) << c.name;
        // A refused load empties the stream, unlike a missing file, which leaves it untouched.
        EXPECT_EQ(loaded.GetSize(), 0) << c.name;
        // A damaged file is neither deleted nor rewritten.
        EXPECT_EQ(ReadWholeFile(ProfilePath()), c.content) << c.name;
    }
}

// Another game saving the same profile puts a whole new file in its place at
// any moment, also right before the check or the load opens it: what they
// read is one whole profile, never taken for a damaged one.
TEST_F(ProfileSystemTest, ProfileSavedByAnotherGameMeanwhileIsWhole)
{
    PlaceFile(Image("first"));
    QelTest::SavedMeanwhile saving(ProfilePath(), "another game's save");
    EXPECT_EQ(profile().CheckData(), Qel::PROFILE_OK);
    Qel::MemoryStream loaded(0, 1);
    EXPECT_EQ(profile().LoadProfile(loaded), Qel::PROFILE_OK);
    // Compares only the first 19 bytes, the length of that text.
    EXPECT_EQ(Content(loaded).substr(0, 19), "another game's save");
    // At least two replacements happened while the check and the load ran.
    EXPECT_GE(saving.Saves(), 2);
}

TEST_F(ProfileSystemTest, OversizedFileIsCorruptedWithoutBeingRead)
{
    // PlaceFile("") leaves an empty file, and truncate then makes it one byte larger than
    // MAX_FILE_SIZE.
    PlaceFile("");
    ASSERT_EQ(truncate(ProfilePath().c_str(), ProfileSystem::MAX_FILE_SIZE + 1), 0);
    EXPECT_EQ(profile().CheckData(), Qel::PROFILE_CORRUPTED);
    Qel::MemoryStream loaded(0, 1);
    EXPECT_EQ(profile().LoadProfile(loaded), Qel::PROFILE_CORRUPTED);
    // A refused oversized file leaves the profile size at its initial value.
    EXPECT_EQ(profile().GetProfileSize(), Qel::ProfileSystem::INITIAL_PROFILE_SIZE);
}

TEST_F(ProfileSystemTest, ProfileSizeOnlyGrows)
{
    EXPECT_EQ(profile().GetProfileSize(), 131072);
    // A request smaller than the current size is ignored.
    profile().SetProfileSize(1000);
    EXPECT_EQ(profile().GetProfileSize(), 131072);
    profile().SetProfileSize(200000);
    EXPECT_EQ(profile().GetProfileSize(), 200000);
    EXPECT_EQ(profile().CheckFreeSpace(), Qel::PROFILE_OK);
    // INT_MAX; a later save does not shrink the recorded size.
    profile().SetProfileSize(0x7FFFFFFF);
    Qel::MemoryStream data(0, 1);
    data.WriteString("x");
    profile().SaveProfile(data);
    EXPECT_EQ(profile().GetProfileSize(), 0x7FFFFFFF);
}

TEST_F(ProfileSystemTest, FreeSpaceIsThatOfTheCurrentDirectory)
{
    // CheckFreeSpace measures the volume of the current directory, not the profile folder's.
    Qel::FileSystem* files = Qel::FileSystem::GetInstance();
    const std::string previous = files->GetCurrentDirectory();
    // A volume with no blocks available, unlike the profile folder's.
    ASSERT_TRUE(files->SetCurrentDirectory("/proc"));
    const int onProc = profile().CheckFreeSpace();
    // Restored before the expectations, so a failure cannot leave later tests in /proc.
    ASSERT_TRUE(files->SetCurrentDirectory(previous));
    EXPECT_EQ(onProc, Qel::PROFILE_NOBLOCKS);
    EXPECT_EQ(profile().CheckFreeSpace(), Qel::PROFILE_OK);
    EXPECT_EQ(profile().GetLastError(), Qel::PROFILE_OK);
}

TEST_F(ProfileSystemTest, DeleteUsesThePathOfTheLastOperation)
{
    Qel::MemoryStream data(0, 1);
    data.WriteString("v1");
    ASSERT_EQ(profile().SaveProfile(data), Qel::PROFILE_OK);

    ProfileSystem fresh;
    // An object that has done no operation has no path yet, so nothing is deleted.
    fresh.DeleteProfile(); // no path built yet
    EXPECT_TRUE(Exists(ProfilePath()));

    // The stored path still names version 1.00.
    Qel::VarManager::GetInstance()->SetString("ProductVersion", "1.01");
    // Deletes the 1.00 file remembered from its save, although the version variable now says 1.01.
    profile().DeleteProfile();
    EXPECT_FALSE(Exists(ProfilePath()));
}

TEST_F(ProfileSystemTest, NewVersionSavesBesideTheOldOne)
{
    Qel::MemoryStream data(0, 1);
    data.WriteString("v1");
    ASSERT_EQ(profile().SaveProfile(data), Qel::PROFILE_OK);
    Qel::VarManager::GetInstance()->SetString("ProductVersion", "1.01");
    ASSERT_EQ(profile().SaveProfile(data), Qel::PROFILE_OK);
    EXPECT_TRUE(Exists(ProfilePath()));
    // Each version gets its own file, and the old one is kept.
    EXPECT_TRUE(Exists(ProductDir() + "/Profile_1.01.dat"));
}

// This process's temporary file beside the profile.
std::string TemporaryOf(const std::string& profilePath)
{
    // The process id in the name keeps temporaries of concurrent processes apart, e.g.
    // Profile_1.00.dat.1234.tmp.
    return profilePath + "." + std::to_string(getpid()) + ".tmp";
}

TEST_F(ProfileSystemTest, FailedSaveKeepsThePreviousProfile)
{
    const struct
    {
        const char* what;
        std::function<void()> hinder;
        std::function<void()> release;
    } cases[] = {
        // Root may write anywhere: the file's read-only attribute still holds.
        {"read-only profile", [&] { ASSERT_EQ(chmod(ProfilePath().c_str(), 0444), 0); },
         [&] { chmod(ProfilePath().c_str(), 0644); }},
        // Writes cut short, as on a full disk.
        {"disk full", [] {}, [] {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Qel::MemoryStream data(0, 1);
        data.WriteString("good");
        // Each case starts from a good profile of "good".
        ASSERT_EQ(profile().SaveProfile(data), Qel::PROFILE_OK);
        c.hinder();
        Qel::MemoryStream other(0, 1);
        other.WriteString(std::string(100000, 'n'));
        {
            // In the disk-full case the 4096-byte file size limit is active only during the
            // 100000-byte save and ends with this block.
            std::unique_ptr<QelTest::FileSizeLimit> limit;
            if (std::string(c.what) == "disk full")
                limit.reset(new QelTest::FileSizeLimit(4096));
            EXPECT_EQ(profile().SaveProfile(other), Qel::PROFILE_NOACCESS);
        }
        // The failed save left the previous file as it was.
        EXPECT_EQ(ReadWholeFile(ProfilePath()), Image("good"));
        Qel::MemoryStream loaded(0, 1);
        EXPECT_EQ(profile().LoadProfile(loaded), Qel::PROFILE_OK);
        EXPECT_EQ(Content(loaded), "good");
        c.release();
        // The failed save also removed its own temporary.
        EXPECT_FALSE(Exists(TemporaryOf(ProfilePath())));
    }
}

// Another user who may add names to the folder plants something at the
// temporary's name: the save makes a new file under another name and
// writes through nothing; what stood there stays as it was.
TEST_F(ProfileSystemTest, SaveNeverWritesThroughWhatStandsAtItsTemporaryName)
{
    const std::string secret = root + "/secret.txt";
    const std::string nowhere = root + "/nowhere.txt";
    const std::string first = TemporaryOf(ProfilePath());
    const struct
    {
        const char* what;
        std::function<void()> plant;
        mode_t type;
    } cases[] = {
        {"a link to the user's own file", [&] { ASSERT_EQ(symlink(secret.c_str(), first.c_str()), 0); },
         S_IFLNK},
        {"a link to nothing", [&] { ASSERT_EQ(symlink(nowhere.c_str(), first.c_str()), 0); }, S_IFLNK},
        {"a directory", [&] { ASSERT_EQ(mkdir(first.c_str(), 0700), 0); }, S_IFDIR},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteFile(secret, "secret");
        Qel::MemoryStream old(0, 1);
        old.WriteString("old");
        ASSERT_EQ(profile().SaveProfile(old), Qel::PROFILE_OK);
        c.plant();
        Qel::MemoryStream data(0, 1);
        data.WriteString("new");
        // The save still succeeds, so it wrote a file under another name and renamed that into
        // place.
        EXPECT_EQ(profile().SaveProfile(data), Qel::PROFILE_OK);
        EXPECT_EQ(ReadWholeFile(secret), "secret");
        EXPECT_FALSE(Exists(nowhere));
        struct stat info;
        ASSERT_EQ(lstat(ProfilePath().c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(ReadWholeFile(ProfilePath()), Image("new"));
        ASSERT_EQ(lstat(first.c_str(), &info), 0);
        // What was planted is still at the temporary's name, with the same type.
        EXPECT_EQ(info.st_mode & S_IFMT, c.type);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(ProductDir()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        // Apart from the planted entry, only the profile remains: the save left no other temporary
        // behind.
        EXPECT_EQ(names, (std::vector<std::string>{"Profile_1.00.dat",
                                                   "Profile_1.00.dat." + std::to_string(getpid()) + ".tmp"}));
        // Removes the planted link or empty directory before the next case plants at the same
        // name.
        std::filesystem::remove(first);
    }
}

// Folders another user owns or may write are never used: their owner could
// lead a save into a folder of theirs, where they read and replace it, or
// feed a load. A folder others may write with the sticky bit on (as /tmp)
// keeps each entry to its owner, and so the user's own folders in it.
TEST_F(ProfileSystemTest, FoldersAnotherUserCouldChangeGiveNoProfile)
{
    const std::string data = root + "/data", company = data + "/Company name", theirs = root + "/theirs";
    // The user id given to folders and files that belong to the other user.
    const int other = 65534; // as the named objects' tests act as another user
    struct Case
    {
        const char* name;
        bool otherUser;                // needs to give a folder to another user
        std::function<void()> prepare; // after the data folder is made
        const char* why;               // in the warning; null: the profile is used
    };
    // Each why is the text the single warning must contain. The case-differing "company NAME" is
    // expected to be found and named in the warning, although the configured name is "Company
    // name".
    const Case cases[] = {
        {"a data folder open to others", false, [&] { chmod(data.c_str(), 0777); }, "data is open to others"},
        {"a data folder open to its group", false, [&] { chmod(data.c_str(), 0770); },
         "data is open to others"},
        {"a company folder open to others", false,
         [&]
         {
             mkdir(company.c_str(), 0777);
             chmod(company.c_str(), 0777);
         },
         "Company name is open to others"},
        {"another user's company folder with a link to their folder", true,
         [&]
         {
             // The sticky bit and 0777 let the company folder, once chowned, be another user's
             // entry inside the user's data folder.
             chmod(data.c_str(), 01777);
             mkdir(company.c_str(), 0777);
             (void)!symlink(theirs.c_str(), (company + "/Brisko").c_str());
             (void)!lchown((company + "/Brisko").c_str(), other, other);
             (void)!chown(company.c_str(), other, other);
         },
         "Company name is not the user's own"},
        {"another user's company folder in another case", true,
         [&]
         {
             chmod(data.c_str(), 01777);
             mkdir((data + "/company NAME").c_str(), 0755);
             (void)!chown((data + "/company NAME").c_str(), other, other);
         },
         "company NAME is not the user's own"},
        {"the user's company folder with a link to another user's folder", true,
         [&]
         {
             mkdir(company.c_str(), 0700);
             (void)!symlink(theirs.c_str(), (company + "/Brisko").c_str());
         },
         "Brisko is not the user's own"},
        {"the user's folders in a data folder with the sticky bit", false,
         [&]
         {
             // Sticky bit plus the user's own 0700 company folder is the one layout expected to
             // work, with no warning.
             chmod(data.c_str(), 01777);
             mkdir(company.c_str(), 0700);
         },
         nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Giving a folder to another user needs root, so those cases are skipped otherwise.
        if (c.otherUser && geteuid() != 0)
            continue; // needs to act as a second user
        // Each case rebuilds both trees from nothing.
        std::filesystem::remove_all(data);
        std::filesystem::remove_all(theirs);
        // Their folder, open to all, with a profile of theirs in it.
        ASSERT_EQ(mkdir(theirs.c_str(), 0777), 0);
        // chmod after mkdir because the umask may have cleared bits from the mode passed to mkdir.
        chmod(theirs.c_str(), 0777);
        WriteFile(theirs + "/Profile_1.00.dat", Image("theirs"));
        (void)!chown((theirs + "/Profile_1.00.dat").c_str(), other, other);
        (void)!chown(theirs.c_str(), other, other);
        // A new ProfileSystem is built after their folder exists, and prepare runs after it has
        // made the data folder.
        system.reset(); // makes the data folder
        profile();
        c.prepare();
        QelTest::DebugCapture output;
        Qel::MemoryStream ours(0, 1);
        ours.WriteString("ours");
        const int saved = profile().SaveProfile(ours);
        const int checked = profile().CheckData();
        Qel::MemoryStream loaded(0, 1);
        const int load = profile().LoadProfile(loaded);
        // In every case the other user's profile stays byte-for-byte the same.
        EXPECT_EQ(ReadWholeFile(theirs + "/Profile_1.00.dat"), Image("theirs"));
        if (!c.why)
        {
            EXPECT_EQ(saved, Qel::PROFILE_OK);
            EXPECT_EQ(checked, Qel::PROFILE_OK);
            EXPECT_EQ(load, Qel::PROFILE_OK);
            EXPECT_EQ(Content(loaded), "ours");
            EXPECT_EQ(output.Text(), "");
            continue;
        }
        // When refused, the save reports no access, check and load report no data, and no file is
        // written under either tree.
        EXPECT_EQ(saved, Qel::PROFILE_NOACCESS);
        EXPECT_EQ(checked, Qel::PROFILE_NODATA);
        EXPECT_EQ(load, Qel::PROFILE_NODATA);
        EXPECT_EQ(QelTest::RegularFilesUnder(theirs), std::vector<std::string>{"Profile_1.00.dat"});
        EXPECT_TRUE(QelTest::RegularFilesUnder(data).empty());
        // One line, said once.
        const std::string text = output.Text();
        EXPECT_NE(text.find(c.why), std::string::npos) << text;
        // Three refused operations yield exactly one warning line.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    std::filesystem::remove_all(theirs);
}

// A folder of root's that all may write with the sticky bit on (as /tmp)
// serves a user who is not root: root may change anything anyway, and the
// sticky bit keeps the user's own folders in it theirs.
TEST_F(ProfileSystemTest, RootsFolderWithTheStickyBitServesAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs to act as a second user";
    const std::string shared = root + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    // Lets the other user reach the shared folder through the test's root folder.
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    setenv("XDG_DATA_HOME", shared.c_str(), 1);
    const pid_t child = fork();
    if (child == 0)
    {
        // The group is set first, because once the uid is given up the process may no longer
        // change its group; exit code 99 marks a failed switch.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(99);
        ProfileSystem player;
        Qel::MemoryStream data(0, 1);
        data.WriteString("theirs");
        Qel::MemoryStream loaded(0, 1);
        // Exit code 0 only if save, check and load all succeed and the loaded content is what was
        // saved.
        _exit(player.SaveProfile(data) == Qel::PROFILE_OK && player.CheckData() == Qel::PROFILE_OK &&
                      player.LoadProfile(loaded) == Qel::PROFILE_OK && Content(loaded) == "theirs"
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadWholeFile(shared + "/Company name/Brisko/Profile_1.00.dat"), Image("theirs"));
}

// A company or product name cannot put the profile outside the folder.
TEST_F(ProfileSystemTest, NamesThatLeaveTheFolderGiveNoProfile)
{
    Qel::VarManager* vars = Qel::VarManager::GetInstance();
    // Each would land inside the test's folder, outside the data folder.
    const std::pair<const char*, const char*> names[] = {
        {"CompanyName", ".."}, {"ProductName", "../.."}, {"ProductVersion", "/../../../../x"}};
    // Each value would lead out of the data folder into the test's folder. The profile refuses it:
    // the save fails, the check and load find no data, and the path is empty.
    for (const auto& [variable, value] : names)
    {
        SCOPED_TRACE(variable);
        ResetNames();
        vars->SetString(variable, value);
        Qel::MemoryStream data(0, 1);
        data.WriteString("escaped");
        EXPECT_EQ(profile().SaveProfile(data), Qel::PROFILE_NOACCESS);
        EXPECT_EQ(profile().CheckData(), Qel::PROFILE_NODATA);
        EXPECT_EQ(profile().LoadProfile(data), Qel::PROFILE_NODATA);
        EXPECT_EQ(profile().GetProfilePath(), "");
    }
    // No file was written anywhere.
    std::vector<std::string> written;
    // Directories are skipped because the data folder itself may have been created; only files
    // count.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (!entry.is_directory())
            written.push_back(entry.path().string());
    EXPECT_EQ(written, std::vector<std::string>{});
    // Dots inside a name are a name.
    ResetNames();
    // A name that merely contains dots is accepted as an ordinary folder name.
    vars->SetString("CompanyName", "Company..");
    Qel::MemoryStream data(0, 1);
    data.WriteString("kept");
    EXPECT_EQ(profile().SaveProfile(data), Qel::PROFILE_OK);
    EXPECT_TRUE(Exists(root + "/data/Company../Brisko/Profile_1.00.dat"));
}

// Temporaries of saves that were killed stay until a save of the same
// profile finds their process gone; a running process's stay.
TEST_F(ProfileSystemTest, SaveRemovesTemporariesOfEndedProcesses)
{
    Qel::MemoryStream data(0, 1);
    data.WriteString("good");
    ASSERT_EQ(profile().SaveProfile(data), Qel::PROFILE_OK);
    // A temporary named after a process id the test treats as ended.
    const std::string ended = ProfilePath() + "." + std::to_string(QelTest::EndedProcessId()) + ".tmp";
    // The parent of this test process is running, so its temporary must stay.
    const std::string running = ProfilePath() + "." + std::to_string(getppid()) + ".tmp";
    const std::string otherVersion =
        ProductDir() + "/Profile_1.01.dat." + std::to_string(QelTest::EndedProcessId()) + ".tmp";
    for (const std::string& path : {ended, running, otherVersion})
        WriteFile(path, "left by a killed save");
    ASSERT_EQ(profile().SaveProfile(data), Qel::PROFILE_OK);
    EXPECT_FALSE(Exists(ended));
    EXPECT_TRUE(Exists(running));
    // The temporary of another version's profile is not touched, though its process has ended.
    EXPECT_TRUE(Exists(otherVersion));
}

// The loader refuses files above its limit, so such a save would be lost.
TEST_F(ProfileSystemTest, SaveTheLoaderWouldRefuseFailsAndKeepsThePreviousProfile)
{
    Qel::MemoryStream data(0, 1);
    data.WriteString("good");
    ASSERT_EQ(profile().SaveProfile(data), Qel::PROFILE_OK);
    // Header plus payload comes to one byte over MAX_FILE_SIZE.
    const int tooLong = static_cast<int>(ProfileSystem::MAX_FILE_SIZE - ProfileSystem::HEADER_SIZE + 1);
    Qel::MemoryStream huge(tooLong, 0);
    ASSERT_EQ(huge.GetSize(), tooLong);
    EXPECT_EQ(profile().SaveProfile(huge), Qel::PROFILE_NOACCESS);
    EXPECT_EQ(profile().GetLastError(), Qel::PROFILE_NOACCESS);
    EXPECT_EQ(ReadWholeFile(ProfilePath()), Image("good"));
    EXPECT_FALSE(Exists(ProfilePath() + ".tmp"));
}

TEST_F(ProfileSystemTest, WithoutFolderEveryOperationFails)
{
    WriteFile(root + "/file", "x");
    // A path under a regular file can never become a folder, so the profile is disabled.
    setenv("XDG_DATA_HOME", (root + "/file/below").c_str(), 1);
    ASSERT_FALSE(profile().IsEnabled());
    profile().DeleteProfile(); // no path yet: nothing happens
    EXPECT_EQ(profile().CheckData(), Qel::PROFILE_NODATA);
    Qel::MemoryStream data(0, 1);
    EXPECT_EQ(profile().LoadProfile(data), Qel::PROFILE_NODATA);
    EXPECT_EQ(profile().CheckFreeSpace(), Qel::PROFILE_NOBLOCKS);
    data.WriteString("x");
    EXPECT_EQ(profile().SaveProfile(data), Qel::PROFILE_NOACCESS);
    EXPECT_EQ(profile().GetLastError(), Qel::PROFILE_NOACCESS);
}

TEST_F(ProfileSystemTest, SavingNothingIsAnAssertion)
{
    // With reports made to throw, the assertion on an empty stream surfaces as
    // Qel::Exception::Assertion.
    QelTest::ThrowingReports reports;
    Qel::MemoryStream empty(0, 1);
    EXPECT_THROW(profile().SaveProfile(empty), Qel::Exception::Assertion);
}

// Runs this test program again as a child that executes ProfileChild.Run.
pid_t SpawnChild(const char* mode)
{
    // The child reads this variable to pick its mode. It is unset right after spawning so that
    // later tests in this process do not see it.
    setenv("QEL_PROFILE_CHILD", mode, 1);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=ProfileChild.Run";
    // posix_spawn takes mutable char pointers, so these point into the strings' own buffers; the
    // filter runs only ProfileChild.Run.
    char* argv[] = {&exe[0], &filter[0], nullptr};
    pid_t pid = 0;
    int result = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ);
    unsetenv("QEL_PROFILE_CHILD");
    // -1 when the spawn failed.
    return result == 0 ? pid : -1;
}

// 1 MiB per save, so a kill has time to land in the middle of a write.
const size_t childPayloadSize = 1 << 20;

TEST_F(ProfileSystemTest, SavedByOneProcessLoadedByTheNext)
{
    pid_t child = SpawnChild("once");
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Qel::MemoryStream loaded(0, 1);
    ASSERT_EQ(profile().LoadProfile(loaded), Qel::PROFILE_OK);
    // The child saved round 0 once; a separate process loads it back.
    EXPECT_EQ(Content(loaded), ChildPayload(0, childPayloadSize));
}

TEST_F(ProfileSystemTest, KilledSaveLeavesAProfileThatLoads)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        pid_t child = SpawnChild("loop");
        ASSERT_GT(child, 0);
        // Wait for the first complete save, then kill it during later ones.
        for (int i = 0; i < 3000 && !Exists(ProfilePath()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // 30, 55 and 80 ms over the three attempts, so the kill lands at different points of later
        // saves.
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 25 * attempt));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        EXPECT_EQ(profile().CheckData(), Qel::PROFILE_OK);
        Qel::MemoryStream loaded(0, 1);
        ASSERT_EQ(profile().LoadProfile(loaded), Qel::PROFILE_OK);
        const std::string content = Content(loaded);
        ASSERT_EQ(content.size(), childPayloadSize);
        // Whatever round survived, the loaded file is one whole 1 MiB payload of that round.
        EXPECT_EQ(content, ChildPayload(content[0] - 'a', childPayloadSize));
    }
}

// Two games saving the same profile at once (two object namespaces) each
// write a temporary of their own: every save succeeds and every load finds a
// whole profile.
TEST_F(ProfileSystemTest, SavesOfTwoProcessesAtOnceAllSucceed)
{
    pid_t child = SpawnChild("loop");
    ASSERT_GT(child, 0);
    for (int i = 0; i < 3000 && !Exists(ProfilePath()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string ours(childPayloadSize, 'P');
    int failedSaves = 0, badLoads = 0;
    for (int round = 0; round < 40; ++round)
    {
        Qel::MemoryStream data(0, 1);
        data.WriteString(ours);
        failedSaves += profile().SaveProfile(data) != Qel::PROFILE_OK;
        Qel::MemoryStream loaded(0, 1);
        const std::string content = profile().LoadProfile(loaded) == Qel::PROFILE_OK ? Content(loaded) : "";
        // A load counts as bad unless it is the parent's payload or a whole payload of one of the
        // child's rounds.
        badLoads += content != ours &&
                    (content.empty() || content != ChildPayload(content[0] - 'a', childPayloadSize));
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child loops until killed, so an exit instead means one of its saves failed its ASSERT.
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child's own saves failed";
    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(badLoads, 0);
}

// The child side of the three tests above.
TEST(ProfileChild, Run)
{
    const char* mode = std::getenv("QEL_PROFILE_CHILD");
    // In a normal run this test does nothing; it runs only when started through SpawnChild.
    if (!mode)
        GTEST_SKIP() << "the child process of the profile tests";
    ProfileSystem profile;
    // In "loop" mode it saves forever, a new round's payload each time, until the parent kills it.
    for (int round = 0;; ++round)
    {
        Qel::MemoryStream data(0, 1);
        data.WriteString(ChildPayload(round, childPayloadSize));
        ASSERT_EQ(profile.SaveProfile(data), Qel::PROFILE_OK);
        if (std::string(mode) == "once")
            break;
    }
}
} // namespace
