/*
 * Exercises the Win32 FileSystem class through its public calls on real files, which each fixture
 * test creates and inspects with std::filesystem and POSIX calls inside its own temporary
 * directory. Fixture tests use their own instance, fs, while the error-table tests go through the
 * shared FileSystem::GetInstance(), whose last error is kept per thread. Failing calls are
 * expected to return nullptr, -1 or false and leave a code readable through GetLastError,
 * GetErrorString and GetOSErrorDescription; a wrong handle instead raises Exception::Panic or
 * Exception::Assertion, whose text is read back from Detail::GetReportText. Tests that change
 * process-wide state, such as the current directory or the file-size limit, restore it or keep it
 * inside a child process.
 */
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/FileSystem.h"
#include "Platforms/Win32/Win32FileSystem.h"
#include "tests/support/TestSupport.h"
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{
// Within this namespace the name hides Qel::FileSystem, so tests that need the engine class write
// Qel::FileSystem or bring it in with a using-declaration.
class FileSystem : public testing::Test
{
protected:
    std::string Path(const std::string& name) const { return root + "/" + name; }

    void Write(const std::string& name, const std::string& content) const
    {
        std::ofstream(Path(name), std::ios::binary) << content;
    }

    std::string Read(const std::string& name) const { return QelTest::ReadWholeFile(Path(name)); }

    // fs is this test's own instance rather than FileSystem::GetInstance(), so files it opens are
    // tracked by it alone; the last test shows an instance closing such files when destroyed.
    Qel::Win32::FileSystem fs;
    QelTest::TemporaryDirectory directory{"qel-fs-"};
    // Initialized from directory, which is declared just above and therefore already constructed.
    const std::string root = directory.Path();
    QelTest::ThrowingReports reports;
};

// Runs a function with the current directory moved to `directory`.
template <class F> void InDirectory(const std::string& directory, F function)
{
    // An ASSERT inside the function only returns from it, so the saved directory is still
    // restored; an exception escaping the function would skip the restore.
    std::string saved = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    function();
    std::filesystem::current_path(saved);
}
} // namespace

TEST(FileSystemErrors, TextsOfEveryCode)
{
    // Codes that have a text; codes missing here, such as -11, -16, -25 and 1, are checked below
    // to raise an assertion instead.
    const std::pair<int, const char*> table[] = {
        {0, "No errors"},
        {-1, "One or more parameters are wrong"},
        {-2, "Operation was canceled"},
        {-3, "Path is too long"},
        {-4, "Media was removed"},
        {-5, "Wrong media was inserted"},
        {-6, "Function (operation) not supported"},
        {-7, "Bundle not loaded"},
        {-8, "Bundle is corrupted"},
        {-9, "Bundle is still in use (some files are opened)"},
        {-10, "File in bundle is duplicated and is in use now"},
        {-17, "File or directory not found"},
        {-18, "File or directory already exists"},
        {-19, "Can not rename/move file or directory"},
        {-20, "Directory is not empty"},
        {-21, "Sharing violation error"},
        {-22, "Access denied"},
        {-23, "Data (CRC) error"},
        {-24, "Unknown system error"},
    };
    // GetInstance returns the same object each time, so every code below is set on the one shared
    // instance.
    Qel::FileSystem* fs = Qel::FileSystem::GetInstance();
    EXPECT_EQ(fs, Qel::FileSystem::GetInstance());
    for (const auto& entry : table)
    {
        fs->SetLastError(entry.first);
        EXPECT_EQ(fs->GetLastError(), entry.first);
        EXPECT_EQ(fs->GetErrorString(), entry.second) << entry.first;
    }
    {
        QelTest::ThrowingReports reports;
        for (int code : {-11, -12, -16, -25, 1})
        {
            fs->SetLastError(code);
            EXPECT_THROW(fs->GetErrorString(), Qel::Exception::Assertion) << code;
        }
    }
    // Left at -5 so that a last error shared across threads would show up as -5 in the new thread.
    fs->SetLastError(-5);

    // Each thread has its own last error.
    int otherCode = 1;
    std::string otherText;
    std::thread(
        [&]
        {
            otherCode = fs->GetLastError();
            otherText = fs->GetErrorString();
        })
        .join();
    EXPECT_EQ(otherCode, 0);
    EXPECT_EQ(otherText, "No errors");
    EXPECT_EQ(fs->GetLastError(), -5);
}

TEST(FileSystemErrors, WindowsErrorsMapToCodes)
{
    // Several Windows codes fold into one engine code: 2, 3 and 123 all become -17, and 32 and 33
    // both become -21.
    const std::pair<DWORD, int> table[] = {
        {0, 0},    {2, -17},  {3, -17},  {123, -17}, {5, -22},   {23, -23},
        {32, -21}, {33, -21}, {80, -18}, {183, -18}, {145, -20}, {87, -24},
    };
    for (const auto& entry : table)
        EXPECT_EQ(Qel::Win32::FileSystem::MapOSError(entry.first), entry.second) << entry.first;
}

