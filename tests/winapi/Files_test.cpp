/*
 * Checks the Linux versions of the Win32 file, directory, error-number and text functions from
 * WinApi.h against a real temporary directory. The Files fixture gives each test a fresh
 * directory, builds every name under it, reads results back with plain file reads, and lists
 * entries through FindFirstFileA and FindNextFileA. Most tests make one call and then check both
 * its return value and the error code that GetLastError reports, so each GetLastError check
 * directly follows the call it examines. The text tests check conversions between bytes and UTF-16
 * in both directions, and the system messages from FormatMessageA.
 */
#include "Platforms/Linux/WinApi/WinApi.h"
#include "tests/support/TestSupport.h"
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
class Files : public testing::Test
{
protected:
    // Joins with a forward slash, so an empty name yields the root followed by "/", which names
    // the directory itself.
    std::string Path(const std::string& name) const { return root + "/" + name; }

    void Write(const std::string& name, const std::string& content) const
    {
        std::ofstream(Path(name), std::ios::binary) << content;
    }

    // Reads through the test support helper rather than ReadFile, so a written file is checked
    // independently of the functions under test.
    std::string Read(const std::string& name) const { return QelTest::ReadWholeFile(Path(name)); }

    HANDLE Open(const std::string& name, DWORD access, DWORD disposition) const
    {
        // Every open shares reading and uses normal attributes; only the access and the
        // disposition vary between calls.
        return CreateFileA(Path(name).c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    std::vector<std::string> List(const std::string& pattern) const
    {
        // Returns an empty vector when FindFirstFileA fails, so a caller cannot tell a missing
        // directory from no matches; tests that need the difference call FindFirstFileA
        // themselves.
        std::vector<std::string> names;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA(Path(pattern).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        do
            names.push_back(data.cFileName);
        while (FindNextFileA(find, &data));
        // Proves the loop ended because the listing ran out, not because FindNextFileA failed
        // partway.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(find));
        return names;
    }

    QelTest::TemporaryDirectory directory{"winapi-files-"};
    const std::string root = directory.Path();
};
} // namespace

TEST(FilesErrors, ErrnoMapsToWindowsNumbers)
{
    // Each pair is an errno value and the Windows number it must map to; zero maps to zero, and
    // several errno values share one number.
    const std::pair<int, DWORD> table[] = {
        {0, 0},       {ENOENT, 2},      {ENOTDIR, 3},  {EACCES, 5},         {EPERM, 5},   {EISDIR, 5},
        {EEXIST, 80}, {ENOTEMPTY, 145}, {ENOSPC, 112}, {ENAMETOOLONG, 206}, {EFBIG, 223},
    };
    for (const auto& entry : table)
        EXPECT_EQ(WinApiStandIn::WinErrorFromErrno(entry.first), entry.second) << entry.first;
}

TEST_F(Files, CreateFileDispositions)
{
    HANDLE file = Open("a", GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A CREATE_NEW that succeeds leaves the last error at zero, unlike the CREATE_ALWAYS case
    // below.
    EXPECT_EQ(GetLastError(), 0u);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "hello", 5, &written, nullptr));
    EXPECT_EQ(written, 5u);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(Read("a"), "hello");

    EXPECT_EQ(Open("a", GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(Open("missing", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A missing parent directory gives a different error from a missing file in an existing
    // directory.
    EXPECT_EQ(Open("nodir/x", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(Open("", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE); // the directory itself
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    file = Open("a", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Opening an existing file with CREATE_ALWAYS succeeds but reports that it existed, and
    // truncates it: the five bytes of "hello" become size 0.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 0);
    CloseHandle(file);

    // Backslashes are separators.
    ASSERT_TRUE(CreateDirectoryA(Path("d").c_str(), nullptr));
    // The whole path, root included, uses backslashes here, and the file still lands in root/d/b.
    file = CreateFileA((root + "\\d\\b").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(std::filesystem::exists(Path("d/b")));
}

TEST_F(Files, DirectoriesAndReadOnlyFilesCannotBeOpenedForWriting)
{
    ASSERT_TRUE(CreateDirectoryA(Path("dir").c_str(), nullptr));
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened even for reading.
    EXPECT_EQ(Open("dir", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    Write("ro", "x");
    ASSERT_TRUE(SetFileAttributesA(Path("ro").c_str(), FILE_ATTRIBUTE_READONLY));
    // A read-only regular file reports the archive bit along with read-only; a directory, checked
    // at the end, reports only the directory bit.
    EXPECT_EQ(GetFileAttributesA(Path("ro").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Open("ro", GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileA(Path("ro").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // An existing file is reported as existing before its mode is looked at.
    EXPECT_EQ(Open("ro", GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    // A link is never read-only itself; writing through it is still denied.
    std::filesystem::create_symlink(Path("ro"), Path("link"));
    // The link reports a reparse point plus the kind of its target: archive for a file, directory
    // for a directory.
    EXPECT_EQ(GetFileAttributesA(Path("link").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT));
    EXPECT_EQ(Open("link", GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    std::filesystem::create_directory_symlink(Path("dir"), Path("dirlink"));
    EXPECT_EQ(GetFileAttributesA(Path("dirlink").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    // Setting just the archive attribute clears read-only, after which the delete succeeds.
    ASSERT_TRUE(SetFileAttributesA(Path("ro").c_str(), FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(DeleteFileA(Path("ro").c_str()));

    EXPECT_EQ(GetFileAttributesA(Path("dir").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesA(Path("none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A FIFO would block open() until a writer came; a device or a socket is no
// file either. All are refused at once, for every kind of access.
TEST_F(Files, SpecialFilesAreRefusedWithoutWaiting)
{
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    const struct
    {
        const char* path;
        DWORD access;
        DWORD disposition;
    } cases[] = {
        {"fifo", GENERIC_READ, OPEN_EXISTING},      {"fifo", GENERIC_WRITE, OPEN_EXISTING},
        {"fifo", GENERIC_READ, OPEN_ALWAYS},        {"fifo", GENERIC_WRITE, CREATE_ALWAYS},
        {"/dev/null", GENERIC_READ, OPEN_EXISTING}, {"/dev/zero", GENERIC_WRITE, OPEN_EXISTING},
    };
    for (const auto& c : cases)
    {
        // Names beginning with '/' are device paths used as they are; the rest are made under the
        // root.
        std::string path = c.path[0] == '/' ? c.path : Path(c.path);
        for (DWORD flags : {DWORD(FILE_ATTRIBUTE_NORMAL), DWORD(FILE_FLAG_BACKUP_SEMANTICS)})
        {
            // Clearing the error first ensures that the check below sees an error set by this very
            // call.
            SetLastError(0);
            HANDLE handle = CreateFileA(path.c_str(), c.access, 0, nullptr, c.disposition, flags, nullptr);
            EXPECT_EQ(handle, INVALID_HANDLE_VALUE) << path;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << path;
            // Closes the handle if a case wrongly opened, so one failure does not leak a handle
            // into later cases.
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
        }
    }
    struct stat info;
    ASSERT_EQ(stat(Path("fifo").c_str(), &info), 0);
    // CREATE_ALWAYS was attempted on the FIFO above, so this shows the refusal happened before
    // anything touched it.
    EXPECT_TRUE(S_ISFIFO(info.st_mode)); // never truncated or replaced
}

// Directories open for queries only, and a query tells one file from another
// through any link.
TEST_F(Files, DirectoriesOpenForQueriesWithBackupSemantics)
{
    ASSERT_TRUE(CreateDirectoryA(Path("dir").c_str(), nullptr));
    Write("file", "12345");
    std::filesystem::create_directory_symlink(Path("dir"), Path("dirlink"));
    auto query = [&](const std::string& name, BY_HANDLE_FILE_INFORMATION& info)
    {
        // Access 0 asks for no reading or writing, only queries; with backup semantics this is
        // enough to open a directory.
        HANDLE handle = CreateFileA(Path(name).c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        bool ok = GetFileInformationByHandle(handle, &info) != FALSE;
        CloseHandle(handle);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION dir{}, link{}, file{};
    ASSERT_TRUE(query("dir", dir));
    ASSERT_TRUE(query("dirlink", link));
    ASSERT_TRUE(query("file", file));
    EXPECT_EQ(dir.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(file.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(file.nFileSizeLow, 5u);
    EXPECT_EQ(file.nNumberOfLinks, 1u);
    // The link and its target directory give the same volume serial and file index, so a query
    // identifies the target, not the link.
    EXPECT_EQ(dir.dwVolumeSerialNumber, link.dwVolumeSerialNumber);
    EXPECT_EQ(dir.nFileIndexLow, link.nFileIndexLow);
    EXPECT_EQ(dir.nFileIndexHigh, link.nFileIndexHigh);
    EXPECT_FALSE(dir.nFileIndexLow == file.nFileIndexLow && dir.nFileIndexHigh == file.nFileIndexHigh);

    // Writing, creating or truncating a directory stays denied.
    for (DWORD access : {DWORD(GENERIC_WRITE), DWORD(GENERIC_READ | GENERIC_WRITE)})
    {
        EXPECT_EQ(CreateFileA(Path("dir").c_str(), access, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    // Even read access with OPEN_ALWAYS is refused on a directory, because that disposition may
    // create.
    EXPECT_EQ(CreateFileA(Path("dir").c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // A null handle fails the query rather than crashing.
    EXPECT_FALSE(GetFileInformationByHandle(nullptr, &file));
}

TEST_F(Files, ReadSeekAndTruncate)
{
    Write("f", "0123456789");
    HANDLE file = Open("f", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file, buffer, 4, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "0123");

    LARGE_INTEGER distance, position;
    distance.QuadPart = -2;
    ASSERT_TRUE(SetFilePointerEx(file, distance, &position, FILE_END));
    // FILE_END with -2 on a ten-byte file lands at 10 - 2 = 8, leaving "89" to read.
    EXPECT_EQ(position.QuadPart, 8);
    ASSERT_TRUE(ReadFile(file, buffer, 16, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "89");
    ASSERT_TRUE(ReadFile(file, buffer, 16, &read, nullptr)); // at the end: success, nothing read
    EXPECT_EQ(read, 0u);

    distance.QuadPart = -20;
    // The pointer is at 10 after the reads, so moving by -20 would reach -10; the move is refused
    // with a negative-seek error.
    EXPECT_FALSE(SetFilePointerEx(file, distance, &position, FILE_CURRENT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));

    distance.QuadPart = 3;
    ASSERT_TRUE(SetFilePointerEx(file, distance, nullptr, FILE_BEGIN));
    // Truncates at the current pointer, 3, leaving "012".
    ASSERT_TRUE(SetEndOfFile(file));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 3);
    EXPECT_TRUE(FlushFileBuffers(file));
    CloseHandle(file);
    EXPECT_EQ(Read("f"), "012");

    // A read-only handle cannot write; the handle is gone after CloseHandle.
    file = Open("f", GENERIC_READ, OPEN_EXISTING);
    // Starts at 1 so the check below shows the failed write resets the count to zero.
    DWORD written = 1;
    EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(CloseHandle(file));
    // The same handle value, once closed, is rejected by both reading and flushing with an
    // invalid-handle error.
    EXPECT_FALSE(ReadFile(file, buffer, 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FlushFileBuffers(file));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Files, CopyAndMove)
{
    Write("a", "A");
    Write("b", "B");
    // TRUE means fail if the target exists; with FALSE just below, the copy replaces b's content.
    EXPECT_FALSE(CopyFileA(Path("a").c_str(), Path("b").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    ASSERT_TRUE(CopyFileA(Path("a").c_str(), Path("b").c_str(), FALSE));
    EXPECT_EQ(Read("b"), "A");
    // Copying a file onto itself never empties it.
    EXPECT_FALSE(CopyFileA(Path("a").c_str(), Path("a").c_str(), FALSE));
    // Copying onto the same path is refused as a sharing violation before the target could be
    // truncated, so "A" survives.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(Read("a"), "A");
    EXPECT_FALSE(CopyFileA(Path("none").c_str(), Path("c").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    Write("b", "B");
    // MoveFileA without flags never replaces an existing target, and b keeps its content.
    EXPECT_FALSE(MoveFileA(Path("a").c_str(), Path("b").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Read("b"), "B");
    ASSERT_TRUE(MoveFileA(Path("a").c_str(), Path("c").c_str()));
    EXPECT_EQ(Read("c"), "A");
    EXPECT_FALSE(std::filesystem::exists(Path("a")));
    // The source is gone after the earlier move, so moving it again reports a missing file.
    EXPECT_FALSE(MoveFileA(Path("a").c_str(), Path("d").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Files, CreateAndRemoveDirectories)
{
    // The parent x does not exist yet, so the error names the path, not the file.
    EXPECT_FALSE(CreateDirectoryA(Path("x/y").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    ASSERT_TRUE(CreateDirectoryA(Path("x").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(Path("x").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    Write("x/f", "");
    EXPECT_FALSE(RemoveDirectoryA(Path("x").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    // Removing a file as a directory and deleting a directory as a file fail with two different
    // errors.
    EXPECT_FALSE(RemoveDirectoryA(Path("x/f").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_FALSE(DeleteFileA(Path("x").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // A link to a directory is removed itself; its target stays whole.
    std::filesystem::create_directory_symlink(Path("x"), Path("link"));
    ASSERT_TRUE(RemoveDirectoryA(Path("link").c_str()));
    EXPECT_TRUE(std::filesystem::exists(Path("x/f")));

    ASSERT_TRUE(DeleteFileA(Path("x/f").c_str()));
    EXPECT_TRUE(RemoveDirectoryA(Path("x").c_str()));
    // Removing the already removed directory reports a missing file, not a missing path.
    EXPECT_FALSE(RemoveDirectoryA(Path("x").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Files, ListingsAreSortedWithoutRegardToCase)
{
    for (const char* name : {"b.txt", "A.txt", "a.dat", "C", "noext"})
        Write(name, "");
    ASSERT_TRUE(CreateDirectoryA(Path("Sub").c_str(), nullptr));
    // Dot entries come first, then names compared without case: "a.dat" precedes "A.txt" because
    // "a." matches in both and 'd' sorts before 't'.
    EXPECT_EQ(List("*.*"),
              (std::vector<std::string>{".", "..", "a.dat", "A.txt", "b.txt", "C", "noext", "Sub"}));
    // The extension in a pattern matches in any case, so "*.TXT" finds both lower-case ".txt"
    // files.
    EXPECT_EQ(List("*.TXT"), (std::vector<std::string>{"A.txt", "b.txt"}));
    EXPECT_EQ(List("a.*"), (std::vector<std::string>{"a.dat", "A.txt"}));

    WIN32_FIND_DATAA data;
    EXPECT_EQ(FindFirstFileA(Path("*.none").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstFileA(Path("missing/*.*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    // A pattern without wildcards returns the named entry itself, here the Sub directory.
    HANDLE find = FindFirstFileA(Path("Sub").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // A listing is closed by FindClose; CloseHandle would do as well.
    EXPECT_TRUE(FindClose(find));
    // A listing already closed cannot be closed a second time.
    EXPECT_FALSE(FindClose(find));
}

TEST_F(Files, CurrentDirectoryAndFullPaths)
{
    char saved[4096];
    // Saves the working directory so the test can restore it at the end, since the current
    // directory belongs to the whole process.
    ASSERT_GT(GetCurrentDirectoryA(sizeof(saved), saved), 0u);
    std::u16string wideRoot(root.begin(), root.end());
    ASSERT_TRUE(SetCurrentDirectoryW(wideRoot.c_str()));
    char current[4096];
    DWORD length = GetCurrentDirectoryA(sizeof(current), current);
    // The current directory is compared in canonical form, so a root reached through a symbolic
    // link is expected resolved.
    std::string expected = std::filesystem::canonical(root).string();
    EXPECT_EQ(std::string(current, length), expected);
    // With a three-character buffer the call returns the size it needs, counting the terminator: a
    // root of 12 characters would return 13.
    EXPECT_EQ(GetCurrentDirectoryA(3, current), expected.size() + 1);

    WCHAR full[512];
    WCHAR* filePart = nullptr;
    // Backslash and slash both separate, and "b/.." cancels, giving the directory plus "/a/c.txt";
    // filePart points at the last component.
    DWORD fullLength = GetFullPathNameW(u"a\\b/../c.txt", 512, full, &filePart);
    std::u16string wideExpected(expected.begin(), expected.end());
    EXPECT_EQ(std::u16string(full, fullLength), wideExpected + u"/a/c.txt");
    ASSERT_NE(filePart, nullptr);
    EXPECT_EQ(std::u16string(filePart), u"c.txt");
    // A ".." at the top stays at the root, and "." is dropped, so the result is "/y/z".
    fullLength = GetFullPathNameW(u"/x/../../y/./z", 512, full, nullptr);
    EXPECT_EQ(std::u16string(full, fullLength), u"/y/z");

    EXPECT_FALSE(SetCurrentDirectoryW(u"/no/such/dir"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    ASSERT_TRUE(SetCurrentDirectoryA(saved));
}

TEST(FilesText, MultiByteToWideChar)
{
    WCHAR wide[16];
    // "é" and a character outside the basic plane, with the terminator.
    const char* text = "a\xC3\xA9\xF0\x9F\x98\x80";
    // The input is seven bytes; with -1 the terminator is counted too, giving one unit for "a",
    // one for the accented letter, two for the outside character and one for the terminator, five
    // in all.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, nullptr, 0), 5);
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, wide, 16), 5);
    EXPECT_EQ(std::u16string(wide, 5), std::u16string(u"a\u00E9\U0001F600", 4) + u'\0');
    // Three bytes cover only "a" and the two-byte letter, so two units result and no terminator is
    // added.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 3, wide, 16), 2);
    // Five units are needed but only two fit, so the call returns zero and reports an insufficient
    // buffer.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // A stray byte becomes its escape, or fails when asked to.
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "x\xFFy", 3, wide, 16), 3);
    // The stray byte 0xFF becomes the single unit 0xDCFF, so the three bytes still yield three
    // units.
    EXPECT_EQ(wide[1], u'\xDCFF');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "x\xFFy", 3, wide, 16), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

// Names that are not UTF-8 are still names: every byte sequence converts to
// UTF-16 and back unchanged, valid UTF-8 to its own characters.
TEST(FilesText, CodePageConversionKeepsEveryByteSequence)
{
    std::vector<std::string> texts = {
        "plain",
        "caf\xC3\xA9 \xF0\x9F\x98\x80", // valid UTF-8
        "latin1 caf\xE9",               // a lone lead byte
        "\x80\xBF\xFE\xFF",             // bytes that never start UTF-8
        "\xC0\x80 \xE0\x80\x80",        // overlong forms
        "\xED\xA0\x80\xED\xB2\x80",     // encoded surrogates
        "\xE2\x82",                     // cut short
        "\xF4\x90\x80\x80",             // beyond U+10FFFF
        "\xF0\x90\x82\x80\xFF",         // U+10080 (low half U+DC80) before an escape
    };
    std::string every;
    // Starts at 1, so the string holds each nonzero byte value once, in order.
    for (int byte = 1; byte < 256; ++byte)
        every += static_cast<char>(byte);
    texts.push_back(every);
    for (const std::string& text : texts)
    {
        // A null buffer with size zero returns the number of units needed; the second call must
        // fill exactly that many.
        int wideLength =
            MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        ASSERT_GT(wideLength, 0) << text;
        std::u16string wide(static_cast<size_t>(wideLength), u'\0');
        ASSERT_EQ(
            MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], wideLength),
            wideLength);
        // The reverse conversion uses the same query-then-fill pattern, and the bytes must come
        // back identical to the input.
        int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
        std::string back(static_cast<size_t>(length), '\0');
        ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, &back[0], length, nullptr, nullptr),
                  length);
        EXPECT_EQ(back, text);
    }
    WCHAR wide[8];
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xC3\xA9", 2, wide, 8), 1);
    EXPECT_EQ(wide[0], u'\u00E9');
    // Other lone surrogates have no byte form.
    char narrow[8];
    const WCHAR loneHigh[] = {0xD800, u'x'};
    // A lone high surrogate becomes three replacement bytes, which with the trailing x makes four.
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, loneHigh, 2, narrow, 8, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(narrow, 4), "\xEF\xBF\xBDx");
}

TEST(FilesText, FormatMessage)
{
    char buffer[512];
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD language = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
    DWORD length =
        FormatMessageA(flags, nullptr, ERROR_FILE_NOT_FOUND, language, buffer, sizeof(buffer), nullptr);
    // A system message ends with a carriage return and line feed when no width limit is set.
    EXPECT_EQ(std::string(buffer, length), "The system cannot find the file specified.\r\n");
    length = FormatMessageA(flags | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, ERROR_ACCESS_DENIED, language,
                            buffer, sizeof(buffer), nullptr);
    // With FORMAT_MESSAGE_MAX_WIDTH_MASK the line break at the end becomes a single space.
    EXPECT_EQ(std::string(buffer, length), "Access is denied. ");
    // A message number with no text fails with zero and its own error code.
    EXPECT_EQ(FormatMessageA(flags, nullptr, 123456, language, buffer, sizeof(buffer), nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
    // A ten-byte buffer cannot hold the message, so nothing is written and zero is returned.
    EXPECT_EQ(FormatMessageA(flags, nullptr, ERROR_FILE_NOT_FOUND, language, buffer, 10, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}
