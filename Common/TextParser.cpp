/*
 * Tokenises the engine's text syntax straight from a seekable stream, with one byte of lookahead.
 * Every read first skips blanks and '#' comments. The Peek variants save the stream position,
 * read, and seek back, so they need a stream that supports Seek. Signed integers and floats
 * saturate instead of overflowing. Each syntax error rescans the stream from the start to find the
 * line number, and throws an Exception::Assertion quoting that line.
 */
#include "Common/TextParser.h"
#include "Common/CoreUtils.h"
#include "Common/Exception.h"
#include "Common/Stream.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <charconv>
#include <limits>

namespace Qel
{
namespace
{
// A very long line is quoted only this far; the message keeps its prefix.
const size_t MaxQuotedLineLength = 4096;

bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool IsIdentifierChar(unsigned char c)
{
    // No underscore or other punctuation counts: "a_b" reads as the identifier "a" and stops at
    // '_'.
    return c == '.' || IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Decimal digits to a magnitude, saturated at the int64 maximum.
uint64_t DigitsToMagnitude(const std::string& digits)
{
    const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t value = 0;
    for (char c : digits)
    {
        const uint64_t d = uint64_t(c - '0');
        // value * 10 + d stays within limit exactly when value <= (limit - d) / 10 in integer
        // division, so the test stops before overflowing. A run of 25 nines gives the int64
        // maximum.
        if (value > (limit - d) / 10)
            return limit;
        value = value * 10 + d;
    }
    return value;
}
} // namespace

bool TextParser::IsEof() const
{
    return stream->IsEndOfStream();
}

bool TextParser::Peek(unsigned char& byte) const
{
    return stream->PeekByte(byte);
}

void TextParser::Advance()
{
    unsigned char byte;
    stream->ReadByte(byte);
}

void TextParser::SeekTo(int position)
{
    stream->Seek(position, SEEK_ORIGIN_BEGIN);
}

void TextParser::SkipWhitespace()
{
    // A '#' starts a comment running to the line end. The newline is then consumed as whitespace,
    // and a comment at the end of the stream simply runs out.
    bool inComment = false;
    unsigned char c;
    while (Peek(c))
    {
        if (inComment)
        {
            if (c == '\n')
                inComment = false;
        }
        else if (c == '#')
            inComment = true;
        else if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            break;
        Advance();
    }
}

char TextParser::PeekSignificantChar()
{
    const int position = stream->GetPosition();
    SkipWhitespace();
    unsigned char c;
    const bool has = Peek(c);
    SeekTo(position);
    // At the end of the stream the result is char(-1), never '}' or ']', so IsObjectEnd and
    // IsArrayEnd answer false there.
    return has ? char(c) : char(-1);
}

void TextParser::Expect(char expected)
{
    SkipWhitespace();
    unsigned char c;
    const bool has = stream->ReadByte(c);
    if (!has || char(c) != expected)
    {
        char message[64];
        std::snprintf(message, sizeof(message), "Couldn't get expected '%c'", expected);
        ThrowSyntaxError(message);
    }
}

std::string TextParser::ReadIdentifier()
{
    SkipWhitespace();
    std::string result;
    unsigned char c;
    while (Peek(c) && IsIdentifierChar(c))
    {
        result.push_back(char(c));
        Advance();
    }
    // An empty result means no identifier character came next; callers get "" rather than an
    // error.
    return result;
}

std::string TextParser::PeekIdentifier()
{
    const int position = stream->GetPosition();
    std::string result = ReadIdentifier();
    SeekTo(position);
    return result;
}

bool TextParser::IsIdentifier(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return IsIdentifierChar(c); });
}

