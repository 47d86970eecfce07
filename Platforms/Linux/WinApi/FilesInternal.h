// Helpers shared by the file functions of the stand-in.
//
// FilesCase.cpp resolves over cached directory listings indexed by folded name; every file function takes
// its path through ToHostPath. A listing is kept current by an inotify watch on its directory (set before
// it is read, each reported creation, deletion and move applied before a lookup; a lost event queue, a
// moved or deleted directory, or a new process after fork read again), so a new name in a folder of 40,000
// costs no reading of it; where no watch can be had, a listing is read again when the directory changes; a
// folder unchanged since it was read needs no look at the reported changes. Tests:
// tests/winapi/FilesCase_test.cpp (changes by the stand-in, by plain calls and by another process seen
// without a new reading, WinApiStandIn::CaseListingsRead), and the bundle, image and scene-file tests of
// names in another case. Benchmark: bench_file_names (bench/FileNamesBench.cpp): attributes of names as on
// disk, in another case and missing, against a plain stat.
#pragma once
#include "Platforms/Linux/WinApi/WinTypes.h"
#include <string>

namespace WinApiStandIn
{
namespace Files
{
// A Windows path as Linux takes it: '\' becomes '/'.
std::string ToUnixPath(const char* path);

// An existing path as it is; else each component that does not exist as
// given is the directory's entry of that name without regard to case (the
// exact one wins, else the first in byte order). Components found in no case
// are kept as given, so new files keep the case they are created with.
std::string ResolveCase(const std::string& path);
// ToUnixPath, then ResolveCase: how every file function takes a path.
std::string ToHostPath(const char* path);

// ASCII case folding, as file names are compared.
inline char FoldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Sets the last error from errno after an operation on `path`: a missing
// entry whose parent directory is missing too is ERROR_PATH_NOT_FOUND.
void SetErrorFromErrno(int error, const std::string& path);

// U+DC80 to U+DCFF become the bytes 0x80 to 0xFF, other lone surrogates U+FFFD.
std::string Utf16ToUtf8(const WCHAR* text);
// Bytes outside valid UTF-8 become U+DC80 to U+DCFF, so that Utf16ToUtf8
// gives them back; `valid` tells whether there were any.
std::u16string Utf8ToUtf16(const char* text, size_t length, bool& valid);

// GetFileAttributesA on a path already in Linux form.
DWORD GetAttributes(const std::string& path);

// Whether the owner may not write the entry (its FILE_ATTRIBUTE_READONLY).
bool IsReadOnlyMode(unsigned int mode);
} // namespace Files
} // namespace WinApiStandIn
