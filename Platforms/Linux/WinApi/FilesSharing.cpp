// Sharing modes of open files: the table of this process's opens and the
// byte locks that tell other processes.
#include "Platforms/Linux/WinApi/FilesSharing.h"
#include "Platforms/Linux/WinApi/Files.h"
#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/Posix.h"
#include "Platforms/Linux/WinApi/SystemAllocator.h"
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
// What an open has and what it denies, each one lock byte. Bit i + 3 denies
// what bit i has.
enum : unsigned char
{
    HAS_READ = 1,
    HAS_WRITE = 2,
    HAS_DELETE = 4,
    DENIES_READ = 8,
    DENIES_WRITE = 16,
    DENIES_DELETE = 32,
};
const int ShareKindCount = 6;
// Far beyond any file's data, so that the locks never meet a real byte range:
// a region of bytes for each kind, from 2^62 on.
const off_t ShareLockBase = off_t(1) << 62;
const int ShareRegionBits = 56;
const off_t ShareRegionSize = off_t(1) << ShareRegionBits;

off_t ShareRegion(int kind)
{
    return ShareLockBase + kind * ShareRegionSize;
}

// The opens of one file in this process that take part in sharing.
struct ShareCounts
{
    int opens = 0;
    int readers = 0;
    int writers = 0;
    int deleters = 0;
    int sharingRead = 0;
    int sharingWrite = 0;
    int sharingDelete = 0;
};

using SharedFileId = std::pair<dev_t, ino_t>;
using SharingTable = WinApiStandIn::SystemMap<SharedFileId, ShareCounts>;

std::mutex sharingTableLock;
// A child of fork() gets the lock free: a thread that held it at the fork
// does not exist there to release it.
[[maybe_unused]] const int sharingTableLockForks = pthread_atfork(
    [] { sharingTableLock.lock(); }, [] { sharingTableLock.unlock(); }, [] { sharingTableLock.unlock(); });

// Never destroyed: handles may be closed by other objects' destructors at exit.
SharingTable& SharingOpens()
{
    static SharingTable* table = WinApiStandIn::SystemNew<SharingTable>();
    return *table;
}

bool ExcludesOpen(const ShareCounts& opens, unsigned char kinds)
{
    return ((kinds & HAS_READ) && opens.sharingRead < opens.opens) ||
           ((kinds & HAS_WRITE) && opens.sharingWrite < opens.opens) ||
           ((kinds & HAS_DELETE) && opens.sharingDelete < opens.opens) ||
           (opens.readers > 0 && (kinds & DENIES_READ)) || (opens.writers > 0 && (kinds & DENIES_WRITE)) ||
           (opens.deleters > 0 && (kinds & DENIES_DELETE));
}

void CountOpen(ShareCounts& opens, unsigned char kinds, int step)
{
    opens.opens += step;
    opens.readers += (kinds & HAS_READ) ? step : 0;
    opens.writers += (kinds & HAS_WRITE) ? step : 0;
    opens.deleters += (kinds & HAS_DELETE) ? step : 0;
    opens.sharingRead += (kinds & DENIES_READ) ? 0 : step;
    opens.sharingWrite += (kinds & DENIES_WRITE) ? 0 : step;
    opens.sharingDelete += (kinds & DENIES_DELETE) ? 0 : step;
}

enum class ShareVerdict
{
    Shared,
    Excluded,
    // The file system keeps no such locks.
    Unguarded,
};

int LockShareBytes(int fd, short type, off_t start, off_t length)
{
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return WinApiStandIn::RetryOnInterrupt([&] { return fcntl(fd, F_OFD_SETLK, &range); });
}

// A byte of each region that no other open of any process is likely to
// hold: write locks exclude each other, and opens that agree must not.
off_t NextShareSlot()
{
    static const uint64_t seed = []
    {
        uint64_t value = 0;
        if (getrandom(&value, sizeof(value), GRND_NONBLOCK) != ssize_t(sizeof(value)))
            value = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        return value;
    }();
    static std::atomic<uint64_t> counter{0};
    // A forked child goes on from its parent's count: its process id parts them.
    uint64_t x = seed ^ (uint64_t(getpid()) << 32) ^ counter.fetch_add(1, std::memory_order_relaxed);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    return off_t(x & uint64_t(ShareRegionSize - 1));
}

// Write locks on one slot of the regions of `kinds` on `fd`, which must be
// open for writing: only an open that may write the file can show another
// process a claim, so that a user who may only read it can make no open
// fail. The slot, or -1 when none could be taken (a hostile reader's locks
// over the regions make the claim this process's alone).
off_t PublishShareBytes(int fd, unsigned char kinds)
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const off_t slot = NextShareSlot();
        bool taken = true;
        for (int kind = 0; kind < ShareKindCount && taken; ++kind)
            taken = !(kinds & (1 << kind)) || LockShareBytes(fd, F_WRLCK, ShareRegion(kind) + slot, 1) == 0;
        if (taken)
            return slot;
        const int error = errno;
        for (int kind = 0; kind < ShareKindCount; ++kind)
            if (kinds & (1 << kind))
                LockShareBytes(fd, F_UNLCK, ShareRegion(kind) + slot, 1);
        if (error != EAGAIN && error != EACCES)
            break;
    }
    return -1;
}

