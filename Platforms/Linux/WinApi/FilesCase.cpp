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
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using WinApiStandIn::SystemMap;
using WinApiStandIn::SystemString;
using WinApiStandIn::SystemVector;

SystemString Folded(const char* name, size_t length)
{
    SystemString folded(name, length);
    for (char& c : folded)
        c = WinApiStandIn::Files::FoldCase(c);
    return folded;
}

// A directory's names as last read, by their folded form, each fold's names
// in byte order. Kept current by the changes a watch reports where there is
// one (a save into a folder of many names then reads none of them again);
// else trusted while the directory is unchanged. A directory that changed
// with no change reported (one that changes from elsewhere, as a network or
// shared folder, where the watch sees nothing) is read again.
struct Listing
{
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    off_t size = 0;
    bool read = false;     // names hold a reading
    bool settled = false;  // read well after its last change
    int watch = -1;        // the watch that keeps names current, or -1
    bool reported = false; // changes were applied since the state was taken
    SystemMap<SystemString, SystemVector<SystemString>> names;

    void Add(const char* name, size_t length)
    {
        SystemVector<SystemString>& fold = names[Folded(name, length)];
        const SystemString entry(name, length);
        auto at = std::lower_bound(fold.begin(), fold.end(), entry);
        if (at == fold.end() || *at != entry)
            fold.insert(at, entry);
    }
    void Remove(const char* name, size_t length)
    {
        auto fold = names.find(Folded(name, length));
        if (fold == names.end())
            return;
        const SystemString entry(name, length);
        auto at = std::lower_bound(fold->second.begin(), fold->second.end(), entry);
        if (at != fold->second.end() && *at == entry)
            fold->second.erase(at);
        if (fold->second.empty())
            names.erase(fold);
    }
};

std::mutex listingsLock;
unsigned long listingsRead = 0; // under listingsLock
using Listings = SystemMap<SystemString, Listing>;
Listings& CachedListings()
{
    static auto* listings = WinApiStandIn::SystemNew<Listings>();
    return *listings;
}

// One inotify instance of this process; its watches name the listings they
// keep current (several paths may name one directory). Under listingsLock.
struct Watches
{
    int fd = -1;
    pid_t owner = 0;
    SystemMap<int, SystemVector<SystemString>> directories;
};
Watches& CachedWatches()
{
    static auto* watches = WinApiStandIn::SystemNew<Watches>();
    return *watches;
}

const uint32_t watchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

void Unwatch(Watches& watches, int watch)
{
    auto keys = watches.directories.find(watch);
    if (keys == watches.directories.end())
        return;
    for (const SystemString& key : keys->second)
    {
        auto listing = CachedListings().find(key);
        if (listing != CachedListings().end() && listing->second.watch == watch)
        {
            listing->second.watch = -1;
            listing->second.read = false;
        }
    }
    watches.directories.erase(keys);
    inotify_rm_watch(watches.fd, watch);
}

// Brings the listings up to date with the changes reported since the last
// call; a directory unchanged since it was read needs none. A child process
// starts afresh: the parent's watches are not its own.
Watches& ApplyChanges()
{
    Watches& watches = CachedWatches();
    if (watches.owner != getpid())
    {
        for (auto& listing : CachedListings())
        {
            listing.second.watch = -1;
            listing.second.read = false;
        }
        watches.directories.clear();
        if (watches.fd >= 0)
            close(watches.fd);
        watches.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        watches.owner = getpid();
    }
    alignas(inotify_event) char buffer[16384];
    for (;;)
    {
        const ssize_t count = watches.fd < 0 ? -1 : read(watches.fd, buffer, sizeof(buffer));
        if (count <= 0)
            return watches;
        for (ssize_t at = 0; at < count;)
        {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW)
            {
                // Changes were lost: every listing is read again.
                for (auto& listing : CachedListings())
                    listing.second.read = false;
                continue;
            }
            auto keys = watches.directories.find(event->wd);
            if (keys == watches.directories.end())
                continue;
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
            {
                // The paths no longer name what was watched.
                Unwatch(watches, event->wd);
                continue;
            }
            const size_t length = event->len ? strnlen(event->name, event->len) : 0;
            for (const SystemString& key : keys->second)
            {
                auto found = CachedListings().find(key);
                if (found == CachedListings().end() || found->second.watch != event->wd)
                    continue;
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    found->second.Add(event->name, length);
                else if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                    found->second.Remove(event->name, length);
                found->second.reported = true;
            }
        }
    }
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

// Reads the directory anew. The watch is set first, so that what changes
// while it is read is reported too. Under listingsLock.
bool ReadListing(Watches& watches, const SystemString& key, const std::string& directory, Listing& listing,
                 const struct stat& info)
{
    if (listing.watch >= 0 && (listing.device != info.st_dev || listing.inode != info.st_ino))
        Unwatch(watches, listing.watch);
    if (listing.watch < 0 && watches.fd >= 0)
    {
        const int watch = inotify_add_watch(watches.fd, directory.c_str(), watchedChanges);
        if (watch >= 0)
        {
            SystemVector<SystemString>& keys = watches.directories[watch];
            if (std::find(keys.begin(), keys.end(), key) == keys.end())
                keys.push_back(key);
            listing.watch = watch;
        }
    }
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return false;
    struct stat opened;
    // A directory put in the place since the watch was set is not the one watched.
    if (fstat(dirfd(dir), &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
    {
        closedir(dir);
        listing.read = false;
        return false;
    }
    listing.names.clear();
    ++listingsRead;
    while (struct dirent* entry = readdir(dir))
        listing.Add(entry->d_name, strlen(entry->d_name));
    closedir(dir);
    listing.device = info.st_dev;
    listing.inode = info.st_ino;
    listing.modified = info.st_mtim;
    listing.size = info.st_size;
    listing.settled = IsSettled(info);
    listing.reported = false;
    listing.read = true;
    return true;
}

// The entry of `directory` named `name`: that name itself, else the first in
// byte order that differs only in case. Under listingsLock.
bool FindNoCase(const std::string& directory, const std::string& name, std::string& found)
{
    struct stat info;
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    const SystemString key(directory.data(), directory.size());
    Listing& listing = CachedListings()[key];
    // Unchanged since it was read: no change can be waiting to be applied.
    if (!listing.read || !listing.settled || !SameState(listing, info))
    {
        Watches& watches = ApplyChanges();
        // A change shows in the directory's time before it is looked at, and
        // the watch has reported it by then, unless it came from elsewhere.
        const bool unreported = !SameState(listing, info) && !listing.reported;
        if (listing.read && listing.watch >= 0 && listing.device == info.st_dev &&
            listing.inode == info.st_ino && !unreported)
        {
            // Every change up to now is applied: what the directory looked
            // like before them is as good as read.
            listing.modified = info.st_mtim;
            listing.size = info.st_size;
            listing.settled = IsSettled(info);
            listing.reported = false;
        }
        else if (!ReadListing(watches, key, directory, listing, info))
            return false;
    }
    auto fold = listing.names.find(Folded(name.data(), name.size()));
    if (fold == listing.names.end())
        return false;
    const SystemString exact(name.data(), name.size());
    if (std::binary_search(fold->second.begin(), fold->second.end(), exact))
        found = name;
    else
        found.assign(fold->second.front().data(), fold->second.front().size());
    return true;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}
} // namespace

namespace WinApiStandIn
{
unsigned long CaseListingsRead()
{
    std::lock_guard<std::mutex> guard(listingsLock);
    return listingsRead;
}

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