TEST(FileSystemFlags, CompletedFlags)
{
    using Qel::FileSystem;
    // Flags with no access default to read with shared reading; OPEN_CREATE, OPEN_TRUNCATE and
    // OPEN_CREATE_PATH each add read and write, the latter two also OPEN_CREATE; OPEN_WRITE alone
    // gains no share flag.
    const std::pair<unsigned int, unsigned int> table[] = {
        {0, Qel::OPEN_READ | Qel::OPEN_SHARE_READ},
        {Qel::OPEN_READ, Qel::OPEN_READ | Qel::OPEN_SHARE_READ},
        {Qel::OPEN_WRITE, Qel::OPEN_WRITE},
        {Qel::OPEN_CREATE, Qel::OPEN_CREATE | Qel::OPEN_READ | Qel::OPEN_WRITE},
        {Qel::OPEN_TRUNCATE, Qel::OPEN_TRUNCATE | Qel::OPEN_CREATE | Qel::OPEN_READ | Qel::OPEN_WRITE},
        {Qel::OPEN_CREATE_PATH, Qel::OPEN_CREATE_PATH | Qel::OPEN_CREATE | Qel::OPEN_READ | Qel::OPEN_WRITE},
        {Qel::OPEN_SHARE_WRITE, Qel::OPEN_SHARE_WRITE | Qel::OPEN_READ | Qel::OPEN_SHARE_READ},
    };
    for (const auto& entry : table)
        EXPECT_EQ(FileSystem::CompleteOpenFlags(entry.first), entry.second) << entry.first;
}

TEST(FileHandleRegistry, AddRemoveAndEnumerate)
{
    Qel::FileHandleRegistry registry;
    // GetNext(nullptr) starts a walk, GetNext(h) continues it and nullptr ends it, so an empty
    // registry ends at once.
    EXPECT_EQ(registry.GetNext(nullptr), nullptr);
    std::vector<Qel::FileHandle> handles(600);
    for (Qel::FileHandle& handle : handles)
        registry.Add(&handle);
    for (Qel::FileHandle& handle : handles)
        EXPECT_TRUE(registry.Contains(&handle));
    Qel::FileHandle stranger;
    EXPECT_FALSE(registry.Contains(&stranger));
    EXPECT_FALSE(registry.Contains(nullptr));

    // Full enumeration sees each handle once.
    size_t seen = 0;
    for (Qel::FileHandle* h = registry.GetNext(nullptr); h; h = registry.GetNext(h))
        ++seen;
    EXPECT_EQ(seen, handles.size());

    // Every other handle goes from the middle of its bucket.
    for (size_t i = 0; i < handles.size(); i += 2)
        registry.Remove(&handles[i]);
    size_t removed = 0;
    while (Qel::FileHandle* h = registry.GetNext(nullptr))
    {
        // Clearing the index's low bit maps an odd handle to the even one removed before it, which
        // must stay absent while its neighbour is taken out; the count below shows only the 300
        // odd handles were left.
        EXPECT_FALSE(registry.Contains(&handles[static_cast<size_t>(h - handles.data()) & ~size_t(1)]));
        registry.Remove(h);
        ++removed;
    }
    EXPECT_EQ(removed, handles.size() / 2);
}

TEST_F(FileSystem, OpenReadWriteAndEof)
{
    // OPEN_CREATE completes to read and write, which is why the read at offset 2 below is allowed.
    Qel::FileHandle* file = fs.OpenFile(Path("new.bin"), Qel::OPEN_CREATE);
    ASSERT_NE(file, nullptr);
    // A newly created file is empty, so its position 0 is already the end.
    EXPECT_TRUE(fs.IsFileAtEof(file));
    EXPECT_EQ(fs.WriteFile(file, "abcdef", 6), 6);
    EXPECT_EQ(fs.GetFileSize(file), 6);
    EXPECT_EQ(fs.SeekFile(file, 2, 0), 2);
    char buffer[8] = {};
    // From offset 2 only 4 of the 6 bytes remain, so an 8-byte read returns 4 and leaves the
    // handle at the end.
    EXPECT_EQ(fs.ReadFile(file, buffer, 8), 4);
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    EXPECT_TRUE(fs.IsFileAtEof(file));
    EXPECT_EQ(fs.SeekFile(file, 3, 0), 3);
    // SetEndOfFile cuts the file at the current position, 3.
    EXPECT_TRUE(fs.SetEndOfFile(file));
    EXPECT_EQ(fs.GetFileSize(file), 3);
    fs.CloseFile(file);
    // CloseFile(nullptr) returns without throwing.
    fs.CloseFile(nullptr);
    EXPECT_EQ(fs.GetFileSizeByPath(Path("new.bin")), 3);

    // OPEN_CREATE alone refuses an existing file; with OPEN_TRUNCATE it empties it.
    EXPECT_EQ(fs.OpenFile(Path("new.bin"), Qel::OPEN_CREATE), nullptr);
    EXPECT_EQ(fs.GetLastError(), Qel::FS_ERROR_ALREADY_EXISTS);
    file = fs.OpenFile(Path("new.bin"), Qel::OPEN_TRUNCATE);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fs.GetFileSize(file), 0);
    fs.CloseFile(file);

    EXPECT_EQ(fs.OpenFile(Path("none"), Qel::OPEN_READ), nullptr);
    EXPECT_EQ(fs.GetLastError(), Qel::FS_ERROR_NOT_FOUND);
    EXPECT_EQ(fs.GetOSErrorDescription(), "OS[2]: The system cannot find the file specified");
    EXPECT_EQ(fs.GetFileSizeByPath(Path("none")), -1);
    // Opening the directory itself for reading is refused as access denied, not as not found.
    EXPECT_EQ(fs.OpenFile(root, Qel::OPEN_READ), nullptr);
    EXPECT_EQ(fs.GetLastError(), Qel::FS_ERROR_ACCESS_DENIED);

    // A code set by the engine has no OS error behind it, so the OS description is empty.
    fs.SetLastError(Qel::FS_ERROR_WRONG_PARAMETERS);
    EXPECT_EQ(fs.GetOSErrorDescription(), "");
}

