// Sharing modes of open files: the table of this process's opens and the
// byte locks that tell other processes.
#include "Platforms/Linux/WinApi/FilesSharing.h"
#include "Platforms/Linux/WinApi/Files.h"
#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/Posix.h"
#include "Platforms/Linux/WinApi/SystemAllocator.h"
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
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
// Far beyond any file's data, so that the locks never meet a real byte range.
const off_t ShareLockBase = off_t(1) << 62;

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

int LockShareBytes(int fd, short type, off_t start, off_t length, int command)
{
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return WinApiStandIn::RetryOnInterrupt([&] { return fcntl(fd, command, &range); });
}

// Takes the bytes of `kinds` on `fd`, then looks for another open holding an
// opposing byte. Taking first and looking after means two opens that exclude
// each other cannot both miss the other.
ShareVerdict LockShareBytesAndLook(int fd, unsigned char kinds)
{
    ShareVerdict verdict = ShareVerdict::Shared;
    for (int kind = 0; kind < ShareKindCount && verdict == ShareVerdict::Shared; ++kind)
    {
        if (!(kinds & (1 << kind)))
            continue;
        if (LockShareBytes(fd, F_RDLCK, ShareLockBase + kind, 1, F_OFD_SETLK) != 0)
            verdict = errno == EAGAIN || errno == EACCES ? ShareVerdict::Excluded : ShareVerdict::Unguarded;
    }
    for (int kind = 0; kind < ShareKindCount && verdict == ShareVerdict::Shared; ++kind)
    {
        if (!(kinds & (1 << kind)))
            continue;
        struct flock range = {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = ShareLockBase + (kind < 3 ? kind + 3 : kind - 3);
        range.l_len = 1;
        if (fcntl(fd, F_OFD_GETLK, &range) != 0)
            verdict = ShareVerdict::Unguarded;
        else if (range.l_type != F_UNLCK)
            verdict = ShareVerdict::Excluded;
    }
    if (verdict != ShareVerdict::Shared)
        LockShareBytes(fd, F_UNLCK, ShareLockBase, ShareKindCount, F_OFD_SETLK);
    return verdict;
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
    // Read locks need a descriptor open for reading.
    const bool writeOnly = (fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY;
    int reopened = -1;
    if (writeOnly)
    {
        char self[64];
        std::snprintf(self, sizeof(self), "/proc/self/fd/%d", fd);
        reopened = RetryOnInterrupt([&] { return open(self, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
    }
    FileDescriptor own(reopened);
    const int lockOn = writeOnly ? own.Get() : fd;
    const ShareVerdict verdict =
        lockOn >= 0 ? LockShareBytesAndLook(lockOn, wanted) : ShareVerdict::Unguarded;
    if (verdict == ShareVerdict::Excluded)
    {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    CountOpen(opens[id], wanted, 1);
    claimed = true;
    device = id.first;
    inode = id.second;
    kinds = wanted;
    if (verdict == ShareVerdict::Shared)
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
