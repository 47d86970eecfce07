#include "Platforms/Win32/Win32Thread.h"
#include "Common/Diagnostics.h"
#include "Common/MemoryManager.h"
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cxxabi.h>
#include <new>

namespace Qel
{
// Stands for the main thread, which the engine did not start itself.
class EmptyThread : public Win32::Thread
{
public:
    int Run() override { return 0; }
};

namespace
{
// Set once when the main thread is adopted, read by every thread.
std::atomic<DWORD> tlsIndex{TLS_OUT_OF_INDEXES}; // holds each engine thread's Qel::Thread*
std::atomic<Qel::Thread*> mainThread{nullptr};
std::atomic<bool> mainThreadConstructing{false};
std::atomic<bool> mainThreadDestroyed{false};
int timerResolution = 0; // under the lock of the object that sets it
std::atomic<int> processorCount{0};

// CPU-usage sampler: four samples of 250 ms each, 131072 = one processor busy.
std::atomic<HANDLE> samplerHandle{nullptr};
std::atomic<std::uint64_t> sampleSum{0};

std::uint64_t ToUInt64(const FILETIME& time)
{
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

DWORD WINAPI SamplerRoutine(LPVOID)
{
    std::uint64_t ring[4] = {};
    unsigned int counter = 0;
    bool haveBaseline = false;
    DWORD previousNow = 0;
    std::uint64_t previousCpu = 0;
    while (samplerHandle.load() != nullptr)
    {
        FILETIME creation, exit, kernel, user;
        if (GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user))
        {
            DWORD now = timeGetTime();
            std::uint64_t cpu = ToUInt64(kernel) + ToUInt64(user);
            // The first reading only sets the baseline; an interval of 0 ms
            // gives no sample.
            std::uint64_t elapsed = static_cast<std::uint64_t>(static_cast<DWORD>(now - previousNow)) * 10000;
            if (!haveBaseline || elapsed == 0)
            {
                if (!haveBaseline)
                {
                    previousNow = now;
                    previousCpu = cpu;
                    haveBaseline = true;
                }
            }
            else
            {
                std::uint64_t used = cpu >= previousCpu ? cpu - previousCpu : 0;
                std::uint64_t sample = used * 131072 / elapsed;
                ++counter;
                std::uint64_t& slot = ring[counter & 3];
                sampleSum.fetch_add(sample - slot);
                slot = sample;
                previousNow = now;
                previousCpu = cpu;
            }
        }
        ::Sleep(250);
    }
    return 0;
}

// A thread's bookkeeping is the system's, not the program's: it lives in
// "CRTHeap", which the leak report leaves out, and a thread that ends after
// the report (or never) is no leak.
template <class T> struct CrtHeapAllocator
{
    using value_type = T;
    CrtHeapAllocator() = default;
    template <class U> CrtHeapAllocator(const CrtHeapAllocator<U>&) {}
    T* allocate(std::size_t count)
    {
        if (count <= SIZE_MAX / sizeof(T))
            if (void* memory = MemoryManager::TryAllocate(count * sizeof(T), 1))
                return static_cast<T*>(memory);
        throw std::bad_alloc();
    }
    void deallocate(T* memory, std::size_t) { MemoryManager::Deallocate(memory); }
};

template <class T, class U> bool operator==(const CrtHeapAllocator<T>&, const CrtHeapAllocator<U>&)
{
    return true;
}

template <class T, class U> bool operator!=(const CrtHeapAllocator<T>&, const CrtHeapAllocator<U>&)
{
    return false;
}

void StartSampler()
{
    HANDLE sampler = CreateThread(nullptr, 65536, &SamplerRoutine, nullptr, CREATE_SUSPENDED, nullptr);
    if (!sampler)
        return;
    samplerHandle.store(sampler);
    SetThreadPriority(sampler, THREAD_PRIORITY_TIME_CRITICAL);
    ResumeThread(sampler);
}
} // namespace

// ---- Qel::Thread services that need the platform ----

Thread* Thread::GetCurrentThread()
{
    if (!mainThread)
        InitializeMainThread();
    if (tlsIndex == TLS_OUT_OF_INDEXES)
        return nullptr;
    return static_cast<Thread*>(TlsGetValue(tlsIndex));
}

bool Thread::InitializeMainThread()
{
    QEL_ASSERT_MSG(!mainThreadDestroyed,
                   "Trying to initialize main thread singleton but it was already destructed");
    if (mainThreadConstructing.exchange(true))
        return true;
    static EmptyThread instance;
    mainThread = &instance;
    return false;
}

Thread* Thread::GetMainThread()
{
    return mainThread;
}

void Sleep(int ms)
{
    ::Sleep(static_cast<DWORD>(ms));
}

namespace Win32
{
// ---- construction and destruction ----

Thread::Thread()
{
    if (mainThread || !InitializeMainThread())
        return;

    // This object stands for the main thread: adopt the calling thread.
    isMainThread = true;
    mainThread = this;
    tlsIndex = TlsAlloc();
    if (tlsIndex == TLS_OUT_OF_INDEXES)
        QEL_PANIC("Failed to allocate Win32 TLS index");
    isCreated = true;
    isRunning = true;
    threadId = GetCurrentThreadId();
    handle =
        OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION | THREAD_SET_INFORMATION | THREAD_SUSPEND_RESUME,
                   FALSE, threadId.load());
    if (!handle)
        QEL_PANIC("Failed to get main thread's handle");
    TlsSetValue(tlsIndex, static_cast<Qel::Thread*>(this));
    Detail::ThreadList::GetInstance().AddToList(threadId, this);
    StartSampler();
}

Thread::~Thread()
{
    if (isMainThread)
    {
        SetTimerResolution(0);
        if (handle)
            CloseHandle(handle);
        handle = nullptr;
        if (!Detail::ThreadList::IsDestroyed() && threadId != 0)
            Detail::ThreadList::GetInstance().DeleteFromList(threadId);
        mainThreadDestroyed = true;
        mainThread = nullptr;
        if (HANDLE sampler = samplerHandle.exchange(nullptr))
            CloseHandle(sampler);
        TlsFree(tlsIndex);
        isCreated = false;
        isRunning = false;
        threadId = 0;
        return;
    }
    if (isCreated)
    {
        Qel::Warning("thread and its object are destroyed but thread was still alive\n");
        Terminate();
    }
    // The thread may still be moving its handle here in Exit.
    Detail::ScopedLock guard(&lock);
    if (finishedHandle)
        CloseHandle(finishedHandle);
    finishedHandle = nullptr;
}

// ---- helpers ----

SIZE_T Thread::GetStackSize(int stackSize)
{
    if (stackSize <= 0)
        return 0;
    if (stackSize < 65536)
        return 65536;
    return (static_cast<SIZE_T>(stackSize) + 4095) & ~static_cast<SIZE_T>(4095);
}

int Thread::ClampPriority(int value)
{
    return value < -3 ? -3 : (value > 3 ? 3 : value);
}

int Thread::GetWindowsPriority(int value)
{
    static const int priorities[7] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,
                                      THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                      THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                                      THREAD_PRIORITY_TIME_CRITICAL};
    return priorities[ClampPriority(value) + 3];
}