// Looks for another open's claim opposing one of `kinds`: a write lock in
// the region of the opposing kind. Read locks there, which anyone who may
// read the file can take, are not claims. Adjacent regions are asked at once.
ShareVerdict LookForOpposingClaims(int fd, unsigned char kinds)
{
    unsigned opposing = 0;
    for (int kind = 0; kind < ShareKindCount; ++kind)
        if (kinds & (1 << kind))
            opposing |= 1u << (kind < 3 ? kind + 3 : kind - 3);
    for (int first = 0; first < ShareKindCount;)
    {
        if (!(opposing & (1u << first)))
        {
            ++first;
            continue;
        }
        int end = first;
        while (end < ShareKindCount && (opposing & (1u << end)))
            ++end;
        struct flock range = {};
        range.l_type = F_RDLCK;
        range.l_whence = SEEK_SET;
        range.l_start = ShareRegion(first);
        range.l_len = (end - first) * ShareRegionSize;
        if (fcntl(fd, F_OFD_GETLK, &range) != 0)
            return ShareVerdict::Unguarded;
        if (range.l_type != F_UNLCK)
            return ShareVerdict::Excluded;
        first = end;
    }
    return ShareVerdict::Shared;
}
} // namespace

namespace WinApiStandIn
{
namespace Files
{
bool ShareClaim::Claim(int fd, DWORD access, DWORD share)
{
    const bool read =
        (access & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA | FILE_EXECUTE)) != 0;
    const bool write = (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
    const bool remove = (access & (GENERIC_ALL | DELETE)) != 0;
    if (!read && !write && !remove)
        return true;
    struct stat info;
    if (fstat(fd, &info) != 0)
    {
        SetLastError(WinErrorFromErrno(errno));
        return false;
    }
    const unsigned char wanted = (read ? HAS_READ : 0) | (write ? HAS_WRITE : 0) | (remove ? HAS_DELETE : 0) |
                                 ((share & FILE_SHARE_READ) ? 0 : DENIES_READ) |
                                 ((share & FILE_SHARE_WRITE) ? 0 : DENIES_WRITE) |
                                 ((share & FILE_SHARE_DELETE) ? 0 : DENIES_DELETE);
    const SharedFileId id(info.st_dev, info.st_ino);

    std::lock_guard<std::mutex> guard(sharingTableLock);
    SharingTable& opens = SharingOpens();
    const auto known = opens.find(id);
    if (known != opens.end() && ExcludesOpen(known->second, wanted))
    {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    // Write locks need a descriptor open for writing: an open that empties
    // the file without asking to write gets one of its own.
    const bool writable = write && (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY;
    int reopened = -1;
    if (write && !writable)
    {
        char self[64];
        std::snprintf(self, sizeof(self), "/proc/self/fd/%d", fd);
        reopened = RetryOnInterrupt([&] { return open(self, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
    }
    FileDescriptor own(reopened);
    const int publishOn = writable ? fd : own.Get();
    // Published first and looked for after, so that two opens that exclude
    // each other cannot both miss the other.
    const off_t slot = publishOn >= 0 ? PublishShareBytes(publishOn, wanted) : -1;
    const int lookOn = slot >= 0 ? publishOn : fd;
    if (LookForOpposingClaims(lookOn, wanted) == ShareVerdict::Excluded)
    {
        if (slot >= 0)
            for (int kind = 0; kind < ShareKindCount; ++kind)
                if (wanted & (1 << kind))
                    LockShareBytes(publishOn, F_UNLCK, ShareRegion(kind) + slot, 1);
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    CountOpen(opens[id], wanted, 1);
    claimed = true;
    device = id.first;
    inode = id.second;
    kinds = wanted;
    if (slot >= 0 && !writable)
        lockFd = own.Release();
    return true;
}

int ShareClaim::CloseWith(int fd)
{
    std::lock_guard<std::mutex> guard(sharingTableLock);
    const int closed = close(fd);
    const int error = errno;
    Forget();
    errno = error;
    return closed;
}

void ShareClaim::Release()
{
    if (!claimed)
        return;
    std::lock_guard<std::mutex> guard(sharingTableLock);
    Forget();
}

void ShareClaim::Forget()
{
    if (!claimed)
        return;
    claimed = false;
    if (lockFd >= 0)
        close(lockFd);
    lockFd = -1;
    SharingTable& opens = SharingOpens();
    const auto known = opens.find(SharedFileId(device, inode));
    if (known == opens.end())
        return;
    CountOpen(known->second, kinds, -1);
    if (known->second.opens <= 0)
        opens.erase(known);
}
} // namespace Files
} // namespace WinApiStandIn
