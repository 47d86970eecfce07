// Qel::Localization: the dictionary of localised texts ("Dictionary.txt").
//
// The file is 8-bit text, optionally behind a UTF-8 byte-order mark; UTF-16
// and UTF-32 files are refused. Each entry is a key in square brackets
// followed by its text, which runs to the next '[' or the end of the file:
//     [MENU_START]
//     Start game
// One line end after the key and up to two at the end of the text are not
// part of it. Bytes before the first '[' are ignored; there is no escape.
// Keys are case-sensitive. Main thread only.
#pragma once
#include <map>
#include <string>

namespace Qel
{
class Stream;

// Byte-order marks, as DetectByteOrder answers them.
enum : int
{
    BYTE_ORDER_NONE = 0,
    BYTE_ORDER_UTF8 = 1,     // EF BB BF
    BYTE_ORDER_UTF16_BE = 2, // FE FF
    BYTE_ORDER_UTF16_LE = 3, // FF FE (a UTF-32 little-endian mark too)
    BYTE_ORDER_UTF32_BE = 4, // 00 00 FE FF
};

// Reads the mark from the start of the stream and leaves the stream after
// it; without a mark the stream is back at 0. A stream of fewer than two
// bytes gives BYTE_ORDER_NONE and is not rewound.
int DetectByteOrder(Stream& stream);

// The bytes up to the delimiter (or the end); the delimiter stays unread.
std::string ReadUntil(Stream& stream, char delimiter);

class Localization
{
public:
    // Adds the entries of a dictionary file of the bundle system; a missing
    // file changes nothing. A UTF-16 or UTF-32 file is the panic
    // "Unsupported byte order in '<path>'".
    void Load(const std::string& path);
    // The same from any stream; `name` stands for the path in the panic.
    void Load(Stream& stream, const std::string& name);

    // The text of the key, or an empty string.
    std::string GetText(const std::string& key) const;
    size_t GetCount() const { return texts.size(); }
    const std::map<std::string, std::string>& GetTexts() const { return texts; }

    // The application's dictionary, which Localize reads; the application
    // sets it while it owns one, null when it has none.
    static void SetApplicationDictionary(const Localization* dictionary);
    static const Localization* GetApplicationDictionary();

private:
    std::map<std::string, std::string> texts;
};

// The application dictionary's text for the key, or the key itself when
// there is no dictionary or its text is missing or empty.
std::string Localize(const std::string& key);
} // namespace Qel
