/*
 * Tracks which collections hold each object added through the bindings. Destroying the object then
 * takes it out of them, and HasOwner can see whether an owning collection already holds it. Record
 * stores one type-erased Holder per item and collection pair in a mutex-guarded multimap keyed by
 * the item. The first Record installs both destroy hooks. OnObjectDestroyed removes the item's
 * entries under the lock and drops the item from each collection after releasing it.
 * OnCollectionDestroyed erases every entry of a dying collection, so no Holder keeps pointing at
 * it.
 */
#include "Bindings/CollectionGuard.h"
#include "Common/Actor.h"
#include "Common/Animator.h"
#include "Common/DeferredDeletion.h"
#include "Common/LuaObjectBoxes.h"
#include "Common/Marker.h"
#include <mutex>
#include <unordered_map>

namespace Qel
{
namespace Binding
{
namespace CollectionGuard
{
namespace
{
// One collection holding an item, through their own types. The item is
// kept as the collection's item type, converted while it was alive: a
// destroyed object cannot be cast.
struct Holder
{
    // Record stores the address as its Collection<Coll, ItemType> base, so it compares equal to
    // the pointer OnCollectionDestroyed receives.
    const void* collection; // as the destroy hook names it
    void* self;
    void* item;
    // Entries stay when a collection removes an item by itself, so callers ask holds before
    // trusting an entry; it also reports the collection's GetOwnsObjects through owns.
    bool (*holds)(void* self, void* item, bool& owns);
    void (*drop)(void* self, void* item);
};

template <class Coll> bool Holds(void* self, void* item, bool& owns)
{
    auto* collection = static_cast<Coll*>(self);
    owns = collection->GetOwnsObjects();
    return collection->IndexOf(static_cast<typename Coll::ItemType*>(item)) >= 0;
}

// The entries go without side effects: the item is being destroyed.
template <class Coll> void Drop(void* self, void* item)
{
    auto* collection = static_cast<Coll*>(self);
    // IndexOf is repeated until it returns -1, so an item held twice in one collection leaves both
    // slots.
    for (int32_t i; (i = collection->IndexOf(static_cast<typename Coll::ItemType*>(item))) >= 0;)
        if constexpr (std::is_same_v<Coll, AnimatorCollection>)
            collection->ForgetDestroyed(uint32_t(i));
        else
            collection->Extract(i);
}

struct Registry
{
    std::mutex lock;
    std::unordered_multimap<const Object*, Holder> byItem;
};

Registry& GetRegistry()
{
    // A function-local static, built on first use, so the hooks can reach it whenever they run.
    static Registry registry;
    return registry;
}

void OnCollectionDestroyed(const void* collection)
{
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (auto it = registry.byItem.begin(); it != registry.byItem.end();)
        it = it->second.collection == collection ? registry.byItem.erase(it) : std::next(it);
}

void OnObjectDestroyed(Object* object)
{
    Registry& registry = GetRegistry();
    // Entries are copied out and the collection calls run after the lock is released; std::mutex
    // is not recursive.
    std::vector<Holder> holders;
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        auto range = registry.byItem.equal_range(object);
        for (auto it = range.first; it != range.second; ++it)
            holders.push_back(it->second);
        registry.byItem.erase(range.first, range.second);
    }
    for (const Holder& holder : holders)
    {
        bool owns = false;
        // The collection may have removed the item since it was recorded; drop runs only if it
        // still holds it.
        if (holder.holds(holder.self, holder.item, owns))
            holder.drop(holder.self, holder.item);
    }
}

template <class Coll> void Record(Coll& collection, Object* item)
{
    // A null item is never recorded.
    if (!item)
        return;
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // The collection hook and the object listener are installed once, on the first record, under
    // the registry lock.
    if (!Detail::collectionDestroyHook)
    {
        Detail::collectionDestroyHook = OnCollectionDestroyed;
        LuaObjectBoxes::AddDestroyListener(OnObjectDestroyed);
    }
    const void* key = static_cast<const Collection<Coll, typename Coll::ItemType>*>(&collection);
    // One entry per item and collection: adding the same item to a list twice records it once, and
    // Drop removes every copy anyway.
    auto range = registry.byItem.equal_range(item);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.collection == key)
            return;
    // The cast is made now because a destroyed object cannot be cast; an item that is not of the
    // collection's item type is not recorded.
    void* asItem = DynamicCast<typename Coll::ItemType>(item);
    if (!asItem)
        return;
    registry.byItem.emplace(item, Holder{key, &collection, asItem, &Holds<Coll>, &Drop<Coll>});
}
} // namespace

void Held(ObjectCollection& collection, Object* item)
{
    Record(collection, item);
}

void Held(AnimatorCollection& collection, Object* item)
{
    Record(collection, item);
}

bool HasOwner(const Object* item)
{
    if (!item)
        return false;
    // Only the branch for the item's own type runs; each then falls through to the engine check
    // and the registry.
    if (auto* actor = DynamicCast<Actor>(item))
    {
        // An actor in a list that does not own its objects is not counted here.
        if (actor->parent || (actor->GetListOwner() && actor->GetListOwner()->actors.GetOwnsObjects()))
            return true;
    }
    else if (auto* marker = DynamicCast<Marker>(item))
    {
        if (marker->owner)
            return true;
    }
    else if (auto* animator = DynamicCast<Animator>(item))
    {
        // Made by the engine (Create, scene files, copies) as well.
        if (const AnimatorCollection* holder = animator->GetHolder();
            holder && holder->GetOwnsObjects() && holder->Exists(animator))
            return true;
    }
    if (DeferredDeletion::IsOwnedByEngine(item))
        return true;
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto range = registry.byItem.equal_range(item);
    for (auto it = range.first; it != range.second; ++it)
    {
        bool owns = false;
        // Only a collection that still holds the item and owns its objects counts; a non-owning
        // one that holds it does not.
        if (it->second.holds(it->second.self, it->second.item, owns) && owns)
            return true;
    }
    return false;
}
} // namespace CollectionGuard
} // namespace Binding
} // namespace Qel
