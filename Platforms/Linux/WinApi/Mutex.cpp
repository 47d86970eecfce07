#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/KernelInternal.h"
#include "Platforms/Linux/WinApi/KernelObject.h"
#include "Platforms/Linux/WinApi/Monitor.h"
#include "Platforms/Linux/WinApi/PrivateSteps.h"
#include "Platforms/Linux/WinApi/SystemAllocator.h"
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using WinApiStandIn::KernelObject;
using WinApiStandIn::SystemString;

// Robust, so that the death of the owner (a thread or a whole process) shows
// as EOWNERDEAD, which is Windows' abandonment; recursive like Windows mutexes.
void InitializeRobustMutex(pthread_mutex_t* mutex, bool processShared)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    if (processShared)
        pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

// Before a mutex's memory goes: a mutex still held would stay on its owner's
// robust list, and the kernel writes to it when that thread ends. The calling
// thread lets go of it; one held by another thread is kept (and leaked).
bool ReadyForDisposal(pthread_mutex_t* mutex)
{
    const int me = int(gettid());
    if (mutex->__data.__owner == me)
    {
        while (pthread_mutex_unlock(mutex) == 0)
        {
        }
    }
    return mutex->__data.__owner == 0;
}

// ---- named mutexes: one shared file per name ----
//
// The file is "mutex-<namespace>+<name>" in a directory of this user's that
// nobody else may write (ObjectDirectory): like Windows, which keeps such
// names per session, each user has names of their own, and no other user can
// take or block a name first (FindObjectPlace). Should something not made by
// the stand-in be under a name (another user's file, left while the directory
// was open to others; a link; a FIFO), it is replaced while nobody has it.
// Liveness follows Windows: the mutex exists while some process has a handle
// to it. Each process with a handle keeps a read lock on byte 1 of the file;
// a process that can write-lock byte 1 knows nobody else has it and
// (re)initialises it, so a file left behind by a crashed process never blocks
// a new run. Byte 0 is held exclusively around each open and close, so those
// steps never interleave. ExitProcess removes the files whose last handle it
// drops.
// Where there is no such directory, a name is known within the process only:
// the process runs as if no other had the name.

struct SharedMutex
{
    static constexpr uint32_t readyMagic = 0x584D5142; // set last when initialised
    std::atomic<uint32_t> magic;
    pthread_mutex_t mutex;
};

const size_t segmentSize = (sizeof(SharedMutex) + 4095) & ~size_t(4095);

const char hex[] = "0123456789abcdef";

void AppendEncoded(std::string& result, const char* name)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    {
        unsigned char c = *p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.';
        if (plain)
            result += char(c);
        else
        {
            result += '_';
            result += hex[c >> 4];
            result += hex[c & 15];
        }
    }
}

std::string ObjectFileName(const std::string& encodedNamespace, const char* name)
{
    std::string result = "mutex-" + encodedNamespace;
    AppendEncoded(result, name);
    // NAME_MAX is 255: keep a long name distinct by a hash of the whole.
    if (result.size() > 200)
    {
        size_t hash = std::hash<std::string>()(result);
        result.resize(180);
        for (int i = 0; i < 16; ++i, hash >>= 4)
            result += hex[hash & 15];
    }
    return result;
}

std::string EncodedNamespace(const char* objectNamespace)
{
    std::string encoded;
    if (objectNamespace && *objectNamespace)
    {
        AppendEncoded(encoded, objectNamespace);
        encoded += '+'; // never part of an encoded name
    }
    return encoded;
}

// Read once, at the first named object: a process keeps its namespace, to
// the end and beyond the program's leak report, so all of it in system memory.
const SystemString& ObjectNamespace()
{
    static const SystemString* space = []
    {
        const std::string encoded = EncodedNamespace(std::getenv(WinApiStandIn::ObjectNamespaceVariable));
        return WinApiStandIn::SystemNew<SystemString>(encoded.data(), encoded.size());
    }();
    return *space;
}

