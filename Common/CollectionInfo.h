// Collection descriptors: reflective access to one collection member of any
// object of a class. Every operation takes the owner object first.
//
// A registrar of class Owner registers a collection member with
//     Owner::GetStaticClassInfo()->RegisterCollection(
//         new Qel::TypedCollectionInfo<Owner, Coll>("Children", &Owner::children));
#pragma once
#include "Common/Collection.h"
#include "Common/Object.h"
#include <cstdint>
#include <string>

namespace Qel
{
class IArchive;
class OArchive;

class CollectionInfo
{
public:
    explicit CollectionInfo(const std::string& collectionName) : name(collectionName) {}
    CollectionInfo(const CollectionInfo&) = delete;
    CollectionInfo& operator=(const CollectionInfo&) = delete;
    virtual ~CollectionInfo() = default;

    virtual std::string GetName() const { return name; }
    virtual ClassInfo* GetItemClass() const = 0;
    virtual void SetOwnsObjects(Object* owner, bool owns) = 0;
    virtual bool GetOwnsObjects(Object* owner) = 0;
    virtual bool IsEmpty(Object* owner) = 0;
    virtual uint32_t GetCount(Object* owner) = 0;
    virtual Object* Get(Object* owner, uint32_t index) = 0;
    virtual void Put(Object* owner, uint32_t index, Object* item) = 0;
    virtual Object* Add(Object* owner, Object* item) = 0;
    virtual void SetCount(Object* owner, uint32_t count) = 0;
    virtual void Clear(Object* owner) = 0;
    virtual void Insert(Object* owner, uint32_t index, Object* item) = 0;
    // -1 when absent, and for an object of another class.
    virtual int32_t IndexOf(Object* owner, const Object* item) = 0;
    virtual Object* Extract(Object* owner, Object* item) = 0;
    virtual Object* Extract(Object* owner, uint32_t index) = 0;
    virtual void Remove(Object* owner, Object* item) = 0;
    virtual void Remove(Object* owner, uint32_t index) = 0;
    virtual void ReadCollection(Object* owner, IArchive& archive) = 0;
    virtual void WriteCollection(Object* owner, OArchive& archive) = 0;

protected:
    std::string name;
};

namespace Detail
{
[[noreturn]] void GetCollectionNotImplemented();
} // namespace Detail

// Bound to the member `member` of Owner. A descriptor made without a member
// (by a script that overrides GetCollection) fails "GetCollection not
// implemented" when it is used without the override.
template <class Owner, class Coll> class TypedCollectionInfo : public CollectionInfo
{
public:
    typedef typename Coll::ItemType Item;
    typedef Coll Owner::*Member;

    explicit TypedCollectionInfo(const std::string& collectionName, Member collectionMember = nullptr)
        : CollectionInfo(collectionName), member(collectionMember)
    {
    }

    ClassInfo* GetItemClass() const override { return Item::GetStaticClassInfo(); }
    void SetOwnsObjects(Object* owner, bool owns) override { GetCollection(owner).SetOwnsObjects(owns); }
    bool GetOwnsObjects(Object* owner) override { return GetCollection(owner).GetOwnsObjects(); }
    bool IsEmpty(Object* owner) override { return GetCollection(owner).IsEmpty(); }
    uint32_t GetCount(Object* owner) override { return GetCollection(owner).GetCount(); }
    Object* Get(Object* owner, uint32_t index) override { return GetCollection(owner).Get(index); }
    void Put(Object* owner, uint32_t index, Object* item) override
    {
        GetCollection(owner).Put(index, CheckedItem(item));
    }
    Object* Add(Object* owner, Object* item) override { return GetCollection(owner).Add(CheckedItem(item)); }
    void SetCount(Object* owner, uint32_t count) override { GetCollection(owner).SetCount(count); }
    void Clear(Object* owner) override { GetCollection(owner).SetCount(0); }
    void Insert(Object* owner, uint32_t index, Object* item) override
    {
        GetCollection(owner).Insert(index, CheckedItem(item));
    }
    int32_t IndexOf(Object* owner, const Object* item) override
    {
        const Item* typed = DynamicCast<Item>(item);
        if (!typed && item)
            return -1;
        return GetCollection(owner).IndexOf(typed);
    }
    Object* Extract(Object* owner, Object* item) override
    {
        return GetCollection(owner).Extract(uint32_t(IndexOf(owner, item)));
    }
    Object* Extract(Object* owner, uint32_t index) override { return GetCollection(owner).Extract(index); }
    void Remove(Object* owner, Object* item) override
    {
        GetCollection(owner).Remove(uint32_t(IndexOf(owner, item)));
    }
    void Remove(Object* owner, uint32_t index) override { GetCollection(owner).Remove(index); }
    void ReadCollection(Object* owner, IArchive& archive) override
    {
        ReadCollectionFromArchive(GetCollection(owner), archive);
    }
    void WriteCollection(Object* owner, OArchive& archive) override
    {
        WriteCollectionToArchive(GetCollection(owner), archive);
    }

    // False for a descriptor made without a member.
    bool HasMember() const { return member != nullptr; }

    virtual Coll& GetCollection(Object* owner)
    {
        if (!member)
            Detail::GetCollectionNotImplemented();
        return CheckedCastOwner(owner)->*member;
    }

private:
    // An object of another class would be stored as null: the checked-cast
    // assertion instead.
    static Item* CheckedItem(Object* item) { return CheckedCast<Item>(item); }

    static Owner* CheckedCastOwner(Object* owner)
    {
        Owner* typed = CheckedCast<Owner>(owner);
        if (!typed)
            Detail::TypeCastFailed();
        return typed;
    }

    Member member;
};

// Plain object lists, as scripts see them.
typedef TypedCollectionInfo<Object, ObjectCollection> ObjectCollectionInfo;
} // namespace Qel