// Bookkeeping once the thread has ended or was killed; under lock.
void Thread::ReleaseAfterEnd()
{
    Detail::TLSManager::ReleaseThreadData(this);
    isRunning = false;
    isCreated = false;
    Detail::ThreadList::GetInstance().DeleteFromList(threadId.load());
    threadId = 0;
    finishedHandle = handle;
    handle = nullptr;
}

// ---- life of the thread ----

void Thread::Create(int stackSize, bool suspended, int newPriority)
{
    Detail::ScopedLock guard(&lock);
    if (finishedHandle)
    {
        CloseHandle(finishedHandle);
        finishedHandle = nullptr;
    }
    if (isCreated)
        QEL_PANIC("Qel::Win32::Thread.Create(): thread is already created");

    link = std::allocate_shared<Link>(CrtHeapAllocator<Link>());
    link->object = this;
    letGo = false;
    DWORD id = 0;
    HANDLE created =
        CreateThread(nullptr, GetStackSize(stackSize), &EntryRoutine, this, CREATE_SUSPENDED, &id);
    if (!created)
        QEL_PANIC("Failed to create thread");
    handle = created;
    threadId = id;
    Detail::ThreadList::GetInstance().AddToList(id, this);
    isCreated = true;
    char text[128];
    std::snprintf(text, sizeof text, "New thread is created, Id == 0x%04x, handle == 0x%04x\n", id,
                  static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(created)));
    Qel::Message(text);

    priority = ClampPriority(newPriority);
    if (!SetThreadPriority(handle, GetWindowsPriority(priority)))
        QEL_PANIC("Failed to set thread priority");

    if (!suspended)
    {
        isRunning = true;
        if (ResumeThread(handle) == static_cast<DWORD>(-1))
        {
            isRunning = false;
            QEL_PANIC("Failed to resume thread");
        }
    }
}