// Where this user's named objects are, or why there is no such place.
struct ObjectPlace
{
    std::string directory; // empty: none
    std::string why;
};

// Makes `path`, in a directory only this user may write, a directory of this
// user's that only this user may enter; empty when it is, else why not.
std::string MakePrivateDirectory(const std::string& path)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return path + " cannot be made (" + std::strerror(errno) + ")";
        struct stat status = {};
        if (lstat(path.c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode))
        {
            if (status.st_uid != geteuid())
                return path + " is not the user's own";
            // Open to others, it would let anyone who may enter take or block
            // a name first: closed before use.
            if ((status.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
                return path + " is open to others and cannot be closed";
            return std::string();
        }
        // Only this user (or root) may write beside it: a stray of theirs.
        if (unlink(path.c_str()) != 0)
            return path + " is not a directory";
    }
    return path + " keeps changing";
}

// "brisko" in XDG_RUNTIME_DIR when that is a directory of this user's closed
// to others; else "brisko" in the user's state directory ($XDG_STATE_HOME,
// or ~/.local/state), each step of it one no other user can change
// (PrivateSteps). Never in a directory all users share, where another could
// make the name first.
ObjectPlace FindObjectPlace()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status = {};
    if (runtime && runtime[0] == '/' && stat(runtime, &status) == 0 && S_ISDIR(status.st_mode) &&
        status.st_uid == geteuid() && (status.st_mode & 077) == 0)
    {
        const std::string directory = std::string(runtime) + "/brisko";
        if (MakePrivateDirectory(directory).empty())
            return {directory, std::string()};
    }
    std::string path;
    std::vector<std::string> below;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
    {
        path = state;
        mkdir(path.c_str(), 0700);
    }
    else
    {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            return {std::string(), "HOME is not set"};
        if (home[0] != '/')
            return {std::string(), std::string("HOME \"") + home + "\" is not an absolute path"};
        path = home;
        below = {".local", "state"};
    }
    std::string why = WinApiStandIn::WhyNotPrivateSteps(path, below, true);
    if (why.empty())
    {
        for (const std::string& step : below)
            path += "/" + step;
        path += "/brisko";
        why = MakePrivateDirectory(path);
    }
    return why.empty() ? ObjectPlace{path, why} : ObjectPlace{std::string(), why};
}

std::string ObjectDirectory()
{
    return FindObjectPlace().directory;
}

bool LockByte(int fd, off_t byte, short type, bool wait)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    int result;
    do
        result = fcntl(fd, wait ? F_SETLKW : F_SETLK, &lock);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

const off_t guardByte = 0;
const off_t liveByte = 1;

struct Segment
{
    SystemString name;
    int fd = -1;
    SharedMutex* shared = nullptr;
    int handles = 0; // handles of this process
};

// Segments this process has open, by segment name.
std::mutex segmentsLock;
// A child of fork() gets these locks free: a thread that held one at the
// fork does not exist there to release it. Taken in the order opening does.
[[maybe_unused]] const int segmentsLockForks = pthread_atfork(
    []
    {
        segmentsLock.lock();
        WinApiStandIn::LockKernelObjectTable();
    },
    []
    {
        WinApiStandIn::UnlockKernelObjectTable();
        segmentsLock.unlock();
    },
    []
    {
        WinApiStandIn::UnlockKernelObjectTable();
        segmentsLock.unlock();
    });
using SegmentTable = WinApiStandIn::SystemMap<SystemString, Segment*>;
SegmentTable& Segments()
{
    static auto* segments = WinApiStandIn::SystemNew<SegmentTable>();
    return *segments;
}

enum class OpenResult
{
    Created,
    Existed,
    NotFound,
    Failed
};

