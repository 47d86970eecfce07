// Comparison, searching and transformation of 8-bit strings (declared in
// Common/CoreUtils.h).
#include "Common/CoreUtils.h"
#include <algorithm>
#include <cstring>

namespace Qel
{
namespace
{
bool InSet(const char* chars, char ch)
{
    // '\0' is excluded because strchr finds the terminator, which would otherwise match every NUL
    // byte.
    return ch != '\0' && std::strchr(chars, ch) != nullptr;
}

std::string TrimRightImpl(const char* text, size_t length, const char* chars)
{
    // A null set trims nothing.
    if (!chars)
        return std::string(text, length);
    while (length > 0 && InSet(chars, text[length - 1]))
        --length;
    return std::string(text, length);
}

// Keeps empty pieces between adjacent separators and after a leading one, but adds no trailing
// empty piece: "a,,b," gives {"a", "", "b"}, and an empty string gives no pieces.
template <class IsSeparator> std::vector<std::string> Split(const std::string& str, IsSeparator isSeparator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t i = 0; i < str.size(); ++i)
    {
        if (isSeparator(str[i]))
        {
            pieces.push_back(str.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < str.size())
        pieces.push_back(str.substr(start));
    return pieces;
}
} // namespace

bool CStringEquals(const char* a, const char* b)
{
    // Two nulls are equal; a null and a string are not.
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}

bool StringEqualsCString(const std::string& a, const char* b)
{
    return CStringEquals(a.c_str(), b);
}

bool StringEqualsString(const std::string& a, const std::string& b)
{
    // Compared as C strings, so only up to the first embedded NUL.
    return std::strcmp(a.c_str(), b.c_str()) == 0;
}

// Searches the inclusive range [from, to], clipped to the string: "hello", 'l', 0, 10 gives 2.
int FindCharInRange(const std::string& str, char ch, int from, int to)
{
    if (from > to)
        return -1;
    const int last = std::min(to, static_cast<int>(str.size()) - 1);
    for (int i = std::max(from, 0); i <= last; ++i)
        if (str[i] == ch)
            return i;
    return -1;
}

int FindLastCharInRange(const std::string& str, char ch, int from, int lowest)
{
    // Searches backwards from `from` down to `lowest`, both inclusive, clipped to the string.
    if (from < lowest)
        return -1;
    for (int i = std::min(from, static_cast<int>(str.size()) - 1); i >= std::max(lowest, 0); --i)
        if (str[i] == ch)
            return i;
    return -1;
}

int FindLastOfInRange(const std::string& str, const char* chars, int from, int lowest)
{
    // As FindLastCharInRange, matching any character of `chars`; a null set finds nothing.
    if (!chars || from < lowest)
        return -1;
    for (int i = std::min(from, static_cast<int>(str.size()) - 1); i >= std::max(lowest, 0); --i)
        if (InSet(chars, str[i]))
            return i;
    return -1;
}

int FindFirstOf(const std::string& str, const char* chars)
{
    if (!chars)
        return -1;
    for (size_t i = 0; i < str.size(); ++i)
        if (InSet(chars, str[i]))
            return static_cast<int>(i);
    return -1;
}

std::string Substring(const char* text, size_t pos, size_t count)
{
    // A position past the end gives an empty string, and the count is clamped to what follows pos.
    if (!text || count == 0)
        return std::string();
    const size_t length = std::strlen(text);
    if (pos >= length)
        return std::string();
    return std::string(text + pos, std::min(count, length - pos));
}

std::string Substring(const std::string& str, size_t pos, size_t count)
{
    // substr itself clamps the count to the end.
    if (count == 0 || pos >= str.size())
        return std::string();
    return str.substr(pos, count);
}

std::string ToLower(const std::string& str)
{
    std::string result(str);
    for (char& ch : result)
        ch = ToLower(ch);
    return result;
}

std::string ToUpper(const std::string& str)
{
    std::string result(str);
    for (char& ch : result)
        ch = ToUpper(ch);
    return result;
}

char ToUpper(char ch)
{
    // ASCII letters only; every other byte is returned unchanged.
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

char ToLower(char ch)
{
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

std::string Trim(const std::string& str)
{
    // Only spaces are trimmed, not tabs; an all-space string gives an empty one.
    const size_t first = str.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return str.substr(first, str.find_last_not_of(' ') - first + 1);
}

std::string TrimLeft(const std::string& str, const char* chars)
{
    // A null set returns an unchanged copy.
    if (!chars)
        return str;
    size_t first = 0;
    while (first < str.size() && InSet(chars, str[first]))
        ++first;
    return str.substr(first);
}

std::string TrimRight(const std::string& str, const char* chars)
{
    return TrimRightImpl(str.data(), str.size(), chars);
}

std::string TrimRight(const char* text, const char* chars)
{
    if (!text)
        return std::string();
    return TrimRightImpl(text, std::strlen(text), chars);
}

std::u16string ToWideString(const std::string& str)
{
    std::u16string result(str.size(), u'\0');
    for (size_t i = 0; i < str.size(); ++i)
        result[i] = static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(str[i])));
    return result;
}

std::vector<std::string> SplitString(const std::string& str, char separator)
{
    return Split(str, [separator](char ch) { return ch == separator; });
}

std::vector<std::string> SplitString(const std::string& str, const std::string& separators)
{
    // Splits at any character found in `separators`.
    return Split(str, [&separators](char ch) { return separators.find(ch) != std::string::npos; });
}
} // namespace Qel
