/*
 * Implements Windows threads on pthreads, with one reference-counted ThreadObject per thread.
 * CreateThread builds the object and Launch starts a detached pthread holding its own reference.
 * Entry registers the kernel tid in the id map, waits at a start gate while the thread is
 * suspended, runs the routine, and at the end a Finisher records times and the exit code, unlists
 * the thread and releases it. A thread not made here receives an object on first use through the
 * thread_local AdoptedThread. Each object's state is guarded by its monitor, and idsLock guards
 * the id map. Termination relies on pthread cancellation, which HoldOffTermination can defer.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/KernelInternal.h"
#include "Platforms/Linux/WinApi/Monitor.h"
#include "Platforms/Linux/WinApi/SystemAllocator.h"
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace
{
using WinApiStandIn::KernelObject;
using WinApiStandIn::MonitorLock;

uint64_t ToUnits(const timeval& time)
{
    // For example, 1 s and 3 µs give 10000000 + 30 = 10000030 units.
    return uint64_t(time.tv_sec) * 10000000u + uint64_t(time.tv_usec) * 10u;
}

timespec RealTimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// Kernel-mode time of a thread of this process from /proc, in 100 ns units.
uint64_t KernelTimeOf(pid_t tid)
{
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/task/%d/stat", int(tid));
    // The "e" mode flag opens with close-on-exec. Any failure below returns 0.
    FILE* file = fopen(path, "re");
    if (!file)
        return 0;
    char buffer[1024];
    size_t length = fread(buffer, 1, sizeof(buffer) - 1, file);
    fclose(file);
    // fread reads at most 1023 bytes, so the terminator always fits.
    buffer[length] = '\0';
    // The command name may hold anything; the fields follow its last ')'.
    const char* p = strrchr(buffer, ')');
    if (!p)
        return 0;
    // stime is the 13th field after the name.
    unsigned long long stime = 0;
    // Every field before stime is skipped. A parse failure gives 0.
    if (sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %llu", &stime) != 1)
        return 0;
    long ticks = sysconf(_SC_CLK_TCK);
    // With 100 ticks/s and stime 250, the result is 250 × 10000000 / 100 = 25000000 units, which
    // is 2.5 s.
    return ticks > 0 ? stime * 10000000ull / uint64_t(ticks) : 0;
}

// A scheduler nice value for a Windows priority; applied as far as the system lets us.
int NiceOf(int priority)
{
    // Idle and below map to the weakest nice value. Time-critical and above map to the strongest,
    // which the system may refuse to an unprivileged process.
    if (priority <= THREAD_PRIORITY_IDLE)
        return 19;
    if (priority >= THREAD_PRIORITY_TIME_CRITICAL)
        return -20;
    return -5 * priority; // -2..2 -> 10..-10
}

class ThreadObject;

// Thread ids of live threads, for OpenThread.
std::mutex idsLock;
using ThreadIds = WinApiStandIn::SystemUnorderedMap<DWORD, ThreadObject*>;
ThreadIds& Ids()
{
    // Allocated with SystemNew and never deleted, so the map still exists when threads end during
    // static destruction.
    static auto* ids = WinApiStandIn::SystemNew<ThreadIds>();
    return *ids;
}

// The object of the thread that owns this variable. It is set by Entry or by CurrentThreadObject.
thread_local ThreadObject* currentThread = nullptr;

// Depth of HoldOffTermination regions, and the cancellation state they put aside.
thread_local int holdOffDepth = 0;
// The cancellation state saved when the outermost HoldOffTermination began, restored when it ends.
thread_local int stateBeforeHoldOff = PTHREAD_CANCEL_ENABLE;

// pthread_exit unwinds without telling AddressSanitizer, which then finds the
// poison of the frames it left and reports an overflow.
[[noreturn]] void EndCallingThread()
{
#if defined(__SANITIZE_ADDRESS__)
    // Tells AddressSanitizer that the stack frames are being left without returning.
    __asan_handle_no_return();
#endif
    pthread_exit(nullptr);
}

class ThreadObject : public KernelObject
{
public:
    // A thread made by CreateThread.
    ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended)
        : start_(start), parameter_(parameter), suspendCount_(suspended ? 1 : 0), creationTime_(RealTimeNow())
    {
    }

    // The calling thread, which was not made by CreateThread.
    ThreadObject() : started_(true), creationTime_(RealTimeNow())
    {
        pthread_ = pthread_self();
        hasPthread_ = true;
        Register(DWORD(gettid()));
    }

    DWORD Wait(DWORD milliseconds) override
    {
        MonitorLock lock(monitor_);
        // The object is signaled once Finish has set finished_.
        return monitor_.WaitFor(milliseconds, [this] { return finished_; }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

    // Starts the pthread; false when it could not.
    bool Launch(SIZE_T stackSize)
    {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        // Detached, so the thread is never joined. Waiting goes through finished_ and the monitor
        // instead.
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        if (stackSize > 0)
        {
            long page = sysconf(_SC_PAGESIZE);
            size_t minimum = size_t(PTHREAD_STACK_MIN);
            size_t size = stackSize < minimum ? minimum : stackSize;
            size_t pageSize = page > 0 ? size_t(page) : 4096;
            // The size is at least PTHREAD_STACK_MIN and rounded up to whole pages, for example
            // 100000 bytes with 4096-byte pages gives 25 pages, 102400 bytes.
            size = (size + pageSize - 1) / pageSize * pageSize;
            pthread_attr_setstacksize(&attributes, size);
        }
        // Taken before pthread_create because Entry may run to completion and release the object
        // before pthread_create even returns.
        AddRef(); // the thread's own reference, dropped when it ends
        pthread_t pthread;
        int result = pthread_create(&pthread, &attributes, &ThreadObject::Entry, this);
        pthread_attr_destroy(&attributes);
        if (result != 0)
        {
            // Entry never ran, so the thread's reference is dropped here.
            Release();
            return false;
        }
        MonitorLock lock(monitor_);
        pthread_ = pthread;
        hasPthread_ = true;
        // Waits until Entry has registered the tid, so that Id() is valid for lpThreadId as soon
        // as CreateThread returns.
        monitor_.WaitFor(INFINITE, [this] { return threadId_ != 0; });
        return true;
    }

    DWORD Id()
    {
        MonitorLock lock(monitor_);
        return threadId_;
    }

    DWORD Resume()
    {
        MonitorLock lock(monitor_);
        // Returns the count before the decrement. A count of 0 stays 0. Going from 1 to 0 opens
        // the start gate, while 2 only becomes 1.
        DWORD previous = suspendCount_;
        if (suspendCount_ > 0 && --suspendCount_ == 0)
            monitor_.NotifyAll();
        return previous;
    }

    DWORD Suspend()
    {
        MonitorLock lock(monitor_);
        // Only a thread still held at its creation can be kept from running.
        if (started_ || finished_)
        {
            SetLastError(ERROR_NOT_SUPPORTED);
            return DWORD(-1);
        }
        // Returns the previous count and increments it, so a thread created suspended and
        // suspended once more needs two Resume calls.
        return suspendCount_++;
    }

    void SetPriority(int priority)
    {
        MonitorLock lock(monitor_);
        priority_ = priority;
        // Before registration only the value is stored. Entry applies it once the tid is known.
        if (threadId_ != 0 && !finished_)
            setpriority(PRIO_PROCESS, id_t(threadId_), NiceOf(priority)); // best effort
    }

    int Priority()
    {
        MonitorLock lock(monitor_);
        return priority_;
    }

    DWORD ExitCode()
    {
        MonitorLock lock(monitor_);
        return finished_ ? exitCode_ : DWORD(STILL_ACTIVE);
    }

    void Terminate(DWORD exitCode)
    {
        MonitorLock lock(monitor_);
        // Only the first terminate request counts, and a finished thread ignores it.
        if (finished_ || terminating_)
            return;
        terminating_ = true;
        terminateCode_ = exitCode;
        // A thread still held at its gate is woken, and Entry then returns without calling the
        // routine.
        if (!started_)
            monitor_.NotifyAll(); // leaves its start gate without running
        else if (hasPthread_)
            pthread_cancel(pthread_);
    }

    void SetPendingExitCode(DWORD exitCode)
    {
        MonitorLock lock(monitor_);
        pendingExitCode_ = exitCode;
    }

    void Times(FILETIME& creation, FILETIME& exitTime, uint64_t& kernel, uint64_t& user)
    {
        MonitorLock lock(monitor_);
        creation = WinApiStandIn::ToAbsoluteFileTime(creationTime_);
        exitTime = finished_ ? WinApiStandIn::ToAbsoluteFileTime(exitTime_) : WinApiStandIn::ToFileTime(0);
        // A finished or unregistered thread reports the stored times, which are zero for a thread
        // that never registered.
        if (finished_ || threadId_ == 0)
        {
            kernel = kernelTime_;
            user = userTime_;
        }
        else if (threadId_ == DWORD(gettid()))
        {
            rusage usage{};
            // RUSAGE_THREAD measures only the calling thread, so this case applies only to a
            // thread asking about itself.
            getrusage(RUSAGE_THREAD, &usage);
            kernel = ToUnits(usage.ru_stime);
            user = ToUnits(usage.ru_utime);
        }
        else
        {
            // Not finished, so the pthread still exists while we hold the lock.
            clockid_t clock;
            timespec total{};
            if (!hasPthread_ || pthread_getcpuclockid(pthread_, &clock) != 0 ||
                clock_gettime(clock, &total) != 0)
                total = {};
            uint64_t all = WinApiStandIn::ToHundredNanoseconds(total);
            kernel = KernelTimeOf(pid_t(threadId_));
            // The two sources are read at different moments and with different resolution.
            // Clamping keeps `all - kernel` from wrapping below zero.
            if (kernel > all)
                kernel = all;
            user = all - kernel;
        }
    }

    // On the thread itself, as it ends.
    void Finish()
    {
        {
            // Unlisted first, so that nobody opens a thread that is seen to have ended.
            std::lock_guard<std::mutex> guard(idsLock);
            // Removed only if the entry still points to this object, because the tid may already
            // be listed for another object.
            auto found = Ids().find(Id());
            if (found != Ids().end() && found->second == this)
                Ids().erase(found);
        }
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        MonitorLock lock(monitor_);
        kernelTime_ = ToUnits(usage.ru_stime);
        userTime_ = ToUnits(usage.ru_utime);
        exitTime_ = RealTimeNow();
        // A requested termination code wins over the code set by a return or by ExitThread.
        exitCode_ = terminating_ ? terminateCode_ : pendingExitCode_;
        // Set last, after the times and the exit code, so that a waiter woken by the notify sees
        // them all.
        finished_ = true;
        monitor_.NotifyAll();
    }

private:
    void Register(DWORD id)
    {
        {
            std::lock_guard<std::mutex> guard(idsLock);
            // A reused tid simply overwrites the earlier entry.
            Ids()[id] = this;
        }
        MonitorLock lock(monitor_);
        threadId_ = id;
        monitor_.NotifyAll();
    }

    static void* Entry(void* argument)
    {
        auto* self = static_cast<ThreadObject*>(argument);
        // Cancellation stays off during setup and at the start gate, so a cancel cannot leave the
        // object registered but unfinished.
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
        currentThread = self;
        // Runs however the thread ends: return, ExitThread or TerminateThread (both unwind).
        struct Finisher
        {
            ThreadObject* self;
            // Runs on a normal return and on the unwind of ExitThread or a cancel. Release comes
            // last because it may destroy the object.
            ~Finisher()
            {
                self->Finish();
                currentThread = nullptr;
                self->Release();
            }
        } finisher{self};

        self->Register(DWORD(gettid()));
        {
            MonitorLock lock(self->monitor_);
            // The priority is applied before the routine starts. Launch waits only for the tid, so
            // SetPriority may have already run.
            if (self->priority_ != THREAD_PRIORITY_NORMAL)
                setpriority(PRIO_PROCESS, id_t(self->threadId_), NiceOf(self->priority_));
            self->monitor_.WaitFor(INFINITE,
                                   [self] { return self->suspendCount_ == 0 || self->terminating_; });
            if (self->terminating_)
                return nullptr;
            self->started_ = true;
        }
        // Cancellation is allowed only while the routine runs, so Terminate cannot interrupt the
        // bookkeeping before and after it.
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
        DWORD exitCode = self->start_(self->parameter_);
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
        self->SetPendingExitCode(exitCode);
        return nullptr;
    }

    WinApiStandIn::Monitor monitor_;
    LPTHREAD_START_ROUTINE start_ = nullptr;
    LPVOID parameter_ = nullptr;
    pthread_t pthread_{};
    bool hasPthread_ = false;
    DWORD threadId_ = 0;
    DWORD suspendCount_ = 0;
    bool started_ = false; // its function has been called
    bool finished_ = false;
    bool terminating_ = false;
    DWORD terminateCode_ = 0;
    DWORD pendingExitCode_ = 0;
    DWORD exitCode_ = STILL_ACTIVE;
    int priority_ = THREAD_PRIORITY_NORMAL;
    timespec creationTime_{};
    timespec exitTime_{};
    uint64_t kernelTime_ = 0;
    uint64_t userTime_ = 0;
};

// Holds the object of a thread that CreateThread did not make, until the thread ends.
struct AdoptedThread
{
    ThreadObject* object = nullptr;
    // A thread_local destructor runs when its thread exits, which ends an adopted thread the way
    // Finisher ends a created one.
    ~AdoptedThread()
    {
        if (object)
        {
            object->Finish();
            currentThread = nullptr;
            object->Release();
        }
    }
};
thread_local AdoptedThread adoptedThread;

ThreadObject* CurrentThreadObject()
{
    if (!currentThread)
    {
        // Created on first use. The constructor registers the thread's tid.
        adoptedThread.object = new ThreadObject;
        currentThread = adoptedThread.object;
    }
    return currentThread;
}

KernelObject::Ref<ThreadObject> ResolveThread(HANDLE handle)
{
    if (handle == WinApiStandIn::CurrentThreadPseudoHandle())
    {
        ThreadObject* current = CurrentThreadObject();
        // The extra reference is the one the returned Ref gives back, so the thread keeps its own.
        current->AddRef();
        return KernelObject::Ref<ThreadObject>(current);
    }
    return KernelObject::FromHandle<ThreadObject>(handle);
}
} // namespace

namespace WinApiStandIn
{
void HoldOffTermination()
{
    // Only the outermost call saves and disables. With depth 2, the first AllowTermination only
    // lowers the count to 1.
    if (holdOffDepth++ == 0)
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &stateBeforeHoldOff);
}

void AllowTermination()
{
    // An unbalanced AllowTermination at depth 0 is ignored. Only the step back to 0 restores the
    // saved state.
    if (holdOffDepth > 0 && --holdOffDepth == 0)
        pthread_setcancelstate(stateBeforeHoldOff, nullptr);
}

KernelObject::Ref<KernelObject> ResolveHandle(HANDLE handle)
{
    if (handle == CurrentThreadPseudoHandle())
        return KernelObject::Ref<KernelObject>(ResolveThread(handle).release());
    if (handle == CurrentProcessPseudoHandle())
    {
        SetLastError(ERROR_INVALID_HANDLE); // the process is no KernelObject here
        return KernelObject::Ref<KernelObject>();
    }
    return KernelObject::FromHandle<KernelObject>(handle);
}
} // namespace WinApiStandIn

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId)
{
    if (!lpStartAddress)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* thread = new ThreadObject(lpStartAddress, lpParameter, (dwCreationFlags & CREATE_SUSPENDED) != 0);
    // Launch already gave up the thread's reference on failure. The Release below drops the one
    // taken for the handle.
    if (!thread->Launch(dwStackSize))
    {
        thread->Release();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (lpThreadId)
        *lpThreadId = thread->Id();
    return thread->ToHandle();
}

HANDLE WINAPI OpenThread(DWORD, BOOL, DWORD dwThreadId)
{
    // The current thread is handled first because it may not be listed yet: an adopted thread
    // registers only when its object is created.
    if (dwThreadId == GetCurrentThreadId())
    {
        ThreadObject* current = CurrentThreadObject();
        current->AddRef();
        return current->ToHandle();
    }
    std::lock_guard<std::mutex> guard(idsLock);
    auto found = Ids().find(dwThreadId);
    if (found == Ids().end())
    {
        // A live thread the stand-in did not start and has not seen cannot be
        // opened; only an id that names no thread is a wrong parameter.
        const bool live = syscall(SYS_tgkill, getpid(), pid_t(dwThreadId), 0) == 0 || errno == EPERM;
        SetLastError(live ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Still listed, so its thread still holds a reference.
    found->second->AddRef();
    return found->second->ToHandle();
}

DWORD WINAPI ResumeThread(HANDLE hThread)
{
    KernelObject::Ref<ThreadObject> thread = ResolveThread(hThread);
    return thread ? thread->Resume() : DWORD(-1);
}

DWORD WINAPI SuspendThread(HANDLE hThread)
{
    KernelObject::Ref<ThreadObject> thread = ResolveThread(hThread);
    return thread ? thread->Suspend() : DWORD(-1);
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority)
{
    KernelObject::Ref<ThreadObject> thread = ResolveThread(hThread);
    if (!thread)
        return FALSE;
    thread->SetPriority(nPriority);
    return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread)
{
    KernelObject::Ref<ThreadObject> thread = ResolveThread(hThread);
    return thread ? thread->Priority() : THREAD_PRIORITY_ERROR_RETURN;
}

BOOL WINAPI TerminateThread(HANDLE hThread, DWORD dwExitCode)
{
    KernelObject::Ref<ThreadObject> thread = ResolveThread(hThread);
    if (!thread)
        return FALSE;
    if (thread.get() == currentThread)
    {
        // The thread ending itself goes through the same unwinding as ExitThread, with the code
        // stored as pending.
        thread->SetPendingExitCode(dwExitCode);
        // Emptied before ending, because EndCallingThread never returns to release it.
        thread = KernelObject::Ref<ThreadObject>();
        EndCallingThread();
    }
    thread->Terminate(dwExitCode);
    return TRUE;
}

void WINAPI ExitThread(DWORD dwExitCode)
{
    // On a thread not made by CreateThread this creates the adopted object, and the exit code is
    // then recorded by its thread_local destructor.
    CurrentThreadObject()->SetPendingExitCode(dwExitCode);
    EndCallingThread();
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode)
{
    KernelObject::Ref<ThreadObject> thread = ResolveThread(hThread);
    if (!thread)
        return FALSE;
    // The handle is checked first, so a bad handle fails on its own terms even when lpExitCode is
    // also null.
    if (!lpExitCode)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpExitCode = thread->ExitCode();
    return TRUE;
}

HANDLE WINAPI GetCurrentThread(void)
{
    return WinApiStandIn::CurrentThreadPseudoHandle();
}

DWORD WINAPI GetThreadId(HANDLE Thread)
{
    KernelObject::Ref<ThreadObject> thread = ResolveThread(Thread);
    // An unresolvable handle gives 0, which is never a real tid.
    return thread ? thread->Id() : 0;
}

BOOL WINAPI GetThreadTimes(HANDLE hThread, LPFILETIME lpCreationTime, LPFILETIME lpExitTime,
                           LPFILETIME lpKernelTime, LPFILETIME lpUserTime)
{
    KernelObject::Ref<ThreadObject> thread = ResolveThread(hThread);
    if (!thread)
        return FALSE;
    FILETIME creation, exitTime;
    uint64_t kernel = 0, user = 0;
    // Times reads the clock and the stored fields under the object's lock. Every output pointer
    // may be null.
    thread->Times(creation, exitTime, kernel, user);
    if (lpCreationTime)
        *lpCreationTime = creation;
    if (lpExitTime)
        *lpExitTime = exitTime;
    if (lpKernelTime)
        *lpKernelTime = WinApiStandIn::ToFileTime(kernel);
    if (lpUserTime)
        *lpUserTime = WinApiStandIn::ToFileTime(user);
    return TRUE;
}

BOOL WINAPI SwitchToThread(void)
{
    // sched_yield always returns TRUE here, whether or not another thread ran.
    sched_yield();
    return TRUE;
}
