// Lua__ObjectCollectionInfo: collections that a script locates per owner.
#include "Bindings/CollectionGuard.h"
#include "Bindings/ScriptWrappers.h"
#include "Common/Diagnostics.h"
#include "Common/LuaObjectBoxes.h"
#include <exception>

namespace Qel
{
namespace
{
// The collection is a script's: as when the script adds an item, a
// destroyed item leaves it, and an item it owns is Lua's no more.
Object* TakeOver(ObjectCollection& collection, Object* item)
{
    if (item)
    {
        Binding::CollectionGuard::Held(collection, item);
        if (collection.GetOwnsObjects())
            LuaObjectBoxes::ReleaseOwnership(item);
    }
    return item;
}
} // namespace

// The script's answer for one owner. The answer stays on the stack while
// the operation uses the collection (items are read and written through
// more script calls), so Lua cannot collect it meanwhile.
class Lua__ObjectCollectionInfo::Located
{
public:
    Located(Lua__ObjectCollectionInfo& info, Object* owner) : exceptions(std::uncaught_exceptions())
    {
        // Each collection nested in the items being read or written keeps
        // one more answer on the stack.
        if (lua_State* state = info.GetLuaState())
            luaL_checkstack(state, 8, "collections nested too deeply");
        if (!info.push_method(Hook::GetCollection))
            return;
        L = info.GetLuaState();
        Binding::HookCall call(L);
        call.Push(Binding::ObjectRef{owner, "Qel::Object"});
        call.Run(1);
        collection = static_cast<ObjectCollection*>(
            Binding::HookToPointer(L, Binding::TypeName<ObjectCollection>::value, false));
        if (collection)
            index = lua_gettop(L);
        else
            lua_pop(L, 1);
    }
    ~Located()
    {
        // A Lua error on its way out resets the stack itself.
        if (index && std::uncaught_exceptions() == exceptions)
            lua_remove(L, index);
    }
    Located(const Located&) = delete;
    Located& operator=(const Located&) = delete;

    ObjectCollection* collection = nullptr;

private:
    lua_State* L = nullptr;
    int index = 0;
    int exceptions;
};

ObjectCollection& Lua__ObjectCollectionInfo::Existing(const Located& located, Object* owner) const
{
    if (!located.collection)
        QEL_ASSERTION_FAILED("No collection " + name + " in " + (owner ? owner->GetClassName() : "null"));
    return *located.collection;
}

void Lua__ObjectCollectionInfo::PushCollection(lua_State* L, Object* owner)
{
    Located located(*this, owner);
    if (located.collection)
        Binding::PushBox(L, located.collection, Binding::TypeName<ObjectCollection>::value);
    else
        lua_pushnil(L);
}

ObjectCollection& Lua__ObjectCollectionInfo::GetCollection(Object* owner)
{
    Located located(*this, owner);
    return Existing(located, owner);
}

void Lua__ObjectCollectionInfo::SetOwnsObjects(Object* owner, bool owns)
{
    Located located(*this, owner);
    Existing(located, owner).SetOwnsObjects(owns);
}

bool Lua__ObjectCollectionInfo::GetOwnsObjects(Object* owner)
{
    Located located(*this, owner);
    return located.collection && located.collection->GetOwnsObjects();
}

bool Lua__ObjectCollectionInfo::IsEmpty(Object* owner)
{
    Located located(*this, owner);
    return !located.collection || located.collection->IsEmpty();
}

uint32_t Lua__ObjectCollectionInfo::GetCount(Object* owner)
{
    Located located(*this, owner);
    return located.collection ? located.collection->GetCount() : 0;
}

Object* Lua__ObjectCollectionInfo::Get(Object* owner, uint32_t index)
{
    Located located(*this, owner);
    return Existing(located, owner).Get(index);
}

void Lua__ObjectCollectionInfo::Put(Object* owner, uint32_t index, Object* item)
{
    Located located(*this, owner);
    ObjectCollection& collection = Existing(located, owner);
    // The replaced item's deletion may run hooks that shorten the collection.
    if (collection.Put(index, item))
        TakeOver(collection, item);
}

Object* Lua__ObjectCollectionInfo::Add(Object* owner, Object* item)
{
    Located located(*this, owner);
    ObjectCollection& collection = Existing(located, owner);
    return TakeOver(collection, collection.Add(item));
}

void Lua__ObjectCollectionInfo::SetCount(Object* owner, uint32_t count)
{
    Located located(*this, owner);
    if (located.collection || count != 0)
        Existing(located, owner).SetCount(count);
}

void Lua__ObjectCollectionInfo::Clear(Object* owner)
{
    // Reading an owner clears every collection first: none is already empty.
    Located located(*this, owner);
    if (located.collection)
        located.collection->SetCount(0);
}

void Lua__ObjectCollectionInfo::Insert(Object* owner, uint32_t index, Object* item)
{
    Located located(*this, owner);
    ObjectCollection& collection = Existing(located, owner);
    collection.Insert(index, item);
    TakeOver(collection, item);
}

int32_t Lua__ObjectCollectionInfo::IndexOf(Object* owner, const Object* item)
{
    Located located(*this, owner);
    return located.collection ? located.collection->IndexOf(item) : -1;
}

Object* Lua__ObjectCollectionInfo::Extract(Object* owner, Object* item)
{
    Located located(*this, owner);
    ObjectCollection& collection = Existing(located, owner);
    return collection.Extract(uint32_t(collection.IndexOf(item)));
}

Object* Lua__ObjectCollectionInfo::Extract(Object* owner, uint32_t index)
{
    Located located(*this, owner);
    return Existing(located, owner).Extract(index);
}

void Lua__ObjectCollectionInfo::Remove(Object* owner, Object* item)
{
    Located located(*this, owner);
    ObjectCollection& collection = Existing(located, owner);
    collection.Remove(uint32_t(collection.IndexOf(item)));
}

void Lua__ObjectCollectionInfo::Remove(Object* owner, uint32_t index)
{
    Located located(*this, owner);
    Existing(located, owner).Remove(index);
}

void Lua__ObjectCollectionInfo::ReadCollection(Object* owner, IArchive& archive)
{
    Located located(*this, owner);
    ObjectCollection& collection = Existing(located, owner);
    ReadCollectionFromArchive(collection, archive);
    for (uint32_t i = 0; i < collection.GetCount(); ++i)
        TakeOver(collection, collection[i]);
}

void Lua__ObjectCollectionInfo::WriteCollection(Object* owner, OArchive& archive)
{
    Located located(*this, owner);
    if (located.collection)
        WriteCollectionToArchive(*located.collection, archive);
}
} // namespace Qel
