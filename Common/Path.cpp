/*
 * Pure string functions over paths. A backward scan for the last separator, drive colon or dot
 * underlies the name and extension extractors. The branch and extension-stripping functions first
 * slash-correct the path and never cut into its drive or root. GetNormalizedPath does the
 * canonical rewrite in one left-to-right pass, and ConcatPaths joins through it.
 */
#include "Common/Path.h"
#include "Common/CoreUtils.h"
#include <algorithm>

namespace Qel
{
namespace
{
bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Index of the last separator or drive colon at or before `end`, or npos.
size_t FindLastBoundary(const std::string& path, size_t end, bool withDot)
{
    size_t drive = GetDrivePrefixLength(path);
    // Visits end down to 0 inclusive; the drive colon counts as a boundary, so in "C:x" the
    // boundary is 1 and the name is "x".
    for (size_t i = end + 1; i-- > 0;)
    {
        char c = path[i];
        if (IsSeparator(c) || (withDot && c == '.') || (drive && i == drive - 1))
            return i;
    }
    return std::string::npos;
}

// Index just past the last character that is not a trailing separator.
size_t TrimmedLength(const std::string& path)
{
    size_t length = path.size();
    while (length > 0 && IsSeparator(path[length - 1]))
        --length;
    return length;
}

// Shortest directory part: the drive, and the root separator after it.
size_t MinimumBranchLength(const std::string& slashed)
{
    // "C:/a" gives 3, "/a" gives 1 and "a" gives 0.
    size_t m = GetDrivePrefixLength(slashed);
    if (m < slashed.size() && slashed[m] == '/')
        ++m;
    return m;
}
} // namespace

size_t GetDrivePrefixLength(const std::string& path)
{
    return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':' ? 2 : 0;
}

bool HasParentComponent(const std::string& path)
{
    size_t start = 0;
    for (;;)
    {
        // Splits on either separator and checks every component, the last included, so "data../.."
        // is caught while "..x" and "a.." are not; an empty path yields one empty component and
        // false.
        const size_t end = path.find_first_of("/\\", start);
        const size_t length = (end == std::string::npos ? path.size() : end) - start;
        if (length == 2 && path.compare(start, 2, "..") == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

std::string GetNormalizedPath(const std::string& path)
{
    std::string prefix;
    size_t start = 0;
    // The drive or a leading "./" is set aside so that no ".." in the loop below can remove it.
    if (size_t drive = GetDrivePrefixLength(path))
    {
        prefix = path.substr(0, drive);
        prefix[0] = ToUpper(prefix[0]);
        start = drive;
    }
    else if (path.size() >= 2 && path[0] == '.' && IsSeparator(path[1]))
    {
        prefix = "./";
        start = 2;
    }

    const size_t n = path.size();
    std::string out;
    out.reserve(n - start);
    bool afterSeparator = false;
    for (size_t i = start; i < n; ++i)
    {
        char c = path[i];
        if (IsSeparator(c))
        {
            if (!afterSeparator)
            {
                out += '/';
                afterSeparator = true;
            }
            continue;
        }
        afterSeparator = false;
        // An ordinary character, or a dot inside a name; a dot at the start of the remaining text
        // or right after a separator begins a component.
        if (c != '.' || (i > start && !IsSeparator(path[i - 1])))
        {
            out += c;
            continue;
        }
        // A '.' that begins a component.
        if (i + 1 < n && path[i + 1] == '.' && (i + 2 == n || IsSeparator(path[i + 2])))
        {
            // A ".." component: "a/b/../c" is cut back to "a/" and ends as "a/c". On empty output,
            // or output already ending in "..", it is appended instead, so "../.." survives.
            if (!out.empty() && out.back() == '/')
                out.pop_back();
            bool endsWithParent = out.size() >= 2 && out.compare(out.size() - 2, 2, "..") == 0;
            if (out.empty() || endsWithParent)
                out += out.empty() ? ".." : "/..";
            else
            {
                while (!out.empty() && out.back() != '/')
                    out.pop_back();
                // The separator that follows is then skipped, since out already ends in '/'.
                afterSeparator = true;
            }
            ++i;
        }
        else if (i + 1 < n && IsSeparator(path[i + 1]))
            ++i;
        else if (i + 1 == n)
            ;
        else
            out += '.';
    }
    // A lone trailing "." has been dropped ("a/." gives "a/") and a name starting with a dot keeps
    // it; the prefix set aside is put back here.
    return prefix + out;
}

std::string GetCorrectlySlashedPath(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (char c : path)
    {
        if (IsSeparator(c))
        {
            // Only the first of a run of separators is written, so "a//b" gives "a/b".
            if (out.empty() || out.back() != '/')
                out += '/';
        }
        else
            out += c;
    }
    return out;
}

std::string ExtractFileFullName(const std::string& path)
{
    if (path.empty())
        return path;
    // Trailing separators are ignored: for "dir/sub/" the scan starts at 'b' and gives "sub", and
    // a path made only of separators gives "".
    size_t length = TrimmedLength(path);
    if (length == 0)
        return "";
    size_t boundary = FindLastBoundary(path, length - 1, false);
    size_t first = boundary == std::string::npos ? 0 : boundary + 1;
    return path.substr(first, length - first);
}

std::string ExtractFileName(const std::string& path)
{
    std::string name = ExtractFileFullName(path);
    // Only the last dot counts: "x.tar.gz" gives "x.tar", and a name whose only dot is its first
    // character becomes "".
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtractFileExtension(const std::string& path)
{
    size_t length = TrimmedLength(path);
    if (length == 0)
        return "";
    // The scan stops at either a dot or a separator, and only a dot yields text, so "a.b/c" has no
    // extension.
    size_t boundary = FindLastBoundary(path, length - 1, true);
    if (boundary == std::string::npos || path[boundary] != '.')
        return "";
    return path.substr(boundary + 1, length - boundary - 1);
}

std::string ExtractBranch(const std::string& path)
{
    if (path.empty())
        return "";
    std::string s = GetCorrectlySlashedPath(path);
    size_t m = MinimumBranchLength(s);
    size_t length = s.size();
    // A trailing '/' is dropped first, so "a/b/" gives "a/"; the scan never goes below the root,
    // and "/file" falls back to "/".
    if (length > 0 && s[length - 1] == '/')
        --length;
    for (size_t i = length; i-- > m;)
        if (s[i] == '/')
            return s.substr(0, i + 1);
    return s.substr(0, m);
}

std::string ExtractPathWithoutExtension(const std::string& path)
{
    if (path.empty())
        return "";
    std::string s = GetCorrectlySlashedPath(path);
    size_t m = MinimumBranchLength(s);
    size_t end = s.size() - 1;
    // A path that is only "/" returns the root; otherwise a trailing '/' is stepped over.
    if (s[end] == '/' && end > 0)
        --end;
    else if (s[end] == '/')
        return s.substr(0, m);
    size_t boundary = FindLastBoundary(s, end, true);
    size_t cut = boundary != std::string::npos && s[boundary] == '.' ? boundary : end + 1;
    // The cut never falls inside the drive or root: "/.x" gives "/".
    return s.substr(0, std::max(m, cut));
}

std::string ConcatPaths(const std::string& a, const std::string& b)
{
    if (a.empty())
        return GetNormalizedPath(b);
    // The added '/' is collapsed by normalization when a already ends in one.
    return GetNormalizedPath(a + "/" + b);
}

bool IsPathAbsolute(const std::string& path)
{
    size_t separator = path.find_first_of("\\/");
    if (separator == std::string::npos)
        return false;
    if (separator == 0)
        return true;
    size_t drive = GetDrivePrefixLength(path);
    // "C:/x" is absolute, while "C:x/y" and "x/y" are not.
    return drive != 0 && separator == drive;
}
} // namespace Qel