// The open flags become Windows' sharing modes: a read-only open shares
// reading, others share only what they name. A second open that the first
// excludes fails with -21 and changes nothing.
TEST_F(FileSystem, OpensShareAsTheirFlagsSay)
{
    using namespace Qel;
    struct Case
    {
        unsigned int first, second;
        bool shared;
    };
    const Case cases[] = {
        {OPEN_READ, OPEN_READ, true},
        {OPEN_READ | OPEN_WRITE, OPEN_READ, false},
        {OPEN_READ, OPEN_READ | OPEN_WRITE, false},
        {OPEN_READ | OPEN_WRITE, OPEN_READ | OPEN_WRITE, false},
        {OPEN_READ, OPEN_TRUNCATE, false},
        {OPEN_READ | OPEN_SHARE_WRITE, OPEN_WRITE | OPEN_SHARE_READ | OPEN_SHARE_WRITE, true},
        {OPEN_WRITE | OPEN_SHARE_WRITE, OPEN_WRITE | OPEN_SHARE_WRITE, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        // The file is rewritten for every case, so the content check after a refused open,
        // including OPEN_TRUNCATE, shows that the refusal left it unchanged.
        Write("file", "content");
        FileHandle* first = fs.OpenFile(Path("file"), c.first);
        ASSERT_NE(first, nullptr);
        FileHandle* second = fs.OpenFile(Path("file"), c.second);
        EXPECT_EQ(second != nullptr, c.shared);
        if (!second)
        {
            EXPECT_EQ(fs.GetLastError(), FS_ERROR_SHARING_VIOLATION);
            EXPECT_EQ(fs.GetErrorString(), "Sharing violation error");
            EXPECT_EQ(
                fs.GetOSErrorDescription(),
                "OS[32]: The process cannot access the file because it is being used by another process");
            EXPECT_EQ(Read("file"), "content");
        }
        // second may be nullptr here, which CloseFile accepts.
        fs.CloseFile(second);
        fs.CloseFile(first);
    }
    // A size asked by path opens the file for reading too.
    FileHandle* writer = fs.OpenFile(Path("file"), OPEN_READ | OPEN_WRITE);
    EXPECT_EQ(fs.GetFileSizeByPath(Path("file")), -1);
    EXPECT_EQ(fs.GetLastError(), FS_ERROR_SHARING_VIOLATION);
    fs.CloseFile(writer);
    EXPECT_EQ(fs.GetFileSizeByPath(Path("file")), 7);
}

TEST_F(FileSystem, BadArgumentsAndUnknownHandles)
{
    // Checked before the handle is looked at.
    EXPECT_EQ(fs.ReadFile(reinterpret_cast<Qel::FileHandle*>(16), nullptr, 10), -1);
    EXPECT_EQ(fs.GetLastError(), Qel::FS_ERROR_WRONG_PARAMETERS);
    Write("f", "x");
    Qel::FileHandle* file = fs.OpenFile(Path("f"), Qel::OPEN_READ);
    char byte;
    EXPECT_EQ(fs.ReadFile(file, &byte, -1), -1);
    EXPECT_EQ(fs.WriteFile(file, nullptr, 1), -1);
    // The access the handle lacks is denied by the system.
    EXPECT_EQ(fs.WriteFile(file, "y", 1), -1);
    EXPECT_EQ(fs.GetLastError(), Qel::FS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(fs.GetOSErrorDescription(), "OS[5]: Access is denied");
    fs.CloseFile(file);
    file = fs.OpenFile(Path("f"), Qel::OPEN_WRITE);
    // A write-only handle cannot read either, yet its size is still available.
    EXPECT_EQ(fs.ReadFile(file, &byte, 1), -1);
    EXPECT_EQ(fs.GetLastError(), Qel::FS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(fs.GetFileSize(file), 1);
    fs.CloseFile(file);

    // A handle that was never opened, or is closed already, names the class
    // and the operation.
    Qel::FileHandle stranger;
    Qel::FileHandle* closed = fs.OpenFile(Path("f"), Qel::OPEN_READ);
    fs.CloseFile(closed);
    const std::string wrong = "(): file handle is wrong or file is not opened";
    // Most calls panic on a bad handle, while GetFileSize and IsFileAtEof raise assertions with a
    // different text; the IsFileAtEof text names the base class Qel::FileSystem.
    const struct
    {
        std::function<void(Qel::FileHandle*)> call;
        bool panic;
        std::string text;
    } cases[] = {
        {[&](Qel::FileHandle* h) { fs.CloseFile(h); }, true, "Qel::Win32::FileSystem.CloseFile" + wrong},
        {[&](Qel::FileHandle* h) { fs.ReadFile(h, &byte, 1); }, true,
         "Qel::Win32::FileSystem.ReadFile" + wrong},
        {[&](Qel::FileHandle* h) { fs.WriteFile(h, &byte, 1); }, true,
         "Qel::Win32::FileSystem.WriteFile" + wrong},
        {[&](Qel::FileHandle* h) { fs.SeekFile(h, 0, 0); }, true, "Qel::Win32::FileSystem.SeekFile" + wrong},
        {[&](Qel::FileHandle* h) { fs.SetEndOfFile(h); }, true,
         "Qel::Win32::FileSystem.SetEndOfFile" + wrong},
        {[&](Qel::FileHandle* h) { fs.GetFileSize(h); }, false,
         "Qel::Win32::FileSystem.GetFileSize(): invalid file handle"},
        {[&](Qel::FileHandle* h) { fs.IsFileAtEof(h); }, false,
         "Qel::FileSystem.IsFileAtEof(): invalid file handle"},
    };
    for (const auto& c : cases)
        for (Qel::FileHandle* handle : {&stranger, closed})
        {
            if (c.panic)
                EXPECT_THROW(c.call(handle), Qel::Exception::Panic) << c.text;
            else
                EXPECT_THROW(c.call(handle), Qel::Exception::Assertion) << c.text;
            std::string report = Qel::Detail::GetReportText();
            EXPECT_NE(report.find(c.text), std::string::npos) << report;
        }
    std::string report = Qel::Detail::GetReportText();
    // The last report also names the source file that raised it.
    EXPECT_NE(report.find("file \"Common/FileSystem.cpp\""), std::string::npos) << report;
}

TEST_F(FileSystem, SeekGrowsWithZeros)
{
    Write("ten", "0123456789");
    Qel::FileHandle* file = fs.OpenFile(Path("ten"), Qel::OPEN_READ | Qel::OPEN_WRITE);
    ASSERT_NE(file, nullptr);
    // Seeking past the end of a writable handle grows the file to the target; a negative absolute
    // target then clamps to 0, -10 from the end of 100010 gives 100000, and +4 from there gives
    // 100004.
    EXPECT_EQ(fs.SeekFile(file, 100010, 0), 100010);
    EXPECT_EQ(fs.GetFileSize(file), 100010);
    EXPECT_EQ(fs.SeekFile(file, -5, 0), 0);
    EXPECT_EQ(fs.SeekFile(file, -10, 2), 100000);
    EXPECT_EQ(fs.SeekFile(file, 4, 1), 100004);

    // The position is the handle's own, whatever the file became meanwhile.
    std::filesystem::resize_file(Path("ten"), 3);
    // After the resize to 3, asking for the current position does not grow the file back, as the
    // read after closing shows.
    EXPECT_EQ(fs.SeekFile(file, 0, 1), 100004);
    fs.CloseFile(file);

    std::string content = Read("ten");
    ASSERT_EQ(content.size(), 3u);
    EXPECT_EQ(content, "012");
    file = fs.OpenFile(Path("ten"), Qel::OPEN_WRITE);
    // From the end of the 3-byte file, +40000 lands at 40003, and everything after the first three
    // bytes is zero.
    EXPECT_EQ(fs.SeekFile(file, 40000, 2), 40003);
    fs.CloseFile(file);
    content = Read("ten");
    EXPECT_EQ(content.size(), 40003u);
    EXPECT_EQ(content.find_first_not_of('\0', 3), std::string::npos);
}

TEST_F(FileSystem, GrowingSeekThatRunsOutOfRoomKeepsWhatWasWritten)
{
    Write("ten", "0123456789");
    // In a child process, so that the file size limit stays there.
    auto growPastLimit = [&]
    {
        // Ignoring SIGXFSZ makes writes beyond the limit fail with an error instead of ending the
        // process, so the results can be checked.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 50000;
        setrlimit(RLIMIT_FSIZE, &limit);
        Qel::FileHandle* file = fs.OpenFile(Path("ten"), Qel::OPEN_WRITE);
        // The seek to 100010 fails, but the file and the position already stand at the limit,
        // 50000, and the code is the unknown system error.
        bool ok = file && fs.SeekFile(file, 100010, 0) == -1 && fs.GetFileSize(file) == 50000 &&
                  fs.SeekFile(file, 0, 1) == 50000 && fs.GetLastError() == Qel::FS_ERROR_UNKNOWN &&
                  std::filesystem::file_size(Path("ten")) == 50000;
        std::error_code ignored;
        // The threadsafe style re-runs the test from its start in the child, which builds its own
        // fixture and temporary directory; _exit skips destructors, so the child removes that
        // directory itself.
        std::filesystem::remove_all(root, ignored);
        _exit(ok ? 0 : 1);
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports success only through its exit code; the empty pattern accepts any stderr
    // output.
    EXPECT_EXIT(growPastLimit(), testing::ExitedWithCode(0), "");
}

// Neither has a code of its own (both are "Unknown system error" by code),
// but the text says which.
TEST_F(FileSystem, AFullDiskAndAFileTooLargeSayWhy)
{
    // The using-declaration makes the protected RecordOSError callable here without changing what
    // it does.
    struct Recorder : Qel::Win32::FileSystem
    {
        using Qel::Win32::FileSystem::RecordOSError;
    } recorder;
    const std::pair<DWORD, const char*> table[] = {
        {ERROR_DISK_FULL, "Disk is full"},
        {ERROR_HANDLE_DISK_FULL, "Disk is full"},
        {ERROR_FILE_TOO_LARGE, "File is too large"},
        {ERROR_GEN_FAILURE, "Unknown system error"},
    };
    for (const auto& entry : table)
    {
        ::SetLastError(entry.first);
        recorder.RecordOSError();
        // All four codes record the same unknown code; only the disk-full and too-large ones
        // change the text.
        EXPECT_EQ(recorder.GetLastError(), Qel::FS_ERROR_UNKNOWN) << entry.first;
        EXPECT_EQ(recorder.GetErrorString(), entry.second) << entry.first;
    }
    // The code alone, set by the engine, keeps its own text.
    recorder.SetLastError(Qel::FS_ERROR_UNKNOWN);
    EXPECT_EQ(recorder.GetErrorString(), "Unknown system error");

    // A real write past the process's file-size limit.
    Write("big", "");
    // The limit applies only inside the inner block, the 5000-byte write fails as a whole with -1,
    // and the text is still "File is too large" after the limit is lifted.
    Qel::FileHandle* file = fs.OpenFile(Path("big"), Qel::OPEN_WRITE);
    ASSERT_NE(file, nullptr);
    const std::string bytes(5000, 'b');
    {
        QelTest::FileSizeLimit limit(1000);
        EXPECT_EQ(fs.WriteFile(file, bytes.data(), static_cast<int>(bytes.size())), -1);
    }
    EXPECT_EQ(fs.GetErrorString(), "File is too large");
    fs.CloseFile(file);
}

TEST_F(FileSystem, CreatePathOpensInExistingOrNewDirectories)
{
    Qel::FileHandle* file = fs.OpenFile(Path("a/b/c.txt"), Qel::OPEN_CREATE_PATH);
    ASSERT_NE(file, nullptr);
    fs.CloseFile(file);
    EXPECT_TRUE(std::filesystem::is_regular_file(Path("a/b/c.txt")));

    // A bare name's parent is the current directory, which exists.
    InDirectory(root,
                [&]
                {
                    // The write succeeds, so the handle is writable although only OPEN_CREATE_PATH
                    // was given.
                    Qel::FileHandle* bare = fs.OpenFile("bare.txt", Qel::OPEN_CREATE_PATH);
                    ASSERT_NE(bare, nullptr);
                    EXPECT_EQ(fs.WriteFile(bare, "x", 1), 1);
                    fs.CloseFile(bare);
                });
    EXPECT_EQ(Read("bare.txt"), "x");

    Write("plain", "");
    // plain is a regular file, so no directory can be made under it and the open returns nullptr.
    EXPECT_EQ(fs.OpenFile(Path("plain/x/y"), Qel::OPEN_CREATE_PATH), nullptr);
}

TEST_F(FileSystem, Directories)
{
    ASSERT_TRUE(fs.CreateDirectory(Path("a"), false));
    // Creating a directory that already exists also returns true; without recursion a missing
    // parent is not found, with it the whole chain is made.
    EXPECT_TRUE(fs.CreateDirectory(Path("a"), false));
    EXPECT_FALSE(fs.CreateDirectory(Path("a/b/c"), false));
    EXPECT_EQ(fs.GetLastError(), Qel::FS_ERROR_NOT_FOUND);
    EXPECT_TRUE(fs.CreateDirectory(Path("a/b/c"), true));
    EXPECT_TRUE(fs.PathExists(Path("a/b/c"), Qel::FIND_DIRECTORY));
    EXPECT_FALSE(fs.PathExists(Path("a/b/c"), Qel::FIND_FILE));
    EXPECT_TRUE(fs.PathExists(Path("a/b/c"), Qel::FIND_FILE_DIRECTORY));
    EXPECT_TRUE(fs.PathExists(Path("a/b/c"), 0)); // any other kind: whatever is there
    // A missing path records nothing.
    fs.SetLastError(Qel::FS_ERROR_CANCELED);
    EXPECT_FALSE(fs.PathExists(Path("a/none"), Qel::FIND_FILE_DIRECTORY));
    EXPECT_EQ(fs.GetLastError(), Qel::FS_ERROR_CANCELED);

    Write("a/b/ro.txt", "r");
    std::filesystem::permissions(Path("a/b/ro.txt"), std::filesystem::perms::owner_read);
    Write("a/top.txt", "t");
    // The non-recursive removal refuses a non-empty directory; the recursive one also removes the
    // read-only ro.txt.
    EXPECT_FALSE(fs.RemoveDirectory(Path("a"), false));
    EXPECT_EQ(fs.GetLastError(), Qel::FS_ERROR_DIRECTORY_NOT_EMPTY);
    EXPECT_TRUE(fs.RemoveDirectory(Path("a"), true));
    EXPECT_FALSE(std::filesystem::exists(Path("a")));

    // A link inside is removed, never followed.
    ASSERT_TRUE(fs.CreateDirectory(Path("keep"), false));
    Write("keep/k", "k");
    ASSERT_TRUE(fs.CreateDirectory(Path("gone"), false));
    std::filesystem::create_directory_symlink(Path("keep"), Path("gone/link"));
    // A link to a read-only file outside: the link goes, the file keeps its mode.
    Write("outside.txt", "o");
    std::filesystem::permissions(Path("outside.txt"), std::filesystem::perms::owner_read);
    std::filesystem::create_symlink(Path("outside.txt"), Path("gone/filelink"));
    EXPECT_TRUE(fs.RemoveDirectory(Path("gone"), true));
    EXPECT_FALSE(std::filesystem::exists(Path("gone")));
    EXPECT_EQ(Read("keep/k"), "k");
    EXPECT_EQ(std::filesystem::status(Path("outside.txt")).permissions(), std::filesystem::perms::owner_read);
}

TEST_F(FileSystem, CopyRenameDelete)
{
    Write("a", "A");
    // With true as the third argument, CopyFile refuses an existing target; Rename also refuses
    // the existing b.
    EXPECT_TRUE(fs.CopyFile(Path("a"), Path("b"), true));
    EXPECT_FALSE(fs.CopyFile(Path("a"), Path("b"), true));
    EXPECT_EQ(fs.GetLastError(), Qel::FS_ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(fs.Rename(Path("a"), Path("b")));
    EXPECT_EQ(fs.GetLastError(), Qel::FS_ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(fs.Rename(Path("a"), Path("c")));
    EXPECT_TRUE(fs.DeleteFile(Path("c")));
    EXPECT_FALSE(fs.DeleteFile(Path("c")));
    EXPECT_EQ(fs.GetLastError(), Qel::FS_ERROR_NOT_FOUND);

    // A path of 260 characters or more is deleted too. (It goes through the
    // wide call; the stand-in's 8-bit call would take it as well, so only the
    // outcome is checked here.)
    std::string deep = root;
    // The loop stops once the directory path reaches 300 characters, so the file path is over 260
    // whatever the length of root.
    while (deep.size() < 300)
    {
        deep += "/directory-with-a-long-name";
        std::filesystem::create_directory(deep);
    }
    std::string longPath = deep + "/file.txt";
    std::ofstream(longPath) << "x";
    EXPECT_TRUE(fs.DeleteFile(longPath));
    EXPECT_FALSE(std::filesystem::exists(longPath));
}

TEST_F(FileSystem, DirectoryContents)
{
    std::filesystem::create_directories(Path("d/sub/deeper"));
    Write("d/b.txt", "");
    Write("d/A.txt", "");
    Write("d/sub/file.txt", "");
    Write("d/sub/deeper/x", "");

    // out starts with a stale entry to show that GetDirectoryContents clears it before filling.
    std::vector<std::string> out{"stale"};
    EXPECT_TRUE(fs.GetDirectoryContents(out, Path("d"), Qel::FIND_FILE, true));
    // Entries are relative to the listed directory, joined with '/', and come in sorted order with
    // each directory before its contents.
    EXPECT_EQ(out, (std::vector<std::string>{"A.txt", "b.txt", "sub/deeper/x", "sub/file.txt"}));
    EXPECT_TRUE(fs.GetDirectoryContents(out, Path("d"), Qel::FIND_FILE_DIRECTORY, true));
    EXPECT_EQ(out, (std::vector<std::string>{"A.txt", "b.txt", "sub", "sub/deeper", "sub/deeper/x",
                                             "sub/file.txt"}));
    EXPECT_TRUE(fs.GetDirectoryContents(out, Path("d"), Qel::FIND_DIRECTORY, false));
    EXPECT_EQ(out, (std::vector<std::string>{"sub"}));

    EXPECT_FALSE(fs.GetDirectoryContents(out, Path("missing"), Qel::FIND_FILE, false));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(fs.GetLastError(), Qel::FS_ERROR_NOT_FOUND);
}

// Links that lead back to a directory the listing is inside are listed but
// not entered; a linked folder elsewhere is listed as any other.
TEST_F(FileSystem, RecursiveListingNeverReentersADirectoryItIsInside)
{
    std::filesystem::create_directories(Path("game/sub"));
    std::filesystem::create_directories(Path("assets/pics"));
    Write("game/a.txt", "");
    Write("assets/pics/p.png", "");
    // self, sub/up, sub/outside and root all lead to game or a directory above it, so they are
    // listed but not entered; both links to assets are entered and listed in full.
    std::filesystem::create_directory_symlink(".", Path("game/self"));
    std::filesystem::create_directory_symlink("..", Path("game/sub/up"));
    std::filesystem::create_directory_symlink("../..", Path("game/sub/outside"));
    std::filesystem::create_directory_symlink("/", Path("game/root"));
    std::filesystem::create_directory_symlink(Path("assets"), Path("game/assets"));
    std::filesystem::create_directory_symlink(Path("assets"), Path("game/sub/again"));

    std::vector<std::string> out;
    ASSERT_TRUE(fs.GetDirectoryContents(out, Path("game"), Qel::FIND_FILE_DIRECTORY, true));
    EXPECT_EQ(out, (std::vector<std::string>{"a.txt", "assets", "assets/pics", "assets/pics/p.png", "root",
                                             "self", "sub", "sub/again", "sub/again/pics",
                                             "sub/again/pics/p.png", "sub/outside", "sub/up"}));
    // The same from a relative root, and a second listing on the same thread.
    InDirectory(root,
                [&] { ASSERT_TRUE(fs.GetDirectoryContents(out, "game/sub", Qel::FIND_DIRECTORY, true)); });
    EXPECT_EQ(out, (std::vector<std::string>{"again", "again/pics", "outside", "up"}));
}

TEST_F(FileSystem, DanglingLinkDoesNotExist)
{
    Write("target", "x");
    std::filesystem::create_directory(Path("dir"));
    std::filesystem::create_symlink(Path("target"), Path("good"));
    std::filesystem::create_directory_symlink(Path("dir"), Path("dirlink"));
    std::filesystem::create_symlink(Path("missing"), Path("dangling"));
    std::filesystem::create_symlink(Path("dangling"), Path("chain"));
    // loop points at itself, so resolving it never ends; PathExists still returns false for it.
    std::filesystem::create_symlink("loop", Path("loop"));
    const struct
    {
        const char* name;
        int kind;
        bool exists;
    } cases[] = {
        {"good", Qel::FIND_FILE, true},      {"dirlink", Qel::FIND_DIRECTORY, true},
        {"dangling", Qel::FIND_FILE, false}, {"dangling", Qel::FIND_FILE_DIRECTORY, false},
        {"chain", Qel::FIND_FILE, false},    {"loop", Qel::FIND_FILE_DIRECTORY, false},
    };
    for (const auto& c : cases)
    {
        // Set beforehand so that any error PathExists recorded would overwrite it.
        fs.SetLastError(Qel::FS_ERROR_PATH_TOO_LONG);
        EXPECT_EQ(fs.PathExists(Path(c.name), c.kind), c.exists) << c.name;
        EXPECT_EQ(fs.GetLastError(), Qel::FS_ERROR_PATH_TOO_LONG) << c.name; // nothing recorded
    }
}

// File names need not be UTF-8: they still take the wide roads.
TEST_F(FileSystem, NamesThatAreNotUtf8)
{
    const std::string name = "caf\xE9-\xFF\xC0";
    std::string deep = root;
    // Nested until the path passes 300 characters, so deletion is tried on a long path built from
    // these bytes.
    while (deep.size() < 300)
    {
        deep += "/" + name + "-directory";
        std::filesystem::create_directory(deep);
    }
    std::string longPath = deep + "/" + name;
    std::ofstream(longPath) << "x";
    EXPECT_TRUE(fs.DeleteFile(longPath));
    EXPECT_FALSE(std::filesystem::exists(longPath));

    std::string saved = fs.GetCurrentDirectory();
    std::string inside = Path(name + "-directory");
    ASSERT_TRUE(fs.SetCurrentDirectory(inside));
    // GetCurrentDirectory returns the resolved path with a trailing '/'.
    EXPECT_EQ(fs.GetCurrentDirectory(), std::filesystem::canonical(inside).string() + "/");
    EXPECT_TRUE(fs.SetCurrentDirectory(saved));
}

// A current directory that was deleted is a failure, never the root.
TEST_F(FileSystem, DeletedCurrentDirectoryIsTheBufferAssertion)
{
    std::filesystem::create_directory(Path("doomed"));
    std::string saved = std::filesystem::current_path();
    // The process's current directory is removed while the process is still in it.
    ASSERT_EQ(chdir(Path("doomed").c_str()), 0);
    ASSERT_EQ(rmdir(Path("doomed").c_str()), 0);
    std::string current = "not thrown";
    std::string full = "not thrown";
    // Both calls are caught so that the directory is restored below before any check can stop the
    // test.
    try
    {
        current = fs.GetCurrentDirectory();
    }
    catch (const Qel::Exception::Assertion& error)
    {
        current = error.what();
    }
    try
    {
        full = fs.GetFullPath("x");
    }
    catch (const Qel::Exception::Assertion& error)
    {
        full = error.what();
    }
    ASSERT_EQ(chdir(saved.c_str()), 0);
    EXPECT_NE(current.find("Qel::Win32::FileSystem.GetCurrentDirectory(): size of buffer is insufficient"),
              std::string::npos)
        << current;
    EXPECT_NE(full.find("Qel::Win32::FileSystem.GetFullPath(): size of buffer is insufficient"),
              std::string::npos)
        << full;
}

TEST_F(FileSystem, CurrentAndBinaryDirectories)
{
    std::string canonical = std::filesystem::canonical(root).string();
    // The current directory is reported canonical, with symlinks resolved, and ends with '/'.
    InDirectory(root, [&] { EXPECT_EQ(fs.GetCurrentDirectory(), canonical + "/"); });

    std::string saved = fs.GetCurrentDirectory();
    EXPECT_TRUE(fs.SetCurrentDirectory(root));
    EXPECT_EQ(fs.GetCurrentDirectory(), canonical + "/");
    // GetFullPath joins a relative path to the current directory and drops "..", while an absolute
    // path comes back unchanged.
    EXPECT_EQ(fs.GetFullPath("x/../y"), canonical + "/y");
    EXPECT_EQ(fs.GetFullPath("/x/y"), "/x/y");
    EXPECT_FALSE(fs.SetCurrentDirectory(Path("missing")));
    EXPECT_EQ(fs.GetLastError(), Qel::FS_ERROR_NOT_FOUND);
    // A 300-character name fails as too long rather than as not found.
    EXPECT_FALSE(fs.SetCurrentDirectory(std::string(300, 'x')));
    EXPECT_EQ(fs.GetLastError(), Qel::FS_ERROR_PATH_TOO_LONG);
    EXPECT_TRUE(fs.SetCurrentDirectory(saved));

    // The binary directory is the running executable's directory with a trailing '/'.
    std::string binary = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(fs.GetBinaryDirectory(), binary);
}

TEST_F(FileSystem, MediaStatusIsNoneUnlessATestRunNamesOne)
{
    EXPECT_EQ(fs.GetMediaStatus(0), Qel::FS_ERROR_NONE);
    // Once a status is set, GetMediaStatus still reports none until a frame is counted, reports
    // -23 after the first frame, and none again after the second.
    WinApiStandIn::SetMediaStatusForTesting("-23:1:2");
    EXPECT_EQ(fs.GetMediaStatus(0), Qel::FS_ERROR_NONE);
    WinApiStandIn::CountPresentedFrame();
    EXPECT_EQ(fs.GetMediaStatus(0), -23);
    WinApiStandIn::CountPresentedFrame();
    EXPECT_EQ(fs.GetMediaStatus(0), Qel::FS_ERROR_NONE);
    WinApiStandIn::SetMediaStatusForTesting(nullptr);
}

TEST(FileSystemFullPath, AgainstAGivenDirectory)
{
    struct Case
    {
        const char* path;
        const char* current;
        const char* expected;
    };
    // Against a drive-letter directory a rooted path takes the current drive, backslashes become
    // '/', and a lowercase drive letter is uppercased; against a POSIX directory "a:b/c" is just a
    // relative name.
    const Case cases[] = {
        {"/x/y", "D:\\work", "D:/x/y"},        {"x/../y", "D:\\work", "D:/work/y"},
        {"c:\\a\\b", "D:\\work", "C:/a/b"},    {"/x/y", "/home/me", "/x/y"},
        {"x/./y", "/home/me", "/home/me/x/y"}, {"a:b/c", "/home/me", "/home/me/a:b/c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Qel::Win32::FileSystem::MakeFullPath(c.path, c.current), c.expected) << c.path;
}

// The process's open file descriptors.
size_t OpenDescriptors()
{
    // The listing may hold a descriptor of its own while counting, the same in every call, so only
    // differences between counts are compared.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

TEST_F(FileSystem, FilesLeftOpenAreClosedWithAWarning)
{
    Write("f", "x");
    QelTest::DebugCapture capture;
    const size_t before = OpenDescriptors();
    {
        // A separate instance whose destructor runs at the closing brace with both files still
        // open.
        Qel::Win32::FileSystem local;
        ASSERT_NE(local.OpenFile(Path("f"), Qel::OPEN_READ), nullptr);
        ASSERT_NE(local.OpenFile(Path("f"), Qel::OPEN_READ), nullptr);
        EXPECT_EQ(OpenDescriptors(), before + 2);
        // Clears what was printed while opening, so only the destructor's output is compared.
        capture.Clear();
    }
    EXPECT_EQ(capture.Text(),
              "Warning: 2 file(s) were closed automatically at program termination (OS FS)\n");
    // The descriptors are really closed, not just reported.
    EXPECT_EQ(OpenDescriptors(), before);
}
