/*
 * Checks the text parser's token readers against a table of inputs. Each input either yields a
 * value, rendered as text, or fails with an Assertion whose report carries an expected message.
 * Each table row feeds a fresh stream to a new parser. ReadToken picks the reader from the row's
 * Op and turns its result into a string, so every kind compares the same way. Separate tests cover
 * peeking without consuming, line tracking at and past the end, the line quoted in syntax errors,
 * very long lines, a 0xFF byte inside a string and floats beyond double range.
 */
#include "Common/TextParser.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <cstring>
#include <ostream>
#include <cmath>

using Qel::TextParser;
using QelTest::MakeStream;

namespace
{
// Selects which parser reader a row exercises. PrintTo's name table is indexed by this enum's
// integer value, so the two orders must match.
enum class Op
{
    Int,
    UInt,
    Float,
    Hex,
    Bool,
    Identifier,
    Quoted,
};

struct TokenCase
{
    const char* input;
    Op op;
    // The value read, as text; empty when an error is expected.
    const char* value;
    // The error message expected; empty when the read succeeds.
    const char* error;
};

// Runs one reader and renders its result as text: integers through std::to_string, floats through
// %g, booleans as true or false, and strings as returned. A thrown error is not caught here, and
// the error rows rely on it reaching the caller.
std::string ReadToken(TextParser& parser, Op op)
{
    switch (op)
    {
    case Op::Int:
        return std::to_string(parser.ReadInt());
    case Op::UInt:
        return std::to_string(parser.ReadUInt());
    case Op::Float:
    {
        char text[64];
        // %g keeps six significant digits and drops trailing zeros, so -0.50000 prints as -0.5 and
        // 3. prints as 3.
        std::snprintf(text, sizeof(text), "%g", parser.ReadFloat());
        return text;
    }
    case Op::Hex:
        return std::to_string(parser.ReadHex());
    case Op::Bool:
        return parser.ReadBool() ? "true" : "false";
    case Op::Identifier:
        return parser.ReadIdentifier();
    case Op::Quoted:
        return parser.ReadQuotedString();
    }
    // Reached only for a value outside the enum, since every named Op returns inside the switch.
    return "";
}

// The expectations encode each reader's edge rules. Int saturates at the 32-bit limits instead of
// failing. UInt accepts no sign and wraps 4294967296 to 0. Float stops before an exponent, so 1e5
// reads as 1. Hex needs a 0x or 0X prefix and at most eight digits. Bool is case-sensitive. An
// identifier stops at an underscore or hyphen, and { yields an empty name with no error.
const TokenCase tokenCases[] = {
    // integers
    {"-12", Op::Int, "-12", ""},
    {"+7", Op::Int, "7", ""},
    {"  \t\r\n42", Op::Int, "42", ""},
    {"-", Op::Int, "", "Couldn't find expected integer expression"},
    {"x", Op::Int, "", "Couldn't find expected integer expression"},
    {"99999999999", Op::Int, "2147483647", ""},
    {"-99999999999999999999999", Op::Int, "-2147483648", ""},
    {"-2147483648", Op::Int, "-2147483648", ""},
    // unsigned integers
    {"4294967295", Op::UInt, "4294967295", ""},
    {"4294967296", Op::UInt, "0", ""},
    {"-1", Op::UInt, "", "Couldn't find expected integer expression"},
    {"+1", Op::UInt, "", "Couldn't find expected integer expression"},
    // floating point
    {"3", Op::Float, "3", ""},
    {"3.", Op::Float, "3", ""},
    {".5", Op::Float, "0.5", ""},
    {"-0.50000", Op::Float, "-0.5", ""},
    {"+2.25", Op::Float, "2.25", ""},
    {"1e5", Op::Float, "1", ""},
    {".", Op::Float, "", "Couldn't find expected floating-point expression"},
    {"-.", Op::Float, "", "Couldn't find expected floating-point expression"},
    {"abc", Op::Float, "", "Couldn't find expected floating-point expression"},
    // hexadecimal
    {"0x0", Op::Hex, "0", ""},
    {"0x00000000FF", Op::Hex, "255", ""},
    {"0xffFFffFF", Op::Hex, "4294967295", ""},
    {"0XFFffFFff", Op::Hex, "4294967295", ""},
    {"0x00FF80C0", Op::Hex, "16744640", ""},
    {"0x", Op::Hex, "", "Invalid number"},
    {"0x123456789", Op::Hex, "", "Invalid number"},
    {"0x1X2", Op::Hex, "", "Invalid number"},
    {"FF", Op::Hex, "", "Invalid number"},
    {"12", Op::Hex, "", "Invalid number"},
    // booleans
    {"true", Op::Bool, "true", ""},
    {"1", Op::Bool, "true", ""},
    {"false", Op::Bool, "false", ""},
    {"0", Op::Bool, "false", ""},
    {"TRUE", Op::Bool, "", "Couldn't find expected boolean expression"},
    {"yes", Op::Bool, "", "Couldn't find expected boolean expression"},
    // bare names
    {"Text_Color", Op::Identifier, "Text", ""},
    {"a.b9-c", Op::Identifier, "a.b9", ""},
    {"{", Op::Identifier, "", ""},
    // quoted strings
    {"'say \"hi\"'", Op::Quoted, "say \"hi\"", ""},
    {"\"it's\"", Op::Quoted, "it's", ""},
    {"\"a\\tb\"", Op::Quoted, "a\tb", ""},
    {"\"\\\"\\'\\\\\\n\\r\"", Op::Quoted, "\"'\\\n\r", ""},
    {"\"raw\rcr\"", Op::Quoted, "raw\rcr", ""},
    {"\"a\\qb\"", Op::Quoted, "", "Invalid escape sequence"},
    {"\"a\nb\"", Op::Quoted, "", "Illegal EOL found inside quoted string"},
    {"\"abc", Op::Quoted, "", "Unterminated string"},
    {"abc", Op::Quoted, "", "Illegal symbol found near quoted string"},
};

// A case shows as its operation and input, escaped, so that test names stay
// the same from run to run (the default printer shows the pointers' bytes).
void PrintTo(const TokenCase& c, std::ostream* out)
{
    // Digits for the \xNN escape, high nibble first, so a tab (byte 9) prints as \x09.
    static const char hex[] = "0123456789ABCDEF";
    static const char* const ops[] = {"Int", "UInt", "Float", "Hex", "Bool", "Identifier", "Quoted"};
    *out << ops[static_cast<int>(c.op)] << ':';
    for (const char* p = c.input; *p; ++p)
    {
        const unsigned char byte = static_cast<unsigned char>(*p);
        // Printable ASCII above space passes through, except brackets, backslash, double quote,
        // hash and semicolon. Everything else becomes an escape, including space, control bytes
        // and bytes above 0x7E.
        if (byte > ' ' && byte < 0x7F && !std::strchr("[]\\\"#;", byte))
            *out << *p;
        else
            *out << "\\x" << hex[byte >> 4] << hex[byte & 15];
    }
}

class TokenTest : public ::testing::TestWithParam<TokenCase>
{
};

// An empty error string selects the success path. Otherwise the read must throw an Assertion whose
// report contains the message framed as " Error: <message>" plus a newline, the layout the
// syntax-error test below shows in full.
TEST_P(TokenTest, ReadsValueOrReportsError)
{
    const TokenCase& c = GetParam();
    auto stream = MakeStream(c.input);
    TextParser parser(&stream);
    if (*c.error == '\0')
    {
        EXPECT_EQ(ReadToken(parser, c.op), c.value) << c.input;
        return;
    }
    const std::string text = QelTest::ThrownText<Qel::Exception::Assertion>([&] { ReadToken(parser, c.op); });
    EXPECT_NE(text.find(std::string(" Error: ") + c.error + "\n"), std::string::npos)
        << c.input << " -> " << text;
}

INSTANTIATE_TEST_SUITE_P(Tokens, TokenTest, ::testing::ValuesIn(tokenCases));

// Peeking skips blanks and a # comment through its line end but leaves the stream at position 0;
// only the Read consumes. After the last token the parser reports end of input, line -1, and
// char(-1) from a further peek.
TEST(TextParser, SkipsBlanksAndCommentsAcrossLines)
{
    auto stream = MakeStream("  # note\n\tName");
    TextParser parser(&stream);
    EXPECT_EQ(parser.PeekIdentifier(), "Name");
    EXPECT_EQ(parser.PeekSignificantChar(), 'N');
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_EQ(parser.ReadIdentifier(), "Name");
    EXPECT_TRUE(parser.IsEof());
    EXPECT_EQ(parser.GetLineNumber(), -1);
    EXPECT_EQ(parser.PeekSignificantChar(), char(-1));
}

// GetReadLine gives the line of the current position. Once input is exhausted, it gives the last
// line that held a token; trailing blank lines, CRLF ends and a comment's line end do not move it.
// For A\nB\nC, two reads leave the position just after B, so the answer is 2. Asking must not move
// the stream, which the position check enforces.
TEST(TextParser, ReadLineIsThePositionsOrAtTheEndTheLastWritten)
{
    struct Case
    {
        const char* text;
        int reads; // identifiers read first
        int line;
    } cases[] = {
        {"A\nB\nC", 2, 2},             // just after B
        {"A\r\nB\r\n\tC D", 3, 3},     // just after C
        {"A\nB \n\n  \t\n", 3, 2},     // at the end: blank lines do not count
        {"A\r\nB\r\n\r\n \r\n", 3, 2}, // nor blank lines that end in CRLF
        {"A\nB # note\n\n", 3, 2},     // nor the line end of a comment
        {"", 1, 1},
    };
    for (const Case& c : cases)
    {
        auto stream = MakeStream(c.text);
        TextParser parser(&stream);
        for (int i = 0; i < c.reads; ++i)
            parser.ReadIdentifier();
        const int position = stream.GetPosition();
        EXPECT_EQ(parser.GetReadLine(), c.line) << c.text;
        EXPECT_EQ(stream.GetPosition(), position) << c.text;
    }
}

// The message names the line and quotes it up to its LF, so a CRLF line keeps its \r, as in the
// second case. With everything consumed the line number is -1, yet the first line is quoted.
TEST(TextParser, SyntaxErrorQuotesTheLineOfThePosition)
{
    struct Case
    {
        const char* text;
        int reads; // identifiers read before the failing Expect
        const char* expected;
    } cases[] = {
        {"A\r\nB\r\nC x y", 3,
         "Syntax error on line 3.\n Error: Couldn't get expected '{'\n Line was: C x y"},
        {"A x\r\nB\r\nC", 1, "Syntax error on line 1.\n Error: Couldn't get expected '{'\n Line was: A x\r"},
        {"A\nB\nx\n", 2, "Syntax error on line 3.\n Error: Couldn't get expected '{'\n Line was: x"},
        // Everything consumed: line -1, the first line quoted.
        {"A\nB", 2, "Syntax error on line -1.\n Error: Couldn't get expected '{'\n Line was: A"},
    };
    for (const Case& c : cases)
    {
        auto stream = MakeStream(c.text);
        TextParser parser(&stream);
        for (int i = 0; i < c.reads; ++i)
            parser.ReadIdentifier();
        EXPECT_EQ(QelTest::ThrownText<Qel::Exception::Assertion>([&] { parser.Expect('{'); }), c.expected);
    }
}

// Reading the long name leaves " +x", where the sign has no digit after it, so ReadInt fails. The
// message must still start with the fixed prefix. The whole text must be shorter than the line, so
// the quoted line is cut.
TEST(TextParser, VeryLongLineKeepsTheMessagePrefix)
{
    const std::string line(100000, 'z');
    auto stream = MakeStream(line + " +x");
    TextParser parser(&stream);
    parser.ReadIdentifier();
    const std::string text = QelTest::ThrownText<Qel::Exception::Assertion>([&] { parser.ReadInt(); });
    const std::string prefix =
        "Syntax error on line 1.\n Error: Couldn't find expected integer expression\n Line was: zzz";
    EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
    EXPECT_LT(text.size(), line.size());
}

// On platforms where char is signed, the byte 0xFF equals char(-1), the value PeekSignificantChar
// returns at end of input. Inside a quoted string it must be kept as data, not taken as the end.
TEST(TextParser, ByteFFInsideStringIsData)
{
    auto stream = MakeStream(std::string("\"a\xFF") + "b\"");
    TextParser parser(&stream);
    EXPECT_EQ(parser.ReadQuotedString(), "a\xFF"
                                         "b");
}

// A 400-digit integer part exceeds double's range and must come back infinite rather than fail.
// The next token, a 1 after 400 zeros, underflows and must read as exactly 0.
TEST(TextParser, FloatMagnitudeBeyondDoubleIsInfinite)
{
    auto stream = MakeStream(std::string(400, '9') + " 0." + std::string(400, '0') + "1");
    TextParser parser(&stream);
    EXPECT_TRUE(std::isinf(parser.ReadFloat()));
    EXPECT_EQ(parser.ReadFloat(), 0.0);
}
} // namespace
