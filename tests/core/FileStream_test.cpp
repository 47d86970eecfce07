// File streams over the bundle system: buffering, seeking, sizes, and the
// failures each operation reports.
#include "Common/BundleSystem.h"
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/FileStream.h"
#include "Common/FileSystem.h"
#include "Platforms/Win32/WinApi.h"
#include "tests/support/TestSupport.h"
#include <climits>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace Qel;

// Each test gets a fresh temporary directory mounted into the bundle system, so names such as
// "data.bin" given to FileStream resolve inside root. TearDown expects the unmount to succeed, and
// it is refused while a stream still holds a file there, so every test must let its streams go out
// of scope first.
class FileStreamTest : public ::testing::Test
{
protected:
    void SetUp() override { BundleSystem::GetInstance()->MountDirectory(root); }
    void TearDown() override { EXPECT_TRUE(BundleSystem::GetInstance()->Unmount(root)); }

    void WriteOsFile(const std::string& name, const std::string& content) const
    {
        std::ofstream(root + "/" + name, std::ios::binary) << content;
    }

    std::string ReadOsFile(const std::string& name) const
    {
        // Reads the bytes on disk, so a test sees only what FileStream has flushed and never its
        // buffer.
        return QelTest::ReadWholeFile(root + "/" + name);
    }

    // Builds count bytes cycling through 'a'..'z', so the byte at any offset is known: offset 4000
    // holds 'a' + 4000 % 26 = 'a' + 22 = 'w'.
    static std::string Numbers(int count)
    {
        std::string text(static_cast<size_t>(count), '\0');
        for (int i = 0; i < count; ++i)
            text[static_cast<size_t>(i)] = static_cast<char>('a' + i % 26);
        return text;
    }

    QelTest::ThrowingReports reports;
    QelTest::TemporaryDirectory directory{"qel_stream_"};
    // Members initialize in declaration order, so root can call directory.Path() only because
    // directory is declared above it.
    const std::string root = directory.Path();
};

TEST_F(FileStreamTest, ReadsThroughItsBuffer)
{
    const std::string content = Numbers(10000);
    WriteOsFile("data.bin", content);
    FileStream stream("data.bin", OPEN_READ);
    EXPECT_EQ(stream.GetBufferSize(), 4096);
    EXPECT_EQ(stream.GetSize(), 10000);

    char small[10];
    // With false as the third argument the bytes are copied but the position stays at 0, so the
    // next read returns the same ten bytes.
    EXPECT_EQ(stream.Read(small, 10, false), 10);
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_EQ(stream.Read(small, 10), 10);
    EXPECT_EQ(std::string(small, 10), content.substr(0, 10));
    EXPECT_EQ(stream.ReadChar(), content[10]);
    unsigned char byte = 0;
    EXPECT_TRUE(stream.PeekByte(byte));
    EXPECT_EQ(byte, content[11]);

    // Across the buffer's end, and a large read straight from the file.
    std::string big(5000, '\0');
    stream.Seek(4000, 0);
    // Bytes 4000..4199 straddle the 4096-byte buffer's end; the next 5000 are larger than the
    // buffer, and then only 10000 - 9200 = 800 bytes remain, so the third read comes back short.
    EXPECT_EQ(stream.Read(&big[0], 200), 200);
    EXPECT_EQ(big.substr(0, 200), content.substr(4000, 200));
    EXPECT_EQ(stream.Read(&big[0], 5000), 5000);
    EXPECT_EQ(big, content.substr(4200, 5000));
    EXPECT_EQ(stream.Read(&big[0], 5000), 800);
    EXPECT_TRUE(stream.IsEndOfStream());
    EXPECT_FALSE(stream.ReadByte(byte));
    EXPECT_EQ(stream.PeekChar(), -1);
    // A zero count returns 0, but a null destination with a count of 1 raises Exception::Assertion
    // rather than returning a count.
    EXPECT_EQ(stream.Read(&big[0], 0), 0);
    EXPECT_THROW(stream.Read(nullptr, 1), Exception::Assertion);
}