// The forced unwind of a thread's end carries no exception object; the
// sanitizer's null-reference check would flag catching it.
__attribute__((no_sanitize("undefined"))) DWORD WINAPI Thread::EntryRoutine(LPVOID parameter)
{
    Thread* self = static_cast<Thread*>(parameter);
    // Set before the thread was started, and replaced only once it is gone.
    std::shared_ptr<Link> link = self->link;
    TlsSetValue(tlsIndex, static_cast<Qel::Thread*>(self));
    const DWORD ownId = GetCurrentThreadId();
    int result = 0;
    try
    {
        result = self->Run();
    }
    catch (abi::__forced_unwind&)
    {
        // A thread that ends itself inside Run unwinds through here.
        throw;
    }
    catch (...)
    {
        HANDLE handle;
        {
            Detail::ScopedLock guard(&self->lock);
            handle = self->handle;
        }
        char text[160];
        std::snprintf(
            text, sizeof text,
            "unhandled exception were thrown in thread (Id == 0x%08X, handle == 0x%08X). Thread execution "
            "will be terminated now\n",
            ownId, static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(handle)));
        Qel::Error(text);
        result = 0;
    }
    // Terminate may have given up waiting and let the object go (it may be
    // destroyed by now); held until the thread is gone, so that this cannot
    // happen in between.
    std::unique_lock<std::mutex> hold(link->mutex);
    if (!link->object)
        ExitThread(static_cast<DWORD>(result));
    self->Exit(result);
    return 0;
}

void Thread::Exit(int code)
{
    {
        // Released on every way out, the thread's own end included.
        Detail::ScopedLock guard(&lock);
        if (GetCurrentThreadId() != threadId)
            QEL_PANIC("Qel::Win32::Thread.Exit(): function can not be called from other context");
        QEL_ASSERT(isCreated && isRunning);
        exitCode = code;
        try
        {
            OnExit();
        }
        catch (abi::__forced_unwind&)
        {
            throw;
        }
        catch (...)
        {
        }
        ReleaseAfterEnd();
    }
    ExitThread(static_cast<DWORD>(code));
}

void Thread::Terminate()
{
    if (!isCreated)
        return;
    if (GetCurrentThreadId() == threadId)
        QEL_PANIC("Qel::Win32::Thread.Terminate(): function can only be called from other context");
    if (isMainThread)
        QEL_PANIC("Qel::Win32::Thread.Terminate(): main thread can not be terminated");

    HANDLE killed = nullptr;
    std::shared_ptr<Link> killedLink;
    {
        Detail::ScopedLock guard(&lock);
        // The thread may have ended between the check and the lock.
        if (!isCreated)
            return;
        killedLink = link;
        exitCode = 0;
        if (!TerminateThread(handle, 0))
            QEL_PANIC("Failed to terminate thread");
        if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &killed, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            killed = nullptr;
    }
    // A killed thread runs on up to its next wait, sleep or I/O outside the
    // engine's locks; its variables and its object must outlive it. Waited
    // for without the lock, which it may need, and not forever: a thread busy
    // in a loop or waiting for a lock this caller holds may never get there.
    bool ended = true;
    if (killed)
    {
        ended = WaitForSingleObject(killed, TerminateWaitMs) == WAIT_OBJECT_0;
        CloseHandle(killed);
    }
    if (!ended)
    {
        // Waits for a thread that is ending on its own through Exit.
        std::lock_guard<std::mutex> hold(killedLink->mutex);
        killedLink->object = nullptr;
    }
    Detail::ScopedLock guard(&lock);
    // Unless it reached Exit first and did this itself.
    if (!isCreated)
        return;
    if (!ended)
    {
        letGo = true;
        char text[192];
        std::snprintf(
            text, sizeof text,
            "thread (Id == 0x%08X) did not end within %u ms of its termination; it runs on detached "
            "from its object\n",
            threadId.load(), static_cast<unsigned int>(TerminateWaitMs));
        Qel::Warning(text);
    }
    ReleaseAfterEnd();
}