std::string TextParser::ReadQuotedString()
{
    SkipWhitespace();
    unsigned char quote;
    // Either quote opens a string and only the same quote closes it, so an apostrophe needs no
    // escape inside double quotes.
    if (!Peek(quote) || (quote != '"' && quote != '\''))
        ThrowSyntaxError("Illegal symbol found near quoted string");
    Advance();

    std::string result;
    for (;;)
    {
        unsigned char c;
        if (!Peek(c))
            ThrowSyntaxError("Unterminated string");
        if (c == quote)
            break;
        if (c == '\\')
        {
            // The backslash is consumed by Advance and the escaped byte by ReadByte. The continue
            // then goes straight to the next Peek without a further Advance.
            Advance();
            unsigned char e;
            if (!stream->ReadByte(e))
                ThrowSyntaxError("Invalid escape sequence");
            switch (e)
            {
            case '"':
            case '\'':
            case '\\':
                result.push_back(char(e));
                break;
            case 'n':
                result.push_back('\n');
                break;
            case 'r':
                result.push_back('\r');
                break;
            case 't':
                result.push_back('\t');
                break;
            default:
                ThrowSyntaxError("Invalid escape sequence");
            }
            continue;
        }
        // A raw line break inside quotes is an error; a line break must be written as the \n
        // escape.
        if (c == '\n')
            ThrowSyntaxError("Illegal EOL found inside quoted string");
        result.push_back(char(c));
        Advance();
    }
    // Consumes the closing quote that ended the loop.
    Advance();
    return result;
}

std::string TextParser::PeekQuotedString()
{
    const int position = stream->GetPosition();
    std::string result = ReadQuotedString();
    SeekTo(position);
    return result;
}

std::string TextParser::CollectDigits()
{
    std::string digits;
    unsigned char c;
    while (Peek(c) && IsDigit(c))
    {
        digits.push_back(char(c));
        Advance();
    }
    return digits;
}

int32_t TextParser::ReadInt()
{
    SkipWhitespace();
    bool negative = false;
    unsigned char c;
    if (Peek(c) && (c == '-' || c == '+'))
    {
        negative = c == '-';
        Advance();
    }
    if (!Peek(c) || !IsDigit(c))
        ThrowSyntaxError("Couldn't find expected integer expression");
    const uint64_t magnitude = DigitsToMagnitude(CollectDigits());
    if (negative)
        return magnitude >= uint64_t(2147483648u) ? std::numeric_limits<int32_t>::min() : -int32_t(magnitude);
    return magnitude > uint64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                     : int32_t(magnitude);
}

uint32_t TextParser::ReadUInt()
{
    SkipWhitespace();
    unsigned char c;
    if (!Peek(c) || !IsDigit(c))
        ThrowSyntaxError("Couldn't find expected integer expression");
    // Only the low 32 bits are kept: "4294967297" reads as 1. A number past the int64 cap becomes
    // that cap first, whose low 32 bits are all ones.
    return uint32_t(DigitsToMagnitude(CollectDigits()) & 0xFFFFFFFFu);
}

double TextParser::ReadFloat()
{
    SkipWhitespace();
    bool negative = false;
    unsigned char c;
    if (Peek(c) && (c == '-' || c == '+'))
    {
        negative = c == '-';
        Advance();
    }
    const std::string whole = CollectDigits();
    std::string fraction;
    if (Peek(c) && c == '.')
    {
        Advance();
        fraction = CollectDigits();
    }
    // A lone sign or a lone "." has no digits and is rejected. No exponent form is read, so "1e5"
    // stops at 'e'.
    if (whole.empty() && fraction.empty())
        ThrowSyntaxError("Couldn't find expected floating-point expression");

    // Normalised so that the conversion accepts "5." and ".5" alike.
    std::string text;
    text.reserve(whole.size() + fraction.size() + 4);
    text += whole.empty() ? "0" : whole;
    text += '.';
    text += fraction.empty() ? "0" : fraction;

    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        value = whole.find_first_not_of('0') != std::string::npos ? HUGE_VAL : 0.0;
    return negative ? -value : value;
}

