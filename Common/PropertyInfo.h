// Property descriptors: type-free access to one property of any object of a
// class (compare, copy, read from and write to an archive), the typed form
// over GetValue/SetValue, and the class-bound form over accessor functions.
//
// A registrar of class C registers its properties with
//     Qel::RegisterClassProperty<float, C>("Rotation", &C::GetRotation, &C::SetRotation);
//     Qel::RegisterClassField<C>("Name", &C::name);
// Accessors are member functions (virtual ones dispatch to the override),
// pointers to data members or callables; a null setter makes the property
// read-only.
#pragma once
#include "Common/Object.h"
#include "Common/PropertyTypes.h"
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Qel
{
class IArchive;
class OArchive;

enum : uint32_t
{
    // Never written to files; setting it panics.
    PROPERTY_READONLY = 1,
    // Read from old files only; never written.
    PROPERTY_OBSOLETE = 2,
};

class PropertyInfo
{
public:
    PropertyInfo(const std::string& name, ClassInfo* ownerClass, uint32_t flags);
    PropertyInfo(const PropertyInfo&) = delete;
    PropertyInfo& operator=(const PropertyInfo&) = delete;
    virtual ~PropertyInfo();

    virtual const std::type_info& GetType() const = 0;
    virtual bool IsEqual(const Object* a, const Object* b) = 0;
    virtual void Copy(const Object* from, Object* to) = 0;
    virtual void ReadFromArchive(Object* object, IArchive& archive) = 0;
    virtual void WriteToArchive(const Object* object, OArchive& archive) = 0;

    uint32_t GetFlags() const { return flags; }
    const std::string& GetName() const { return name; }
    ClassInfo* GetOwnerClass() const { return ownerClass; }

protected:
    uint32_t flags;
    std::string name;
    ClassInfo* ownerClass;
};

template <class T> class TypedPropertyInfo : public PropertyInfo
{
public:
    typedef T ValueType;

    TypedPropertyInfo(const std::string& propertyName, ClassInfo* owner, uint32_t propertyFlags)
        : PropertyInfo(propertyName, owner, propertyFlags)
    {
    }

    const std::type_info& GetType() const override { return typeid(T); }
    bool IsEqual(const Object* a, const Object* b) override
    {
        return PropertyTraits<T>::IsEqual(GetValue(a), GetValue(b));
    }
    void Copy(const Object* from, Object* to) override { SetValue(to, GetValue(from)); }
    void ReadFromArchive(Object* object, IArchive& archive) override
    {
        SetValue(object, PropertyTraits<T>::Read(archive));
    }
    void WriteToArchive(const Object* object, OArchive& archive) override
    {
        PropertyTraits<T>::Write(archive, GetValue(object));
    }

    virtual T GetValue(const Object* object) = 0;
    virtual void SetValue(Object* object, T value) = 0;
};

// The names scripts know these descriptors by.
typedef TypedPropertyInfo<int> IntPropertyInfo;
typedef TypedPropertyInfo<bool> BoolPropertyInfo;
typedef TypedPropertyInfo<float> FloatPropertyInfo;
typedef TypedPropertyInfo<std::string> StringPropertyInfo;

namespace Detail
{
[[noreturn]] void ReadOnlyPropertyWritten();
} // namespace Detail

template <class C, class T> class ClassPropertyInfo : public TypedPropertyInfo<T>
{
public:
    typedef std::function<T(const C&)> Getter;
    typedef std::function<void(C&, T)> Setter;

    // Owned by C's descriptor; read-only when there is no setter.
    ClassPropertyInfo(const std::string& propertyName, Getter get, Setter set, uint32_t propertyFlags)
        : TypedPropertyInfo<T>(propertyName, C::GetStaticClassInfo(),
                               propertyFlags | (set ? 0u : uint32_t(PROPERTY_READONLY))),
          getter(std::move(get)), setter(std::move(set))
    {
    }

    T GetValue(const Object* object) override
    {
        const C* owner = CheckedCast<C>(object);
        if (!owner)
            Detail::TypeCastFailed();
        return getter(*owner);
    }

    void SetValue(Object* object, T value) override
    {
        if (this->flags & PROPERTY_READONLY)
            Detail::ReadOnlyPropertyWritten();
        C* owner = CheckedCast<C>(object);
        if (!owner)
            Detail::TypeCastFailed();
        setter(*owner, std::move(value));
    }

private:
    Getter getter;
    Setter setter;
};

// Creates the descriptor of a property of C with value type T and registers
// it with C's descriptor, which owns it.
template <class T, class C, class GetterFn, class SetterFn>
ClassPropertyInfo<C, T>* RegisterClassProperty(const std::string& name, GetterFn get, SetterFn set,
                                               uint32_t flags = 0)
{
    typename ClassPropertyInfo<C, T>::Getter getter;
    if constexpr (std::is_invocable_v<GetterFn, const C&>)
        getter = [get](const C& c) -> T { return std::invoke(get, c); };
    else
        getter = [get](const C& c) -> T { return std::invoke(get, const_cast<C&>(c)); };

    typename ClassPropertyInfo<C, T>::Setter setter;
    if constexpr (std::is_pointer_v<SetterFn> || std::is_member_pointer_v<SetterFn>)
    {
        if (set)
            setter = [set](C& c, T value) { std::invoke(set, c, std::move(value)); };
    }
    else if constexpr (!std::is_null_pointer_v<SetterFn>)
        setter = [set](C& c, T value) { std::invoke(set, c, std::move(value)); };

    auto* property = new ClassPropertyInfo<C, T>(name, std::move(getter), std::move(setter), flags);
    C::GetStaticClassInfo()->RegisterProperty(property);
    return property;
}

// A property whose accessors read and store one data member of C (or of a
// base of C).
template <class C, class M, class T>
ClassPropertyInfo<C, T>* RegisterClassField(const std::string& name, T M::*member, uint32_t flags = 0)
{
    static_assert(std::is_base_of_v<M, C>, "the member must belong to the class or a base");
    return RegisterClassProperty<T, C>(
        name, member, [member](C& c, T value) { c.*member = std::move(value); }, flags);
}
} // namespace Qel
