// The package file: its exact bytes, appending, rewriting, lookups in the
// case-insensitive name order, listings, damaged packages, and a package
// that stays whole and bounded while it is written.
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/FileSystem.h"
#include "Common/PackageSpace.h"
#include "Common/PackedBundle.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/TestSupport.h"
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace Qel;
using QelTest::ReadAll;
using Bytes = std::vector<unsigned char>;
using Names = std::vector<std::string>;

using QelTest::PackageEntry;
using QelTest::PackageImage;

// Fills the four parts a test sets by hand and leaves the other PackageImage fields as
// PackageImage sets them. The damage cases below overwrite one of those fields, such as
// entryCount, poolSize or directoryOffset, before the image becomes bytes.
PackageImage Image(const std::string& data, const std::vector<PackageEntry>& entries, const std::string& pool,
                   uint32_t version = 1)
{
    PackageImage image;
    image.version = version;
    image.data = data;
    image.entries = entries;
    image.pool = pool;
    return image;
}

// Turns the image's serialized string into a byte vector, the form ReadOsFile returns, so the two
// can be compared with EXPECT_EQ.
Bytes Raw(const PackageImage& image)
{
    const std::string bytes = image.Bytes();
    return Bytes(bytes.begin(), bytes.end());
}

// A package laid out by hand, as another tool would make it.
Bytes MakePackageBytes(const std::string& data, const std::vector<PackageEntry>& entries,
                       const std::string& pool, uint32_t version = 1)
{
    return Raw(Image(data, entries, pool, version));
}

class PackedBundleTest : public ::testing::Test
{
protected:
    // Reads the package straight from the OS, past any bundle, so a test sees exactly what a mount
    // has left on disk.
    Bytes ReadOsFile(const std::string& path) const
    {
        const std::string content = QelTest::ReadWholeFile(path);
        return Bytes(content.begin(), content.end());
    }

    // The stream is a temporary, so it is closed and its bytes flushed at the end of this
    // statement, before any following line mounts the file.
    void WriteOsFile(const std::string& path, const Bytes& bytes) const
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Opens the file, writes the whole string and closes it. A failed ASSERT inside this void
    // helper returns only from the helper, so the calling test runs on.
    static void WriteFile(PackedBundle& bundle, const std::string& path, unsigned int flags,
                          const std::string& content)
    {
        FileHandle* handle = bundle.OpenFile(path, flags);
        ASSERT_NE(handle, nullptr) << path;
        ASSERT_EQ(bundle.WriteFile(handle, content.data(), static_cast<int>(content.size())),
                  static_cast<int>(content.size()));
        bundle.CloseFile(handle);
    }

