// The global allocation operators, routed to the memory manager's current
// heap. Linked (whole) into the programs that want every new and delete in
// the engine's heaps.
#include "Common/MemoryManager.h"
#include <new>

namespace
{
// Loops until the memory manager supplies memory. After each failure the installed new-handler
// runs and the attempt repeats. With no handler installed it throws std::bad_alloc, as standard
// operator new does.
void* Allocate(std::size_t size, std::size_t alignment)
{
    // A zero-byte request still asks for one byte, so it gets a non-null block of its own.
    if (!size)
        size = 1;
    for (;;)
    {
        // Only alignments above MinimumAlignment take TryAllocateAligned. Every smaller alignment,
        // including DefaultAlignment when it is no larger, goes through TryAllocate.
        void* p = alignment > Qel::MemoryManager::MinimumAlignment
                      ? Qel::MemoryManager::TryAllocateAligned(size, alignment)
                      : Qel::MemoryManager::TryAllocate(size, 0);
        if (p)
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        // The handler may free memory, install another handler, or throw. A throw leaves the loop
        // through the caller.
        handler();
    }
}

// The nothrow forms reuse the throwing loop. They turn its bad_alloc, or anything a new-handler
// throws, into a null result.
void* AllocateNoThrow(std::size_t size, std::size_t alignment) noexcept
{
    try
    {
        return Allocate(size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

// The alignment plain new must meet. The unaligned forms pass it so that Allocate chooses the path
// the same way for them.
const std::size_t DefaultAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
} // namespace

// Scalar and array forms are routed identically; the plain and align_val_t overloads differ only
// in the alignment they pass.
void* operator new(std::size_t size)
{
    return Allocate(size, DefaultAlignment);
}

void* operator new[](std::size_t size)
{
    return Allocate(size, DefaultAlignment);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateNoThrow(size, DefaultAlignment);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateNoThrow(size, DefaultAlignment);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return Allocate(size, static_cast<std::size_t>(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return Allocate(size, static_cast<std::size_t>(alignment));
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateNoThrow(size, static_cast<std::size_t>(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateNoThrow(size, static_cast<std::size_t>(alignment));
}

// Every delete form hands only the pointer to Deallocate; the size, alignment and nothrow
// arguments are not used.
void operator delete(void* pointer) noexcept
{
    Qel::MemoryManager::Deallocate(pointer);
}

void operator delete[](void* pointer) noexcept
{
    Qel::MemoryManager::Deallocate(pointer);
}

void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    Qel::MemoryManager::Deallocate(pointer);
}

void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    Qel::MemoryManager::Deallocate(pointer);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    Qel::MemoryManager::Deallocate(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept
{
    Qel::MemoryManager::Deallocate(pointer);
}

void operator delete(void* pointer, std::align_val_t) noexcept
{
    Qel::MemoryManager::Deallocate(pointer);
}

void operator delete[](void* pointer, std::align_val_t) noexcept
{
    Qel::MemoryManager::Deallocate(pointer);
}

void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    Qel::MemoryManager::Deallocate(pointer);
}

void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    Qel::MemoryManager::Deallocate(pointer);
}

void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept
{
    Qel::MemoryManager::Deallocate(pointer);
}

void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept
{
    Qel::MemoryManager::Deallocate(pointer);
}
