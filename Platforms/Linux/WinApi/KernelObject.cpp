#include "Platforms/Linux/WinApi/KernelObject.h"
#include "Platforms/Linux/WinApi/Kernel.h"
#include "Platforms/Linux/WinApi/SystemAllocator.h"
#include <mutex>

namespace WinApiStandIn
{
namespace
{
// Live objects, so that a stale handle is refused rather than followed.
struct Registry
{
    std::mutex lock;
    SystemUnorderedSet<KernelObject*> objects;
};

Registry& GetRegistry()
{
    // Never destroyed: handles may be closed from static destructors.
    static Registry* registry = SystemNew<Registry>();
    return *registry;
}

thread_local DWORD lastError = ERROR_SUCCESS;
} // namespace

void LockKernelObjectTable()
{
    GetRegistry().lock.lock();
}

void UnlockKernelObjectTable()
{
    GetRegistry().lock.unlock();
}

KernelObject::KernelObject()
{
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.objects.insert(this);
}

KernelObject::~KernelObject()
{
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.objects.erase(this);
}

void KernelObject::AddRef()
{
    refCount_.fetch_add(1, std::memory_order_relaxed);
}

void KernelObject::Release()
{
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

DWORD KernelObject::Wait(DWORD)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

KernelObject::Ref<KernelObject> KernelObject::Lookup(HANDLE handle)
{
    Registry& registry = GetRegistry();
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        auto found = registry.objects.find(static_cast<KernelObject*>(handle));
        if (found != registry.objects.end())
        {
            // An object whose last reference is being dropped is as good as closed;
            // its destructor waits for the registry lock, so it is still intact here.
            KernelObject* object = *found;
            long count = object->refCount_.load(std::memory_order_relaxed);
            while (count > 0)
            {
                if (object->refCount_.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
                    return Ref<KernelObject>(object);
            }
        }
    }
    ReportInvalidHandle();
    return Ref<KernelObject>();
}

void KernelObject::ReportInvalidHandle()
{
    SetLastError(ERROR_INVALID_HANDLE);
}

} // namespace WinApiStandIn

using WinApiStandIn::KernelObject;

DWORD WINAPI GetLastError(void)
{
    return WinApiStandIn::lastError;
}

void WINAPI SetLastError(DWORD dwErrCode)
{
    WinApiStandIn::lastError = dwErrCode;
}
