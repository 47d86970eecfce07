/*
 * Tests the text archive format: what OTextArchive writes for objects, fields, arrays, scalars,
 * escapes and floats, how ITextArchive reads the same forms, and ITextFileArchive reading a file
 * from a mounted bundle directory. Writer pairs an auto-resizing memory stream with an archive
 * that writes into it, so each test inspects exactly the bytes written. Reads wrap literal text in
 * a memory stream.
 */
#include "Common/TextArchive.h"
#include "Common/PropertyTypes.h"
#include "Common/CoreUtils.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>

using namespace Qel;
using QelTest::MakeStream;
using QelTest::PanicText;

namespace
{
struct Writer
{
    // stream is declared before archive, so it is constructed first and already exists when the
    // archive receives its address.
    explicit Writer(uint32_t flags = 0) : stream(0, MemoryStream::FLAG_AUTO_RESIZE), archive(&stream, flags)
    {
    }
    std::string Text() const { return stream.GetDataAsString(); }

    MemoryStream stream;
    OTextArchive archive;
};

TEST(OTextArchive, ObjectWithFieldInBothLineEndModes)
{
    // Flag value 1 gives CRLF line ends and 0 gives LF; the depth is back to 0 once each Begin has
    // been closed.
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
    // The strings written between values come out quoted, hence the " " separators in the expected
    // text; floats take five decimals, hex takes eight uppercase digits, and booleans run together
    // with no separator.
    w.archive.WriteFloat(1.0f);
    w.archive.WriteString(" ");
    w.archive.WriteFloat(-0.5f);
    w.archive.WriteString(" ");
    w.archive.WriteHex(0xFF00FF00u);
    w.archive.WriteString(" ");
    w.archive.WriteHex(10);
    w.archive.WriteString(" ");
    // INT_MIN is spelled -2147483647 - 1 because the literal 2147483648 is not an int.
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
    // Quote, backslash, newline, tab, carriage return and apostrophe each get a backslash escape,
    // and reading undoes them.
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
    // true lays the array out over lines even when it is empty; false keeps the items, nested
    // object included, on one line.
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
    // Each closing call that does not match the open context panics; the empty text shows that
    // nothing is written first.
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

TEST(OTextArchive, FloatsAsPrintfWouldWriteThemInTheCLocale)
{
    // Includes values with delicate five-decimal rounding, negative zero, integers beyond float
    // precision and the float extremes; each must match snprintf's %0.5f.
    const float values[] = {0.125f, 1e-6f,    -1e-6f,  0.000005f,   0.000015f, 2.675f,   1.0f / 3.0f,
                            -0.0f,  99999.5f, 1.5e10f, 16777217.0f, FLT_MAX,   -FLT_MAX, FLT_MIN};
    for (float v : values)
    {
        Writer w;
        w.archive.WriteFloat(v);
        char expected[64];
        std::snprintf(expected, sizeof(expected), "%0.5f", double(v));
        EXPECT_EQ(w.Text(), expected) << v;
    }
}

TEST(TextArchive, NumbersIgnoreADecimalCommaLocale)
{
    // The name is copied because the pointer setlocale returns may be overwritten by later calls.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // Skipped where neither decimal-comma locale is installed.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    Writer w;
    w.archive.WriteFloat(2.5f);
    auto in = MakeStream("1.25 -0.5");
    ITextArchive reader(&in, "test");
    const float first = reader.ReadFloat();
    const float second = reader.ReadFloat();
    // Restored before any check runs, so later tests see the previous locale whatever the results.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(w.Text(), "2.50000");
    EXPECT_EQ(first, 1.25f);
    EXPECT_EQ(second, -0.5f);
}

// Each enumeration stands in files as its number and reads back.
template <class E> void ExpectEnumerationText(E value, const char* text)
{
    // Writes through the type's PropertyTraits, then reads the same text back, checking both
    // directions.
    Writer w;
    PropertyTraits<E>::Write(w.archive, value);
    EXPECT_EQ(w.Text(), text);
    auto in = MakeStream(text);
    ITextArchive reader(&in, "test");
    EXPECT_EQ(PropertyTraits<E>::Read(reader), value) << text;
}

TEST(PropertyTypes, EnumerationsAreWrittenAsNumbers)
{
    ExpectEnumerationText(MARKER_DESTROY, "3");
    ExpectEnumerationText(HIT_TEST_ALPHA, "2");
    ExpectEnumerationText(BLEND_ADD, "2");
    ExpectEnumerationText(BLEND_SILHOUETTE, "7");
    ExpectEnumerationText(PARTICLES_LINKAGE_PARENT, "1");
    ExpectEnumerationText(EMITTER_AREA, "3");
    // A flag combination is also written as a single number.
    ExpectEnumerationText(EmissionType(EMISSION_INNER | EMISSION_OUTER), "3");
    ExpectEnumerationText(ALIGN_HORIZONTAL_NONE, "-1");
    ExpectEnumerationText(ALIGN_VERTICAL_BOTTOM, "2");
    ExpectEnumerationText(SOUND_GROUP_SFX_SUB_5, "13");
    ExpectEnumerationText(SOUND_GROUP_UI_SUB_1, "16");
    EXPECT_EQ(SOUND_GROUP_MAX, 17);

    // These names reach files inside typed animator class names.
    EXPECT_EQ(GetTypeName<BlendMode>(), "Qel::BlendMode");
    EXPECT_EQ(GetTypeName<EmitterShape>(), "Qel::EmitterShape");
    EXPECT_EQ(GetTypeName<EmissionType>(), "Qel::EmissionType");
    EXPECT_EQ(GetTypeName<SoundGroupType>(), "Qel::SoundGroupType");
    // The alignment types report names without a namespace.
    EXPECT_EQ(GetTypeName<HorizontalAlignment>(), "HorizontalAlignment");
    EXPECT_EQ(GetTypeName<VerticalAlignment>(), "VerticalAlignment");
}

TEST(OTextArchive, NonFiniteFloatsAreWrittenReadably)
{
    Writer w;
    // NaN and the infinities read back as 0 and plus or minus FLT_MAX; the ReadString calls
    // consume the quoted separators between them.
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
    // The second argument is only the name the archive reports.
    ITextArchive reader(&in, "font.fnt");
    EXPECT_EQ(reader.GetName(), "font.fnt");
    // The # lines are skipped as comments, and PeekClassName leaves the name in place, so
    // BeginObject returns it again.
    EXPECT_EQ(reader.PeekClassName(), "Qel::Font");
    EXPECT_EQ(reader.BeginObject(), "Qel::Font");
    EXPECT_FALSE(reader.IsObjectEnd());
    EXPECT_EQ(reader.PeekFieldName(), "Keys");
    // A wrong expected field name asserts with a short message naming the field that was found.
    EXPECT_EQ(QelTest::ThrownText<Exception::Assertion>([&] { reader.ReadExpectedField("Frames"); }),
              "Unexpected field name: Keys");
    reader.BeginArray();
    EXPECT_FALSE(reader.IsArrayEnd());
    // ReadInt and ReadUInt both accept a plain positive number.
    EXPECT_EQ(reader.ReadInt(), 1);
    EXPECT_EQ(reader.ReadUInt(), 2u);
    EXPECT_TRUE(reader.IsArrayEnd());
    reader.EndArray();
    EXPECT_TRUE(reader.IsObjectEnd());
    reader.EndObject();
}

TEST(ITextArchive, StructuredValuesTakeExactlyTheirItemCount)
{
    // EaseParameters reads three items and RandomPair two, in median then variation order; a
    // number with a leading dot such as .25 is accepted.
    auto good = MakeStream("[ 1 2 3.5 ] [ .25 -4 ]");
    ITextArchive reader(&good, "test");
    EaseParameters ease;
    ReadFromArchive(reader, ease);
    EXPECT_EQ(ease.scale, 3.5f);
    RandomPair pair;
    ReadFromArchive(reader, pair);
    EXPECT_EQ(pair.median, 0.25f);
    EXPECT_EQ(pair.variation, -4.0f);

    // A Vector2 reads exactly two items, so a third one asserts where the ']' was expected.
    auto tooMany = MakeStream("[ 1 2 3 ]");
    ITextArchive bad(&tooMany, "test");
    Vector2 v;
    EXPECT_NE(QelTest::ThrownText<Exception::Assertion>([&] { ReadFromArchive(bad, v); })
                  .find("Couldn't get expected ']'"),
              std::string::npos);
}
} // namespace

#include "Common/BundleSystem.h"
#include "Common/TextFileArchive.h"
#include <cstdlib>
#include <fstream>
#include <stdlib.h>

namespace
{
TEST(ITextFileArchive, ReadsAFileOfTheMountedBundles)
{
    // Unmounted and removed however the test ends.
    struct MountedDirectory
    {
        // The directory member is built before the constructor body mounts it, and destroyed only
        // after the destructor body unmounts it.
        QelTest::TemporaryDirectory directory{"qel_archive_"};
        MountedDirectory() { BundleSystem::GetInstance()->MountDirectory(directory.Path()); }
        ~MountedDirectory() { BundleSystem::GetInstance()->Unmount(directory.Path()); }
    } mounted;
    // The file uses CRLF line ends and reads the same as LF text.
    mounted.directory.Write("font.fnt", "\"Qel::Font\" {\r\n\tCharCode 32\r\n}\r\n");
    {
        // Scoped so the archive is destroyed before the directory is unmounted.
        ITextFileArchive archive("font.fnt");
        EXPECT_EQ(archive.GetName(), "font.fnt");
        EXPECT_EQ(archive.BeginObject(), "Qel::Font");
        archive.ReadExpectedField("CharCode");
        EXPECT_EQ(archive.ReadInt(), 32);
        archive.EndField();
        EXPECT_TRUE(archive.IsObjectEnd());
        archive.EndObject();
    }
}

TEST(ITextFileArchive, MissingFileIsTheFileStreamsFailure)
{
    // Constructing the archive on a missing path panics at once.
    const std::string text =
        QelTest::ThrownText<Exception::Panic>([] { ITextFileArchive archive("no/such/scene.txt"); });
    // rfind from position 0 checks that the message starts with this text.
    EXPECT_EQ(text.rfind("Failed to create file stream (\"no/such/scene.txt\")", 0), 0u) << text;
}
} // namespace
