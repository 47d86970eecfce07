// Kernel part of the Windows API stand-in: diagnostics output, process,
// threads, synchronisation, thread-local storage, timers, system info.
//
// Named mutexes (Mutex.cpp): one shared file per object namespace (BRISKO_OBJECT_NAMESPACE, read once) and
// name, in a directory only this user may write, so that no other user can take or block a name first:
// "brisko" in XDG_RUNTIME_DIR when that is the user's own and closed to others, else "brisko" in the user's
// state directory ($XDG_STATE_HOME, or ~/.local/state), when the home (or $XDG_STATE_HOME) and each step
// below it is the user's own and written by nobody else (missing steps are made 0700). Never in a directory
// all users share such as /dev/shm, where another user could make the name first. The "brisko" directory
// itself, found open to others, is closed (0700) before use. With no such place (no HOME, a home of another
// user's or open to others) names are the process's own, and one line on standard error says the game runs
// without the single-instance rule. Anything else under a name (another user's file, a FIFO, a stray of our
// own) is replaced while nobody has it; a link is refused. ExitProcess (every panic and Lua error ends
// there) removes the files whose last handle it held. The namespace text is kept in system memory. Every
// end-to-end run (tests/e2e/BriskoProcess.*) gets a namespace of its own (longer than a string keeps in
// place, so a leak of it would show), unless a test shares one between runs, and removes what the run left
// behind (WinApiStandIn::DeleteUnusedNamedObjects), so the tests pass beside a game being played. Tests:
// tests/winapi/NamedMutex_test.cpp (the second-user cases need root; it clears BRISKO_OBJECT_NAMESPACE for
// itself), tests/e2e/Startup_test.cpp (what another user plants in /dev/shm stops no run, root's or another
// user's; no private place: the one line; nothing left after exit code 1).
//
// Threads and locks (Thread.cpp, CriticalSection.cpp, Mutex.cpp, Interlocked.cpp for WaitOnAddress) serve
// Common/ThreadSync and Common/Thread through Platforms/Win32/Win32Mutex and Win32Thread.
#pragma once
#include "Platforms/Linux/WinApi/WinTypes.h"
#include <string>

// ---- errors ----
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_TIMEOUT 1460L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_NOT_OWNER 288L
#define ERROR_TOO_MANY_POSTS 298L

DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);

// ---- handles ----
// Every handle the stand-in hands out is a KernelObject; CloseHandle drops one reference.
BOOL WINAPI CloseHandle(HANDLE hObject);
BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                            PHANDLE lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle,
                            DWORD dwOptions);
#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

// ---- debugging and process ----
// OutputDebugStringA writes the text to standard error as it stands (no newline added).
void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
// True while a tracer (debugger) is attached. Allocates nothing.
BOOL WINAPI IsDebuggerPresent(void);
// Raises SIGTRAP: without a debugger this ends the process unless SIGTRAP is handled.
void WINAPI DebugBreak(void);
// Flushes stdio and the C++ streams (made first if static construction has not
// reached them yet), then _exit: no atexit handlers, no static destructors.
[[noreturn]] void WINAPI ExitProcess(UINT uExitCode);
// A pseudo-handle; CloseHandle ignores it.
HANDLE WINAPI GetCurrentProcess(void);
DWORD WINAPI GetCurrentProcessId(void);
// The executable's path (only hModule null is known). When it does not fit, the
// path is cut to nSize - 1 characters plus NUL, nSize is returned and the last
// error is ERROR_INSUFFICIENT_BUFFER.
DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
BOOL WINAPI GetProcessTimes(HANDLE hProcess, LPFILETIME lpCreationTime, LPFILETIME lpExitTime,
                            LPFILETIME lpKernelTime, LPFILETIME lpUserTime);
// Another process by id: null with ERROR_INVALID_PARAMETER when no process
// runs under it (a zombie does not run). The handle only answers
// GetExitCodeProcess, which asks the system again each time and gives
// STILL_ACTIVE or, once the process ended, 0 (its exit code is its parent's
// to read).
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING 0x00000030L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7
// Writes "caption: text" to standard error (the caption alone when
// OutputDebugStringA has just written that text there), then shows an SDL
// message box when a display is there; otherwise returns at once with the
// box's first button (IDOK, or IDYES for the yes/no boxes). Allocates nothing
// but what SDL takes from the system.
int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// ---- interlocked ----
LONG WINAPI InterlockedIncrement(LONG volatile* Addend);
LONG WINAPI InterlockedDecrement(LONG volatile* Addend);
LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value);
LONG WINAPI InterlockedExchangeAdd(LONG volatile* Addend, LONG Value);
LONG WINAPI InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand);
void* WINAPI InterlockedCompareExchangePointer(void* volatile* Destination, void* Exchange, void* Comparand);
void* WINAPI InterlockedExchangePointer(void* volatile* Target, void* Value);

