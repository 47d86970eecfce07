// Memory the Windows API stand-in keeps for itself comes from malloc, never
// through the global operator new: an operating system's bookkeeping does not
// live in the program's heap, and the engine routes operator new into its own
// heaps, whose leak report must not list the stand-in's tables and handles.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace WinApiStandIn
{

inline void* SystemAllocate(std::size_t size)
{
    void* memory = std::malloc(size ? size : 1);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

inline void SystemFree(void* memory) noexcept
{
    std::free(memory);
}

template <class T> class SystemAllocator
{
public:
    using value_type = T;
    static_assert(alignof(T) <= alignof(std::max_align_t), "malloc does not align this type");

    SystemAllocator() noexcept = default;
    template <class U> SystemAllocator(const SystemAllocator<U>&) noexcept {}

    T* allocate(std::size_t count)
    {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(SystemAllocate(count * sizeof(T)));
    }
    void deallocate(T* memory, std::size_t) noexcept { SystemFree(memory); }
};

template <class T, class U> bool operator==(const SystemAllocator<T>&, const SystemAllocator<U>&)
{
    return true;
}
template <class T, class U> bool operator!=(const SystemAllocator<T>&, const SystemAllocator<U>&)
{
    return false;
}

using SystemString = std::basic_string<char, std::char_traits<char>, SystemAllocator<char>>;
template <class T> using SystemVector = std::vector<T, SystemAllocator<T>>;
template <class Key, class T>
using SystemMap = std::map<Key, T, std::less<Key>, SystemAllocator<std::pair<const Key, T>>>;
template <class Key, class T>
using SystemUnorderedMap =
    std::unordered_map<Key, T, std::hash<Key>, std::equal_to<Key>, SystemAllocator<std::pair<const Key, T>>>;
template <class Key>
using SystemUnorderedSet = std::unordered_set<Key, std::hash<Key>, std::equal_to<Key>, SystemAllocator<Key>>;

// Records the stand-in keeps: `new` and `delete` of a class derived from it
// use system memory.
struct SystemObject
{
    static void* operator new(std::size_t size) { return SystemAllocate(size); }
    static void operator delete(void* memory) noexcept { SystemFree(memory); }
};

// `new T(arguments...)` in system memory; undo with SystemDelete.
template <class T, class... Arguments> T* SystemNew(Arguments&&... arguments)
{
    static_assert(alignof(T) <= alignof(std::max_align_t), "malloc does not align this type");
    void* memory = SystemAllocate(sizeof(T));
    try
    {
        return new (memory) T(std::forward<Arguments>(arguments)...);
    }
    catch (...)
    {
        SystemFree(memory);
        throw;
    }
}

template <class T> void SystemDelete(T* object) noexcept
{
    if (object)
    {
        object->~T();
        SystemFree(object);
    }
}

} // namespace WinApiStandIn