uint32_t TextParser::ReadHex()
{
    SkipWhitespace();
    std::string text;
    unsigned char c;
    while (Peek(c))
    {
        const unsigned char u = static_cast<unsigned char>(ToUpper(static_cast<char>(c)));
        if (!(IsDigit(u) || (u >= 'A' && u <= 'F') || u == 'X'))
            break;
        text.push_back(char(u));
        Advance();
    }
    // Letters are upper-cased as they are read, so "0xff" and "0XFF" are alike. The text must
    // start with "0X", have at least one character after it, and contain no further X.
    if (text.size() < 3 || text[0] != '0' || text[1] != 'X' || text.find('X', 2) != std::string::npos)
        ThrowSyntaxError("Invalid number");

    // Skips the prefix and leading zeros: "0x0001F" starts at '1' and gives 31, while "0x000" has
    // nothing left and gives 0. More than eight significant digits cannot fit 32 bits.
    const size_t start = text.find_first_not_of("0X");
    if (start == std::string::npos)
        return 0;
    if (text.size() - start > 8)
        ThrowSyntaxError("Invalid number");
    uint32_t value = 0;
    for (size_t i = start; i < text.size(); ++i)
    {
        const char d = text[i];
        value = (value << 4) | uint32_t(d <= '9' ? d - '0' : d - 'A' + 10);
    }
    return value;
}

bool TextParser::ReadBool()
{
    const std::string word = ReadIdentifier();
    // "1" and "0" arrive through ReadIdentifier because digits count as identifier characters.
    if (word == "true" || word == "1")
        return true;
    if (word == "false" || word == "0")
        return false;
    ThrowSyntaxError("Couldn't find expected boolean expression");
}

int32_t TextParser::GetLineNumber()
{
    if (stream->IsEndOfStream())
        return -1;
    const int position = stream->GetPosition();
    SeekTo(0);
    int32_t line = 1;
    // The line number is one plus the number of newlines before the current position; the position
    // is then restored.
    for (int i = 0; i < position; ++i)
    {
        unsigned char c;
        if (!stream->ReadByte(c))
            break;
        if (c == '\n')
            ++line;
    }
    SeekTo(position);
    return line;
}

int32_t TextParser::GetReadLine() const
{
    const int position = stream->GetPosition();
    const bool atEnd = stream->IsEndOfStream();
    stream->Seek(0, SEEK_ORIGIN_BEGIN);
    int32_t line = 1;
    int32_t lastSignificant = 1;
    unsigned char c;
    // At the end of input, the whole stream is scanned and the last line holding a non-blank byte
    // is returned, so trailing blank lines do not push the reported line past the content.
    // Elsewhere, newlines before the position are counted. The method is const only in that the
    // position is put back.
    for (int i = 0; (atEnd || i < position) && stream->ReadByte(c); ++i)
    {
        if (c == '\n')
            ++line;
        else if (c != ' ' && c != '\t' && c != '\r')
            lastSignificant = line;
    }
    stream->Seek(position, SEEK_ORIGIN_BEGIN);
    return atEnd ? lastSignificant : line;
}

void TextParser::ThrowSyntaxError(const std::string& message)
{
    const int32_t line = GetLineNumber();

    SeekTo(0);
    unsigned char c;
    // Rereads from the start up to the first byte of the failing line by passing line - 1
    // newlines. At the end of input the line is -1, so the loop is skipped and the first line is
    // quoted.
    for (int32_t skip = line - 1; skip > 0;)
    {
        if (!stream->ReadByte(c))
            break;
        if (c == '\n')
            --skip;
    }
    std::string quoted;
    while (stream->ReadByte(c) && c != '\n')
    {
        if (quoted.size() < MaxQuotedLineLength)
            quoted.push_back(char(c));
    }

    std::string text = "Syntax error on line ";
    text += std::to_string(line);
    text += ".\n Error: ";
    text += message;
    text += "\n Line was: ";
    text += quoted;
    // The stream is left just after the quoted line, not where the error arose.
    throw Exception::Assertion(text);
}
} // namespace Qel
