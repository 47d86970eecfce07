// Path functions: take paths apart and put them together. They accept '\'
// and '/' as separators, produce '/', and never touch the file system.
//
// A drive is a letter followed by ':' at the start of a path ("C:"); any
// other ':' is an ordinary character, so Linux names that hold one survive.
#pragma once
#include <string>

namespace Qel
{
// Canonical form: separators become single '/', "." components go, ".."
// removes the component before it (kept at the start of a relative path),
// the drive is upper-cased, a leading "./" and a trailing '/' are kept.
std::string GetNormalizedPath(const std::string& path);
// '\' becomes '/' and runs of separators become one '/'; nothing else changes.
std::string GetCorrectlySlashedPath(const std::string& path);
// The last component, trailing separators ignored ("dir/sub/" gives "sub").
std::string ExtractFileFullName(const std::string& path);
// The last component without its last extension.
std::string ExtractFileName(const std::string& path);
// The text after the last '.' of the last component, or "".
std::string ExtractFileExtension(const std::string& path);
// The directory part, ending in '/' ("a/b/c.txt" gives "a/b/", "/file" gives
// "/", "C:x" gives "C:", "file" gives "").
std::string ExtractBranch(const std::string& path);
// The slash-corrected path without its extension.
std::string ExtractPathWithoutExtension(const std::string& path);
// The normalised join of two paths; b alone when a is empty.
std::string ConcatPaths(const std::string& a, const std::string& b);
// True for a path rooted at '/' or '\', or at a drive's root ("C:/").
bool IsPathAbsolute(const std::string& path);

// True when a component of the path is "..": a normal form keeps ".." after
// a name that ends in dots ("data../.."), which leaves that name's folder.
bool HasParentComponent(const std::string& path);

// Length of the drive prefix ("C:"): 2 when the path starts with one, else 0.
size_t GetDrivePrefixLength(const std::string& path);
} // namespace Qel
