/*
 * Reads and writes archives in the engine's text syntax. The input side is a thin layer over
 * TextParser: each archive call maps to one parser read or punctuation check, and syntax errors
 * come from the parser. The output side keeps a stack of open contexts, an indent depth and a
 * count of open inline arrays. While any inline array is open, every construct is written on one
 * line, with spaces in place of tabs and line ends. Begin and End calls must nest, and each End
 * checks the top of the stack first.
 */
#include "Common/TextArchive.h"
#include "Common/Diagnostics.h"
#include "Common/Stream.h"
#include <charconv>
#include <cmath>
#include <limits>

namespace Qel
{
// ---- reading ----

ITextArchive::ITextArchive(Stream* stream, const std::string& sourceName) : parser(stream), name(sourceName)
{
}

std::string ITextArchive::PeekClassName()
{
    // Past the blanks, a class that is not registered is reported at its
    // own line.
    parser.SkipWhitespace();
    return parser.PeekQuotedString();
}

std::string ITextArchive::PeekFieldName()
{
    return parser.PeekIdentifier();
}

std::string ITextArchive::BeginObject()
{
    std::string className = parser.ReadQuotedString();
    parser.Expect('{');
    return className;
}

void ITextArchive::EndObject()
{
    parser.Expect('}');
}

void ITextArchive::BeginArray()
{
    parser.Expect('[');
}

void ITextArchive::EndArray()
{
    parser.Expect(']');
}

bool ITextArchive::IsObjectEnd()
{
    return parser.PeekSignificantChar() == '}';
}

bool ITextArchive::IsArrayEnd()
{
    return parser.PeekSignificantChar() == ']';
}

std::string ITextArchive::BeginField()
{
    return parser.ReadIdentifier();
}

// The parser returns a double, which may be HUGE_VAL on overflow. Converting an out-of-range
// double to float is undefined in C++, so the value is compared against the float limits before
// the cast.
float ITextArchive::ReadFloat()
{
    const double value = parser.ReadFloat();
    const double largest = std::numeric_limits<float>::max();
    if (value > largest)
        return std::numeric_limits<float>::max();
    if (value < -largest)
        return -std::numeric_limits<float>::max();
    return float(value);
}

int32_t ITextArchive::ReadInt()
{
    return parser.ReadInt();
}

uint32_t ITextArchive::ReadUInt()
{
    return parser.ReadUInt();
}

uint32_t ITextArchive::ReadHex()
{
    return parser.ReadHex();
}

bool ITextArchive::ReadBool()
{
    return parser.ReadBool();
}

std::string ITextArchive::ReadString()
{
    return parser.ReadQuotedString();
}

std::string ITextArchive::GetName()
{
    return name;
}

// ---- writing ----

OTextArchive::OTextArchive(Stream* out, uint32_t archiveFlags)
    : depth(0), flags(archiveFlags), stream(out), inlineArrays(0)
{
}

void OTextArchive::Push(Context context)
{
    // Inline arrays are counted as well as stacked, so IsMultiLine answers from one counter
    // without scanning the stack.
    contexts.push_back(context);
    if (context == CONTEXT_INLINE_ARRAY)
        ++inlineArrays;
}

void OTextArchive::Pop(Context expected, Context alternative)
{
    // Two accepted contexts let EndArray pop either kind of array with one call; the other End
    // methods pass the same context twice.
    if (contexts.empty() || (contexts.back() != expected && contexts.back() != alternative))
        Detail::ArchiveContextMismatch();
    if (contexts.back() == CONTEXT_INLINE_ARRAY)
        --inlineArrays;
    contexts.pop_back();
}

void OTextArchive::Put(const char* text, size_t length)
{
    stream->Write(text, int(length));
}

void OTextArchive::PutEol()
{
    if (flags & FLAG_CRLF)
        Put("\r\n", 2);
    else
        Put("\n", 1);
}

void OTextArchive::PutTabs()
{
    static const char tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    // Writes depth tabs in chunks of at most 16 from one static string: a depth of 20 gives one
    // write of 16 tabs and one of 4.
    for (uint32_t left = depth; left > 0;)
    {
        const uint32_t n = left < 16 ? left : 16;
        Put(tabs, n);
        left -= n;
    }
}

void OTextArchive::BeginObject(const std::string& className)
{
    Push(CONTEXT_OBJECT);
    // Inside an inline array an object is written as "Cls" { with no indent or line end, and the
    // depth is left unchanged.
    if (!IsMultiLine())
    {
        WriteString(className);
        Put(" { ", 3);
        return;
    }
    PutTabs();
    WriteString(className);
    Put(" {", 2);
    PutEol();
    ++depth;
}

void OTextArchive::EndObject()
{
    Pop(CONTEXT_OBJECT, CONTEXT_OBJECT);
    if (!IsMultiLine())
    {
        Put("}", 1);
        return;
    }
    if (depth > 0)
        --depth;
    PutTabs();
    Put("}", 1);
    PutEol();
}

void OTextArchive::BeginArray(bool multiLine)
{
    // Push runs before the IsMultiLine test, so opening an inline array already counts it and its
    // "[" gets no line end. A multi-line array nested inside an inline one also stays on one line.
    Push(multiLine ? CONTEXT_MULTILINE_ARRAY : CONTEXT_INLINE_ARRAY);
    Put("[", 1);
    if (IsMultiLine())
    {
        PutEol();
        ++depth;
    }
}

void OTextArchive::EndArray()
{
    // The context is checked before anything is written.
    if (contexts.empty() ||
        (contexts.back() != CONTEXT_MULTILINE_ARRAY && contexts.back() != CONTEXT_INLINE_ARRAY))
        Detail::ArchiveContextMismatch();
    // The layout is chosen while the array is still on the stack. Popping first would make the
    // outermost inline array close in multi-line form, with tabs and "]" instead of " ]".
    if (IsMultiLine())
    {
        if (depth > 0)
            --depth;
        PutTabs();
        Put("]", 1);
    }
    else
        Put(" ]", 2);
    Pop(CONTEXT_MULTILINE_ARRAY, CONTEXT_INLINE_ARRAY);
}

void OTextArchive::BeginArrayItem()
{
    Push(CONTEXT_ARRAY_ITEM);
    // On one line each item starts with a space and EndArray adds " ]", so an array holding the
    // integer 3 comes out as "[ 3 ]".
    if (!IsMultiLine())
        Put(" ", 1);
}

void OTextArchive::EndArrayItem()
{
    Pop(CONTEXT_ARRAY_ITEM, CONTEXT_ARRAY_ITEM);
}

void OTextArchive::BeginField(const std::string& fieldName)
{
    Push(CONTEXT_FIELD);
    if (IsMultiLine())
        PutTabs();
    // The field name is written as given, unquoted; the reader takes only letters, digits and dots
    // as identifier characters.
    Put(fieldName);
    Put(" ", 1);
}

void OTextArchive::EndField()
{
    Pop(CONTEXT_FIELD, CONTEXT_FIELD);
    // A multi-line field ends its line; on one line a trailing space separates it from whatever
    // follows.
    if (!IsMultiLine())
        Put(" ", 1);
    else
        PutEol();
}

void OTextArchive::WriteFloat(float value)
{
    double v = value;
    if (std::isnan(value))
    {
        Warning("OTextArchive: NaN written as 0\n");
        v = 0.0;
    }
    else if (std::isinf(value))
    {
        Warning("OTextArchive: infinity written as the largest float\n");
        v = value > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    }
    char text[64];
    // Fixed notation with five decimals, so 1.5f becomes "1.50000". The largest float has 39
    // integer digits, so 64 characters hold it with its sign and decimals.
    const auto result = std::to_chars(text, text + sizeof(text), v, std::chars_format::fixed, 5);
    Put(text, size_t(result.ptr - text));
}

void OTextArchive::WriteInt(int32_t value)
{
    char text[16];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    Put(text, size_t(result.ptr - text));
}

void OTextArchive::WriteUInt(uint32_t value)
{
    char text[16];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    Put(text, size_t(result.ptr - text));
}

void OTextArchive::WriteHex(uint32_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    // The output is ten characters: "0x" and eight upper-case digits, most significant first. 255
    // becomes "0x000000FF", which ReadHex reads back within its eight-digit limit.
    char text[10] = {'0', 'x'};
    for (int i = 0; i < 8; ++i)
        text[2 + i] = digits[(value >> (28 - 4 * i)) & 0xF];
    Put(text, sizeof(text));
}

void OTextArchive::WriteBool(bool value)
{
    if (value)
        Put("true", 4);
    else
        Put("false", 5);
}

void OTextArchive::WriteString(const std::string& value)
{
    // Strings are written in double quotes. Every escape written here is one that
    // TextParser::ReadQuotedString decodes, so tabs, line breaks, both quotes and backslashes
    // round-trip, and no raw newline reaches the file, where the reader would reject it.
    std::string text;
    text.reserve(value.size() + 2);
    text.push_back('"');
    for (char c : value)
    {
        switch (c)
        {
        case '\t':
            text += "\\t";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '"':
            text += "\\\"";
            break;
        case '\'':
            text += "\\'";
            break;
        case '\\':
            text += "\\\\";
            break;
        default:
            text.push_back(c);
        }
    }
    text.push_back('"');
    Put(text);
}
} // namespace Qel
