/*
 * Tests the CRC-32 and Base64 routines against fixed values and round trips. Each codec helper
 * reads a std::string through one MemoryStream, writes into a MemoryStream flagged
 * FLAG_AUTO_RESIZE, and returns that stream's contents, so each case compares plain strings.
 */
#include "Common/Base64.h"
#include "Common/Crc32.h"
#include "Common/MemoryStream.h"
#include <gtest/gtest.h>
#include <string>

namespace
{
std::string Encode(const std::string& data, int lineLength)
{
    Qel::MemoryStream in(data.data(), static_cast<int>(data.size()), 0);
    Qel::MemoryStream out(0, Qel::MemoryStream::FLAG_AUTO_RESIZE);
    Qel::Base64Encode(in, out, lineLength);
    return out.GetDataAsString();
}

std::string Decode(const std::string& text)
{
    Qel::MemoryStream in(text.data(), static_cast<int>(text.size()), 0);
    Qel::MemoryStream out(0, Qel::MemoryStream::FLAG_AUTO_RESIZE);
    Qel::Base64Decode(in, out);
    return out.GetDataAsString();
}
} // namespace

TEST(Crc32, KnownValuesAndChaining)
{
    // The first argument is a running CRC: 0xCBF43926 is the standard check value for these nine
    // digits, zero bytes return the seed unchanged, and chaining 1234 then 56789 reaches the same
    // value.
    EXPECT_EQ(Qel::CalcCrc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Qel::CalcCrc32(5, "", 0), 5u);
    EXPECT_EQ(Qel::CalcCrc32(Qel::CalcCrc32(0, "1234", 4), "56789", 5), 0xCBF43926u);
    const unsigned char high[] = {0xFF, 0x80, 0x00};
    EXPECT_EQ(Qel::CalcCrc32(0, high, 3), 0x7A5A75B4u); // zlib's crc32 of the same bytes
}

TEST(Base64, EncodeTable)
{
    struct Case
    {
        std::string data;
        int lineLength;
        std::string expected;
    };
    // Every output line, the last one included, ends in CRLF. A line length of 3 still holds a
    // whole four-character group, and with 8 the seven bytes give eight characters, a break, then
    // the padded last group.
    const Case cases[] = {
        {"", 72, ""},
        {"abc", 72, "YWJj\r\n"},
        {"ab", 72, "YWI=\r\n"},
        {"a", 72, "YQ==\r\n"},
        {"abcdef", 3, "YWJj\r\nZGVm\r\n"},
        {"abcdefg", 8, "YWJjZGVm\r\nZw==\r\n"},
        // Bytes from 0x80 up index the alphabet as unsigned values.
        {std::string("\xFF\xFE\x80", 3), 72, "//6A\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encode(c.data, c.lineLength), c.expected) << c.data;
}

TEST(Base64, LineLayout)
{
    // 54 bytes make exactly 72 characters plus CRLF (74). 55 bytes need a 19th group, which goes
    // on its own line after the break: 74 + 6 = 80.
    std::string one = Encode(std::string(54, 'x'), 72);
    ASSERT_EQ(one.size(), 74u);
    EXPECT_EQ(one.substr(72), "\r\n");
    std::string two = Encode(std::string(55, 'x'), 72);
    ASSERT_EQ(two.size(), 80u);
    EXPECT_EQ(two.substr(74), "eA==\r\n");
}

TEST(Base64, DecodeTable)
{
    struct Case
    {
        std::string text;
        std::string expected;
    };
    // Padding is skipped like any other character outside the alphabet, so YQYWJj decodes as one
    // stream. YQYW gives 0x61 0x06 0x16 and Jj gives 0x26, while a lone Y gives nothing.
    const Case cases[] = {
        {"YWJj", "abc"},
        {"YW Jj\r\n", "abc"},
        {"YQ==", "a"},
        {"Y", ""},
        {"YQ==YWJj", std::string("\x61\x06\x16\x26", 4)},
        // Bytes outside the alphabet, high ones included, are skipped.
        {std::string("\xFF"
                     "YW\x80Jj\xC3",
                     8),
         "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.text), c.expected) << c.text;
}

TEST(Base64, RoundTripOfEveryByte)
{
    std::string data;
    for (int i = 0; i < 256; ++i)
        data += static_cast<char>(i);
    for (int lineLength : {0, 4, 72, 100})
        EXPECT_EQ(Decode(Encode(data, lineLength)), data) << lineLength;
}