// ---- critical sections ----
// Opaque storage, large enough for a recursive pthread mutex and its bookkeeping.
// The spin count is ignored. DeleteCriticalSection lets go of the caller's
// holds; a section another thread holds (one that ended holding it) is left
// as it is.
typedef struct _CRITICAL_SECTION
{
    alignas(16) unsigned char opaque[64];
} CRITICAL_SECTION, *LPCRITICAL_SECTION;
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// ---- waiting ----
#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
// Works on mutexes, events, semaphores and threads (signalled when the thread
// has ended), and on any KernelObject that overrides Wait.
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Sleep(0) yields the processor.
void WINAPI Sleep(DWORD dwMilliseconds);

// ---- mutexes (named ones are shared between processes) ----
// A named mutex is a robust process-shared pthread mutex in a shared file of
// a directory only this user may write: "brisko" in XDG_RUNTIME_DIR when that
// is the user's own and closed to others, else "brisko" in $XDG_STATE_HOME
// (or ~/.local/state) when no other user can change a step of it
// (PrivateSteps.h); the user's own "brisko" open to others is closed first.
// With neither, a name is the process's own, said once on standard error.
// The file is
// "mutex-", the namespace and the name (characters other than letters,
// digits, '-' and '.' written as "_xx" in hex). Names are per user, as
// Windows keeps them per session, and within a user per object namespace:
// the environment variable BRISKO_OBJECT_NAMESPACE, read once at the first
// named object (empty by default; a non-empty one is followed by '+'), so
// that runs in different namespaces never meet. A mutex exists while some
// process has a handle to it: CreateMutexA then reports ERROR_ALREADY_EXISTS
// (and does not take initial ownership). ExitProcess removes the files of the
// mutexes it held last. An owner that ends without releasing it (thread
// exit, kill) makes the next wait return WAIT_ABANDONED with ownership.
// Unnamed mutexes are process-local and behave the same. ReleaseMutex by a
// non-owner fails with ERROR_NOT_OWNER.
#define SYNCHRONIZE 0x00100000L
#define MUTEX_ALL_ACCESS 0x001F0001
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
HANDLE WINAPI OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
BOOL WINAPI ReleaseMutex(HANDLE hMutex);

// ---- events and semaphores ----
// Names are accepted but not shared: each call creates a separate, process-local object.
#define EVENT_ALL_ACCESS 0x001F0003
#define SEMAPHORE_ALL_ACCESS 0x001F0003
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCSTR lpName);
BOOL WINAPI SetEvent(HANDLE hEvent);
BOOL WINAPI ResetEvent(HANDLE hEvent);
HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                               LONG lMaximumCount, LPCSTR lpName);
BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, PLONG lpPreviousCount);

// ---- threads ----
typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;
#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 259
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN (0x7fffffff)
#define THREAD_TERMINATE 0x0001
#define THREAD_SUSPEND_RESUME 0x0002
#define THREAD_SET_INFORMATION 0x0020
#define THREAD_QUERY_INFORMATION 0x0040
#define THREAD_ALL_ACCESS 0x001FFFFF
// Threads are pthreads; a thread id is the kernel's (gettid).
// - dwStackSize 0 keeps the default; others are rounded up to the system minimum
//   and to whole pages.
// - CREATE_SUSPENDED: the thread does not call its function until ResumeThread.
//   SuspendThread works only on a thread that has not started its function yet
//   (it returns (DWORD)-1 with ERROR_NOT_SUPPORTED otherwise).
// - Priorities are remembered and returned as given; the scheduler gets a
//   matching nice value when the system allows it (raising usually needs
//   privileges). Setting a priority never fails on a valid thread handle.
// - ExitThread and TerminateThread unwind the thread's stack (pthread forced
//   unwinding): a catch (...) on the way must rethrow abi::__forced_unwind.
//   TerminateThread is pthread_cancel: the thread ends at its next cancellation
//   point (Sleep, Sleep(0) included, WaitForSingleObject, blocking I/O; not
//   EnterCriticalSection); one that never reaches one does not end, and none
//   acts inside a WinApiStandIn::HoldOffTermination region. A thread still
//   suspended at creation ends at once.
// - GetThreadTimes reads the thread's CPU clocks; after the end the final values stay.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                           LPDWORD lpThreadId);
DWORD WINAPI ResumeThread(HANDLE hThread);
DWORD WINAPI SuspendThread(HANDLE hThread);
BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
int WINAPI GetThreadPriority(HANDLE hThread);
BOOL WINAPI TerminateThread(HANDLE hThread, DWORD dwExitCode);
[[noreturn]] void WINAPI ExitThread(DWORD dwExitCode);
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
HANDLE WINAPI GetCurrentThread(void);
DWORD WINAPI GetCurrentThreadId(void);
DWORD WINAPI GetThreadId(HANDLE Thread);
// Threads created by CreateThread, and the calling thread itself, can be
// opened. Another live thread of the process fails with ERROR_ACCESS_DENIED,
// an id that names no thread with ERROR_INVALID_PARAMETER.
HANDLE WINAPI OpenThread(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwThreadId);
BOOL WINAPI GetThreadTimes(HANDLE hThread, LPFILETIME lpCreationTime, LPFILETIME lpExitTime,
                           LPFILETIME lpKernelTime, LPFILETIME lpUserTime);