// Under segmentsLock.
OpenResult OpenSegment(const std::string& path, bool create, Segment*& segment)
{
    const SystemString key(path.data(), path.size());
    auto found = Segments().find(key);
    if (found != Segments().end())
    {
        segment = found->second;
        ++segment->handles;
        return OpenResult::Existed;
    }

    // Never through a link, never waiting on a FIFO.
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
    int fd = -1;
    struct stat status = {};
    for (int attempt = 0;; ++attempt)
    {
        fd = open(path.c_str(), flags, 0600);
        if (fd < 0)
        {
            if (errno == ENOENT)
                return OpenResult::NotFound;
            // Another user's, which we may not open: replaced as it stands.
            const bool foreign = errno == EACCES && lstat(path.c_str(), &status) == 0 &&
                                 !S_ISLNK(status.st_mode) && status.st_uid != geteuid();
            if (!foreign || attempt == 2 || unlink(path.c_str()) != 0)
                return OpenResult::Failed;
            continue;
        }
        const bool known = fstat(fd, &status) == 0;
        if (known && S_ISREG(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 077) == 0)
            break;
        // Not one of ours: replaced when nobody has it. Another user's is
        // replaced as it stands, never locked.
        const bool stale = known && (status.st_uid != geteuid() || !S_ISREG(status.st_mode) ||
                                     LockByte(fd, liveByte, F_WRLCK, false));
        close(fd);
        if (!stale || attempt == 2 || unlink(path.c_str()) != 0)
            return OpenResult::Failed;
    }
    if (!LockByte(fd, guardByte, F_WRLCK, true))
    {
        close(fd);
        return OpenResult::Failed;
    }
    // Its last user may have removed it while we waited: then it is made anew.
    struct stat linked = {};
    if (lstat(path.c_str(), &linked) != 0 || linked.st_ino != status.st_ino || linked.st_dev != status.st_dev)
    {
        LockByte(fd, guardByte, F_UNLCK, false);
        close(fd);
        return OpenSegment(path, create, segment);
    }
    auto fail = [&](OpenResult result)
    {
        LockByte(fd, guardByte, F_UNLCK, false);
        close(fd);
        return result;
    };

    bool alone = LockByte(fd, liveByte, F_WRLCK, false);
    if (alone && !create)
    {
        unlink(path.c_str()); // left behind by a process that ended without closing
        return fail(OpenResult::NotFound);
    }
    if (alone ? (fchmod(fd, 0600) != 0 || ftruncate(fd, off_t(segmentSize)) != 0)
              : (fstat(fd, &status) != 0 || size_t(status.st_size) < segmentSize))
        return fail(OpenResult::Failed);
    void* mapping = mmap(nullptr, segmentSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED)
        return fail(OpenResult::Failed);
    auto* shared = static_cast<SharedMutex*>(mapping);
    if (alone)
    {
        shared->magic.store(0);
        InitializeRobustMutex(&shared->mutex, true);
        shared->magic.store(SharedMutex::readyMagic);
    }
    else if (shared->magic.load() != SharedMutex::readyMagic)
    {
        munmap(mapping, segmentSize);
        return fail(OpenResult::Failed);
    }
    LockByte(fd, liveByte, F_RDLCK, false); // turns our write lock into a read lock in one step
    LockByte(fd, guardByte, F_UNLCK, false);

    segment = WinApiStandIn::SystemNew<Segment>();
    segment->name = key;
    segment->fd = fd;
    segment->shared = shared;
    segment->handles = 1;
    Segments()[key] = segment;
    return alone ? OpenResult::Created : OpenResult::Existed;
}

