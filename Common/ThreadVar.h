// Qel::ThreadVar<T>: a variable with one value per thread.
#pragma once
#include "Common/TLSManager.h"
#include <new>
#include <type_traits>

namespace Qel
{
// Each thread sees its own value, created on its first access as a copy of
// the initial value. Threads the engine did not create get their values
// too (freed when such a thread ends).
template <class T> class ThreadVar
{
public:
    explicit ThreadVar(const T& initial = T())
        : initialValue(initial),
          index(Detail::TLSManager::CreateVariable(sizeof(T), &Construct, &initialValue, &Destroy))
    {
    }
    ~ThreadVar() { Detail::TLSManager::DeleteVariable(index); }
    ThreadVar(const ThreadVar&) = delete;
    ThreadVar& operator=(const ThreadVar&) = delete;

    T& Get() const { return *static_cast<T*>(Detail::TLSManager::GetData(index)); }
    void Set(const T& value) const { Get() = value; }
    operator T&() const { return Get(); }
    ThreadVar& operator=(const T& value)
    {
        Get() = value;
        return *this;
    }
    T* operator->() const { return &Get(); }

    unsigned int GetIndex() const { return index; }
    const T& GetInitialValue() const { return initialValue; }

private:
    static void Construct(void* value, std::size_t, const void* init)
    {
        new (value) T(*static_cast<const T*>(init));
    }
    static void Destroy(void* value, std::size_t)
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            static_cast<T*>(value)->~T();
        else
            (void)value;
    }

    T initialValue;
    unsigned int index;
};
} // namespace Qel
