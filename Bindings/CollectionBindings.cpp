// The object collections as scripts see them: one member set for the four
// kinds, and what each kind adds.
#include "Bindings/CollectionBindings.h"
#include "Bindings/ActorNesting.h"
#include "Bindings/BoundTypes.h"
#include "Bindings/CollectionGuard.h"
#include "Bindings/QelModule.h"
#include "Common/LuaObjectBoxes.h"
#include <string>

namespace Qel
{
namespace Binding
{
namespace
{
// Coll is one of ObjectCollection, AnimatorCollection, ActorCollection or MarkerCollection.
// Indexes and counts arrive as doubles because scripts pass plain numbers, and each one is checked
// here before it reaches the engine.
template <class Coll> struct Members
{
    using Item = typename Coll::ItemType;

    // The engine's own check would end the program. NaN names no index.
    static uint32_t CheckIndex(const Coll& collection, double index, bool endAllowed = false)
    {
        // NaN is the only value unequal to itself. It is rejected before ToInt64 sees it.
        if (!(index == index))
            throw ScriptError("Index out of bounds: nan (count " + std::to_string(collection.GetCount()) +
                              ")");
        const int64_t i = ToInt64(index);
        // The comparison is done in int64_t so that negative or huge numbers can't wrap. With
        // endAllowed the count itself passes, so Insert can append: with count 3, Get accepts 0..2
        // and Insert accepts 0..3.
        const int64_t limit = int64_t(collection.GetCount()) + (endAllowed ? 1 : 0);
        if (i < 0 || i >= limit)
            throw ScriptError("Index out of bounds: " + std::to_string(i) + " (count " +
                              std::to_string(collection.GetCount()) + ")");
        return uint32_t(i);
    }

    // Remove and Extract by object use this. A negative IndexOf result means the object is absent.
    static uint32_t CheckItem(const Coll& collection, const Item* item)
    {
        const int32_t index = collection.IndexOf(item);
        if (index < 0)
            throw ScriptError("Index out of bounds: the object is not in the collection");
        return uint32_t(index);
    }

    // An object has at most one owner: two would delete it twice.
    static void CheckAdd(const Coll& collection, const Item* item, const Item* replaced)
    {
        // Passing null, or putting back the item already in that slot, adds no owner, so no check
        // is needed.
        if (!item || item == replaced)
            return;
        if constexpr (std::is_same_v<Coll, ActorCollection>)
        {
            // Putting an actor into its own or a descendant's list would make a cycle in the actor
            // tree.
            if (IsWithin(*collection.GetOwner(), *item))
                throw ScriptError("Actor can't be added to itself or to its descendant");
            CheckActorNesting(collection.GetOwner(), *item);
            // A list may hold an actor whose link a script cleared; the
            // engine, or an owning object collection, may hold one unlinked.
            if (item->parent || item->GetListOwner() || CollectionGuard::HasOwner(item))
                throw ScriptError("Actor already in collection");
        }
        else if constexpr (std::is_same_v<Coll, MarkerCollection>)
        {
            if (item->owner)
                throw ScriptError("marker " + item->name + " belongs to another actor");
        }
        else
        {
            // Both checks are made only when the collection owns its items, since only then would
            // a second holder delete them twice.
            if (collection.GetOwnsObjects() && collection.Exists(item))
                throw ScriptError("the object is in the collection already");
            if (collection.GetOwnsObjects() && CollectionGuard::HasOwner(item))
                throw ScriptError("the object has an owner already");
        }
    }

    // Non-owning collections must hear of their items' destruction.
    static void Held(Coll& collection, Item* item)
    {
        // The actor and marker kinds are not registered with the guard, so for them this does
        // nothing.
        if constexpr (std::is_same_v<Coll, ObjectCollection> || std::is_same_v<Coll, AnimatorCollection>)
            CollectionGuard::Held(collection, item);
    }

    // The collection deletes what it owns: Lua must not as well.
    static void TakeOver(Coll& collection, Item* item)
    {
        // The guard registration comes first, and Lua ownership is released only when the
        // collection owns its items, so the two never both delete an item.
        Held(collection, item);
        if (item && collection.GetOwnsObjects())
            LuaObjectBoxes::ReleaseOwnership(item);
    }

    static double GetCount(const Coll& collection) { return collection.GetCount(); }
    static void SetCount(Coll& collection, double count)
    {
        if (!(count == count))
            throw ScriptError("count nan is outside 0.." + std::to_string(Detail::MaxCollectionCapacity));
        const int64_t n = ToInt64(count);
        // The range is inclusive at both ends: 0 and MaxCollectionCapacity pass, while -1 is
        // rejected.
        if (n < 0 || n > int64_t(Detail::MaxCollectionCapacity))
            throw ScriptError("count " + std::to_string(n) + " is outside 0.." +
                              std::to_string(Detail::MaxCollectionCapacity));
        collection.SetCount(uint32_t(n));
    }
    static bool GetOwnsObjects(const Coll& collection) { return collection.GetOwnsObjects(); }
    static void SetOwnsObjects(Coll& collection, bool owns)
    {
        // Switching on checks every item before anything changes, so an error leaves the
        // collection unowned and unchanged.
        if (owns && !collection.GetOwnsObjects())
        {
            if constexpr (std::is_same_v<Coll, ObjectCollection> || std::is_same_v<Coll, AnimatorCollection>)
                for (uint32_t i = 0; i < collection.GetCount(); ++i)
                {
                    // IndexOf finds the first occurrence, so an item found at an earlier index is
                    // a duplicate. With [a, b, a], at i = 2 IndexOf(a) gives 0 and the call
                    // throws. Null slots are skipped.
                    if (collection[i] && collection.IndexOf(collection[i]) != int32_t(i))
                        throw ScriptError("the collection holds an object twice");
                    if (CollectionGuard::HasOwner(collection[i]))
                        throw ScriptError("an object of the collection has an owner already");
                }
            // The flag is set before the loop, because TakeOver releases Lua ownership only when
            // GetOwnsObjects is already true.
            collection.SetOwnsObjects(true);
            for (uint32_t i = 0; i < collection.GetCount(); ++i)
                TakeOver(collection, collection[i]);
        }
        else
        {
            // What the engine put in (made animators, a file's) is only
            // borrowed from now on: its destruction must take it out.
            if (!owns && collection.GetOwnsObjects())
                for (uint32_t i = 0; i < collection.GetCount(); ++i)
                    Held(collection, collection[i]);
            // When owns already equals the current flag, this only sets the same value again.
            collection.SetOwnsObjects(owns);
        }
    }
    static bool IsEmpty(const Coll& collection) { return collection.IsEmpty(); }
    static void Clear(Coll& collection) { collection.Clear(); }
    static Item* Get(const Coll& collection, double index)
    {
        // An out-of-range index becomes a script error rather than reaching the engine's own
        // check.
        return collection.Get(CheckIndex(collection, index));
    }
    static Item* GetFirst(const Coll& collection) { return Get(collection, 0); }
    static Item* GetLast(const Coll& collection)
    {
        // The arithmetic is done in double so that an empty collection gives -1, which CheckIndex
        // rejects, instead of an unsigned wrap.
        return Get(collection, double(collection.GetCount()) - 1);
    }
    // An absent item gives scripts the negative value IndexOf returns.
    static double IndexOf(const Coll& collection, const Item* item) { return collection.IndexOf(item); }
    static void Put(Coll& collection, double index, Item* item)
    {
        // Each pass checks the index and the item again, because clearing the old slot may change
        // the count or the item.
        for (;;)
        {
            const uint32_t i = CheckIndex(collection, index);
            Item* replaced = collection[i];
            CheckAdd(collection, item, replaced);
            // Putting back the same item is a no-op apart from TakeOver below.
            if (replaced == item)
                break;
            if (!replaced)
            {
                collection.Put(i, item);
                break;
            }
            // The replaced item leaves first: its hooks may change the
            // collection and the item, so both are checked again.
            collection.Put(i, nullptr);
        }
        // The new item is taken over only once it is in place.
        TakeOver(collection, item);
    }
    static void Insert(Coll& collection, double index, Item* item)
    {
        // Insert alone allows the index equal to count, which appends.
        const uint32_t i = CheckIndex(collection, index, true);
        CheckAdd(collection, item, nullptr);
        collection.Insert(i, item);
        TakeOver(collection, item);
    }
    static Item* Add(Coll& collection, Item* item)
    {
        CheckAdd(collection, item, nullptr);
        collection.Add(item);
        TakeOver(collection, item);
        // The item is returned, so a script can add a new object and keep a reference in one call.
        return item;
    }
    // Both forms of Remove validate first: by index through CheckIndex and by object through
    // CheckItem.
    static void RemoveAt(Coll& collection, double index) { collection.Remove(CheckIndex(collection, index)); }
    static void RemoveItem(Coll& collection, Item* item) { collection.Remove(CheckItem(collection, item)); }
    static Item* ExtractAt(Coll& collection, double index)
    {
        // Extract returns the item it took out, to the script.
        return collection.Extract(CheckIndex(collection, index));
    }
    static Item* ExtractItem(Coll& collection, Item* item)
    {
        return collection.Extract(CheckItem(collection, item));
    }

    // The class table with the shared member set.
    static ClassBinder<Coll> Register(Registrar& reg, const char* name)
    {
        // Get is bound under both ".geti" and "Get", so both go through CheckIndex. Remove and
        // Extract each pair an index form with an object form.
        auto binder = reg.Class<Coll>(name);
        binder.template Property<&GetCount, &SetCount>("count")
            .template Property<&GetOwnsObjects, &SetOwnsObjects>("ownsObjects")
            .template Method<&IsEmpty>("IsEmpty")
            .template Method<&Clear>("Clear")
            .template Method<&Get>(".geti")
            .template Method<&Get>("Get")
            .template Method<&GetFirst>("GetFirst")
            .template Method<&GetLast>("GetLast")
            .template Method<&IndexOf>("IndexOf")
            .template Method<&Put>("Put")
            .template Method<&Insert>("Insert")
            .template Method<&Add>("Add")
            .template IndexOrObject<&RemoveAt, &RemoveItem>("Remove")
            .template IndexOrObject<&ExtractAt, &ExtractItem>("Extract");
        // The binder is returned so that each Register function below can chain the members its
        // kind adds.
        return binder;
    }
};

// ObjectCollection -------------------------------------------------------------

ObjectCollection* MakeObjectCollection(bool ownsObjects)
{
    // This is the only constructor bound, so scripts can create ObjectCollection but not the other
    // three kinds.
    return new ObjectCollection(ownsObjects);
}
bool Exists(const ObjectCollection& collection, const Object* item)
{
    return collection.Exists(item);
}

// AnimatorCollection -----------------------------------------------------------

} // namespace

// The collection is a member of the object, and Embedded pairs it with that containing object.
Embedded<AnimatorCollection> GetAnimators(AnimableObject& object)
{
    return {&object.animators, &object};
}

namespace
{
Animator* FindAnimator(const AnimatorCollection& animators, const std::string& propertyName)
{
    return animators.Find(propertyName);
}
Animator* CreateAnimator(AnimatorCollection& animators, const std::string& propertyName)
{
    // Create can return null, so the guard is told only of an animator that exists, and only when
    // the collection doesn't own it.
    Animator* animator = animators.Create(propertyName);
    if (animator && !animators.GetOwnsObjects())
        CollectionGuard::Held(animators, animator);
    return animator;
}
void SetAnimator(AnimatorCollection& animators, const std::string& propertyName, Animator& animator)
{
    // The owner check is skipped when the animator is already in this collection, so setting it
    // again under a name passes.
    if (animators.GetOwnsObjects() && !animators.Exists(&animator) && CollectionGuard::HasOwner(&animator))
        throw ScriptError("the animator has an owner already");
    animators.Set(propertyName, &animator);
    // Unlike CreateAnimator, this registers with the guard and releases Lua ownership whether or
    // not the collection owns its items.
    CollectionGuard::Held(animators, &animator);
    LuaObjectBoxes::ReleaseOwnership(&animator);
}
void EraseAnimator(AnimatorCollection& animators, const std::string& propertyName)
{
    animators.Erase(propertyName);
}

// ActorCollection and MarkerCollection -------------------------------------------

} // namespace

Embedded<ActorCollection> GetActors(Actor& actor)
{
    return {&actor.actors, &actor};
}
Embedded<MarkerCollection> GetMarkers(Actor& actor)
{
    return {&actor.markers, &actor};
}

namespace
{
// One template serves both actor and marker collections, and auto keeps each one's own item
// pointer type.
template <class Coll> auto FindByName(const Coll& collection, const std::string& name)
{
    return collection.FindByName(name);
}
template <class Coll> auto FindByNameSafe(const Coll& collection, const std::string& name)
{
    return collection.FindByNameSafe(name);
}
Marker* FindForFrame(const MarkerCollection& markers, int32_t frame)
{
    return markers.FindForFrame(frame);
}
// The position comes back as a double, as scripts receive numbers.
double FindInsertionPlace(const MarkerCollection& markers, const Marker& marker)
{
    return markers.FindInsertionPlace(&marker);
}
std::string GenerateMarkerName(const MarkerCollection& markers)
{
    return markers.GenerateMarkerName();
}
} // namespace

void RegisterObjectCollection(Registrar& reg)
{
    Members<ObjectCollection>::Register(reg, "ObjectCollection")
        .Constructors<&MakeObjectCollection>()
        .Method<&Exists>("Exists");
}

void RegisterAnimatorCollection(Registrar& reg)
{
    Members<AnimatorCollection>::Register(reg, "AnimatorCollection")
        .Method<&FindAnimator>("Find")
        .Method<&CreateAnimator>("Create")
        .Method<&SetAnimator>("Set")
        .Method<&EraseAnimator>("Erase");
}

// Each kind gets the shared members first, then its own finders.
void RegisterActorCollections(Registrar& reg)
{
    Members<ActorCollection>::Register(reg, "ActorCollection")
        .Method<&FindByName<ActorCollection>>("FindByName")
        .Method<&FindByNameSafe<ActorCollection>>("FindByNameSafe");
    Members<MarkerCollection>::Register(reg, "MarkerCollection")
        .Method<&FindByName<MarkerCollection>>("FindByName")
        .Method<&FindByNameSafe<MarkerCollection>>("FindByNameSafe")
        .Method<&FindForFrame>("FindForFrame")
        .Method<&FindInsertionPlace>("FindInsertionPlace")
        .Method<&GenerateMarkerName>("GenerateMarkerName");
}

} // namespace Binding
} // namespace Qel
