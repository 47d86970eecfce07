// Directory listings of the stand-in: FindFirstFileA and its kin.
#include "Platforms/Linux/WinApi/FilesInternal.h"
#include "Platforms/Linux/WinApi/KernelObject.h"
#include "Platforms/Linux/WinApi/SystemAllocator.h"
#include "Platforms/Linux/WinApi/WinApi.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace WinApiStandIn::Files;

namespace
{
// What a listing keeps of an entry until it is taken: a folder may hold tens
// of thousands, and a whole WIN32_FIND_DATAA is several times larger.
struct Entry
{
    // Only the name, without the directory. Names of MAX_PATH bytes or more are skipped when
    // listing, so each one fits cFileName with its terminator.
    WinApiStandIn::SystemString name;
    DWORD attributes = 0;
    DWORD sizeHigh = 0;
    DWORD sizeLow = 0;
    FILETIME created{};
    FILETIME accessed{};
    FILETIME written{};
};

// A snapshot taken and sorted once by FindFirstFileA. `next` indexes the entry the following
// FindNextFileA returns, and later changes to the directory are not seen.
class FindObject : public WinApiStandIn::KernelObject
{
public:
    WinApiStandIn::SystemVector<Entry> entries;
    size_t next = 0;
};

FILETIME ToFileTime(const struct timespec& time)
{
    // 100 ns units since 1601-01-01.
    const uint64_t epochDifference = 116444736000000000ULL;
    // Seconds become 10,000,000 units each, and nanoseconds are divided by 100. tv_sec 0 gives the
    // epoch offset alone. The 64-bit value is then split into low and high 32-bit halves.
    uint64_t value = epochDifference + static_cast<uint64_t>(time.tv_sec) * 10000000ULL +
                     static_cast<uint64_t>(time.tv_nsec) / 100;
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(value);
    result.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return result;
}

// Folds ASCII letters only, so bytes from 0x80 up compare as they are. Returns the difference at
// the first mismatch, or 0 when both end together.
int CompareNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb || !ca)
            return ca - cb;
    }
}

bool IsDotEntry(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// "." and ".." come first, then case-insensitive order. Names differing only in case are ordered
// by bytes so the sort is total: "Abc" comes before "abc".
bool ComesBefore(const Entry& a, const Entry& b)
{
    bool dotA = IsDotEntry(a.name.c_str());
    bool dotB = IsDotEntry(b.name.c_str());
    if (dotA != dotB)
        return dotA;
    int order = CompareNoCase(a.name.c_str(), b.name.c_str());
    return order != 0 ? order < 0 : a.name < b.name;
}

bool Matches(const std::string& pattern, const char* name)
{
    // "*.*" is every name, also those without a dot.
    if (pattern == "*.*" || pattern == "*")
        return true;
    // Matches without regard to case. A backslash is literal because of FNM_NOESCAPE.
    return fnmatch(pattern.c_str(), name, FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

// Needs next < entries.size(), which both callers check first. The structure is zeroed so any
// field not set here reads as zero.
void TakeNext(FindObject& find, LPWIN32_FIND_DATAA data)
{
    const Entry& entry = find.entries[find.next++];
    *data = WIN32_FIND_DATAA{};
    data->dwFileAttributes = entry.attributes;
    data->nFileSizeHigh = entry.sizeHigh;
    data->nFileSizeLow = entry.sizeLow;
    data->ftCreationTime = entry.created;
    data->ftLastAccessTime = entry.accessed;
    data->ftLastWriteTime = entry.written;
    std::memcpy(data->cFileName, entry.name.c_str(), entry.name.size() + 1);
}
} // namespace

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData)
{
    if (!lpFileName || !lpFindFileData)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = ToUnixPath(lpFileName);
    std::string::size_type slash = path.find_last_of('/');
    // Only the directory part is resolved for case, since the pattern itself matches without
    // regard to case. A name without a slash lists ".", and one whose only slash is leading lists
    // "/".
    std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : ResolveCase(path.substr(0, slash)));
    std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path ending in '/' leaves no pattern.
    if (pattern.empty())
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DIR* dir = opendir(directory.c_str());
    if (!dir)
    {
        int error = errno;
        SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                         : WinApiStandIn::WinErrorFromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    // Owned by the Ref until release() below hands the reference to the handle. An empty listing
    // returns early and drops it.
    WinApiStandIn::KernelObject::Ref<FindObject> find(new FindObject);
    while (struct dirent* entry = readdir(dir))
    {
        if (!Matches(pattern, entry->d_name) || std::strlen(entry->d_name) >= MAX_PATH)
            continue;
        Entry data;
        data.name = entry->d_name;
        std::string entryPath = directory + "/" + entry->d_name;
        DWORD attributes = GetAttributes(entryPath);
        if (attributes == INVALID_FILE_ATTRIBUTES)
            continue; // gone while listing
        data.attributes = attributes;
        struct stat info;
        // stat follows links, so a link shows its target's size and times. If stat fails, these
        // stay zero. Directories always show size zero.
        if (stat(entryPath.c_str(), &info) == 0)
        {
            if (!S_ISDIR(info.st_mode))
            {
                data.sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(info.st_size) >> 32);
                data.sizeLow = static_cast<DWORD>(info.st_size);
            }
            data.created = ToFileTime(info.st_ctim);
            data.accessed = ToFileTime(info.st_atim);
            data.written = ToFileTime(info.st_mtim);
        }
        find->entries.push_back(std::move(data));
    }
    closedir(dir);
    if (find->entries.empty())
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::sort(find->entries.begin(), find->entries.end(), ComesBefore);
    TakeNext(*find, lpFindFileData);
    SetLastError(ERROR_SUCCESS);
    return find.release()->ToHandle();
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData)
{
    // A handle that is not a listing yields null, and FALSE is returned here.
    auto find = WinApiStandIn::KernelObject::FromHandle<FindObject>(hFindFile);
    if (!find)
        return FALSE;
    if (!lpFindFileData)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Past the last entry every call gives ERROR_NO_MORE_FILES. The handle stays open until
    // FindClose.
    if (find->next >= find->entries.size())
    {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    TakeNext(*find, lpFindFileData);
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile)
{
    // Only listings may be closed here.
    if (!WinApiStandIn::KernelObject::FromHandle<FindObject>(hFindFile))
        return FALSE;
    // CloseHandle drops the handle's reference to the listing.
    return CloseHandle(hFindFile);
}
