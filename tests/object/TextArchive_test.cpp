#include "Common/TextArchive.h"
#include "Common/PropertyTypes.h"
#include "tests/object/TestSupport.h"
#include <cfloat>
#include <cmath>

using namespace Qel;
using QelTest::MakeStream;
using QelTest::PanicText;

namespace
{
struct Writer
{
    explicit Writer(uint32_t flags = 0) : stream(0, MemoryStream::FLAG_AUTO_RESIZE), archive(&stream, flags)
    {
    }
    std::string Text() const { return stream.GetDataAsString(); }

    MemoryStream stream;
    OTextArchive archive;
};

TEST(OTextArchive, ObjectWithFieldInBothLineEndModes)
{
    for (uint32_t flags : {1u, 0u})
    {
        Writer w(flags);
        w.archive.BeginObject("Qel::Font");
        w.archive.BeginField("CharCode");
        w.archive.WriteInt(32);
        w.archive.EndField();
        w.archive.EndObject();
        const std::string eol = flags ? "\r\n" : "\n";
        EXPECT_EQ(w.Text(), "\"Qel::Font\" {" + eol + "\tCharCode 32" + eol + "}" + eol);
        EXPECT_TRUE(w.archive.IsBalanced());
        EXPECT_EQ(w.archive.GetDepth(), 0u);
    }
}

TEST(OTextArchive, ScalarForms)
{
    Writer w;
    w.archive.WriteFloat(1.0f);
    w.archive.WriteString(" ");
    w.archive.WriteFloat(-0.5f);
    w.archive.WriteString(" ");
    w.archive.WriteHex(0xFF00FF00u);
    w.archive.WriteString(" ");
    w.archive.WriteHex(10);
    w.archive.WriteString(" ");
    w.archive.WriteInt(-2147483647 - 1);
    w.archive.WriteString(" ");
    w.archive.WriteUInt(4294967295u);
    w.archive.WriteString(" ");
    w.archive.WriteBool(true);
    w.archive.WriteBool(false);
    EXPECT_EQ(
        w.Text(),
        "1.00000\" \"-0.50000\" \"0xFF00FF00\" \"0x0000000A\" \"-2147483648\" \"4294967295\" \"truefalse");
}

TEST(OTextArchive, StringEscapesRoundTrip)
{
    Writer w;
    const std::string value = "a\"b\\\n\t\r'";
    w.archive.WriteString(value);
    EXPECT_EQ(w.Text(), "\"a\\\"b\\\\\\n\\t\\r\\'\"");
    auto in = MakeStream(w.Text());
    ITextArchive reader(&in, "test");
    EXPECT_EQ(reader.ReadString(), value);
}

TEST(OTextArchive, InlineAndMultiLineArrays)
{
    Writer w;
    w.archive.BeginObject("X");
    w.archive.BeginField("Position");
    WriteToArchive(w.archive, Vector2(1, 2));
    w.archive.EndField();
    w.archive.BeginField("Items");
    w.archive.BeginArray(true);
    w.archive.EndArray();
    w.archive.EndField();
    w.archive.BeginField("Inline");
    w.archive.BeginArray(false);
    w.archive.BeginArrayItem();
    w.archive.BeginObject("Y");
    w.archive.BeginField("A");
    w.archive.WriteInt(1);
    w.archive.EndField();
    w.archive.EndObject();
    w.archive.EndArrayItem();
    w.archive.EndArray();
    w.archive.EndField();
    w.archive.EndObject();
    EXPECT_EQ(w.Text(), "\"X\" {\n"
                        "\tPosition [ 1.00000 2.00000 ]\n"
                        "\tItems [\n"
                        "\t]\n"
                        "\tInline [ \"Y\" { A 1 } ]\n"
                        "}\n");
    EXPECT_TRUE(w.archive.IsBalanced());
}

TEST(OTextArchive, MismatchedClosingCallsPanicBeforeWriting)
{
    const std::string mismatch = PanicText("Common/Archive.cpp", 298, "Mismatch archive context");
    {
        Writer w;
        EXPECT_EQ(QelTest::ThrownText<Exception::Panic>([&] { w.archive.EndField(); }), mismatch);
    }
    {
        Writer w;
        EXPECT_EQ(QelTest::ThrownText<Exception::Panic>([&] { w.archive.EndArray(); }), mismatch);
        EXPECT_EQ(w.Text(), "");
    }
    {
        Writer w;
        w.archive.BeginField("A");
        EXPECT_EQ(QelTest::ThrownText<Exception::Panic>([&] { w.archive.EndObject(); }), mismatch);
        EXPECT_EQ(QelTest::ThrownText<Exception::Panic>([&] { w.archive.EndArrayItem(); }), mismatch);
    }
}

TEST(OTextArchive, NonFiniteFloatsAreWrittenReadably)
{
    Writer w;
    w.archive.WriteFloat(std::nanf(""));
    w.archive.WriteString(" ");
    w.archive.WriteFloat(INFINITY);
    w.archive.WriteString(" ");
    w.archive.WriteFloat(-INFINITY);
    auto in = MakeStream(w.Text());
    ITextArchive reader(&in, "test");
    EXPECT_EQ(reader.ReadFloat(), 0.0f);
    reader.ReadString();
    EXPECT_EQ(reader.ReadFloat(), FLT_MAX);
    reader.ReadString();
    EXPECT_EQ(reader.ReadFloat(), -FLT_MAX);
}

TEST(ITextArchive, ReadsStructureAndExpectedFields)
{
    auto in = MakeStream("\"Qel::Font\" {\n"
                         "  # a comment\n"
                         "  Keys [ 1 2 ]\n"
                         "  # closing\n"
                         "}\n");
    ITextArchive reader(&in, "font.fnt");
    EXPECT_EQ(reader.GetName(), "font.fnt");
    EXPECT_EQ(reader.PeekClassName(), "Qel::Font");
    EXPECT_EQ(reader.BeginObject(), "Qel::Font");
    EXPECT_FALSE(reader.IsObjectEnd());
    EXPECT_EQ(reader.PeekFieldName(), "Keys");
    EXPECT_EQ(QelTest::ThrownText<Exception::Assertion>([&] { reader.ReadExpectedField("Frames"); }),
              "Unexpected field name: Keys");
    reader.BeginArray();
    EXPECT_FALSE(reader.IsArrayEnd());
    EXPECT_EQ(reader.ReadInt(), 1);
    EXPECT_EQ(reader.ReadUInt(), 2u);
    EXPECT_TRUE(reader.IsArrayEnd());
    reader.EndArray();
    EXPECT_TRUE(reader.IsObjectEnd());
    reader.EndObject();
}

TEST(ITextArchive, StructuredValuesTakeExactlyTheirItemCount)
{
    auto good = MakeStream("[ 1 2 3.5 ] [ .25 -4 ]");
    ITextArchive reader(&good, "test");
    EaseParameters ease;
    ReadFromArchive(reader, ease);
    EXPECT_EQ(ease.scale, 3.5f);
    RandomPair pair;
    ReadFromArchive(reader, pair);
    EXPECT_EQ(pair.median, 0.25f);
    EXPECT_EQ(pair.variation, -4.0f);

    auto tooMany = MakeStream("[ 1 2 3 ]");
    ITextArchive bad(&tooMany, "test");
    Vector2 v;
    EXPECT_NE(QelTest::ThrownText<Exception::Assertion>([&] { ReadFromArchive(bad, v); })
                  .find("Couldn't get expected ']'"),
              std::string::npos);
}
} // namespace

#include "Common/TextFileArchive.h"

namespace
{
TEST(ITextFileArchive, MissingFileIsTheFileStreamsFailure)
{
    const std::string text =
        QelTest::ThrownText<Exception::Panic>([] { ITextFileArchive archive("no/such/scene.txt"); });
    EXPECT_EQ(text.rfind("Failed to create file stream (\"no/such/scene.txt\")", 0), 0u) << text;
}
} // namespace
