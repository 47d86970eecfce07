// Makes an implementation class the single, lazily created instance of a
// platform-neutral base, destroyed at exit, guarded against use during its
// construction, a second construction and use after destruction.
//
// Use: the base declares
//     static Base* GetInstance();
// and the implementation's .cpp (which sees Impl complete) defines it as
//     Base* Base::GetInstance() { return Qel::SubSystemSingleton<Base, Impl>::GetInstance(); }
// The first GetInstance must happen on one thread before others use it.
#pragma once
#include "Common/CoreUtils.h"
#include <cstdlib>

namespace Qel
{
template <class Base, class Impl> class SubSystemSingleton
{
public:
    // Null until created and again after destruction; reading it never creates.
    static Base* instance;

    static Base* GetInstance()
    {
        if (instance)
            return instance;
        return CreateInstance();
    }

    static Base* CreateInstance();

    static bool IsConstructing() { return constructing; }
    static bool IsDestroyed() { return destroyed; }

    // The stored object: Impl with nothing added, so that Impl's constructor
    // and destructor may stay protected.
    class DescendantHelper : public Impl
    {
    };

private:
    static void OnExit()
    {
        instance = nullptr;
        destroyed = true;
    }

    static bool constructing;
    static bool destroyed;
};

template <class Base, class Impl> Base* SubSystemSingleton<Base, Impl>::instance = nullptr;
template <class Base, class Impl> bool SubSystemSingleton<Base, Impl>::constructing = false;
template <class Base, class Impl> bool SubSystemSingleton<Base, Impl>::destroyed = false;

template <class Base, class Impl> Base* SubSystemSingleton<Base, Impl>::CreateInstance()
{
    if (destroyed)
        Detail::SingletonAccessAfterDestruction(GetTypeName<Base>());
    if (instance)
        Detail::SingletonConstructedTwice(GetTypeName<Base>());
    if (constructing)
        Detail::SingletonAccessDuringConstruction(GetTypeName<Base>());
    constructing = true;
    // Registered before the object so that at exit the destructor runs first
    // (GetInstance still answers it) and the instance is cleared right after.
    std::atexit(&OnExit);
    static DescendantHelper helper;
    instance = &helper;
    constructing = false;
    return instance;
}
} // namespace Qel
