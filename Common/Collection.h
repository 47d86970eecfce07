// Qel::Collection<Coll,Item>: an array of object pointers that owns its
// items or only refers to them. The derived collection Coll may define
// public hooks, called statically: OnAdd(index), run after an item is
// stored; OnRemove(index), run while the item is still in place, which must
// run no script code and may answer true to have OnRemoved(item) run once
// the item has left. A Coll with hooks calls
// Clear() in its own destructor, so that the remove hooks run for every item;
// the base destructor only deletes what is left, since Coll is gone by then.
//
// OnRemoved and the deletion of an owned item may run script code, which may
// change this very collection: every operation reads the collection again
// after them and finishes on what is left.
//
// Capacity: 8 for up to 8 items, then n + n/2. Index errors are the
// assertion "Index out of bounds"; the collection is left unchanged.
//
// An item leaves its list (OnRemove, in place) before the hooks that may run script code (OnRemoved: an
// actor's SetParent(null); the deletion of an owned item), inside a NoThrowScope, so the list is whole
// whenever a script sees it. SetCount, Remove, Extract, Put, Sweep, AdoptChildren, AssignRecursive and an
// actor leaving its parent read the list again after each hook and finish on what is left: Put replaces
// whatever holds the slot then (the binding checks the index and the item again, with the same texts), a
// child adopted or copied into a slot that a hook took away, or that a hook linked elsewhere, is deleted,
// one a hook put in a list stays there. Remove deletes an owned item; Extract hands it back owned by
// nobody. Tests: tests/bindings/ListHooks_test.cpp (one table of operation by way of changing the list;
// actors destroyed under their children's hooks), tests/e2e/ListHooks_test.cpp (the main loop's sweep);
// fuzz_script_api's hooks change the list that holds their actor and delete its owner.
#pragma once
#include "Common/Archive.h"
#include "Common/DeferredDeletion.h"
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/NoThrowScope.h"
#include "Common/Object.h"
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace Qel
{
namespace Detail
{
// Largest number of slots: an array of at most 2^31 - 1 bytes.
const uint32_t MaxCollectionCapacity = 0x7FFFFFFFu / sizeof(void*);

[[noreturn]] void CollectionTooLarge(uint64_t requested);

// Told of every collection being destroyed (the script bindings keep track
// of what collections hold).
extern void (*collectionDestroyHook)(const void* collection);

// An owned item leaves: deleted, or retired while script code runs around.
template <class Item> void DeleteItem(Item* item)
{
    if constexpr (std::is_base_of_v<Object, Item>)
        DeferredDeletion::Delete(item);
    else
        delete item;
}
} // namespace Detail

// Kept by an item: who lists it. A copy of the item is listed nowhere yet.
template <class Holder> class ItemHolder
{
public:
    ItemHolder() = default;
    ItemHolder(const ItemHolder&) {}
    ItemHolder& operator=(const ItemHolder&) { return *this; }
    Holder* Get() const { return holder; }
    void Set(Holder* value) { holder = value; }

private:
    Holder* holder = nullptr;
};

template <class Coll, class Item> class Collection
{
public:
    typedef Item ItemType;

    explicit Collection(bool owns = false) : items(nullptr), count(0), capacity(0), ownsObjects(owns) {}
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;
    // Empties the collection like SetCount(0), but without hooks: Coll is
    // already destroyed here.
    virtual ~Collection()
    {
        if (Detail::collectionDestroyHook)
            Detail::collectionDestroyHook(this);
        for (uint32_t i = 0; i < count; ++i)
        {
            Item* item = items[i];
            items[i] = nullptr;
            if (ownsObjects)
                Detail::DeleteItem(item);
        }
        delete[] items;
    }

    uint32_t GetCount() const { return count; }
    uint32_t GetCapacity() const { return capacity; }
    bool IsEmpty() const { return count == 0; }
    bool GetOwnsObjects() const { return ownsObjects; }
    void SetOwnsObjects(bool owns) { ownsObjects = owns; }

    // Shrinking runs the remove hooks of every dropped item and deletes owned
    // ones; 0 frees the array. Growing appends empty slots.
    void SetCount(uint32_t n)
    {
        if (n == count)
            return;
        if (n < count)
        {
            const bool owns = ownsObjects;
            // Item by item, first to last, each leaving an empty slot; a hook
            // may move items past n again, so look until none is left there.
            for (bool dropped = true; dropped;)
            {
                dropped = false;
                for (uint32_t i = n; i < count; ++i)
                {
                    if (!items[i])
                        continue;
                    const bool notify = Leaving(i);
                    Item* item = items[i];
                    items[i] = nullptr;
                    Dropped(item, notify, owns);
                    dropped = true;
                }
            }
            if (count > n)
                count = n;
            if (n == 0)
            {
                delete[] items;
                items = nullptr;
                capacity = 0;
            }
            return;
        }
        if (n > capacity)
        {
            if (n > Detail::MaxCollectionCapacity)
                Detail::CollectionTooLarge(n);
            uint64_t wanted = n < 9 ? 8 : uint64_t(n) + n / 2;
            if (wanted > Detail::MaxCollectionCapacity)
                wanted = Detail::MaxCollectionCapacity;
            Item** grown = new (std::nothrow) Item*[size_t(wanted)];
            if (!grown)
                Detail::CollectionTooLarge(wanted);
            if (count)
                std::memcpy(grown, items, sizeof(Item*) * count);
            delete[] items;
            items = grown;
            capacity = uint32_t(wanted);
        }
        for (uint32_t i = count; i < n; ++i)
            items[i] = nullptr;
        count = n;
    }

    void Clear() { SetCount(0); }

    // Read-only access.
    Item* operator[](uint32_t index) const
    {
        QEL_ASSERT_AT(260, index < count, "Index out of bounds");
        return items[index];
    }

    Item* Get(uint32_t index) const
    {
        QEL_ASSERT_AT(269, index < count, "Index out of bounds");
        return items[index];
    }
    Item* GetFirst() const { return Get(0); }
    Item* GetLast() const { return Get(count - 1); }

    // Replaces the item at `index` (remove hooks, deleted when owned), then
    // the add hook. Storing the item already there does nothing. Whatever a
    // hook of the replaced item put in the slot is replaced in turn; false
    // when a hook took the slot away (the item is not stored then).
    bool Put(uint32_t index, Item* item)
    {
        QEL_ASSERT_AT(296, index < count, "Index out of bounds");
        while (items[index] != item)
        {
            Item* old = items[index];
            if (!old)
            {
                items[index] = item;
                static_cast<Coll*>(this)->OnAdd(index);
                return true;
            }
            const bool notify = Leaving(index);
            items[index] = nullptr;
            Dropped(old, notify, ownsObjects);
            if (index >= count)
                return false;
        }
        return true;
    }

    Item* Add(Item* item)
    {
        if (count >= Detail::MaxCollectionCapacity)
            Detail::CollectionTooLarge(uint64_t(count) + 1);
        SetCount(count + 1);
        items[count - 1] = item;
        static_cast<Coll*>(this)->OnAdd(count - 1);
        return item;
    }

    // `index` may be the count: the item is appended.
    void Insert(uint32_t index, Item* item)
    {
        QEL_ASSERT_AT(373, index <= count, "Index out of bounds");
        if (count >= Detail::MaxCollectionCapacity)
            Detail::CollectionTooLarge(uint64_t(count) + 1);
        SetCount(count + 1);
        std::memmove(items + index + 1, items + index, sizeof(Item*) * (count - 1 - index));
        items[index] = item;
        static_cast<Coll*>(this)->OnAdd(index);
    }

    int32_t IndexOf(const Item* item) const
    {
        for (uint32_t i = 0; i < count; ++i)
            if (items[i] == item)
                return int32_t(i);
        return -1;
    }
    bool Exists(const Item* item) const { return IndexOf(item) >= 0; }

    // Removes without deleting; the caller takes the item.
    template <class I, std::enable_if_t<std::is_integral_v<I>, int> = 0> Item* Extract(I index)
    {
        return ExtractAt(uint32_t(index));
    }
    // An item that is not in the collection fails the index check.
    Item* Extract(Item* item) { return ExtractAt(uint32_t(IndexOf(item))); }

    // Removes, deleting the item when the collection owns it.
    template <class I, std::enable_if_t<std::is_integral_v<I>, int> = 0> void Remove(I index)
    {
        RemoveAt(uint32_t(index));
    }
    void Remove(Item* item) { RemoveAt(uint32_t(IndexOf(item))); }

    // Hooks of collections that have none.
    void OnAdd(uint32_t) {}
    void OnRemove(uint32_t) {}
    void OnRemoved(Item*) {}

private:
    Item* ExtractAt(uint32_t index)
    {
        QEL_ASSERT_AT(417, index < count, "Index out of bounds");
        const bool notify = Leaving(index);
        Item* item = TakeOut(index);
        Dropped(item, notify, false);
        return item;
    }

    void RemoveAt(uint32_t index)
    {
        QEL_ASSERT_AT(436, index < count, "Index out of bounds");
        const bool notify = Leaving(index);
        Item* item = TakeOut(index);
        Dropped(item, notify, ownsObjects);
    }

    // Moves the following items down and shortens the collection by one.
    Item* TakeOut(uint32_t index)
    {
        Item* item = items[index];
        std::memmove(items + index, items + index + 1, sizeof(Item*) * (count - 1 - index));
        items[--count] = nullptr;
        if (count == 0)
        {
            delete[] items;
            items = nullptr;
            capacity = 0;
        }
        return item;
    }

    // The remove hook of the item at `index`: whether OnRemoved must follow.
    bool Leaving(uint32_t index)
    {
        if constexpr (std::is_void_v<decltype(static_cast<Coll*>(this)->OnRemove(index))>)
        {
            static_cast<Coll*>(this)->OnRemove(index);
            return false;
        }
        else
            return static_cast<Coll*>(this)->OnRemove(index);
    }

    // An item out of the collection: its OnRemoved hook, then its deletion
    // when owned. Both complete whatever a hook does (its error waits), so
    // that no item is left half removed.
    void Dropped(Item* item, bool notify, bool owns)
    {
        if (!notify && !owns)
            return;
        NoThrowScope noThrow;
        if (notify)
            static_cast<Coll*>(this)->OnRemoved(item);
        if (owns)
            Detail::DeleteItem(item);
    }

    Item** items;
    uint32_t count;
    uint32_t capacity;
    bool ownsObjects;
};

// A plain list of objects.
class ObjectCollection : public Collection<ObjectCollection, Object>
{
public:
    explicit ObjectCollection(bool owns = false) : Collection(owns) {}
};

namespace Detail
{
[[noreturn]] inline void InvalidCollectionItemClass()
{
    QEL_ASSERTION_FAILED_AT(170, "ReadCollectionFromArchive failed: invalid collection item class");
}
} // namespace Detail

// A collection as an array value: multi-line when not empty, one object per
// item. Empty slots cannot be represented and are left out.
template <class Coll, class Item>
void WriteCollectionToArchive(const Collection<Coll, Item>& collection, OArchive& archive)
{
    archive.BeginArray(collection.GetCount() != 0);
    for (uint32_t i = 0; i < collection.GetCount(); ++i)
    {
        Item* item = collection[i];
        if (!item)
            continue;
        archive.BeginArrayItem();
        item->WriteToArchive(archive);
        archive.EndArrayItem();
    }
    archive.EndArray();
}

// Replaces the content with the array's objects, each appended as Add does.
// An object that is not an Item fails "ReadCollectionFromArchive failed:
// invalid collection item class".
template <class Coll, class Item>
void ReadCollectionFromArchive(Collection<Coll, Item>& collection, IArchive& archive)
{
    archive.BeginArray();
    collection.SetCount(0);
    while (!archive.IsArrayEnd())
    {
        archive.BeginArrayItem();
        std::unique_ptr<Object> object(Object::CreateFromArchive(archive));
        Item* item = DynamicCast<Item>(object.get());
        if (!item)
            Detail::InvalidCollectionItemClass();
        object.release();
        collection.Add(item);
        archive.EndArrayItem();
    }
    archive.EndArray();
}
} // namespace Qel
