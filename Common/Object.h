// Qel::Object: the root of every reflective engine class. It knows its class
// descriptor, carries a stamp that script handles compare, and reads and
// writes itself through archives (only the properties that differ from a
// default object of its class, base classes first, then its non-empty
// collections).
//
// The destructor's stamp store is volatile so that it survives optimisation (tests/object/Object_test.cpp).
// Qel::DynamicCast<T> gives exactly dynamic_cast's answer, remembered per target class for the last few
// most-derived types it met (a small thread-local table keyed by the type_info address): a failing cast,
// which walks the whole chain, is paid once per type, not per call. A descriptor a script set does not
// change the answer. Qel::CheckedCast<T> casts the same way (every animated property's setter casts its
// object).
#pragma once
#include "Common/ClassInfo.h"
#include "Common/Diagnostics.h"
#include "Common/RTTIClass.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace Qel
{
class IArchive;
class OArchive;

class Object : public RTTIClass<Object, NullClass>
{
public:
    Object();
    // A copy takes the source's descriptor and stamp unchanged.
    Object(const Object& other);
    Object& operator=(const Object& other);
    virtual ~Object();

    // The whole object: class name, fields, end. Reading checks that the
    // class name is this object's ("Class name mismatch").
    virtual void ReadFromArchive(IArchive& archive);
    virtual void WriteToArchive(OArchive& archive);
    // Script wrapper classes override it.
    virtual void ToLuaEnforceClassWrapper() {}
    virtual void ReadFieldsFromArchive(IArchive& archive);
    virtual void WriteFieldsToArchive(OArchive& archive);

    // Reads one field when a property, collection or obsolete property of
    // that name exists (in that order); false otherwise.
    bool ReadField(const std::string& name, const ClassInfo::PropertyList& properties,
                   const ClassInfo::PropertyList& obsoleteProperties,
                   const ClassInfo::CollectionList& collections, IArchive& archive);

    // Creates the next object of the archive by its class name and reads
    // it; the caller owns it. An unknown class panics "Unregistered class: ".
    static Object* CreateFromArchive(IArchive& archive);

    // False when no class has that name.
    bool IsKindOf(const std::string& className) const;
    bool IsKindOf(const ClassInfo* other) const;

    ClassInfo* GetClassInfo() const { return classInfo; }
    // Replaces the descriptor (script-made classes).
    void SetClassInfo(ClassInfo* info) { classInfo = info; }
    const std::string& GetClassName() const { return classInfo->GetClassName(); }
    uint32_t GetStamp() const { return stamp; }
    // Waiting for its deletion (Common/DeferredDeletion): no live object has
    // the stamp 0, which script handles never match.
    bool IsRetired() const { return stamp == 0; }
    void MarkRetired() { stamp = 0; }

protected:
    ClassInfo* classInfo;
    uint32_t stamp;
};

QEL_DECLARE_CLASS(Qel::Object, Qel::NullClass);

namespace Detail
{
[[noreturn]] void TypeCastFailed();

// How deep objects may nest: in an archive being read, and in the actor
// trees that scripts build.
constexpr int MaxArchiveNesting = 256;

// While set, every object's destructor calls it with the object's address
// (the script bindings empty the object's script handles there).
extern void (*objectDestroyHook)(Object* object);
// While set, a copy or an assignment calls it with the object once it has
// taken its source's descriptor (the script bindings count the objects
// that use each class a script made).
extern void (*objectCopyHook)(Object* object);
} // namespace Detail

// Null for a null object and for an object of another class: exactly
// dynamic_cast's answer. That answer depends only on the object's most
// derived type, so each target class remembers it for the last few types it
// met (a cast that fails walks the whole class chain, which big scenes do
// for every sibling of every particle emitter).
namespace Detail
{
struct CastMemo
{
    const std::type_info* type = nullptr;
    std::ptrdiff_t offset = 0;
    bool isKind = false;
};
} // namespace Detail

template <class T> T* DynamicCast(Object* object)
{
    static_assert(std::is_base_of_v<Object, T>, "DynamicCast casts between engine classes");
    if (!object)
        return nullptr;
    constexpr std::size_t Slots = 8;
    thread_local Detail::CastMemo memo[Slots];
    const std::type_info& type = typeid(*object);
    Detail::CastMemo& slot = memo[(reinterpret_cast<std::uintptr_t>(&type) >> 4) % Slots];
    char* const base = reinterpret_cast<char*>(object);
    if (slot.type != &type)
    {
        T* cast = dynamic_cast<T*>(object);
        slot.type = &type;
        slot.isKind = cast != nullptr;
        slot.offset = cast ? reinterpret_cast<char*>(cast) - base : 0;
        return cast;
    }
    return slot.isKind ? reinterpret_cast<T*>(base + slot.offset) : nullptr;
}
template <class T> const T* DynamicCast(const Object* object)
{
    return DynamicCast<T>(const_cast<Object*>(object));
}

// A non-null object that is not a T fails the assertion "Couldn't process
// type casting"; null stays null.
template <class T> T* CheckedCast(Object* object)
{
    T* result = DynamicCast<T>(object);
    if (!result && object)
        Detail::TypeCastFailed();
    return result;
}
template <class T> const T* CheckedCast(const Object* object)
{
    const T* result = dynamic_cast<const T*>(object);
    if (!result && object)
        Detail::TypeCastFailed();
    return result;
}
} // namespace Qel