TEST_F(FileStreamTest, WritesReachTheFileOnFlushAndAtTheEnd)
{
    {
        FileStream stream("out.txt", OPEN_TRUNCATE | OPEN_WRITE);
        EXPECT_EQ(stream.GetBufferSize(), 16384);
        // The ten bytes sit only in the buffer: the file on disk stays empty until Flush or
        // destruction.
        stream.WriteString("0123456789");
        EXPECT_EQ(ReadOsFile("out.txt"), "");
        // Read back before anything reached the file.
        EXPECT_EQ(stream.Seek(-5, 1), 5);
        char back[5];
        EXPECT_EQ(stream.Read(back, 5), 5);
        EXPECT_EQ(std::string(back, 5), "56789");
        stream.Seek(2, 0);
        stream.WriteByte('X');
        stream.Flush();
        EXPECT_EQ(ReadOsFile("out.txt"), "01X3456789");
        stream.Seek(0, 2);
        stream.WriteString("!");
    }
    EXPECT_EQ(ReadOsFile("out.txt"), "01X3456789!");
}

TEST_F(FileStreamTest, DirectWriteReplacesBufferedBytes)
{
    WriteOsFile("file.bin", std::string(8192, 'a'));
    FileStream stream("file.bin", OPEN_READ | OPEN_WRITE);
    char head[10];
    ASSERT_EQ(stream.Read(head, 10), 10); // the buffer now holds 'a's
    stream.Seek(0, 0);
    const std::string fresh(4096, 'b');
    // Offsets 0..4095 are rewritten with 'b'; the reads that follow must see the new bytes, not
    // the 'a's the first read left buffered.
    stream.Write(fresh.data(), static_cast<int>(fresh.size()));
    stream.Seek(0, 0);
    ASSERT_EQ(stream.Read(head, 10), 10);
    EXPECT_EQ(std::string(head, 10), std::string(10, 'b'));
    // Offset 4095 is the last rewritten byte and 4096 the first untouched one, hence "ba".
    stream.Seek(4095, 0);
    ASSERT_EQ(stream.Read(head, 2), 2);
    EXPECT_EQ(std::string(head, 2), "ba");
}

TEST_F(FileStreamTest, ReadsAndWritesShareOneBuffer)
{
    WriteOsFile("mixed.bin", std::string(100, 'h'));
    {
        FileStream stream("mixed.bin", OPEN_READ | OPEN_WRITE);
        stream.WriteString("abc");
        // The next byte comes from the file, read in behind the written ones.
        unsigned char byte = 0;
        EXPECT_TRUE(stream.PeekByte(byte));
        EXPECT_EQ(byte, 'h');
        EXPECT_EQ(ReadOsFile("mixed.bin").substr(0, 3), "abc"); // flushed first
        // PeekByte left the position at 3, so 'X' replaces the fourth byte and the read below
        // starts at 4, giving six 'h's from offsets 4..9.
        stream.WriteByte('X');
        char text[6];
        EXPECT_EQ(stream.Read(text, 6), 6);
        EXPECT_EQ(std::string(text, 6), "hhhhhh");
        stream.Seek(0, 0);
        EXPECT_EQ(stream.Read(text, 6), 6);
        EXPECT_EQ(std::string(text, 6), "abcXhh");

        // A larger buffer keeps its unwritten bytes.
        stream.Seek(98, 0);
        stream.WriteString("0123");
        // 10000 is rounded down to a multiple of 512, 19 * 512 = 9728; the "0123" written at
        // 98..101 survives the resize and already counts toward the size of 102.
        stream.SetBufferSize(10000);
        EXPECT_EQ(stream.GetBufferSize(), 9728);
        EXPECT_EQ(stream.GetSize(), 102);
    }
    const std::string content = ReadOsFile("mixed.bin");
    EXPECT_EQ(content.size(), 102u);
    EXPECT_EQ(content.substr(0, 4), "abcX");
    EXPECT_EQ(content.substr(96), "hh0123");
}

