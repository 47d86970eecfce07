// The object behind every HANDLE the Windows API stand-in hands out.
//
// A handle is the object's address. Every live object is registered, so a
// stale or made-up handle is recognised (ERROR_INVALID_HANDLE) instead of
// being dereferenced. Objects are reference counted: the creator's handle
// holds one reference, DuplicateHandle adds one, CloseHandle drops one; a
// running thread holds one on its own object.
//
// To add a kind of handle (files, find handles, ...):
//
//   class FileObject : public WinApiStandIn::KernelObject
//   {
//   public:
//       int fd = -1;
//   protected:
//       ~FileObject() override { if (fd >= 0) close(fd); }
//   };
//
//   HANDLE h = (new FileObject)->ToHandle();               // refcount 1
//   auto file = WinApiStandIn::KernelObject::FromHandle<FileObject>(h);
//   if (!file) return FALSE;   // GetLastError() is ERROR_INVALID_HANDLE
//   file->fd ...;              // the Ref keeps the object alive meanwhile
//
// Override Wait() to make the handle usable with WaitForSingleObject.
#pragma once
#include "Platforms/Linux/WinApi/SystemAllocator.h"
#include "Platforms/Linux/WinApi/WinTypes.h"
#include <atomic>
#include <cstddef>
#include <utility>

namespace WinApiStandIn
{

class KernelObject
{
public:
    // Holds one reference for as long as it lives.
    template <class T> class Ref
    {
    public:
        Ref() = default;
        explicit Ref(T* object) : object_(object) {}
        Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
        Ref& operator=(Ref&& other) noexcept
        {
            std::swap(object_, other.object_);
            return *this;
        }
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        ~Ref()
        {
            if (object_)
                object_->Release();
        }
        T* get() const { return object_; }
        T* operator->() const { return object_; }
        T& operator*() const { return *object_; }
        explicit operator bool() const { return object_ != nullptr; }
        // Gives up the reference without dropping it.
        T* release() { return std::exchange(object_, nullptr); }

    private:
        T* object_ = nullptr;
    };

    // Handles are the system's, not the program's: system memory, of every kind.
    static void* operator new(std::size_t size) { return SystemAllocate(size); }
    static void operator delete(void* memory) noexcept { SystemFree(memory); }

    KernelObject();
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    void AddRef();
    // Drops one reference; the last one deletes the object.
    void Release();

    // The object as a handle. Takes no reference: the caller's reference
    // becomes the handle's.
    HANDLE ToHandle() { return static_cast<HANDLE>(this); }

    // The live object behind a handle, with one reference taken, when it is
    // a T; otherwise an empty Ref and ERROR_INVALID_HANDLE as last error.
    template <class T> static Ref<T> FromHandle(HANDLE handle)
    {
        Ref<KernelObject> object = Lookup(handle);
        T* typed = dynamic_cast<T*>(object.get());
        if (!typed)
        {
            if (object)
                ReportInvalidHandle();
            return Ref<T>();
        }
        object.release();
        return Ref<T>(typed);
    }

    // WaitForSingleObject's hook: returns WAIT_OBJECT_0, WAIT_TIMEOUT,
    // WAIT_ABANDONED or WAIT_FAILED (then with the last error set).
    // 0 polls, INFINITE waits without limit. The default cannot be waited on.
    virtual DWORD Wait(DWORD milliseconds);

protected:
    // Only Release deletes.
    virtual ~KernelObject();

private:
    // Sets ERROR_INVALID_HANDLE when the handle is not a live object.
    static Ref<KernelObject> Lookup(HANDLE handle);
    static void ReportInvalidHandle();

    std::atomic<long> refCount_{1};
};

// The lock of the live-object table, held across fork() by the named-mutex
// code so that a child never inherits it taken.
void LockKernelObjectTable();
void UnlockKernelObjectTable();

} // namespace WinApiStandIn
