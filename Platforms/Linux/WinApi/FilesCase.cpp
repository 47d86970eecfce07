// File names without regard to case, as Windows finds them: games written
// there name their files in any case.
#include "Platforms/Linux/WinApi/FilesInternal.h"
#include "Platforms/Linux/WinApi/SystemAllocator.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>

namespace
{
using WinApiStandIn::SystemString;
using WinApiStandIn::SystemVector;

bool EqualNoCase(const std::string& a, const SystemString& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y)
                      { return WinApiStandIn::Files::FoldCase(x) == WinApiStandIn::Files::FoldCase(y); });
}

// A directory's names as last read; trusted while the directory is unchanged.
struct Listing
{
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    off_t size = 0;
    bool settled = false;             // read well after its last change
    SystemVector<SystemString> names; // byte order
};

std::mutex listingsLock;
using Listings = WinApiStandIn::SystemMap<SystemString, Listing>;
Listings& CachedListings()
{
    static auto* listings = WinApiStandIn::SystemNew<Listings>();
    return *listings;
}

bool SameState(const Listing& listing, const struct stat& info)
{
    return listing.device == info.st_dev && listing.inode == info.st_ino &&
           listing.modified.tv_sec == info.st_mtim.tv_sec &&
           listing.modified.tv_nsec == info.st_mtim.tv_nsec && listing.size == info.st_size;
}

// A change within the file system's clock tick leaves the time as it was, so
// a listing read that close to the last change is read again next time.
bool IsSettled(const struct stat& info)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long age =
        (now.tv_sec - info.st_mtim.tv_sec) * 1000LL + (now.tv_nsec - info.st_mtim.tv_nsec) / 1000000;
    return age > 50;
}

// The entry of `directory` named `name`: that name itself, else the first in
// byte order that differs only in case. Under listingsLock.
bool FindNoCase(const std::string& directory, const std::string& name, std::string& found)
{
    struct stat info;
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    Listing& listing = CachedListings()[SystemString(directory.data(), directory.size())];
    if (!listing.settled || !SameState(listing, info))
    {
        DIR* dir = opendir(directory.c_str());
        if (!dir)
            return false;
        listing.names.clear();
        while (struct dirent* entry = readdir(dir))
            listing.names.emplace_back(entry->d_name);
        closedir(dir);
        std::sort(listing.names.begin(), listing.names.end());
        listing.device = info.st_dev;
        listing.inode = info.st_ino;
        listing.modified = info.st_mtim;
        listing.size = info.st_size;
        listing.settled = IsSettled(info);
    }
    const SystemString exact(name.data(), name.size());
    if (std::binary_search(listing.names.begin(), listing.names.end(), exact))
    {
        found = name;
        return true;
    }
    for (const SystemString& entry : listing.names)
    {
        if (EqualNoCase(name, entry))
        {
            found.assign(entry.data(), entry.size());
            return true;
        }
    }
    return false;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}
} // namespace

namespace WinApiStandIn
{
namespace Files
{
std::string ResolveCase(const std::string& path)
{
    if (path.empty() || Exists(path))
        return path;
    std::lock_guard<std::mutex> guard(listingsLock);
    std::string resolved;
    size_t start = 0;
    if (path[0] == '/')
    {
        resolved = "/";
        start = 1;
    }
    // Usually only the last names differ: resolved from the longest
    // directory that exists as given.
    for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1))
    {
        if (Exists(path.substr(0, slash)))
        {
            resolved = path.substr(0, slash + 1);
            start = slash + 1;
            break;
        }
    }
    for (;;)
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string name = path.substr(start, end - start);
        if (!name.empty() && name != "." && name != "..")
        {
            std::string match;
            if (!FindNoCase(resolved.empty() ? "." : resolved, name, match))
                return resolved + path.substr(start); // the rest does not exist: kept as given
            name = match;
        }
        resolved += name;
        if (end == path.size())
            return resolved;
        resolved += '/';
        start = end + 1;
    }
}

std::string ToHostPath(const char* path)
{
    return ResolveCase(ToUnixPath(path));
}
} // namespace Files
} // namespace WinApiStandIn
