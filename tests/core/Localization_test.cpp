/*
 * Tests a dictionary loader that reads bracketed keys, and the text after each, from a byte
 * stream. The inputs are in-memory strings, a stream whose reads fail part way, and files in a
 * temporary directory mounted into the bundle system. FromText feeds a string straight to Load,
 * while the fixture writes files that Load then finds by name. Cases cover how line ends around an
 * entry are trimmed, which keys are kept or skipped, and how byte order marks are detected and
 * passed over. They also check that an unsupported encoding panics without losing entries loaded
 * earlier.
 */
#include "Common/BundleSystem.h"
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/Localization.h"
#include "Common/MemoryStream.h"
#include "tests/support/TestSupport.h"
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace
{
// Loads the string's bytes, without a terminating NUL, as a dictionary named Dictionary.txt.
Qel::Localization FromText(const std::string& text)
{
    Qel::MemoryStream stream(text.data(), static_cast<int>(text.size()), 0);
    Qel::Localization dictionary;
    dictionary.Load(stream, "Dictionary.txt");
    return dictionary;
}

TEST(LocalizationTest, EntriesLoseTheLineEndsAroundThem)
{
    // Trace for TWO LINES: its raw text is "\r\nOne\r\nTwo\r\n\r\n", and dropping one leading line
    // end and two trailing ones leaves "One\r\nTwo". THREE keeps one of its three trailing CRLFs,
    // LF keeps the second of its two leading "\n", and "ignored" comes before any '['.
    Qel::Localization d =
        FromText("ignored\r\n[MENU_START]\r\nStart game\r\n\r\n[TWO LINES]\r\nOne\r\nTwo\r\n\r\n"
                 "[THREE]\r\nx\r\n\r\n\r\n[ SPACED ] after space\n[LF]\n\nLead\n\n[MENU_START]\nLater");
    EXPECT_EQ(d.GetText("MENU_START"), "Later"); // the later text wins
    EXPECT_EQ(d.GetText("TWO LINES"), "One\r\nTwo");
    EXPECT_EQ(d.GetText("THREE"), "x\r\n");
    EXPECT_EQ(d.GetText(" SPACED "), " after space");
    EXPECT_EQ(d.GetText("LF"), "\nLead");
    // Keys are matched case-sensitively.
    EXPECT_EQ(d.GetText("menu_start"), "");
    EXPECT_EQ(d.GetText("ignored"), "");
    // Five distinct keys, because the repeated MENU_START is counted once.
    EXPECT_EQ(d.GetCount(), 5u);
}

TEST(LocalizationTest, OddEntries)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string key;
        std::string value;
        size_t count;
    };
    // An empty key is dropped, but its text still ends at the next '['. An unclosed bracket makes
    // the rest of the file a key with empty text. A lone CR after the key is stripped like a line
    // end.
    const Case cases[] = {
        {"empty file", "", "", "", 0},
        {"no bracket", "just text", "", "", 0},
        {"empty key skipped", "[]lost[K]v", "K", "v", 1},
        {"unclosed key", "[A]a[rest of\nfile", "rest of\nfile", "", 2},
        {"a text ends at the next key", "[A]x[B]y", "A", "x", 2},
        {"lone CR at the start", "[A]\r", "A", "", 1},
    };
    for (const Case& c : cases)
    {
        Qel::Localization d = FromText(c.text);
        EXPECT_EQ(d.GetCount(), c.count) << c.name;
        // Cases with an empty key check only the count.
        if (!c.key.empty())
        {
            EXPECT_EQ(d.GetText(c.key), c.value) << c.name;
        }
    }
}

TEST(LocalizationTest, ByteOrderMarks)
{
    struct Case
    {
        std::string bytes;
        int order;
        int positionAfter;
    };
    // The one-byte "A" is left at position 1 after reading, while the partial marks are rewound to
    // 0. FF FE followed by two zero bytes is reported as UTF-16 LE, consuming only two bytes.
    const Case cases[] = {
        {"", Qel::BYTE_ORDER_NONE, 0},
        {"A", Qel::BYTE_ORDER_NONE, 1}, // too short: not rewound
        {"\xEF\xBB\xBF[", Qel::BYTE_ORDER_UTF8, 3},
        {"\xEF\xBB[", Qel::BYTE_ORDER_NONE, 0},
        {"\xFE\xFF", Qel::BYTE_ORDER_UTF16_BE, 2},
        {"\xFF\xFE\x00\x00", Qel::BYTE_ORDER_UTF16_LE, 2},
        {std::string("\x00\x00\xFE\xFF", 4), Qel::BYTE_ORDER_UTF32_BE, 4},
        {std::string("\x00\x00\xFE", 3), Qel::BYTE_ORDER_NONE, 0},
    };
    for (const Case& c : cases)
    {
        Qel::MemoryStream stream(c.bytes.data(), static_cast<int>(c.bytes.size()), 0);
        EXPECT_EQ(Qel::DetectByteOrder(stream), c.order) << c.bytes.size();
        EXPECT_EQ(stream.GetPosition(), c.positionAfter) << c.bytes.size();
    }

    // Load skips a full UTF-8 mark. The two-byte partial mark is just bytes before the first '[',
    // so it is ignored too.
    EXPECT_EQ(FromText("\xEF\xBB\xBF[K]v").GetText("K"), "v");
    EXPECT_EQ(FromText("\xEF\xBB[K]v").GetText("K"), "v");
}