BOOL WINAPI SwitchToThread(void);

// ---- waiting on an address (a futex) ----
// Only 4-byte words block in the kernel; other sizes fail with
// ERROR_INVALID_PARAMETER. A wait may end without a wake, as on Windows; it is
// no cancellation point. FALSE with ERROR_TIMEOUT when the time is up.
BOOL WINAPI WaitOnAddress(volatile void* Address, void* CompareAddress, SIZE_T AddressSize,
                          DWORD dwMilliseconds);
void WINAPI WakeByAddressSingle(void* Address);
void WINAPI WakeByAddressAll(void* Address);

// ---- thread-local storage (pthread keys) ----
#define TLS_OUT_OF_INDEXES ((DWORD)0xFFFFFFFF)
DWORD WINAPI TlsAlloc(void);
BOOL WINAPI TlsFree(DWORD dwTlsIndex);
LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex);
BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue);

// ---- time ----
// timeGetTime and GetTickCount: milliseconds of CLOCK_MONOTONIC, wrapping at 32 bits.
// The performance counter counts CLOCK_MONOTONIC in 100 ns units (10 MHz).
// timeBeginPeriod/timeEndPeriod set the timer's tick as on Windows: while
// periods are asked for, Sleep wakes at a tick of the smallest (at most 16 ms,
// the coarsest Windows ticks) after the time asked, so that a Sleep(1) poll
// costs what it costs there. Without one, sleeps end to the millisecond (on
// Windows, at its default tick of about 15.6 ms).
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97
DWORD WINAPI timeGetTime(void);
MMRESULT WINAPI timeBeginPeriod(UINT uPeriod);
MMRESULT WINAPI timeEndPeriod(UINT uPeriod);
DWORD WINAPI GetTickCount(void);
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

// ---- system information ----
#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_AMD_X8664 8664
typedef struct _SYSTEM_INFO
{
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;
void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);

// ---- stand-in extras (not Windows): hooks for tests ----
namespace WinApiStandIn
{
// The environment variable that names the process's object namespace.
constexpr const char* ObjectNamespaceVariable = "BRISKO_OBJECT_NAMESPACE";
// Removes the named objects of a (non-empty) namespace that no process has
// open: those a process left behind when it ended without closing them.
// For a namespace in which no process is starting. Returns how many went.
int DeleteUnusedNamedObjects(const char* objectNamespace);
// The file of the named mutex `name` in a namespace (empty: the default
// one), as this process finds it now; empty when there is no place for it.
std::string NamedMutexPath(const char* objectNamespace, const char* name);
// Receives every OutputDebugStringA text in addition to standard error; null removes it.
typedef void (*DebugOutputHook)(const char* text, void* context);
void SetDebugOutputHook(DebugOutputHook hook, void* context);
// Whether MessageBoxA may open a window: SDL_VIDEODRIVER is not "dummy" or
// "offscreen", and DISPLAY or WAYLAND_DISPLAY is set.
bool HasDisplay();
// TerminateThread does not act on the calling thread between these two calls
// (they nest): a kill asked for meanwhile ends the thread at its first
// cancellation point after the outermost region. Windows kills at once; here
// a lock held or waited for must never be left behind by a killed thread.
void HoldOffTermination();
void AllowTermination();
// Whether the text OutputDebugStringA wrote last (a lone "\n" after it not
// counting) is this one: a headless MessageBoxA, which writes to standard
// error too, then does not repeat it.
bool DebugOutputJustWrote(const char* text);
// Opens descriptors 0 to 2 that are closed on /dev/null, so that no file the
// process opens later takes the place of a standard stream. For the process
// entry, before anything is opened.
void OpenClosedStandardStreams();
// The timer's tick in milliseconds while timeBeginPeriod requests stand (the
// smallest, at most MaxTimerPeriod); 0 when none does.
constexpr UINT MaxTimerPeriod = 16;
UINT GetTimerPeriod();
// When a sleep of `milliseconds` begun at `now` ends: the first tick of
// `period` at or after now + milliseconds (exactly that without a period).
uint64_t SleepEnd(uint64_t now, DWORD milliseconds, UINT period);
} // namespace WinApiStandIn
