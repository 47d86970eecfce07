// The class pattern of reflective classes. A class T with base B derives
// from Qel::RTTIClass<T,B> (Qel::AbstractRTTIClass<T,B> when it may not be
// instantiated), which carries T's static descriptor and factory:
//
//     // Image.h, after the class:
//     QEL_DECLARE_CLASS(Qel::Image, Qel::Graphic);
//     // Image.cpp, at namespace scope:
//     QEL_IMPLEMENT_CLASS(Qel::Image, Qel::Graphic, RegisterImageProperties);
//
// The descriptor is built by a static initialiser before main; only the
// base descriptor's address is needed then, so the order does not matter.
//
// A static library drops object files nothing references, and with them their registrations: libraries
// whose classes are created by name only (qel_scene, test classes) are linked whole (WHOLE <library> in a
// program's declaration, or qel_link_whole_archive(<library> <whole library>) for a library all of whose
// users need it: qel_bindings and qel_app link qel_scene so), and the program's main calls
// Qel::LinkClassRegistrations() first. Memory taken before main is counted (over 2048 bytes or 64 blocks
// the program warns), so static registrations stay small.
#pragma once
#include "Common/ClassInfo.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"

namespace Qel
{
class Object;

// The empty base of Qel::Object.
class NullClass
{
};

namespace Detail
{
template <class Base> struct BaseDescriptor
{
    static ClassInfo* Get() { return Base::GetStaticClassInfo(); }
};
template <> struct BaseDescriptor<NullClass>
{
    static ClassInfo* Get() { return nullptr; }
};
} // namespace Detail

template <class T, class Base> class RTTIClass : public Base
{
public:
    typedef Base BaseClass;

    static ClassInfo staticClassInfo;

    static ClassInfo* GetStaticClassInfo() { return &staticClassInfo; }
    // The factory: a default-constructed T.
    static Object* CreateInstance() { return new T(); }

    RTTIClass() { this->classInfo = &staticClassInfo; }
    // A copy keeps the source's descriptor and stamp.
    RTTIClass(const RTTIClass&) = default;
    RTTIClass& operator=(const RTTIClass&) = default;
};

// The root's pattern: Qel::Object sets its descriptor itself.
template <class T> class RTTIClass<T, NullClass> : public NullClass
{
public:
    typedef NullClass BaseClass;

    static ClassInfo staticClassInfo;

    static ClassInfo* GetStaticClassInfo() { return &staticClassInfo; }
    static Object* CreateInstance() { return new T(); }
};

template <class T, class Base> class AbstractRTTIClass : public Base
{
public:
    typedef Base BaseClass;

    static ClassInfo staticClassInfo;

    static ClassInfo* GetStaticClassInfo() { return &staticClassInfo; }
    static Object* CreateInstance() { QEL_PANIC_AT(117, "Attempt to instantiate abstract class"); }

    AbstractRTTIClass() { this->classInfo = &staticClassInfo; }
    AbstractRTTIClass(const AbstractRTTIClass&) = default;
    AbstractRTTIClass& operator=(const AbstractRTTIClass&) = default;
};
} // namespace Qel

// Declares T's descriptor; in T's header, after T.
#define QEL_DECLARE_CLASS(T, Base) template <> Qel::ClassInfo Qel::RTTIClass<T, Base>::staticClassInfo
#define QEL_DECLARE_ABSTRACT_CLASS(T, Base)                                                                  \
    template <> Qel::ClassInfo Qel::AbstractRTTIClass<T, Base>::staticClassInfo

// Defines T's descriptor, named Qel::GetTypeName<T>(); `registrar` is a
// function without arguments that registers T's properties, or nullptr.
#define QEL_IMPLEMENT_CLASS(T, Base, registrar)                                                              \
    template <>                                                                                              \
    Qel::ClassInfo Qel::RTTIClass<T, Base>::staticClassInfo(                                                 \
        Qel::GetTypeName<T>(), Qel::Detail::BaseDescriptor<Base>::Get(),                                     \
        &Qel::RTTIClass<T, Base>::CreateInstance, registrar, false)
#define QEL_IMPLEMENT_ABSTRACT_CLASS(T, Base, registrar)                                                     \
    template <>                                                                                              \
    Qel::ClassInfo Qel::AbstractRTTIClass<T, Base>::staticClassInfo(                                         \
        Qel::GetTypeName<T>(), Qel::Detail::BaseDescriptor<Base>::Get(),                                     \
        &Qel::AbstractRTTIClass<T, Base>::CreateInstance, registrar, true)