// A name without a directory to put it in, known within this process only.
// Under segmentsLock.
OpenResult OpenLocalSegment(const std::string& key, bool create, Segment*& segment)
{
    const SystemString name(key.data(), key.size());
    auto found = Segments().find(name);
    if (found != Segments().end())
    {
        segment = found->second;
        ++segment->handles;
        return OpenResult::Existed;
    }
    if (!create)
        return OpenResult::NotFound;
    void* mapping = mmap(nullptr, segmentSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return OpenResult::Failed;
    auto* shared = static_cast<SharedMutex*>(mapping);
    InitializeRobustMutex(&shared->mutex, false);
    shared->magic.store(SharedMutex::readyMagic);
    segment = WinApiStandIn::SystemNew<Segment>();
    segment->name = name;
    segment->shared = shared;
    segment->handles = 1;
    Segments()[name] = segment;
    return OpenResult::Created;
}

// Under segmentsLock.
void CloseSegment(Segment* segment)
{
    if (--segment->handles > 0)
        return;
    Segments().erase(segment->name);
    int fd = segment->fd;
    if (fd < 0)
    {
        if (ReadyForDisposal(&segment->shared->mutex))
            munmap(segment->shared, segmentSize);
        WinApiStandIn::SystemDelete(segment);
        return;
    }
    LockByte(fd, guardByte, F_WRLCK, true);
    LockByte(fd, liveByte, F_UNLCK, false);
    if (LockByte(fd, liveByte, F_WRLCK, false))
        unlink(segment->name.c_str()); // the last handle anywhere
    if (ReadyForDisposal(&segment->shared->mutex))
        munmap(segment->shared, segmentSize);
    close(fd); // drops every lock this process holds on it
    WinApiStandIn::SystemDelete(segment);
}

bool IsPast(const timespec& deadline)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

class MutexObject : public KernelObject
{
public:
    // A process-local mutex.
    MutexObject()
    {
        ownMutex_ = WinApiStandIn::SystemNew<pthread_mutex_t>();
        InitializeRobustMutex(ownMutex_, false);
        mutex_ = ownMutex_;
    }
    explicit MutexObject(Segment* segment) : segment_(segment), mutex_(&segment->shared->mutex) {}

    WINAPI_CANCELLATION_POINT DWORD Wait(DWORD milliseconds) override
    {
        int result = pthread_mutex_trylock(mutex_);
        if (result == EBUSY && milliseconds != 0)
        {
            // Locking a mutex is no cancellation point: wait in slices, so
            // that TerminateThread ends a thread waiting here.
            const bool endless = milliseconds == INFINITE;
            const timespec deadline = WinApiStandIn::DeadlineAfter(endless ? 0 : milliseconds);
            do
            {
                pthread_testcancel();
                timespec slice = WinApiStandIn::DeadlineAfter(50);
                if (!endless && (slice.tv_sec > deadline.tv_sec ||
                                 (slice.tv_sec == deadline.tv_sec && slice.tv_nsec > deadline.tv_nsec)))
                    slice = deadline;
                result = pthread_mutex_clocklock(mutex_, CLOCK_MONOTONIC, &slice);
            } while (result == ETIMEDOUT && (endless || !IsPast(deadline)));
        }
        switch (result)
        {
        case 0:
            return WAIT_OBJECT_0;
        case EOWNERDEAD:
            // The owner ended while holding it: ours now, and usable again.
            pthread_mutex_consistent(mutex_);
            return WAIT_ABANDONED;
        case EBUSY:
        case ETIMEDOUT:
            return WAIT_TIMEOUT;
        default:
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }

    bool Unlock() { return pthread_mutex_unlock(mutex_) == 0; }

protected:
    ~MutexObject() override
    {
        if (segment_)
        {
            std::lock_guard<std::mutex> guard(segmentsLock);
            CloseSegment(segment_);
        }
        else if (ReadyForDisposal(ownMutex_))
        {
            pthread_mutex_destroy(ownMutex_);
            WinApiStandIn::SystemDelete(ownMutex_);
        }
    }

private:
    Segment* segment_ = nullptr;
    pthread_mutex_t* ownMutex_ = nullptr;
    pthread_mutex_t* mutex_;
};

// Says once per process that named objects are its own.
void NoteNoObjectPlace(const std::string& why)
{
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        std::fprintf(stderr,
                     "Single instance is off: no private place for named objects (%s), the game runs without "
                     "the single-instance rule\n",
                     why.c_str());
}

HANDLE OpenNamed(LPCSTR lpName, bool create, BOOL initialOwner)
{
    const ObjectPlace place = FindObjectPlace();
    const std::string file =
        ObjectFileName(std::string(ObjectNamespace().data(), ObjectNamespace().size()), lpName);
    if (place.directory.empty() && create)
        NoteNoObjectPlace(place.why);
    Segment* segment = nullptr;
    OpenResult result;
    {
        std::lock_guard<std::mutex> guard(segmentsLock);
        // A local name never looks like a path.
        result = place.directory.empty() ? OpenLocalSegment("local:" + file, create, segment)
                                         : OpenSegment(place.directory + "/" + file, create, segment);
    }
    if (result == OpenResult::NotFound)
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (result == OpenResult::Failed)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto* mutex = new MutexObject(segment);
    if (result == OpenResult::Created && initialOwner)
        mutex->Wait(INFINITE);
    SetLastError(result == OpenResult::Existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return mutex->ToHandle();
}
} // namespace

namespace WinApiStandIn
{
int DeleteUnusedNamedObjects(const char* objectNamespace)
{
    if (!objectNamespace || !*objectNamespace)
        return 0;
    const std::string directory = ObjectDirectory();
    const std::string prefix = "mutex-" + EncodedNamespace(objectNamespace);
    DIR* dir = directory.empty() ? nullptr : opendir(directory.c_str());
    if (!dir)
        return 0;
    int deleted = 0;
    std::lock_guard<std::mutex> guard(segmentsLock);
    while (struct dirent* entry = readdir(dir))
    {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const std::string path = directory + "/" + entry->d_name;
        if (Segments().count(SystemString(path.data(), path.size())))
            continue; // ours, in use
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat status = {};
        // Unused: nobody holds its live byte, and nobody is opening or closing it.
        if (fstat(fd, &status) == 0 && status.st_uid == geteuid() && LockByte(fd, guardByte, F_WRLCK, false))
        {
            if (LockByte(fd, liveByte, F_WRLCK, false) && unlink(path.c_str()) == 0)
                ++deleted;
        }
        close(fd);
    }
    closedir(dir);
    return deleted;
}

std::string NamedMutexPath(const char* objectNamespace, const char* name)
{
    const std::string directory = ObjectDirectory();
    return directory.empty() ? directory
                             : directory + "/" + ObjectFileName(EncodedNamespace(objectNamespace), name);
}

void RemoveNamedObjectsAtExit()
{
    // A thread in the middle of an open or close keeps the table: its files
    // stay, as after a kill, and the next run reuses them.
    if (!segmentsLock.try_lock())
        return;
    for (const auto& entry : Segments())
    {
        // Our own read lock on the live byte becomes a write lock only when
        // no other process has the mutex.
        const int fd = entry.second->fd;
        if (fd >= 0 && LockByte(fd, guardByte, F_WRLCK, false) && LockByte(fd, liveByte, F_WRLCK, false))
            unlink(entry.second->name.c_str());
    }
    segmentsLock.unlock();
}
} // namespace WinApiStandIn

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName)
{
    if (lpName && *lpName)
        return OpenNamed(lpName, true, bInitialOwner);
    auto* mutex = new MutexObject;
    if (bInitialOwner)
        mutex->Wait(INFINITE);
    SetLastError(ERROR_SUCCESS);
    return mutex->ToHandle();
}

HANDLE WINAPI OpenMutexA(DWORD, BOOL, LPCSTR lpName)
{
    if (!lpName || !*lpName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE handle = OpenNamed(lpName, false, FALSE);
    if (handle)
        SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex)
{
    KernelObject::Ref<MutexObject> mutex = KernelObject::FromHandle<MutexObject>(hMutex);
    if (!mutex)
        return FALSE;
    if (!mutex->Unlock())
    {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
