/*
 * Implements Win32 critical sections as recursive pthread mutexes kept inside the
 * CRITICAL_SECTION's opaque bytes, which the static asserts check are large and aligned enough. A
 * section must be initialised before it is entered, and an owner that enters it again must leave
 * it as many times.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include <pthread.h>
#include <unistd.h>

namespace
{
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque), "CRITICAL_SECTION too small");
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION), "CRITICAL_SECTION misaligned");

pthread_mutex_t* MutexOf(LPCRITICAL_SECTION section)
{
    return reinterpret_cast<pthread_mutex_t*>(section->opaque);
}
} // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Recursive, so a thread that already holds the section can enter again without deadlocking.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(MutexOf(lpCriticalSection), &attributes);
    pthread_mutexattr_destroy(&attributes);
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD)
{
    InitializeCriticalSection(lpCriticalSection);
    return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    pthread_mutex_lock(MutexOf(lpCriticalSection));
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    return pthread_mutex_trylock(MutexOf(lpCriticalSection)) == 0 ? TRUE : FALSE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    pthread_mutex_unlock(MutexOf(lpCriticalSection));
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    // Destroying a locked mutex is undefined: the caller's own holds are
    // let go, and one of another thread (one that ended holding it) is left.
    pthread_mutex_t* mutex = MutexOf(lpCriticalSection);
    // Reads glibc's internal owner thread ID, which is in the same form that gettid returns.
    if (mutex->__data.__owner == int(gettid()))
    {
        // Each unlock drops one recursion level, and the loop ends once the caller no longer owns
        // the mutex.
        while (pthread_mutex_unlock(mutex) == 0)
        {
        }
    }
    // An owner of 0 means unlocked, and only then is the mutex destroyed.
    if (mutex->__data.__owner == 0)
        pthread_mutex_destroy(mutex);
}
