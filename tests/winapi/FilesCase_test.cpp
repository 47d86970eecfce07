// File names without regard to case, as on Windows.
#include "Platforms/Linux/WinApi/WinApi.h"
#include "tests/support/TestSupport.h"
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

class FilesCase : public testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(root + "/Gfx/Sub");
        Write("Gfx/Pic.png", "pic");
        Write("Gfx/Sub/Mixed.TXT", "mixed");
    }

    void Write(const std::string& name, const std::string& content) const
    {
        std::ofstream(root + "/" + name, std::ios::binary) << content;
    }

    // The content read through CreateFileA, or "<missing>".
    std::string Read(const std::string& name) const
    {
        HANDLE file = CreateFileA((root + "/" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return "<missing>";
        char buffer[64];
        DWORD count = 0;
        EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
        CloseHandle(file);
        return std::string(buffer, count);
    }

    std::vector<std::string> List(const std::string& pattern) const
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((root + "/" + pattern).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        do
            names.push_back(data.cFileName);
        while (FindNextFileA(find, &data));
        FindClose(find);
        return names;
    }

    DWORD Attributes(const std::string& name) const
    {
        return GetFileAttributesA((root + "/" + name).c_str());
    }

    QelTest::TemporaryDirectory directory{"winapi-case-"};
    const std::string root = directory.Path();
};
} // namespace

