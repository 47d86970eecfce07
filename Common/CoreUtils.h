// Small engine services: string formatting, parsing, comparison, searching
// and transformation of 8-bit strings; type names; timing; memory clearing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

namespace Qel
{
// ---- formatting (independent of the C locale) ----

// printf-style formatting of any length up to 16383 characters; longer
// results panic "Qel::Sprintf(): resulting string is too long".
std::string Sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Bounded formatting: at most size - 1 characters, always NUL-terminated.
// Returns the length, or -1 when cut (and for a null buffer or size 0).
// A null format is an assertion failure.
int SafeSprintf(size_t size, char* buffer, const char* format, ...) __attribute__((format(printf, 3, 4)));

// "%i", "%u", "%0.5f". The text lives in a per-thread buffer of each
// function, valid until that function's next call on the same thread.
const char* ToString(int value);
const char* ToString(unsigned int value);
const char* ToString(float value);

// ---- parsing ----
// Tabs and blanks are dropped wherever they stand; a second '-' fails; for
// floats a second '.' or ',' fails (',' is no decimal point). The rest must
// start with a number and is read up to the first character that does not
// fit. The result is written only on success.
bool StringToFloat(const char* text, float& out);
bool StringToInt(const char* text, int& out);

// ---- comparison (null equals only null) ----
bool CStringEquals(const char* a, const char* b);
bool StringEqualsCString(const std::string& a, const char* b);
bool StringEqualsString(const std::string& a, const std::string& b);

// ---- searching; -1 means not found ----
int FindCharInRange(const std::string& str, char ch, int from, int to);
int FindLastCharInRange(const std::string& str, char ch, int from, int lowest);
int FindLastOfInRange(const std::string& str, const char* chars, int from, int lowest);
int FindFirstOf(const std::string& str, const char* chars);

// ---- transformations ----
std::string Substring(const char* text, size_t pos, size_t count);
std::string Substring(const std::string& str, size_t pos, size_t count);
// In place; the search goes on just after each inserted text. Null `with`
// erases; null `what` changes nothing; an empty `what` is an assertion failure.
void ReplaceAll(std::string& str, const char* what, const char* with);
void ReplaceAll(std::string& str, const char* what, const std::string& with);
std::string ToLower(const std::string& str);
std::string ToUpper(const std::string& str);
char ToUpper(char ch);
char ToLower(char ch);
std::string Trim(const std::string& str);
std::string TrimLeft(const std::string& str, const char* chars);
std::string TrimRight(const std::string& str, const char* chars);
std::string TrimRight(const char* text, const char* chars);
// Each byte taken as signed and widened (0x80 becomes 0xFF80).
std::u16string ToWideString(const std::string& str);
// Empty pieces are kept except a last one; an empty text gives no pieces.
std::vector<std::string> SplitString(const std::string& str, char separator);
std::vector<std::string> SplitString(const std::string& str, const std::string& separators);

// ---- type names ----
// The engine's printed name of a type ("Qel::Application",
// "Qel::TypedAnimator<std::basic_string<char,std::char_traits<char>,std::allocator<char>>>").
// Every class name that reaches a file or a message comes from here.
std::string GetTypeName(const std::type_info& type);
template <class T> std::string GetTypeName()
{
    return GetTypeName(typeid(T));
}

// True when the program's own executable is the editor ("Marlowick.exe").
// Computed once.
bool IsRunningInEditor();

// ---- services ----
int64_t GetPerformanceCounter();
int64_t GetPerformanceFrequency();
void MemZero(void* dst, size_t size);

namespace Detail
{
// Whether a module file name names the editor executable.
bool IsEditorModuleName(const char* name, size_t length);

// The singleton guard's reports (see SubSystemSingleton.h); baseName is the
// GetTypeName of the singleton's base class.
[[noreturn]] void SingletonAccessAfterDestruction(const std::string& baseName);
[[noreturn]] void SingletonConstructedTwice(const std::string& baseName);
[[noreturn]] void SingletonAccessDuringConstruction(const std::string& baseName);
} // namespace Detail
} // namespace Qel