TEST_F(FileStreamTest, FilesOf2GbAreRefusedAndClosed)
{
    WriteOsFile("huge.bin", "");
    // 2147483648 is one past INT_MAX, the first size the stream refuses when opening.
    ASSERT_EQ(truncate((root + "/huge.bin").c_str(), 2147483648LL), 0);
    EXPECT_THROW(FileStream("huge.bin", OPEN_READ), Exception::Panic);
    EXPECT_NE(std::string(Detail::GetReportText())
                  .find("Failed to create file stream: files over 2Gb are not supported"),
              std::string::npos);
    // The file was closed: TearDown's unmount would be refused otherwise.

    // Writes stop at the largest size a stream can have.
    ASSERT_EQ(truncate((root + "/huge.bin").c_str(), INT_MAX - 1), 0);
    {
        FileStream stream("huge.bin", OPEN_READ | OPEN_WRITE);
        EXPECT_EQ(stream.Seek(0, 2), INT_MAX - 1);
        // From INT_MAX - 1, two bytes would end at INT_MAX + 1, so the write is refused as a
        // whole; the single byte after it reaches INT_MAX exactly and is accepted.
        EXPECT_THROW(stream.Write("ab", 2), Exception::Panic);
        EXPECT_NE(std::string(Detail::GetReportText()).find("FileStream does not support files over 2Gb"),
                  std::string::npos);
        stream.WriteByte('z');
        EXPECT_EQ(stream.GetSize(), INT_MAX);
        // A second byte would pass INT_MAX and is refused; the position stays at INT_MAX, and
        // after the close the file on disk ends there too.
        EXPECT_THROW(stream.WriteByte('!'), Exception::Panic);
        EXPECT_EQ(stream.GetPosition(), INT_MAX);
    }
    struct stat info;
    ASSERT_EQ(stat((root + "/huge.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, INT_MAX);
}

TEST_F(FileStreamTest, StreamsOverAWritablePackage)
{
    BundleSystem* bundles = BundleSystem::GetInstance();
    const std::string package = root + "/pack.dat";
    bundles->MountPackage(package, OPEN_TRUNCATE);
    bundles->SetBundlePathForWriting(package);
    std::string content = Numbers(20000); // more than the write buffer: written directly
    {
        FileStream stream("Dir/big.bin", OPEN_WRITE | OPEN_TRUNCATE | OPEN_CREATE_PATH);
        stream.Write(content.data(), static_cast<int>(content.size()));
        stream.WriteString("tail");
        // The file holds 20000 + 4 = 20004 bytes, so seeking to 20010 leaves a gap of 6 that reads
        // back as zeros, and '!' makes 20011.
        EXPECT_EQ(stream.Seek(20010, 0), 20010); // grows the file
        stream.WriteByte('!');
    }
    content += "tail" + std::string(6, '\0') + "!";
    {
        // Lowercase "dir" and uppercase "BIG" still find the file written as "Dir/big.bin" in the
        // package.
        FileStream reader("dir/BIG.bin", OPEN_READ);
        EXPECT_EQ(reader.GetSize(), 20011);
        std::string back(20011, '\0');
        EXPECT_EQ(reader.Read(&back[0], 100), 100);
        // After 100 bytes only 20011 - 100 = 19911 remain, so the larger request returns short.
        EXPECT_EQ(reader.Read(&back[100], 20000), 19911);
        EXPECT_EQ(back, content);
    }
    bundles->SetBundlePathForWriting("");
    EXPECT_TRUE(bundles->Unmount(package));
    bundles->MountPackage(package, OPEN_READ);
    {
        FileStream reader("Dir/big.bin", OPEN_READ);
        std::string back(20011, '\0');
        EXPECT_EQ(reader.Read(&back[0], 20011), 20011);
        EXPECT_EQ(back, content);
    }
    EXPECT_TRUE(bundles->Unmount(package));
}

TEST_F(FileStreamTest, SeekRules)
{
    WriteOsFile("hundred.bin", std::string(100, 'h'));
    {
        FileStream stream("hundred.bin", OPEN_READ | OPEN_WRITE);
        EXPECT_EQ(stream.Seek(-5, 0), 0);
        stream.Seek(0, 2);
        stream.WriteString("0123456789");
        EXPECT_EQ(stream.Seek(0, 2), 110); // unflushed bytes count
        EXPECT_EQ(stream.GetSize(), 110);
        EXPECT_EQ(stream.Seek(150, 0), 150); // a writable stream takes the target
        stream.Seek(1, 0);
        // From position 1, an offset of INT_MAX would reach INT_MAX + 1, past the largest size a
        // stream may have.
        EXPECT_THROW(stream.Seek(INT_MAX, 1), Exception::Panic);
        EXPECT_NE(std::string(Detail::GetReportText()).find("FileStream does not support files over 2Gb"),
                  std::string::npos);
    }
    // The seek to 150 alone grew the file to 150 by the close, with "0123456789" still at
    // 100..109.
    EXPECT_EQ(ReadOsFile("hundred.bin").size(), 150u);
    EXPECT_EQ(ReadOsFile("hundred.bin").substr(100, 10), "0123456789");

    FileStream reader("hundred.bin", OPEN_READ);
    EXPECT_EQ(reader.Seek(500, 0), 150); // a read-only stream stops at the end
}

TEST_F(FileStreamTest, SetSizeAndBufferSize)
{
    WriteOsFile("sized.bin", Numbers(1000));
    {
        FileStream stream("sized.bin", OPEN_READ | OPEN_WRITE);
        stream.Seek(800, 0);
        // Shrinking below the position, 800, pulls the position back to the new end, 500; growing
        // to 600 afterwards fills with zero bytes, as the final file check shows.
        stream.SetSize(500);
        EXPECT_EQ(stream.GetPosition(), 500);
        EXPECT_EQ(stream.GetSize(), 500);
        stream.SetSize(600);
        EXPECT_EQ(stream.GetSize(), 600);

        const struct
        {
            unsigned int asked;
            int capacity;
        } sizes[] = {{1000, 512}, {100, 512}, {100000, 32768}, {20000, 19968}, {4096, 4096}, {32768, 32768}};
        for (const auto& s : sizes)
        {
            stream.SetBufferSize(s.asked);
            EXPECT_EQ(stream.GetBufferSize(), s.capacity) << s.asked;
        }
    }
    EXPECT_EQ(ReadOsFile("sized.bin"), Numbers(500) + std::string(100, '\0'));

    FileStream reader("sized.bin", OPEN_READ);
    // A read-only stream refuses SetSize with a Panic but refuses writes with an Assertion, each
    // naming the method in the report text.
    EXPECT_THROW(reader.SetSize(10), Exception::Panic);
    EXPECT_NE(
        std::string(Detail::GetReportText())
            .find("Qel::FileStream.SetSize(): failed to set FileStream size because it was created only for "
                  "reading"),
        std::string::npos);
    EXPECT_THROW(reader.Write("x", 1), Exception::Assertion);
    EXPECT_NE(std::string(Detail::GetReportText())
                  .find("Qel::FileStream.Write(): Trying to write data to read-only stream"),
              std::string::npos);
    EXPECT_THROW(reader.WriteByte('x'), Exception::Assertion);
}

TEST_F(FileStreamTest, OpenFailureIsAStreamError)
{
    // The message combines the quoted name with the file system's current error text, so that text
    // must still describe the failed open when the exception is caught.
    try
    {
        FileStream stream("missing.txt", OPEN_READ);
        FAIL() << "opened";
    }
    catch (const Exception::Panic& error)
    {
        EXPECT_EQ(std::string(error.what()), "Failed to create file stream (\"missing.txt\"). " +
                                                 FileSystem::GetInstance()->GetErrorString());
    }
}

using QelTest::FileSizeLimit;

TEST_F(FileStreamTest, FailedFlushIsThrownOrReportedInTheDestructor)
{
    WriteOsFile("full", "");
    // The limit stays in force to the end of the test, so both flushes below fail.
    FileSizeLimit limit(1);
    {
        FileStream stream("full", OPEN_WRITE);
        stream.WriteString("lost");
        try
        {
            stream.Flush();
            ADD_FAILURE() << "flushed";
        }
        catch (const Exception::Panic& error)
        {
            // rfind from position 0 can only match at the start, so this checks the prefix alone
            // and leaves the file system's error text after it unchecked.
            EXPECT_EQ(std::string(error.what()).rfind("Failed to flush FileStream buffer (\"full\"). ", 0),
                      0u)
                << error.what();
        }
    }
    std::string captured;
    {
        QelTest::DebugCapture capture;
        // A flush failing in the destructor must not throw; it is written as an "Error:" line to
        // the debug output captured here.
        EXPECT_NO_THROW({
            FileStream stream("full", OPEN_WRITE | OPEN_TRUNCATE);
            stream.WriteString("lost");
        });
        captured = capture.Text();
    }
    EXPECT_NE(captured.find("Error: Failed to flush FileStream buffer (\"full\")"), std::string::npos)
        << captured;
}
} // namespace