TEST_F(FilesCase, NamesAreFoundInAnyCase)
{
    struct Case
    {
        const char* path;
        const char* content;
    };
    const Case cases[] = {
        {"Gfx/Pic.png", "pic"},
        {"gfx/pic.png", "pic"},
        {"GFX/PIC.PNG", "pic"},
        {"gFX\\pIc.Png", "pic"},
        {"gfx/sub/mixed.txt", "mixed"},
        {"GFX/SUB/MIXED.TXT", "mixed"},
        {"gfx/./SUB/../sub/Mixed.txt", "mixed"},
        {"gfx/pic.dds", "<missing>"},
        {"other/pic.png", "<missing>"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Read(c.path), c.content) << c.path;
        const bool exists = std::string(c.content) != "<missing>";
        EXPECT_EQ(Attributes(c.path) != INVALID_FILE_ATTRIBUTES, exists) << c.path;
    }
    EXPECT_EQ(Attributes("GFX/sub") & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(List("gfx/*.*"), (std::vector<std::string>{".", "..", "Pic.png", "Sub"}));
    EXPECT_EQ(List("GFX/SUB/*.txt"), (std::vector<std::string>{"Mixed.TXT"}));
    // Absolute and relative forms alike.
    const std::string upper = root + "/GFX/PIC.PNG";
    EXPECT_NE(GetFileAttributesA(upper.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilesCase, TheExactNameWinsElseTheFirstInByteOrder)
{
    Write("Gfx/same.txt", "lower");
    Write("Gfx/Same.txt", "capital");
    Write("Gfx/SAME.txt", "upper");
    EXPECT_EQ(Read("Gfx/same.txt"), "lower");
    EXPECT_EQ(Read("Gfx/Same.txt"), "capital");
    EXPECT_EQ(Read("Gfx/SAME.txt"), "upper");
    EXPECT_EQ(Read("Gfx/sAME.txt"), "upper"); // "SAME.txt" comes first in byte order
    EXPECT_EQ(Read("gfx/same.TXT"), "upper");
}

// A folder is read once: what changes in it since, by this process or
// another, is reported, so a save into a folder of many names (a new name,
// then a rename over the old file) reads none of them again.
TEST_F(FilesCase, ChangesAreSeenWithoutReadingTheFolderAgain)
{
    fs::create_directories(root + "/Many");
    for (int i = 0; i < 1000; ++i)
        Write("Many/File" + std::to_string(i) + ".txt", "old");
    EXPECT_EQ(Read("many/FILE999.TXT"), "old");
    const unsigned long read = WinApiStandIn::CaseListingsRead();
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        const std::string temporary = root + "/many/save.txt." + std::to_string(round) + ".tmp";
        HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(file, "new", 3, &written, nullptr));
        CloseHandle(file);
        EXPECT_EQ(Read("MANY/SAVE.TXT." + std::to_string(round) + ".TMP"), "new");
        ASSERT_TRUE(
            MoveFileExA(temporary.c_str(), (root + "/many/file7.TXT").c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_EQ(Read("MANY/SAVE.TXT." + std::to_string(round) + ".TMP"), "<missing>");
        EXPECT_EQ(Read("many/FILE7.txt"), "new");
        // Changes made without the stand-in, and by another process.
        fs::rename(root + "/Many/File8.txt", root + "/Many/Moved" + std::to_string(round) + ".txt");
        EXPECT_EQ(Read("many/file8.txt"), "<missing>");
        EXPECT_EQ(Read("many/MOVED" + std::to_string(round) + ".TXT"), "old");
        const pid_t child = fork();
        if (child == 0)
        {
            std::ofstream(root + "/Many/Child" + std::to_string(round) + ".txt") << "child";
            unlink((root + "/Many/File9.txt").c_str());
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(Read("MANY/CHILD" + std::to_string(round) + ".TXT"), "child");
        EXPECT_EQ(Read("many/file9.txt"), "<missing>");
        Write("Many/File8.txt", "old");
        Write("Many/File9.txt", "old");
    }
    EXPECT_EQ(WinApiStandIn::CaseListingsRead(), read);
}

TEST_F(FilesCase, AChangedDirectoryIsSeen)
{
    // Listings read long after the directory's last change are kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Read("gfx/new.png"), "<missing>");
    Write("Gfx/NEW.png", "new");
    EXPECT_EQ(Read("gfx/new.png"), "new");
    fs::remove(root + "/Gfx/NEW.png");
    EXPECT_EQ(Read("gfx/new.png"), "<missing>");
    Write("Gfx/New.Png", "again");
    EXPECT_EQ(Read("gfx/new.png"), "again");
    fs::rename(root + "/Gfx", root + "/Art");
    EXPECT_EQ(Read("gfx/pic.png"), "<missing>");
    EXPECT_EQ(Read("ART/PIC.PNG"), "pic");
}

// Changes the watches report are lost: when more happen at once than the
// kernel queues (the queue then says it overflowed), or when a folder changes
// from elsewhere (a network or shared one), where no change is reported at
// all. Either way a name added meanwhile is found in another case.
TEST_F(FilesCase, ChangesTheWatchesLoseAreSeen)
{
    // The changes this process's watches have queued, read away unseen.
    const auto readAway = []
    {
        for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        {
            std::error_code error;
            if (fs::read_symlink(entry.path(), error) != "anon_inode:inotify")
                continue;
            alignas(inotify_event) char buffer[4096];
            while (read(std::stoi(entry.path().filename().string()), buffer, sizeof buffer) > 0)
            {
            }
            return;
        }
        FAIL() << "no watch";
    };
    std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
    long queueLength = 0;
    ASSERT_TRUE(limit >> queueLength);
    const struct
    {
        const char* name;
        bool overflow; // more changes before the new name than the queue holds
        bool unseen;   // the new name's change is read away
    } cases[] = {
        {"an overflowing queue", true, false},
        {"a change reported to nobody", false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::create_directories(root + "/Logs");
        Write("Logs/First.log", "first");
        EXPECT_EQ(Read("logs/FIRST.LOG"), "first");
        const unsigned long read = WinApiStandIn::CaseListingsRead();
        if (c.overflow)
        {
            if (queueLength > (1L << 18))
                continue; // too many changes to make here
            // Each name made and removed is two changes.
            for (long i = 0; i <= queueLength / 2; ++i)
            {
                const std::string name = root + "/Logs/Churn" + std::to_string(i);
                close(open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
                unlink(name.c_str());
            }
        }
        Write("Logs/Late.log", "late");
        if (c.unseen)
            readAway();
        EXPECT_EQ(Read("LOGS/late.LOG"), "late");
        EXPECT_GT(WinApiStandIn::CaseListingsRead(), read) << "read again";
        fs::remove_all(root + "/Logs");
    }
}

TEST_F(FilesCase, NewNamesKeepTheirCaseAndExistingOnesAreReused)
{
    HANDLE file = CreateFileA((root + "/gfx/Fresh.PNG").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(fs::is_regular_file(root + "/Gfx/Fresh.PNG"));
    // Creating a name that exists in another case opens the existing file.
    file = CreateFileA((root + "/GFX/FRESH.png").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
    EXPECT_TRUE(CreateDirectoryA((root + "/gfx/NewDir").c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(root + "/Gfx/NewDir"));
    EXPECT_FALSE(CreateDirectoryA((root + "/GFX/newdir").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // A rename to another case of the same name takes that case.
    EXPECT_TRUE(MoveFileA((root + "/gfx/fresh.png").c_str(), (root + "/GFX/fresh.png").c_str()));
    EXPECT_TRUE(fs::is_regular_file(root + "/Gfx/fresh.png"));
    EXPECT_FALSE(fs::exists(root + "/Gfx/Fresh.PNG"));
    EXPECT_TRUE(DeleteFileA((root + "/GFX/FRESH.PNG").c_str()));
    EXPECT_FALSE(fs::exists(root + "/Gfx/fresh.png"));
}
