/*
 * Maps thread-local storage slots onto pthread keys, with each slot index being the key cast to
 * DWORD. Errors set the last error. Keys are made without a destructor, so values left in slots
 * are not freed when a thread ends.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include <climits>
#include <pthread.h>

namespace
{
// Out-of-range indexes are rejected before they are cast back to a key.
bool IsValidIndex(DWORD index)
{
    return index < DWORD(PTHREAD_KEYS_MAX);
}
} // namespace

DWORD WINAPI TlsAlloc(void)
{
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return TLS_OUT_OF_INDEXES;
    }
    return DWORD(key);
}

BOOL WINAPI TlsFree(DWORD dwTlsIndex)
{
    // Deleting a key does not touch the values threads stored under it.
    if (!IsValidIndex(dwTlsIndex) || pthread_key_delete(pthread_key_t(dwTlsIndex)) != 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex)
{
    if (!IsValidIndex(dwTlsIndex))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Callers tell a stored null from a failure by the last error.
    SetLastError(ERROR_SUCCESS);
    return pthread_getspecific(pthread_key_t(dwTlsIndex));
}

BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue)
{
    if (!IsValidIndex(dwTlsIndex) || pthread_setspecific(pthread_key_t(dwTlsIndex), lpTlsValue) != 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