int Thread::Wait(int)
{
    HANDLE waitFor = nullptr;
    bool leftExit;
    {
        // A thread that has left Exit is no longer created but has not yet
        // ended: it still unwinds and lets go of its link. Waited for through
        // a handle of our own, which a Create meanwhile cannot close.
        Detail::ScopedLock guard(&lock);
        leftExit = !isCreated;
        HANDLE of = leftExit ? (letGo ? nullptr : finishedHandle) : handle;
        if (!of || !DuplicateHandle(GetCurrentProcess(), of, GetCurrentProcess(), &waitFor, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS))
            return exitCode;
    }
    if (::GetThreadId(waitFor) == GetCurrentThreadId())
    {
        CloseHandle(waitFor);
        if (leftExit)
            return exitCode;
        QEL_PANIC("Qel::Win32::Thread.Wait(): function can only be called from other context");
    }
    const DWORD result = WaitForSingleObject(waitFor, INFINITE);
    CloseHandle(waitFor);
    if (result != WAIT_OBJECT_0)
        QEL_PANIC("Failed to wait for thread termination");
    return exitCode;
}

void Thread::Resume()
{
    Detail::ScopedLock guard(&lock);
    if (!isCreated)
        QEL_PANIC("Qel::Win32::Thread.Resume(): thread was not created, was terminated or has finished");
    if (!isRunning)
    {
        isRunning = true;
        ResumeThread(handle);
    }
}

int Thread::SetPriority(int newPriority)
{
    Detail::ScopedLock guard(&lock);
    int previous = priority;
    if (newPriority != priority)
    {
        priority = ClampPriority(newPriority);
        if (isCreated && !SetThreadPriority(handle, GetWindowsPriority(priority)))
            QEL_PANIC("Failed to set thread priority");
    }
    return previous;
}

double Thread::GetThreadTime()
{
    Detail::ScopedLock guard(&lock);
    HANDLE of = handle ? handle : finishedHandle;
    if (!of)
        return 0.0;
    FILETIME creation, exit, kernel, user;
    if (!GetThreadTimes(of, &creation, &exit, &kernel, &user))
        return 0.0;
    return static_cast<double>(ToUInt64(kernel) + ToUInt64(user)) * 1e-7;
}

// ---- process-wide services ----

void Thread::SetTimerResolution(int ms)
{
    Detail::ScopedLock guard(&lock);
    // Only a begun period is ended.
    if (timerResolution > 0)
        timeEndPeriod(static_cast<UINT>(timerResolution));
    timerResolution = ms;
    if (ms > 0)
        timeBeginPeriod(static_cast<UINT>(ms));
}

int Thread::GetProcessorCount()
{
    if (processorCount.load() == 0)
    {
        SYSTEM_INFO info = {};
        GetSystemInfo(&info);
        processorCount = static_cast<int>(info.dwNumberOfProcessors);
    }
    return processorCount.load();
}

float Thread::GetCpuUsage()
{
    int processors = GetProcessorCount();
    if (processors <= 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(sampleSum.load()) / (processors * 524288.0));
}
} // namespace Win32
} // namespace Qel
