/*
 * Closes, duplicates and waits on handles that stand for reference-counted KernelObjects. Looking
 * a handle up gives a Ref that holds its own reference and drops it on return; the handle itself
 * holds one more. CloseHandle drops the handle's reference, and DuplicateHandle turns a Ref's
 * reference into a new handle.
 */
#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/KernelInternal.h"

using WinApiStandIn::KernelObject;

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    // Pseudo-handles hold no reference, so closing one is a no-op that succeeds.
    if (WinApiStandIn::IsPseudoHandle(hObject))
        return TRUE;
    KernelObject::Ref<KernelObject> object = KernelObject::FromHandle<KernelObject>(hObject);
    if (!object)
        return FALSE;
    // One reference for this call, one for the handle itself.
    object->Release();
    return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                            PHANDLE lpTargetHandle, DWORD, BOOL, DWORD dwOptions)
{
    // Only this process's handles exist here.
    if (hSourceProcessHandle != GetCurrentProcess() || hTargetProcessHandle != GetCurrentProcess())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!lpTargetHandle)
    {
        if (!(dwOptions & DUPLICATE_CLOSE_SOURCE))
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // With no target and DUPLICATE_CLOSE_SOURCE, the call only closes the source.
        return CloseHandle(hSourceHandle);
    }
    KernelObject::Ref<KernelObject> object = WinApiStandIn::ResolveHandle(hSourceHandle);
    if (!object)
        return FALSE;
    *lpTargetHandle = object.release()->ToHandle();
    if (dwOptions & DUPLICATE_CLOSE_SOURCE)
        CloseHandle(hSourceHandle);
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    KernelObject::Ref<KernelObject> object = WinApiStandIn::ResolveHandle(hHandle);
    if (!object)
        return WAIT_FAILED;
    // The Ref keeps the object alive for the whole wait, even if another thread closes the handle
    // meanwhile.
    return object->Wait(dwMilliseconds);
}