    // The worked example: directory "Data" and the 10-byte "Data/A.bin".
    void MakeExample()
    {
        // The source file sits in the temporary directory beside the package and holds ten digit
        // bytes.
        const std::string source = root + "/a.bin";
        WriteOsFile(source, Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
        // OPEN_TRUNCATE starts the package empty. The bundle is destroyed when this method
        // returns, so the bytes on disk afterwards are what it left.
        PackedBundle bundle(package, OPEN_TRUNCATE | OPEN_READ);
        ASSERT_TRUE(bundle.CreateDirectory("Data", false));
        ASSERT_TRUE(bundle.ImportFile(source, "Data/A.bin"));
    }

    // Mounts a bundle and drops it only to catch what its constructor throws. It returns the panic
    // text, or "mounted" when construction succeeds, and callers search that text with find.
    std::string PanicOf(const std::string& path, unsigned int flags)
    {
        try
        {
            PackedBundle bundle(path, flags);
        }
        catch (const Exception::Panic& panic)
        {
            return panic.what();
        }
        return "mounted";
    }

    QelTest::ThrowingReports reports;
    QelTest::TemporaryDirectory directory{"qel_packed_"};
    // Members initialize in declaration order, so directory exists before root asks it for its
    // path, and root exists before package is built from it.
    const std::string root = directory.Path();
    const std::string package = root + "/contents.dat";
};

TEST_F(PackedBundleTest, CreatesTheExamplePackageByteForByte)
{
    MakeExample();
    // The empty directory written when the package was created stays until
    // its room is needed.
    const Bytes expected =
        MakePackageBytes(std::string(8, '\0') + "0123456789", {{1, 0, 0, 0}, {0, 28, 10, 5}},
                         std::string("Data\0Data/A.bin\0", 16));
    // Worked size: 20 bytes come before the first data offset, then 8 + 10 data bytes. The
    // directory adds 4 for the entry count, 2 × 16 for the entries, 4 for the pool size and 16 for
    // the pool, 94 bytes in all. The entries read as the directory "Data" at pool offset 0 and the
    // file at offset 28, 10 bytes long, named at pool offset 5.
    EXPECT_EQ(expected.size(), 94u);
    EXPECT_EQ(ReadOsFile(package), expected);

    // Started anew over it: an empty package at once.
    PackedBundle bundle(package, OPEN_TRUNCATE | OPEN_READ);
    // Mounting with OPEN_TRUNCATE rewrites the file at once, before any write, leaving the header
    // and an 8-byte empty directory.
    EXPECT_EQ(ReadOsFile(package), MakePackageBytes("", {}, ""));
}

TEST_F(PackedBundleTest, AppendsBehindTheOldDirectory)
{
    // The example as packages were written before they were kept whole.
    const std::string oldPackage =
        Image("0123456789", {{1, 0, 0, 0}, {0, 20, 10, 5}}, std::string("Data\0Data/A.bin\0", 16)).Bytes();
    // This layout puts the data right after the header and the directory at 30, with no leftover
    // empty directory: 20 + 10 + 4 + 32 + 4 + 16 = 86 bytes.
    WriteOsFile(package, Bytes(oldPackage.begin(), oldPackage.end()));
    {
        PackedBundle bundle(package, OPEN_READ | OPEN_WRITE);
        EXPECT_EQ(ReadAll(bundle, "Data/A.bin"), "0123456789");
        // The new file is placed behind the old directory, whose bytes stay in the file as unused
        // data. B.bin therefore lands at 86, and the new directory at 86 + 5 = 91.
        WriteFile(bundle, "Data/B.bin", OPEN_TRUNCATE, "abcde");
    }
    const Bytes bytes = ReadOsFile(package);
    const Bytes expected =
        MakePackageBytes(oldPackage.substr(20) + "abcde", {{1, 0, 0, 0}, {0, 20, 10, 5}, {0, 86, 5, 16}},
                         std::string("Data\0Data/A.bin\0Data/B.bin\0", 27));
    EXPECT_EQ(bytes, expected); // directory at 91

    PackedBundle bundle(package, OPEN_READ);
    EXPECT_EQ(bundle.GetHeader().directoryOffset, 91u);
    EXPECT_EQ(ReadAll(bundle, "Data/A.bin"), "0123456789");
    // Lookups fold case, so any spelling of the path finds the same entry.
    EXPECT_EQ(ReadAll(bundle, "data/b.BIN"), "abcde");

    Names out;
    // A non-recursive listing gives names relative to the directory asked for. A recursive one
    // from "/" gives full paths and, with FIND_FILE, leaves out "Data" itself.
    EXPECT_TRUE(bundle.GetDirectoryContents(out, "Data", FIND_FILE_DIRECTORY, false));
    EXPECT_EQ(out, (Names{"A.bin", "B.bin"}));
    out.clear();
    EXPECT_TRUE(bundle.GetDirectoryContents(out, "", FIND_FILE_DIRECTORY, false));
    EXPECT_EQ(out, (Names{"Data"}));
    out.clear();
    EXPECT_TRUE(bundle.GetDirectoryContents(out, "/", FIND_FILE, true));
    EXPECT_EQ(out, (Names{"Data/A.bin", "Data/B.bin"}));
    out.clear();
    // The prefix test counts case.
    EXPECT_TRUE(bundle.GetDirectoryContents(out, "data", FIND_FILE, false));
    EXPECT_TRUE(out.empty());
    // A directory that does not exist is no error: the call succeeds and lists nothing.
    EXPECT_TRUE(bundle.GetDirectoryContents(out, "Nothing", FIND_FILE, false));
    EXPECT_TRUE(out.empty());
}

TEST_F(PackedBundleTest, RewrittenFileMovesToTheEndAndSparesItsNeighbour)
{
    MakeExample();
    {
        PackedBundle bundle(package, OPEN_READ | OPEN_WRITE);
        // B.bin is written after A.bin, so A.bin has a neighbour behind it that a longer rewrite
        // must not overwrite.
        WriteFile(bundle, "Data/B.bin", OPEN_TRUNCATE, "abcde");
    }
    {
        PackedBundle bundle(package, OPEN_READ | OPEN_WRITE);
        // A reader opened before the rewrite keeps the old content.
        FileHandle* reader = bundle.OpenFile("Data/A.bin", OPEN_READ);
        ASSERT_NE(reader, nullptr);
        // OPEN_CREATE rewrites an existing file, and the 25 new bytes do not fit in A.bin's 10.
        WriteFile(bundle, "Data/A.bin", OPEN_CREATE, "the new and much longer A");
        char old[10];
        // The reader still gets the 10 old bytes after the rewrite, so their range is not handed
        // to the new content while the reader is open.
        EXPECT_EQ(bundle.ReadFile(reader, old, 10), 10);
        EXPECT_EQ(std::string(old, 10), "0123456789");
        bundle.CloseFile(reader);
        EXPECT_EQ(ReadAll(bundle, "Data/A.bin"), "the new and much longer A");
    }
    PackedBundle bundle(package, OPEN_READ);
    EXPECT_EQ(ReadAll(bundle, "Data/A.bin"), "the new and much longer A");
    EXPECT_EQ(ReadAll(bundle, "Data/B.bin"), "abcde");
}

TEST_F(PackedBundleTest, WriteOnlyMountReadsItsHeader)
{
    MakeExample();
    {
        // Opened with OPEN_WRITE only, the bundle still reads the existing header and directory,
        // so the old entries survive next to the new C.bin.
        PackedBundle bundle(package, OPEN_WRITE);
        WriteFile(bundle, "C.bin", OPEN_TRUNCATE, "xyz");
    }
    PackedBundle bundle(package, OPEN_READ);
    EXPECT_EQ(ReadAll(bundle, "Data/A.bin"), "0123456789");
    EXPECT_EQ(ReadAll(bundle, "C.bin"), "xyz");
}

TEST_F(PackedBundleTest, NameOrderFoldsAsciiCaseOnly)
{
    const struct
    {
        const char* a;
        const char* b;
        int order;
    } cases[] = {{"a.txt", "B.txt", -1}, {"B.txt", "a.txt", 1}, {"_x", "a", -1}, {"Z", "_", 1},
                 {"ABC", "abc", 0},      {"abc", "ABCD", -1},   {"", "a", -1},   {"\xC4", "\xE4", -1},
                 {"a/b", "a.b", 1},      {"\xE4", "a", 1}};
    // Worked orders: upper case folds to lower, so "Z" becomes 'z' (0x7A) and sorts above '_'
    // (0x5F), while "_x" sorts below "a" (0x61). Bytes above 0x7F are not folded and compare as
    // unsigned, so 0xE4 sorts above 'a' and 0xC4 sorts below 0xE4. '/' (0x2F) sorts after '.'
    // (0x2E), and a name that is a prefix of another sorts first.
    for (const auto& c : cases)
    {
        const int order = PackedBundle::CompareNames(c.a, c.b);
        // Only the sign of the result is checked, folded to -1, 0 or 1.
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
    }
}

TEST_F(PackedBundleTest, MountsAPackageMadeByAnotherTool)
{
    // Sorted case-insensitively: "_x" < "a.txt" < "B.txt" < "Sub" < "Sub/f"
    // (byte order would put "B.txt" first).
    const std::string pool("B.txt\0Sub\0_x\0a.txt\0Sub/f\0", 25);
    // Pool offsets: "B.txt" 0, "Sub" 6, "_x" 10, "a.txt" 13, "Sub/f" 19. The entries follow name
    // order although the pool does not. The data of the four files runs 1, 2, 3 and 4 bytes,
    // starting at offset 20.
    const std::vector<PackageEntry> entries = {
        {0, 20, 1, 10}, {0, 21, 2, 13}, {0, 23, 3, 0}, {1, 0, 0, 6}, {0, 26, 4, 19}};
    WriteOsFile(package, MakePackageBytes("_aaBBBffff", entries, pool, 2)); // version 2 mounts too
    PackedBundle bundle(package, OPEN_READ);

    const struct
    {
        const char* path;
        const char* content;
    } files[] = {{"_x", "_"},       {"A.TXT", "aa"},    {"b.txt", "BBB"},
                 {"sub/F", "ffff"}, {"Sub\\f", "ffff"}, {"missing", "<missing>"}};
    // A backslash works as a separator, lookups fold case, and ReadAll yields "<missing>" for a
    // path that does not open.
    for (const auto& f : files)
        EXPECT_EQ(ReadAll(bundle, f.path), f.content) << f.path;

    EXPECT_TRUE(bundle.PathExists("SUB", FIND_DIRECTORY));
    EXPECT_FALSE(bundle.PathExists("SUB", FIND_FILE));
    EXPECT_TRUE(bundle.PathExists("SUB", FIND_FILE_DIRECTORY));
    // The root "" counts as a directory but not as a file.
    EXPECT_TRUE(bundle.PathExists("", FIND_DIRECTORY));
    EXPECT_FALSE(bundle.PathExists("", FIND_FILE));
    EXPECT_EQ(bundle.GetFileSizeByPath("b.txt"), 3);
    // A missing path reports size -1.
    EXPECT_EQ(bundle.GetFileSizeByPath("c.txt"), -1);

    Names out;
    // A non-recursive file listing of the root leaves out the directory "Sub" and the file "Sub/f"
    // below it, and keeps the case-insensitive order.
    bundle.GetDirectoryContents(out, "", FIND_FILE, false);
    EXPECT_EQ(out, (Names{"_x", "a.txt", "B.txt"}));
}

TEST_F(PackedBundleTest, EmptyPackageMounts)
{
    // Holds only the header and an empty directory, 28 bytes.
    WriteOsFile(package, MakePackageBytes("", {}, ""));
    PackedBundle bundle(package, OPEN_READ);
    EXPECT_EQ(bundle.OpenFile("a", OPEN_READ), nullptr);
    EXPECT_FALSE(bundle.PathExists("a", FIND_FILE_DIRECTORY));
    Names out;
    EXPECT_TRUE(bundle.GetDirectoryContents(out, "", FIND_FILE_DIRECTORY, true));
    EXPECT_TRUE(out.empty());
}

TEST_F(PackedBundleTest, DamagedPackagesAreRefused)
{
    // With this two-byte pool, name offset 2 lies just outside it. With data "x" at 20 and the
    // directory at 21, a size of 2 runs into the directory. Offset 0xFFFFFFFF plus size 2 wraps to
    // 1 in 32 bits. "b" before "A" breaks the case-folded order, which puts "a" first.
    const std::string pool("a\0", 2);
    const struct
    {
        const char* what;
        Bytes bytes;
    } damaged[] = {
        {"entry count beyond the file",
         [&]
         {
             PackageImage image = Image("x", {{0, 20, 1, 0}}, pool);
             // At 16 bytes per entry, this count asks for far more directory than the file holds.
             image.entryCount = 0x0FFFFFFF;
             return Raw(image);
         }()},
        {"pool beyond the file",
         [&]
         {
             PackageImage image = Image("x", {{0, 20, 1, 0}}, pool);
             // The pool size claims more bytes than follow the entries.
             image.poolSize = 0xFF;
             return Raw(image);
         }()},
        {"name outside the pool", MakePackageBytes("x", {{0, 20, 1, 2}}, pool)},
        {"name without NUL", MakePackageBytes("x", {{0, 20, 1, 0}}, "ab")},
        {"data past the directory", MakePackageBytes("x", {{0, 20, 2, 0}}, pool)},
        {"data in the header", MakePackageBytes("x", {{0, 4, 1, 0}}, pool)},
        {"data offset wrapping", MakePackageBytes("x", {{0, 0xFFFFFFFF, 2, 0}}, pool)},
        {"entries out of name order",
         MakePackageBytes("xy", {{0, 20, 1, 0}, {0, 21, 1, 2}}, std::string("b\0A\0", 4))},
        {"two entries of one name", MakePackageBytes("xy", {{0, 20, 1, 0}, {0, 21, 1, 0}}, pool)},
        {"directory inside the header",
         [&]
         {
             PackageImage image = Image("x", {{0, 20, 1, 0}}, pool);
             // Offset 4 lies inside the 20-byte header.
             image.directoryOffset = 4;
             return Raw(image);
         }()},
        {"directory past the end",
         [&]
         {
             PackageImage image = Image("x", {{0, 20, 1, 0}}, pool);
             image.directoryOffset = 0x100015;
             return Raw(image);
         }()},
        {"no directory at all",
         Bytes{0xCE, 0xDE, 0xED, 0xEC, 1, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // Each damaged image is tried under both kinds of mount. A write mount must refuse it as well
    // and leave its bytes unchanged.
    for (const auto& d : damaged)
    {
        WriteOsFile(package, d.bytes);
        // The error is cleared first, so the expected error code can only come from this mount.
        FileSystem::GetInstance()->SetLastError(0);
        EXPECT_NE(PanicOf(package, OPEN_READ).find("Bundle is corrupted"), std::string::npos) << d.what;
        EXPECT_EQ(FileSystem::GetInstance()->GetLastError(), FS_ERROR_BUNDLE_CORRUPTED) << d.what;
        // Refused for writing too, and left as it was.
        EXPECT_NE(PanicOf(package, OPEN_READ | OPEN_WRITE).find("Bundle is corrupted"), std::string::npos)
            << d.what;
        EXPECT_EQ(ReadOsFile(package), d.bytes) << d.what;
    }

    // Six bytes are too short for the 20-byte header, which gives a different message than damage
    // found after the header is read.
    WriteOsFile(package, Bytes{0xCE, 0xDE, 0xED, 0xEC, 1, 0});
    EXPECT_NE(PanicOf(package, OPEN_READ).find("Unable to read packed bundle header"), std::string::npos);
    WriteOsFile(package, MakePackageBytes("", {}, ""));
    Bytes wrong = ReadOsFile(package);
    // Zeroes the first signature byte of an otherwise valid empty package.
    wrong[0] = 0;
    WriteOsFile(package, wrong);
    EXPECT_NE(PanicOf(package, OPEN_READ).find("Invalid bundle signature"), std::string::npos);
    // A file that cannot be opened names its path in the message.
    EXPECT_NE(
        PanicOf(root + "/none.dat", OPEN_READ).find("Unable to open packed bundle: " + root + "/none.dat"),
        std::string::npos);
}

TEST_F(PackedBundleTest, MisuseOfHandlesPanics)
{
    MakeExample();
    PackedBundle bundle(package, OPEN_READ);
    FileHandle* reader = bundle.OpenFile("Data/A.bin", OPEN_READ);
    ASSERT_NE(reader, nullptr);
    // Origins 0, 1 and 2 count from the start, the current position and the end; for example, -4
    // from the current position 10 gives 6.
    EXPECT_EQ(bundle.SeekFile(reader, 10, 0), 10); // exactly the size is allowed
    EXPECT_TRUE(bundle.IsFileAtEof(reader));
    // One more byte from the current position would be 11, past the size, which panics on a
    // reading handle.
    EXPECT_THROW(bundle.SeekFile(reader, 1, 1), Exception::Panic);
    EXPECT_EQ(bundle.SeekFile(reader, -4, 1), 6);
    // Seeking -40 from the end of a 10-byte file does not fail; the position stops at 0.
    EXPECT_EQ(bundle.SeekFile(reader, -40, 2), 0);
    EXPECT_THROW(bundle.WriteFile(reader, "x", 1), Exception::Panic);
    EXPECT_THROW(bundle.SetEndOfFile(reader), Exception::Panic);
    // A null buffer or a negative count returns -1 rather than panicking.
    EXPECT_EQ(bundle.ReadFile(reader, nullptr, 1), -1);
    char byte;
    EXPECT_EQ(bundle.ReadFile(reader, &byte, -1), -1);
    bundle.CloseFile(reader);

    // A handle the bundle did not open panics on every use.
    FileHandle stranger;
    EXPECT_THROW(bundle.ReadFile(&stranger, &byte, 1), Exception::Panic);
    EXPECT_THROW(bundle.GetFileSize(&stranger), Exception::Panic);
    EXPECT_THROW(bundle.CloseFile(&stranger), Exception::Panic);
    EXPECT_THROW(bundle.OpenFile("Data/A.bin", OPEN_TRUNCATE), Exception::Panic); // read-only bundle
    EXPECT_THROW(bundle.OpenFile("Data/A.bin", OPEN_WRITE), Exception::Panic);
    // Removals panic on this read-only mount just as opens for writing do.
    EXPECT_THROW(bundle.RemoveDirectory("Data", true), Exception::Panic);
    EXPECT_THROW(bundle.DeleteFile("Data/A.bin"), Exception::Panic);
    // A directory entry opens as an empty file.
    FileHandle* directory = bundle.OpenFile("Data", OPEN_READ);
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(bundle.GetFileSize(directory), 0);
    bundle.CloseFile(directory);
}

TEST_F(PackedBundleTest, WritingRules)
{
    MakeExample();
    PackedBundle bundle(package, OPEN_READ | OPEN_WRITE);
    // Without OPEN_TRUNCATE only existing files are rewritten.
    EXPECT_EQ(bundle.OpenFile("new.bin", OPEN_CREATE), nullptr);
    EXPECT_EQ(bundle.OpenFile("Data", OPEN_TRUNCATE), nullptr); // a directory is no file

    // OPEN_CREATE_PATH makes the missing parents "Deep" and "Deep/er" when the writer opens,
    // before anything is written.
    FileHandle* writer = bundle.OpenFile("Deep/er/new.bin", OPEN_TRUNCATE | OPEN_CREATE_PATH);
    ASSERT_NE(writer, nullptr);
    EXPECT_TRUE(bundle.PathExists("deep/ER", FIND_DIRECTORY));
    // Only one writer may be open at a time: a second write open panics instead of returning null.
    EXPECT_THROW(bundle.OpenFile("other.bin", OPEN_TRUNCATE), Exception::Panic);

    // Growing by seeking, then cutting.
    EXPECT_EQ(bundle.SeekFile(writer, 6, 0), 6);
    EXPECT_EQ(bundle.GetFileSize(writer), 6);
    EXPECT_EQ(bundle.WriteFile(writer, "xy", 2), 2);
    EXPECT_EQ(bundle.SeekFile(writer, 4, 0), 4);
    EXPECT_TRUE(bundle.SetEndOfFile(writer));
    EXPECT_EQ(bundle.GetFileSize(writer), 4);

    // The package may not pass 4 GiB: refused before it grows.
    EXPECT_EQ(bundle.SeekFile(writer, int64_t(0x100000000), 0), -1);
    EXPECT_EQ(bundle.SeekFile(writer, int64_t(0xFFFFFFFF), 0), -1);
    // The refused seeks leave the size as it was.
    EXPECT_EQ(bundle.GetFileSize(writer), 4);
    struct stat info;
    ASSERT_EQ(stat(package.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 102); // 6 + 2 bytes of the writer behind the directory at 38
    bundle.CloseFile(writer);

    // The first 6 bytes were never written, so after the cut at 4 the file reads as four zero
    // bytes.
    EXPECT_EQ(ReadAll(bundle, "deep/er/NEW.bin"), std::string(4, '\0'));
    // A bare name's parent is the root, which always exists.
    WriteFile(bundle, "bare.bin", OPEN_TRUNCATE | OPEN_CREATE_PATH, "b");
    EXPECT_EQ(ReadAll(bundle, "BARE.bin"), "b");
    EXPECT_TRUE(bundle.CreateDirectory("x/y/z", true));
    // Without recursion, the missing parent "q" makes creation fail. A path that names a file
    // fails too, while an existing directory counts as success.
    EXPECT_FALSE(bundle.CreateDirectory("q/r", false));
    EXPECT_FALSE(bundle.CreateDirectory("Data/A.bin", false));
    EXPECT_TRUE(bundle.CreateDirectory("Data", false));
}

TEST_F(PackedBundleTest, PackageEndStaysWithin4GiB)
{
    // A sparse package whose empty directory ends 8 bytes short of 4 GiB.
    const uint32_t directoryOffset = 0xFFFFFFF0;
    // The header alone, pointing at 0xFFFFFFF0. truncate then extends the file to that offset
    // without writing its bytes.
    PackageImage image;
    image.directoryOffset = directoryOffset;
    Bytes head = Raw(image);
    head.resize(20);
    WriteOsFile(package, head);
    ASSERT_EQ(truncate(package.c_str(), directoryOffset), 0);
    {
        std::ofstream out(package, std::ios::binary | std::ios::app);
        out.write(std::string(8, '\0').data(), 8); // no entries, empty pool
    }
    {
        PackedBundle bundle(package, OPEN_READ | OPEN_WRITE);
        // Written behind the directory, from 0xFFFFFFF8 to 0xFFFFFFFF. A
        // write refused there leaves the file short of what was written to
        // it: its close keeps the old file, here none, and says why.
        FileHandle* refused = bundle.OpenFile("last.bin", OPEN_TRUNCATE);
        ASSERT_NE(refused, nullptr);
        // Five bytes from 0xFFFFFFF8 end at 0xFFFFFFFD. Three more would end at 0x100000000, one
        // past where the package may end, so the second write fails as a whole.
        EXPECT_EQ(bundle.WriteFile(refused, "01234", 5), 5);
        EXPECT_EQ(bundle.WriteFile(refused, "567", 3), -1);
        EXPECT_EQ(Qel::FileSystem::GetInstance()->GetErrorString(), "File is too large");
        // After the refused write, the commit fails and no entry for last.bin appears.
        EXPECT_FALSE(bundle.CommitFile(refused));
        EXPECT_FALSE(bundle.PathExists("last.bin", FIND_FILE));

        FileHandle* writer = bundle.OpenFile("last.bin", OPEN_TRUNCATE);
        ASSERT_NE(writer, nullptr);
        EXPECT_EQ(bundle.WriteFile(writer, "01234", 5), 5);
        // From the end at 5, +3 gives 8, which would end the package at 0x100000000 and is
        // refused; +2 gives 7, ending it at 0xFFFFFFFF, which is allowed.
        EXPECT_EQ(bundle.SeekFile(writer, 3, 2), -1);
        EXPECT_EQ(bundle.SeekFile(writer, 2, 2), 7);
        EXPECT_EQ(bundle.GetFileSize(writer), 7);
        EXPECT_EQ(bundle.SeekFile(writer, 2, 0), 2);
        EXPECT_TRUE(bundle.SetEndOfFile(writer));
        // The limit applies to the position, not the size: 8 is refused although the file is now
        // only 2 bytes long.
        EXPECT_EQ(bundle.SeekFile(writer, 8, 0), -1);
        EXPECT_EQ(bundle.GetFileSize(writer), 2);
        // INT64_MAX added to the current position would overflow, so the seek fails instead of
        // wrapping.
        EXPECT_EQ(bundle.SeekFile(writer, INT64_MAX, 1), -1); // no wrap-around
        bundle.CloseFile(writer);
    }
    // Nearly all of it was free room: the file moved down to the header and
    // the package shrank behind its new directory.
    PackedBundle bundle(package, OPEN_READ);
    // The 2 bytes moved to offset 20, right after the header, so the directory follows at 22.
    EXPECT_EQ(bundle.GetHeader().directoryOffset, 22u);
    EXPECT_EQ(ReadAll(bundle, "last.bin"), "01");
    struct stat info;
    // The package ends up at 64 bytes: 22 bytes up to the directory, a count, one 16-byte entry, a
    // pool size and an 18-byte pool.
    ASSERT_EQ(stat(package.c_str(), &info), 0);
    // The pool keeps the refused file's name too ("last.bin" twice).
    EXPECT_EQ(info.st_size, 22 + 4 + 16 + 4 + 2 * 9);
}

TEST_F(PackedBundleTest, EveryClosedFileIsOnDiskWhileMounted)
{
    MakeExample();
    std::vector<std::pair<std::string, std::string>> snapshots; // (when, package bytes)
    // Each snapshot copies the package's bytes at that moment, while the bundle stays mounted.
    const auto snapshot = [&](const std::string& when)
    { snapshots.emplace_back(when, QelTest::ReadWholeFile(package)); };
    {
        PackedBundle bundle(package, OPEN_READ | OPEN_WRITE);
        snapshot("mounted");
        FileHandle* writer = bundle.OpenFile("Data/A.bin", OPEN_CREATE);
        ASSERT_NE(writer, nullptr);
        ASSERT_EQ(bundle.WriteFile(writer, "new A", 5), 5);
        // While A.bin is still open for writing, the disk keeps its old content.
        snapshot("while A is rewritten");
        bundle.CloseFile(writer);
        snapshot("A closed");
        ASSERT_TRUE(bundle.CreateDirectory("Empty", false));
        WriteFile(bundle, "Data/C.bin", OPEN_TRUNCATE, "c");
        snapshot("C closed");
        // The package is never left without its directory, even for the end.
        std::ofstream(root + "/ended.dat", std::ios::binary) << QelTest::ReadWholeFile(package);
    }
    const struct
    {
        const char* a;
        const char* c;
        bool empty;
    } expected[] = {{"0123456789", "<missing>", false},
                    {"0123456789", "<missing>", false},
                    {"new A", "<missing>", false},
                    {"new A", "c", true}};
    // Each snapshot is mounted read-only from a separate copy, and the rows of expected follow the
    // order in which the snapshots were taken.
    for (size_t i = 0; i < snapshots.size(); ++i)
    {
        const std::string copy = root + "/copy.dat";
        std::ofstream(copy, std::ios::binary) << snapshots[i].second;
        PackedBundle bundle(copy, OPEN_READ);
        EXPECT_EQ(ReadAll(bundle, "Data/A.bin"), expected[i].a) << snapshots[i].first;
        EXPECT_EQ(ReadAll(bundle, "Data/C.bin"), expected[i].c) << snapshots[i].first;
        EXPECT_EQ(bundle.PathExists("Empty", FIND_DIRECTORY), expected[i].empty) << snapshots[i].first;
    }
    // The copy made just before unmounting equals the final file, so unmounting adds no bytes.
    EXPECT_EQ(QelTest::ReadWholeFile(root + "/ended.dat"), QelTest::ReadWholeFile(package));
}

TEST_F(PackedBundleTest, BytesOfAnUnfinishedSaveAreIgnoredThenReused)
{
    MakeExample();
    const std::string whole = QelTest::ReadWholeFile(package);
    {
        // A save that died before its header was rewritten: data and half a
        // directory behind the old one.
        std::ofstream out(package, std::ios::binary | std::ios::app);
        // Appends 5000 junk bytes, then the last 30 bytes of the package, a partial repeat of its
        // directory.
        out << std::string(5000, 'x') << whole.substr(whole.size() - 30);
    }
    {
        // The header still points at the old directory, so the trailing bytes are not read.
        PackedBundle bundle(package, OPEN_READ);
        EXPECT_EQ(ReadAll(bundle, "Data/A.bin"), "0123456789");
    }
    {
        PackedBundle bundle(package, OPEN_READ | OPEN_WRITE);
        WriteFile(bundle, "B.bin", OPEN_TRUNCATE, "bb");
    }
    struct stat info;
    ASSERT_EQ(stat(package.c_str(), &info), 0);
    // The junk does not survive. The new size is the old 94 bytes, plus B.bin's 2 bytes, plus a
    // directory of 4 + 3 × 16 + 4 + 22 bytes; the 22-byte pool holds "Data", "Data/A.bin" and
    // "B.bin" with their NULs.
    EXPECT_EQ(info.st_size, static_cast<off_t>(whole.size()) + 2 + 4 + 48 + 4 + 22);
    PackedBundle bundle(package, OPEN_READ);
    EXPECT_EQ(ReadAll(bundle, "Data/A.bin"), "0123456789");
    EXPECT_EQ(ReadAll(bundle, "B.bin"), "bb");
}

// A write that fails (a full disk, here the file-size limit), or a commit
// that does (the data fits, the directory behind it does not), keeps the
// file as it was: the old content, no new file, the bytes given back, and
// the close says so.
TEST_F(PackedBundleTest, AFailedWriteOrCommitKeepsTheOldFile)
{
    // Returns -1 when stat fails, so a missing package never matches an expected size.
    const auto packageSize = [&]
    {
        struct stat info;
        return stat(package.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
    };
    // The rows cover rewriting an existing file with either flag and creating a new one. The
    // failure comes either in the data write or only at commit.
    const struct
    {
        const char* path;
        unsigned int flags;
        bool dataFits;
    } cases[] = {
        {"save.bin", OPEN_TRUNCATE, false}, {"save.bin", OPEN_CREATE, false},
        {"new.bin", OPEN_TRUNCATE, false},  {"save.bin", OPEN_TRUNCATE, true},
        {"new.bin", OPEN_TRUNCATE, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.flags) + (c.dataFits ? " data fits" : ""));
        {
            // Each case starts from a fresh package holding one 5000-byte file.
            PackedBundle bundle(package, OPEN_TRUNCATE);
            WriteFile(bundle, "save.bin", OPEN_TRUNCATE, std::string(5000, 'o'));
        }
        const std::string before = QelTest::ReadWholeFile(package);
        {
            PackedBundle bundle(package, OPEN_READ | OPEN_WRITE);
            FileHandle* handle = bundle.OpenFile(c.path, c.flags);
            ASSERT_NE(handle, nullptr);
            {
                // With 3000 bytes allowed past the package, the first 2000-byte write fits but
                // 8000 more do not. With 2010, the 2000 data bytes fit, but the 10 bytes left
                // cannot hold a directory whose entries alone take 16 bytes each.
                QelTest::FileSizeLimit limit(static_cast<unsigned long long>(before.size()) +
                                             (c.dataFits ? 2010 : 3000));
                EXPECT_EQ(bundle.WriteFile(handle, std::string(2000, 'n').data(), 2000), 2000);
                if (!c.dataFits)
                {
                    EXPECT_EQ(bundle.WriteFile(handle, std::string(8000, 'n').data(), 8000), -1);
                }
                EXPECT_FALSE(bundle.CommitFile(handle));
            }
            // The package is back at its old size: the bytes written for the failed save are cut
            // off again.
            EXPECT_EQ(packageSize(), static_cast<int64_t>(before.size()));
            EXPECT_TRUE(ReadAll(bundle, "save.bin") == std::string(5000, 'o'));
            EXPECT_FALSE(bundle.PathExists("new.bin", FIND_FILE_DIRECTORY));
            // The next save is committed as ever.
            FileHandle* other = bundle.OpenFile("other.bin", OPEN_TRUNCATE);
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(bundle.WriteFile(other, "other", 5), 5);
            EXPECT_TRUE(bundle.CommitFile(other));
        }
        PackedBundle bundle(package, OPEN_READ);
        EXPECT_TRUE(ReadAll(bundle, "save.bin") == std::string(5000, 'o'));
        EXPECT_EQ(ReadAll(bundle, "new.bin"), "<missing>");
        EXPECT_EQ(ReadAll(bundle, "other.bin"), "other");
    }
}

TEST_F(PackedBundleTest, RewritingStaysWithinTwiceTheLiveData)
{
    const std::string keep(3000, 'k');
    // content(i) is i in decimal followed by 10000 copies of one letter, so content(999) is 10003
    // bytes long.
    const auto content = [](int i) { return std::to_string(i) + std::string(10000, char('a' + i % 26)); };
    const auto packageSize = [&]
    {
        struct stat info;
        return stat(package.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
    };
    {
        PackedBundle bundle(package, OPEN_TRUNCATE);
        WriteFile(bundle, "keep.bin", OPEN_TRUNCATE, keep);
        WriteFile(bundle, "save.bin", OPEN_TRUNCATE, content(0));
        // A reader keeps its bytes while the file is rewritten and moved.
        FileHandle* reader = bundle.OpenFile("save.bin", OPEN_READ);
        ASSERT_NE(reader, nullptr);
        // bound = 2 × (3000 + 10003) + 65536 = 91542 bytes.
        const int64_t bound = 2 * static_cast<int64_t>(keep.size() + content(999).size()) + 65536;
        int64_t largest = 0;
        for (int i = 1; i <= 1000; ++i)
        {
            WriteFile(bundle, "save.bin", OPEN_CREATE, content(i));
            // Records the largest size seen after any save, not just the last one.
            largest = std::max(largest, packageSize());
            if (i % 250 == 0)
            {
                EXPECT_LE(largest, bound) << "after " << i << " saves";
                // Every 250 saves, a copy of the package taken while it is still mounted must
                // mount and hold the newest content.
                std::ofstream(root + "/copy.dat", std::ios::binary) << QelTest::ReadWholeFile(package);
                PackedBundle copy(root + "/copy.dat", OPEN_READ);
                EXPECT_EQ(ReadAll(copy, "save.bin"), content(i));
                EXPECT_EQ(ReadAll(copy, "keep.bin"), keep);
            }
        }
        EXPECT_LE(largest, bound);
        // After 1000 rewrites, the reader opened on the first version still reads all of
        // content(0).
        std::string old(content(0).size(), '\0');
        EXPECT_EQ(bundle.ReadFile(reader, &old[0], static_cast<int>(old.size())),
                  static_cast<int>(old.size()));
        EXPECT_EQ(old, content(0));
        bundle.CloseFile(reader);
        // With the reader closed, one more save stays within the bound.
        WriteFile(bundle, "save.bin", OPEN_CREATE, content(1001));
        EXPECT_LE(packageSize(), bound);
    }
    PackedBundle bundle(package, OPEN_READ);
    EXPECT_EQ(ReadAll(bundle, "save.bin"), content(1001));
    EXPECT_EQ(ReadAll(bundle, "keep.bin"), keep);
}

TEST(PackageSpace, FindsTheLowestRoomBetweenTakenRanges)
{
    PackageSpace space;
    space.Take(20, 10); // 20-30
    space.Take(40, 10); // 40-50
    space.Take(25, 10); // overlaps: 20-35 taken
    space.Take(100, 0); // empty: ignored
    // End is the end of the highest taken range, 50, and an empty PackageSpace ends at 0.
    EXPECT_EQ(space.End(), 50);
    const struct
    {
        int64_t from, size, limit, room;
    } cases[] = {
        {20, 5, 1000, 35}, {20, 6, 1000, 50}, {0, 20, 1000, 0}, {0, 21, 1000, 50},
        {45, 1, 1000, 50}, {20, 5, 39, -1},   {20, 5, 40, 35},  {60, 5, 64, -1},
    };
    // FindRoom gives the lowest offset at or after from where size bytes fit before the next taken
    // range, or the end when no gap holds them. It returns -1 when room + size would pass limit.
    // From 20, a size of 5 fits in 35-40, while 6 does not and goes to 50; with limit 39, 35 + 5 =
    // 40 goes too far, but with limit 40 it fits.
    for (const auto& c : cases)
        EXPECT_EQ(space.FindRoom(c.from, c.size, c.limit), c.room)
            << c.from << " " << c.size << " " << c.limit;
    EXPECT_EQ(PackageSpace().End(), 0);

    // Taking between searches, as files moved into room are taken: the
    // start of a gap, the middle of one, a range taken already, and beyond
    // the end. Gaps before: 0-20, 35-40, 50-.
    const struct
    {
        int64_t offset, size;     // taken
        int64_t from, need, room; // then searched
        int64_t end;
    } steps[] = {
        {0, 15, 0, 5, 15, 50},                            // 15-20 left
        {0, 0, 0, 6, 50, 50},                             // no gap below 50 holds 6
        {15, 3, 0, 2, 18, 50},                            // 18-20 left
        {35, 3, 0, 3, 50, 50},                            // 38-40 left
        {0, 0, 36, 2, 38, 50},    {22, 5, 0, 2, 18, 50},  // inside 20-35: nothing changes
        {60, 10, 50, 11, 70, 70}, {0, 0, 50, 10, 50, 70}, // 50-60 left
        {50, 10, 45, 1, 70, 70},
    };
    // Each step takes its range before searching, so a zero-size take only repeats the search.
    // Taking 60-70 moves the end to 70 and leaves 50-60 as a gap, which a later search for 10 from
    // 50 fills exactly.
    for (const auto& step : steps)
    {
        space.Take(step.offset, step.size);
        EXPECT_EQ(space.FindRoom(step.from, step.need, 1000), step.room)
            << step.offset << "+" << step.size << ", then " << step.from << " " << step.need;
        EXPECT_EQ(space.End(), step.end);
    }
}

// A file that fits a later gap exactly goes into that gap, past a shorter
// first one, and the package does not grow: the gap next to the first, and
// one found by going down from higher up.
TEST(PackageSpace, AFileThatExactlyFitsALaterGapGoesThere)
{
    const struct
    {
        std::vector<std::pair<int64_t, int64_t>> taken; // offset, size
        int64_t size, room;
    } cases[] = {
        {{{5, 5}, {20, 10}}, 10, 10},                                        // gaps 0-5, 10-20
        {{{5, 5}, {12, 8}, {30, 10}}, 10, 20},                               // gaps 0-5, 10-12, 20-30
        {{{1, 1}, {3, 1}, {5, 1}, {7, 1}, {9, 1}, {13, 1}, {15, 1}}, 3, 10}, // 1-long gaps, 10-13
    };
    for (const auto& c : cases)
    {
        PackageSpace space;
        for (const auto& range : c.taken)
            space.Take(range.first, range.second);
        const int64_t end = space.End();
        // The rooms found are 10-20, 20-30 and 10-13, each exactly as long as the file.
        const int64_t room = space.FindRoom(0, c.size, 1000);
        EXPECT_EQ(room, c.room) << c.size;
        space.Take(room, c.size);
        // Because the room lies below End, taking it leaves End where it was.
        EXPECT_EQ(space.End(), end) << c.size;
    }
}
} // namespace
