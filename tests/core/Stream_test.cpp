// Memory streams and the copies every stream inherits.
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/MemoryStream.h"
#include "tests/support/TestSupport.h"
#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace
{
using Qel::MemoryStream;

// Lives for each test, so a failed report throws a Qel exception and its text stays readable
// through GetReportText.
class StreamTest : public ::testing::Test
{
    QelTest::ThrowingReports reports;
};

// The report text expected when a stream that cannot resize is written past its end.
const char* const EndOfStream =
    "Failed to write data to MemoryStream: end of stream reached, and auto resize is not allowed";

// Capacity is size plus 512, rounded up to a multiple of 1024, and 0 for size 0: 512 gives 1024,
// 513 gives 1025, which rounds to 2048.
TEST_F(StreamTest, InitialCapacityIsSizePlus512RoundedTo1024)
{
    const struct
    {
        int size;
        int capacity;
    } cases[] = {{0, 0}, {1, 1024}, {100, 1024}, {512, 1024}, {513, 2048}, {600, 2048}, {1536, 2048}};
    for (const auto& c : cases)
    {
        MemoryStream stream(c.size, 0);
        EXPECT_EQ(stream.GetSize(), c.size) << c.size;
        EXPECT_EQ(stream.GetPosition(), 0);
        EXPECT_EQ(stream.GetCapacity(), c.capacity) << c.size;
    }
    MemoryStream zeroed(300, MemoryStream::FLAG_ZERO_INITIAL);
    EXPECT_EQ(zeroed.GetDataAsString(), std::string(300, '\0'));
}

TEST_F(StreamTest, GrowsGeometricallyThenByOneMebibyte)
{
    MemoryStream stream(0, MemoryStream::FLAG_AUTO_RESIZE);
    EXPECT_EQ(stream.GetCapacity(), 0);
    stream.WriteByte(1);
    EXPECT_EQ(stream.GetCapacity(), 1024);
    int expected = 1024;
    const std::string chunk(1024, 'x');
    while (stream.GetSize() < 3 * 1048576)
    {
        stream.Write(chunk.data(), static_cast<int>(chunk.size()));
        if (stream.GetSize() > expected)
            expected = expected >= 1048576 ? expected + 1048576 : expected * 2;
        ASSERT_EQ(stream.GetCapacity(), expected) << stream.GetSize();
    }
    EXPECT_EQ(expected, 4 * 1048576); // 1 MiB steps past 1 MiB

    // SetSize gives exactly the size asked; 0 releases the block.
    stream.SetSize(0);
    EXPECT_EQ(stream.GetCapacity(), 0);
    EXPECT_EQ(stream.GetPosition(), 0);
    stream.Write("abc", 3);
    EXPECT_EQ(stream.GetCapacity(), 1024);
}

TEST_F(StreamTest, WritingPastTheEndWithoutAutoResizePanics)
{
    MemoryStream empty(0, 0);
    // With size 0 and no auto resize, any write at all is past the end.
    EXPECT_THROW(empty.WriteByte(7), Qel::Exception::Panic);
    EXPECT_NE(std::string(Qel::Detail::GetReportText()).find(EndOfStream), std::string::npos);

    MemoryStream fixed(4, 0);
    fixed.Write("abcd", 4);
    EXPECT_THROW(fixed.Write("e", 1), Qel::Exception::Panic);
    fixed.Seek(1, 0);
    // Writes inside the existing size are always allowed.
    fixed.Write("XY", 2);
    EXPECT_EQ(fixed.GetDataAsString(), "aXYd");
}

TEST_F(StreamTest, SeekClampsOrGrows)
{
    QelTest::MallocJunk junk;
    MemoryStream fixed(10, 0);
    // Origin 0 counts from the start, 1 from the position, 2 from the end. A stream without auto
    // resize clamps to [0, size].
    EXPECT_EQ(fixed.Seek(50, 0), 10);
    EXPECT_EQ(fixed.GetSize(), 10);
    EXPECT_EQ(fixed.Seek(-5, 1), 5);
    EXPECT_EQ(fixed.Seek(-20, 2), 0);
    EXPECT_EQ(fixed.Seek(3, 7), 3); // unknown origin counts from the start

    MemoryStream growing(10, MemoryStream::FLAG_AUTO_RESIZE | MemoryStream::FLAG_ZERO_INITIAL |
                                 MemoryStream::FLAG_ZERO_GROWTH);
    // With auto resize, seeking past the end grows the size to the new position.
    EXPECT_EQ(growing.Seek(50, 0), 50);
    EXPECT_EQ(growing.GetSize(), 50);
    EXPECT_EQ(growing.Seek(5000, 0), 5000);
    EXPECT_EQ(growing.GetDataAsString(), std::string(5000, '\0'));
}

TEST_F(StreamTest, SizesPast2GbFailCleanly)
{
    // Positions near INT_MAX must not wrap: a seek stops at the end, a write
    // is refused before any byte moves.
    MemoryStream fixed(10, 0);
    fixed.Seek(5, 0);
    // 5 + INT_MAX would overflow an int; the seek stops at the size instead.
    EXPECT_EQ(fixed.Seek(INT_MAX, 1), 10);
    fixed.Seek(5, 0);
    EXPECT_THROW(fixed.Write("x", INT_MAX), Qel::Exception::Panic);
    EXPECT_NE(std::string(Qel::Detail::GetReportText()).find(EndOfStream), std::string::npos);

    MemoryStream growing(10, MemoryStream::FLAG_AUTO_RESIZE);
    growing.Seek(5, 0);
    // A growable stream refuses instead, with the 2Gb report, and keeps its size and position.
    EXPECT_THROW(growing.Write("x", INT_MAX), Qel::Exception::Panic);
    EXPECT_NE(
        std::string(Qel::Detail::GetReportText()).find("MemoryStream does not support streams over 2Gb"),
        std::string::npos);
    EXPECT_THROW(growing.Seek(INT_MAX, 1), Qel::Exception::Panic);
    EXPECT_EQ(growing.GetSize(), 10);
    EXPECT_EQ(growing.GetPosition(), 5);
}

TEST_F(StreamTest, ReadsBytesAndCharacters)
{
    const unsigned char bytes[] = {'a', 0xFF};
    MemoryStream stream(bytes, 2, 0);
    EXPECT_EQ(stream.GetCapacity(), 2);
    EXPECT_EQ(stream.PeekChar(), 'a');
    EXPECT_EQ(stream.ReadChar(), 'a');
    // PeekChar cannot tell a 0xFF byte from the end; PeekByte can.
    EXPECT_EQ(stream.PeekChar(), -1); // 0xFF reads as -1 like the end
    unsigned char byte = 0;
    EXPECT_TRUE(stream.PeekByte(byte));
    EXPECT_EQ(byte, 255);
    EXPECT_TRUE(stream.ReadByte(byte));
    EXPECT_FALSE(stream.ReadByte(byte));
    EXPECT_EQ(stream.ReadChar(), -1);
    EXPECT_TRUE(stream.IsEndOfStream());

    char out[4] = {};
    stream.Seek(0, 0);
    // With advance false the read reports 2 bytes, only what exists, and leaves the position
    // unchanged.
    EXPECT_EQ(stream.Read(out, 4, false), 2);
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_EQ(stream.Read(out, 0, true), 0);
    EXPECT_EQ(stream.Read(out, 1, true), 1);
    EXPECT_EQ(stream.GetPosition(), 1);

    // A null buffer with a nonzero size is an assertion.
    EXPECT_THROW(MemoryStream(nullptr, 3, 0), Qel::Exception::Assertion);
}

TEST_F(StreamTest, WriteStringAndDataAsString)
{
    MemoryStream stream(0, MemoryStream::FLAG_AUTO_RESIZE);
    stream.WriteString("ab");
    stream.WriteString(std::string("c\0d", 3));
    stream.Seek(1, 0);
    // The embedded null byte is kept, and GetDataAsString leaves the position alone.
    EXPECT_EQ(stream.GetDataAsString(), std::string("abc\0d", 5));
    EXPECT_EQ(stream.GetPosition(), 1);
}

TEST_F(StreamTest, CopyFromStreamKeepsTheSourcePosition)
{
    std::string content(70000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    MemoryStream source(content.data(), static_cast<int>(content.size()), 0);
    source.Seek(69700, 0);
    MemoryStream target(0, MemoryStream::FLAG_AUTO_RESIZE);
    // Copies from the source's position up to the count asked, here 70000 - 69700 = 300 bytes, and
    // restores the source position.
    target.CopyFrom(source, 1000000, false);
    EXPECT_EQ(target.GetSize(), 300);
    EXPECT_EQ(target.GetPosition(), 300);
    EXPECT_EQ(source.GetPosition(), 69700);
    EXPECT_EQ(target.GetDataAsString(), content.substr(69700));

    // Several transfer pieces, and rewind.
    source.Seek(0, 0);
    MemoryStream whole(0, MemoryStream::FLAG_AUTO_RESIZE);
    // With rewind true, the target ends at position 0.
    whole.CopyFrom(source, INT_MAX, true);
    EXPECT_EQ(whole.GetDataAsString(), content);
    EXPECT_EQ(whole.GetPosition(), 0);
}

// A source that delivers only part of what it holds.
class ShortReadStream : public MemoryStream
{
public:
    ShortReadStream(const std::string& content, int limit)
        : MemoryStream(content.data(), static_cast<int>(content.size()), 0), limit(limit)
    {
    }
    // Caps every read at limit bytes, so a copy receives less than it asked for.
    int Read(void* buffer, int size, bool advance) override
    {
        return MemoryStream::Read(buffer, std::min(size, limit), advance);
    }

private:
    int limit;
};

TEST_F(StreamTest, FailedCopyRewindsAndKeepsTheSourcePosition)
{
    // Each read gives at most 32767 bytes, one byte under 32768, and the copy of 35000 bytes is
    // expected to fail.
    ShortReadStream source(std::string(40000, 's'), 32768 - 1);
    source.Seek(100, 0);
    MemoryStream target(0, MemoryStream::FLAG_AUTO_RESIZE);
    target.WriteString("xyz");
    EXPECT_THROW(target.CopyFrom(source, 35000, true), Qel::Exception::Panic);
    EXPECT_NE(std::string(Qel::Detail::GetReportText()).find("Failed to copy data from stream"),
              std::string::npos);
    // On failure the target is rewound and keeps only "xyz"; the source returns to position 100.
    EXPECT_EQ(target.GetPosition(), 0);
    EXPECT_EQ(target.GetDataAsString(), "xyz"); // nothing of the failed piece
    EXPECT_EQ(source.GetPosition(), 100);
}

TEST_F(StreamTest, GrowthZeroFillsOnlyWithItsFlag)
{
    QelTest::MallocJunk junk;
    MemoryStream stream(4, MemoryStream::FLAG_ZERO_INITIAL | MemoryStream::FLAG_ZERO_GROWTH);
    stream.Write("abcd", 4);
    stream.SetSize(2);
    // Shrinking sets the capacity exactly and pulls the position back from 4 to 2.
    EXPECT_EQ(stream.GetCapacity(), 2);
    EXPECT_EQ(stream.GetPosition(), 2);
    stream.SetSize(6);
    // With FLAG_ZERO_GROWTH the 4 new bytes are zeros.
    EXPECT_EQ(stream.GetDataAsString(), std::string("ab\0\0\0\0", 6));
    stream.Seek(1, 0);
    stream.WriteByte('B'); // inside the content: overwritten, no growth
    EXPECT_EQ(stream.GetSize(), 6);
    EXPECT_EQ(stream.GetDataAsString(), std::string("aB\0\0\0\0", 6));
}

TEST_F(StreamTest, CopyFromStandardStream)
{
    std::istringstream source(std::string("0123456789"));
    source.seekg(4);
    MemoryStream target(0, MemoryStream::FLAG_AUTO_RESIZE);
    target.CopyFrom(source, 3, false);
    EXPECT_EQ(target.GetDataAsString(), "456");
    // The standard stream's read position is restored after the copy.
    EXPECT_EQ(static_cast<int>(source.tellg()), 4);
    target.CopyFrom(source, 100, true);
    // The second copy appends from the restored position 4 and then rewinds the target.
    EXPECT_EQ(target.GetDataAsString(), "456456789");
    EXPECT_EQ(target.GetPosition(), 0);

    std::istringstream broken("abc");
    broken.setstate(std::ios::badbit);
    // A stream in a bad state makes the copy panic.
    EXPECT_THROW(target.CopyFrom(broken, 3, false), Qel::Exception::Panic);
    EXPECT_NE(std::string(Qel::Detail::GetReportText()).find("Failed to copy data from stream"),
              std::string::npos);
}
} // namespace
