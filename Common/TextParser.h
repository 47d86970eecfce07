// Tokenizer of the engine's text syntax (scene, object and font archives,
// ".attributes" files). It reads single bytes from a stream and keeps no
// state of its own: every look-ahead remembers the position and seeks back.
//
// Every read skips blanks, tabs, line ends and '#' comments first. Errors
// throw Qel::Exception::Assertion directly (no report, no handler), with the
// text "Syntax error on line N.\n Error: <message>\n Line was: <line>", so
// that loaders may catch them.
#pragma once
#include <cstdint>
#include <string>

namespace Qel
{
class Stream;

class TextParser
{
public:
    TextParser() : stream(nullptr) {}
    explicit TextParser(Stream* s) : stream(s) {}

    void SetStream(Stream* s) { stream = s; }
    Stream* GetStream() const { return stream; }

    // At the end of the stream; skips nothing.
    bool IsEof() const;
    void SkipWhitespace();
    // The first byte after whitespace and comments (-1 at the end); the
    // position does not change.
    char PeekSignificantChar();
    void Expect(char c);

    // Longest run of ASCII letters, digits and '.'; possibly empty.
    std::string ReadIdentifier();
    std::string PeekIdentifier();
    // Whether ReadIdentifier gives the whole text back: a name that a text
    // archive can hold.
    static bool IsIdentifier(const std::string& text);
    // Content of a string in double quotes or apostrophes, unescaped.
    std::string ReadQuotedString();
    std::string PeekQuotedString();

    // Beyond the 32-bit range the value saturates.
    int32_t ReadInt();
    // The low 32 bits of the (64-bit, saturated) decimal value; no sign.
    uint32_t ReadUInt();
    // No exponent form. Out-of-range magnitudes give infinity or zero.
    double ReadFloat();
    // "0x" and up to 8 significant hexadecimal digits, either case.
    uint32_t ReadHex();
    // "true", "1", "false" or "0".
    bool ReadBool();

    // 1-based line of the current position; -1 at the end of the stream.
    int32_t GetLineNumber();
    // The line a reader has reached, for messages: that of the current
    // position, or at the end of the stream that of the last byte that is
    // not whitespace (1 for an empty text). The position does not change.
    int32_t GetReadLine() const;
    [[noreturn]] void ThrowSyntaxError(const std::string& message);

private:
    // Next byte without consuming it; false at the end.
    bool Peek(unsigned char& byte) const;
    void Advance();
    void SeekTo(int position);
    std::string CollectDigits();

    Stream* stream;
};
} // namespace Qel