// A memory stream whose reads fail from a position on, before its end.
class FailingStream : public Qel::MemoryStream
{
public:
    FailingStream(const std::string& text, int failFrom)
        : Qel::MemoryStream(text.data(), static_cast<int>(text.size()), 0), failFrom(failFrom)
    {
    }
    // The position is checked before reading, so the byte at failFrom and every later one fail
    // even though the data is there.
    bool ReadByte(unsigned char& byte) override
    {
        return GetPosition() < failFrom && Qel::MemoryStream::ReadByte(byte);
    }

private:
    int failFrom;
};

TEST(LocalizationTest, ReadErrorEndsTheLoad)
{
    // Reads fail from position 4, the '[' of "[B]", so A keeps "x" and B is never read.
    FailingStream stream("[A]x[B]y", 4);
    Qel::Localization d;
    d.Load(stream, "Dictionary.txt");
    EXPECT_EQ(d.GetText("A"), "x");
    EXPECT_EQ(d.GetCount(), 1u);
}

TEST(LocalizationTest, ReadUntilLeavesTheDelimiter)
{
    Qel::MemoryStream stream("ab]cd", 5, 0);
    // ReadUntil stops on the delimiter without consuming it, so an immediate second call yields an
    // empty string. Only moving past the ']' reaches "cd".
    EXPECT_EQ(Qel::ReadUntil(stream, ']'), "ab");
    EXPECT_EQ(stream.GetPosition(), 2);
    EXPECT_EQ(Qel::ReadUntil(stream, ']'), "");
    stream.Seek(3, 0);
    EXPECT_EQ(Qel::ReadUntil(stream, ']'), "cd");
}

// Dictionary files read through the bundle system.
class LocalizationFileTest : public ::testing::Test
{
protected:
    // Mounting the temporary directory lets Load(name) find files written there; TearDown unmounts
    // it again.
    void SetUp() override { Qel::BundleSystem::GetInstance()->MountDirectory(root); }
    void TearDown() override { Qel::BundleSystem::GetInstance()->Unmount(root); }
    void Write(const std::string& name, const std::string& content)
    {
        // The temporary ofstream is closed at the end of this statement, so the bytes are on disk
        // before the next Load.
        std::ofstream(root + "/" + name, std::ios::binary) << content;
    }
    QelTest::TemporaryDirectory directory{"dictionary_test_"};
    // This is declared after directory so that it is initialized from an already created
    // directory; reordering the members would call Path() too early.
    const std::string root = directory.Path();
    QelTest::ThrowingReports reports;
};

TEST_F(LocalizationFileTest, LoadsFromTheBundlesAndRefusesWideText)
{
    Qel::Localization d;
    // No file exists yet, and loading yields no entries rather than failing.
    d.Load("Dictionary.txt");
    EXPECT_EQ(d.GetCount(), 0u);

    Write("Dictionary.txt", "[HELLO]\r\nHallo\r\n\r\n[BYE]\r\nTschuess\r\n");
    d.Load("Dictionary.txt");
    EXPECT_EQ(d.GetText("HELLO"), "Hallo");
    EXPECT_EQ(d.GetText("BYE"), "Tschuess");

    // FF FE marks UTF-16 LE text, which Load rejects with a panic whose report names the file.
    Write("Dictionary.txt", std::string("\xFF\xFE[\0K\0]\0", 8));
    try
    {
        d.Load("Dictionary.txt");
        FAIL() << "no panic";
    }
    catch (const Qel::Exception::Panic&)
    {
        EXPECT_NE(
            std::string(Qel::Detail::GetReportText()).find("Unsupported byte order in 'Dictionary.txt'"),
            std::string::npos)
            << Qel::Detail::GetReportText();
    }
    // The failed load leaves the entries from the previous load in place.
    EXPECT_EQ(d.GetText("HELLO"), "Hallo");
}
} // namespace
