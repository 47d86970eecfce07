// Qel::Detail::TLSManager: the engine's thread variables. Up to 256 indexes
// (index 31 is never given out); every thread keeps its values in 8 group
// blocks of 32 value pointers.
#pragma once
#include <cstddef>

namespace Qel
{
class Thread;

namespace Detail
{
// The per-thread half: 8 group blocks of 32 value pointers, allocated on
// first use. Qel::Thread holds one; threads the engine did not create get
// one of their own.
struct ThreadData
{
    void** groups[8] = {};
};

class TLSManager
{
public:
    typedef void (*ConstructFunc)(void* value, std::size_t size, const void* initialValue);
    typedef void (*DestroyFunc)(void* value, std::size_t size);

    enum
    {
        MAX_INDEXES = 256,
        GROUP_COUNT = 8,
        GROUP_SIZE = 32,
    };

    struct Descriptor
    {
        ConstructFunc construct;
        DestroyFunc destroy;
        const void* initialValue;
        std::size_t size;
    };

    // Returns the new index; the 256th one is a panic.
    static unsigned int CreateVariable(std::size_t size, ConstructFunc construct, const void* initialValue,
                                       DestroyFunc destroy);
    // Destroys the variable's value in every thread and frees the index.
    // An index out of range or not taken is ignored.
    static void DeleteVariable(unsigned int index);
    // The calling thread's value, created on first access; null for an
    // index of 256 or more.
    static void* GetData(unsigned int index);
    // Frees all values of one thread.
    static void ReleaseThreadData(Thread* thread);
    static void ReleaseThreadData(ThreadData& data);

    // Introspection.
    static unsigned int GetUsedCount();
    static bool IsIndexUsed(unsigned int index);
    static bool HasDescriptorBlock(unsigned int group);
};
} // namespace Detail
} // namespace Qel
