/*
 * Implements the string services that need a body: locale-independent formatting and parsing,
 * replacement, type-name cleanup, memory clearing and the singleton reports. Formatting runs
 * vsnprintf inside a CLocaleScope, which switches the calling thread to a shared "C" locale and
 * restores the previous one afterwards. Sprintf tries a per-thread 1024-byte buffer and then
 * larger temporary ones. Parsing first filters the text with KeepNumberText and then reads it with
 * the C library.
 */
#include "Common/CoreUtils.h"
#include "Common/Math.h"
#include "Common/Diagnostics.h"
#include "Common/MemoryManager.h"
#include <charconv>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <locale.h>
#include <string>

namespace Qel
{
namespace
{
// Numbers are written and read as in the "C" locale, whatever the process's.
locale_t GetCLocale()
{
    // Created once, on first use, and shared by all threads; it may be null if newlocale fails,
    // which StringToFloat checks, and uselocale of a null locale only queries the current one.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return cLocale;
}

class CLocaleScope
{
public:
    CLocaleScope() : previous(uselocale(GetCLocale())) {}
    ~CLocaleScope() { uselocale(previous); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous;
};

// _vsnprintf's result: the length, or -1 when the text does not fit in
// size - 1 characters. The buffer is always terminated.
int BoundedFormat(char* buffer, size_t size, const char* format, va_list args)
{
    CLocaleScope scope;
    // vsnprintf consumes args, so a caller that retries must pass a fresh copy.
    const int length = std::vsnprintf(buffer, size, format, args);
    buffer[size - 1] = '\0';
    // With size 1024, a 1023-character text fits and is returned; a 1024-character one returns -1
    // with its first 1023 characters kept.
    if (length < 0 || static_cast<size_t>(length) > size - 1)
        return -1;
    return length;
}

// Kept text of StringToFloat / StringToInt: blanks and tabs dropped, a
// second '-' (and for floats a second '.' or ',') fails.
bool KeepNumberText(const char* text, bool isFloat, std::string& kept)
{
    if (!text)
        return false;
    bool seenMinus = false;
    bool seenPoint = false;
    // " - 1 2" keeps "-12"; "1--2" fails at the second minus, while '+' is never counted.
    for (const char* p = text; *p; ++p)
    {
        const char ch = *p;
        if (ch == ' ' || ch == '\t')
            continue;
        if (ch == '-')
        {
            if (seenMinus)
                return false;
            seenMinus = true;
        }
        else if (isFloat && (ch == '.' || ch == ','))
        {
            if (seenPoint)
                return false;
            seenPoint = true;
        }
        kept += ch;
    }
    // Text that does not start with a number is no number at all.
    size_t i = 0;
    if (i < kept.size() && (kept[i] == '-' || kept[i] == '+'))
        ++i;
    if (isFloat && i < kept.size() && kept[i] == '.')
        ++i;
    // A float may start with a point, so "-.5" passes, but "abc", "" and "-" fail.
    return i < kept.size() && kept[i] >= '0' && kept[i] <= '9';
}

void ReplaceAllImpl(std::string& str, const char* what, const char* with, size_t withLength)
{
    if (!what)
        return;
    const size_t whatLength = std::strlen(what);
    QEL_ASSERT_MSG(whatLength != 0, "Qel::ReplaceAll(): nothing to search for");
    size_t pos = str.find(what, 0, whatLength);
    while (pos != std::string::npos)
    {
        str.replace(pos, whatLength, with ? with : "", with ? withLength : 0);
        // Searching on after the insertion keeps a replacement that contains the searched text
        // from being replaced again: "a" to "aa" in "ab" gives "aab".
        pos = str.find(what, pos + (with ? withLength : 0), whatLength);
    }
}

void ReplaceWord(std::string& name, const char* word)
{
    const size_t length = std::strlen(word);
    size_t pos = name.find(word);
    while (pos != std::string::npos)
    {
        // A match counts only where it begins a word, so "class " is erased in "Qel::X<class Y>"
        // but not inside "myclass " or right after "::".
        const bool wordStart = pos == 0 || !(std::isalnum(static_cast<unsigned char>(name[pos - 1])) ||
                                             name[pos - 1] == '_' || name[pos - 1] == ':');
        if (wordStart)
            name.erase(pos, length);
        else
            pos += length;
        pos = name.find(word, pos);
    }
}

void ReplaceText(std::string& str, const char* what, const char* with)
{
    const size_t whatLength = std::strlen(what);
    const size_t withLength = std::strlen(with);
    for (size_t pos = str.find(what); pos != std::string::npos; pos = str.find(what, pos + withLength))
        str.replace(pos, whatLength, with, withLength);
}
} // namespace

std::string Sprintf(const char* format, ...)
{
    // Per thread: the engine formats on its worker threads too.
    thread_local char firstBuffer[1024];
    va_list args;
    va_start(args, format);
    va_list retry;
    // The first attempt consumes args, so retry keeps an unread copy for the larger attempts, each
    // of which copies it again.
    va_copy(retry, args);
    const int length = BoundedFormat(firstBuffer, sizeof(firstBuffer), format, args);
    va_end(args);
    if (length >= 0)
    {
        va_end(retry);
        return std::string(firstBuffer, static_cast<size_t>(length));
    }
    // The larger buffers come from the memory manager (current heap) and are
    // given back before the function returns or panics.
    struct TemporaryBuffer
    {
        explicit TemporaryBuffer(size_t size) : block(static_cast<char*>(MemoryManager::TryAllocate(size, 0)))
        {
        }
        ~TemporaryBuffer() { MemoryManager::Deallocate(block); }
        TemporaryBuffer(const TemporaryBuffer&) = delete;
        TemporaryBuffer& operator=(const TemporaryBuffer&) = delete;
        char* block;
    };
    // Results up to 1023 characters never touch the heap; up to 4091 need the first buffer, and up
    // to 16383 the second.
    for (size_t size : {size_t(4092), size_t(16384)})
    {
        TemporaryBuffer buffer(size);
        if (!buffer.block)
            break;
        va_list attempt;
        va_copy(attempt, retry);
        const int attemptLength = BoundedFormat(buffer.block, size, format, attempt);
        va_end(attempt);
        if (attemptLength >= 0)
        {
            va_end(retry);
            return std::string(buffer.block, static_cast<size_t>(attemptLength));
        }
    }
    va_end(retry);
    QEL_PANIC("Qel::Sprintf(): resulting string is too long");
}

int SafeSprintf(size_t size, char* buffer, const char* format, ...)
{
    QEL_ASSERT(format != nullptr);
    if (!buffer || size == 0)
        return -1;
    buffer[0] = '\0';
    va_list args;
    va_start(args, format);
    const int length = BoundedFormat(buffer, size, format, args);
    va_end(args);
    return length;
}

const char* ToString(int value)
{
    thread_local char buffer[16];
    *std::to_chars(buffer, buffer + sizeof(buffer) - 1, value).ptr = '\0';
    return buffer;
}

const char* ToString(unsigned int value)
{
    thread_local char buffer[16];
    *std::to_chars(buffer, buffer + sizeof(buffer) - 1, value).ptr = '\0';
    return buffer;
}

const char* ToString(float value)
{
    thread_local char buffer[64];
    // Fixed notation of the largest float needs 39 digits, ".00000" and a sign, 46 characters,
    // which fits in the 64-byte buffer.
    SafeSprintf(sizeof(buffer), buffer, "%0.5f", static_cast<double>(value));
    return buffer;
}

bool StringToFloat(const char* text, float& out)
{
    std::string kept;
    if (!KeepNumberText(text, true, kept))
        return false;
    const locale_t cLocale = GetCLocale();
    // strtod reads up to the first character that does not fit, so "1,5" gives 1; plain strtod is
    // used only when the C locale could not be created.
    out = static_cast<float>(cLocale ? strtod_l(kept.c_str(), nullptr, cLocale)
                                     : std::strtod(kept.c_str(), nullptr));
    return true;
}

bool StringToInt(const char* text, int& out)
{
    std::string kept;
    if (!KeepNumberText(text, false, kept))
        return false;
    // Out-of-range values saturate, as a 32-bit atol does.
    const long long value = std::strtoll(kept.c_str(), nullptr, 10);
    // "- 3 000 000 000" reaches strtoll as "-3000000000", which lies outside the int range and
    // saturates to INT_MIN.
    out = SaturateToInt32(value);
    return true;
}

void ReplaceAll(std::string& str, const char* what, const char* with)
{
    ReplaceAllImpl(str, what, with, with ? std::strlen(with) : 0);
}

void ReplaceAll(std::string& str, const char* what, const std::string& with)
{
    ReplaceAllImpl(str, what, with.c_str(), with.size());
}

std::string GetTypeName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // Status 0 means the demangler succeeded; otherwise the raw name is kept, and std::free of a
    // null pointer does nothing.
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    // The cleanup turns "std::__cxx11::basic_string<char, std::char_traits<char>,
    // std::allocator<char> >" into
    // "std::basic_string<char,std::char_traits<char>,std::allocator<char>>" by dropping the ABI
    // namespace, the blanks after commas and the blank between closing brackets.
    ReplaceText(name, "__cxx11::", "");
    ReplaceWord(name, "enum ");
    ReplaceWord(name, "class ");
    ReplaceWord(name, "struct ");
    ReplaceText(name, ", ", ",");
    ReplaceText(name, "> ", ">");
    return name;
}

void MemZero(void* dst, size_t size)
{
    // Skipping size 0 means a null dst with nothing to clear never reaches memset.
    if (size)
        std::memset(dst, 0, size);
}

namespace Detail
{
// The engine's singleton template lives in its header Common/CoreUtils.h, so
// its three reports name that source; the lines are part of the texts.
void SingletonAccessAfterDestruction(const std::string& baseName)
{
    QEL_ASSERTION_FAILED_IN(
        "Common/CoreUtils.h", 186,
        Sprintf("Trying to access %s singleton but it was already destructed", baseName.c_str()));
}

void SingletonConstructedTwice(const std::string& baseName)
{
    QEL_ASSERTION_FAILED_IN(
        "Common/CoreUtils.h", 188,
        Sprintf("%s is a singleton, so it can not be constructed twice", baseName.c_str()));
}

void SingletonAccessDuringConstruction(const std::string& baseName)
{
    QEL_ASSERTION_FAILED_IN(
        "Common/CoreUtils.h", 190,
        Sprintf("Trying to access %s singleton during its construction", baseName.c_str()));
}
} // namespace Detail
} // namespace Qel
