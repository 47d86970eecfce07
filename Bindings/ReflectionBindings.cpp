// What scripts see of the reflection layer: objects, the class registry,
// class descriptors, and the property and collection descriptors.
#include "Bindings/BoundTypes.h"
#include "Bindings/QelModule.h"
#include "Bindings/ScriptWrappers.h"
#include "Common/DeferredDeletion.h"
#include "Common/LuaObjectBoxes.h"
#include "Common/TextParser.h"
#include <algorithm>
#include <set>
#include <unordered_map>

namespace Qel
{
namespace Binding
{
namespace
{
// Descriptors made by scripts. Only these may be deleted from a script: the
// engine's own are static objects.
std::set<const ClassInfo*>& ScriptClasses()
{
    static std::set<const ClassInfo*> classes;
    return classes;
}

// Set once the record below is gone: what the process's exit destroys later
// (an engine class deleting a script property registered with it, an
// object) finds no record to update.
bool usersGone = false;

// What points at a class a script made: the objects that report it (set by
// OverrideClassInfo or taken by a copy), the script property descriptors
// that name it as their owner, and the classes that derive from it. Such a
// class is deleted only when nothing points at it: its own deletion is
// refused meanwhile, and one that Lua collects waits for its last user.
struct ClassUsers
{
    std::unordered_map<const Object*, const ClassInfo*> classOf;
    std::unordered_map<const ClassInfo*, size_t> objects;
    // Each script property descriptor and the class it names as its owner.
    std::unordered_map<const PropertyInfo*, const ClassInfo*> properties;
    // Let go of by their script, deleted once nothing points at them.
    std::set<ClassInfo*> orphans;
    // A deletion is under way: what it lets go of is looked at after it.
    bool freeing = false;
    bool again = false;

    // Objects copied later in the process's exit find no hook. A class kept
    // only by names (a property an engine class owns) or by classes that
    // derive from it goes now; one an object still uses stays with it.
    ~ClassUsers()
    {
        Qel::Detail::objectCopyHook = nullptr;
        usersGone = true;
        for (ClassInfo* info : orphans)
            if (!objects.count(info))
                delete info;
    }
};

ClassUsers& Users()
{
    static ClassUsers users;
    return users;
}

size_t CountFor(const std::unordered_map<const ClassInfo*, size_t>& counts, const ClassInfo& info)
{
    const auto it = counts.find(&info);
    return it == counts.end() ? 0 : it->second;
}

bool HasDerivedClass(const ClassInfo& info)
{
    for (const auto& entry : ClassRegistry::GetInstance().GetClasses())
        if (entry.second->GetBaseClassInfo() == &info)
            return true;
    for (const ClassInfo* other : ScriptClasses())
        if (other->GetBaseClassInfo() == &info)
            return true;
    return false;
}

// Why the class cannot go now; empty when nothing points at it.
std::string UseOf(const ClassInfo& info)
{
    if (HasDerivedClass(info))
        return "classes derive from " + info.GetClassName();
    if (CountFor(Users().objects, info))
        return "objects of " + info.GetClassName() + " still exist";
    // What the class owns goes with it.
    for (const auto& named : Users().properties)
        if (named.second == &info && ClassInfo::RegisteredWith(named.first) != &info)
            return "properties name " + info.GetClassName() + " as their class";
    return {};
}

bool IsInUse(const ClassInfo& info)
{
    return !UseOf(info).empty();
}

// The descriptors a class deletes with itself.
void ForgetOwnedDescriptors(lua_State* L, const ClassInfo& info)
{
    ClassInfo::PropertyList properties;
    info.GetProperties(properties, false);
    ClassInfo::PropertyList obsolete;
    info.GetObsoleteProperties(obsolete, false);
    properties.insert(properties.end(), obsolete.begin(), obsolete.end());
    for (PropertyInfo* property : properties)
        ForgetPointer(L, property, TypeName<PropertyInfo>::value);
    ClassInfo::CollectionList collections;
    info.GetCollections(collections, false);
    for (CollectionInfo* collection : collections)
        ForgetPointer(L, collection, TypeName<CollectionInfo>::value);
}

// Every box of the class and of what it owns empties, in every state: a
// script may have found the class again (by name, as a base, as an owner)
// after Lua collected the box that owned it.
void ForgetEverywhere(ClassInfo& info)
{
    for (lua_State* L : LuaBoxRecord::GetOpenStates())
    {
        ForgetOwnedDescriptors(L, info);
        ForgetPointer(L, &info, TypeName<ClassInfo>::value);
    }
}

void FreeUnusedOrphans();

void FreeClassNow(void* pointer)
{
    auto* info = static_cast<ClassInfo*>(pointer);
    // Something came to point at it meanwhile: it goes with the last user.
    if (IsInUse(*info))
    {
        Users().orphans.insert(info);
        return;
    }
    ClassUsers& users = Users();
    users.orphans.erase(info);
    ForgetEverywhere(*info);
    ScriptClasses().erase(info);
    // The properties it deletes look at the others once it is gone.
    const bool freeing = users.freeing;
    users.freeing = true;
    delete info;
    users.freeing = freeing;
    // Its base, or a class its properties named, may be free now.
    FreeUnusedOrphans();
}

// Queued again, it waits behind the objects the same engine call retired:
// those left the count when they were retired, but are deleted later, and
// may be of the class.
void FreeClassAfterRetired(void* pointer)
{
    DeferredDeletion::DeleteLater(pointer, FreeClassNow);
}

// An engine call may still use the descriptor (one that runs its
// CreateInstance): it goes when no such call is left.
void FreeClass(ClassInfo* info)
{
    if (DeferredDeletion::InsideEngineCall())
        DeferredDeletion::DeleteLater(info, FreeClassAfterRetired);
    else
        FreeClassNow(info);
}

void FreeUnusedOrphans()
{
    ClassUsers& users = Users();
    if (users.freeing)
    {
        users.again = true;
        return;
    }
    users.freeing = true;
    do
    {
        users.again = false;
        for (auto it = users.orphans.begin(); it != users.orphans.end();)
        {
            ClassInfo* info = *it;
            if (IsInUse(*info))
            {
                ++it;
                continue;
            }
            it = users.orphans.erase(it);
            FreeClass(info);
            users.again = true;
            break;
        }
    } while (users.again);
    users.freeing = false;
}

void Release(std::unordered_map<const ClassInfo*, size_t>& counts, const ClassInfo* info)
{
    const auto it = counts.find(info);
    if (it == counts.end() || --it->second > 0)
        return;
    counts.erase(it);
    FreeUnusedOrphans();
}

// The object reports `info` now (which it took already).
void SetUser(const Object* object, const ClassInfo* info)
{
    ClassUsers& users = Users();
    const auto it = users.classOf.find(object);
    const ClassInfo* old = it == users.classOf.end() ? nullptr : it->second;
    if (old == info)
        return;
    if (ScriptClasses().count(info))
    {
        users.classOf[object] = info;
        ++users.objects[info];
    }
    else if (old)
        users.classOf.erase(object);
    if (old)
        Release(users.objects, old);
}

void OnObjectDestroyed(Object* object)
{
    if (usersGone)
        return;
    ClassUsers& users = Users();
    const auto it = users.classOf.find(object);
    if (it == users.classOf.end())
        return;
    const ClassInfo* info = it->second;
    users.classOf.erase(it);
    Release(users.objects, info);
}

void OnObjectCopied(Object* object)
{
    SetUser(object, object->GetClassInfo());
}

// From the first class a script makes on, every object that takes one is
// counted.
ClassInfo* AsScriptClass(ClassInfo* info)
{
    ScriptClasses().insert(info);
    Users();
    LuaObjectBoxes::AddDestroyListener(OnObjectDestroyed);
    Qel::Detail::objectCopyHook = OnObjectCopied;
    return info;
}

// Object ---------------------------------------------------------------------

Object* MakeObject()
{
    return new Object;
}
// The nearest class of the engine: the class itself or up its parents.
const ClassInfo* EngineClassOf(const ClassInfo* info)
{
    while (info && ScriptClasses().count(info))
        info = info->GetBaseClassInfo();
    return info;
}
void OverrideClassInfo(Object& object, ClassInfo& info)
{
    // The object is read and written through the class's accessors, and
    // checked casts believe it: only its own engine class or a base will do.
    const ClassInfo* own = EngineClassOf(object.GetClassInfo());
    const ClassInfo* target = EngineClassOf(&info);
    if (!own || !target || !own->IsKindOf(target))
        throw ScriptError(info.GetClassName() + " is not a class of this " +
                          (own ? own->GetClassName() : std::string("object")));
    object.SetClassInfo(&info);
    SetUser(&object, &info);
}
bool ObjectIsKindOf(const Object& object, const std::string& className)
{
    return object.IsKindOf(className);
}
void EnforceClassWrapper(Object& object)
{
    object.ToLuaEnforceClassWrapper();
}
std::string GetObjectClassName(const Object& object)
{
    return object.GetClassName();
}

// ClassRegistry ----------------------------------------------------------------

ClassRegistry& GetRegistry()
{
    return ClassRegistry::GetInstance();
}
ClassInfo* FindClass(const std::string& name)
{
    return ClassRegistry::GetInstance().FindClass(name);
}
Created<Object> CreateObject(const std::string& name)
{
    return {ClassRegistry::GetInstance().CreateObject(name)};
}

// ClassInfo --------------------------------------------------------------------

ClassInfo* MakeClassInfo(const std::string& className, ClassInfo* base)
{
    return AsScriptClass(new ClassInfo(className, base, nullptr, nullptr, false));
}

Lua__ClassInfo* MakeLuaClassInfo(const std::string& className, ClassInfo* base)
{
    auto* info = new Lua__ClassInfo(className, base);
    AsScriptClass(info);
    return info;
}

// The factory's object, whatever the script's method does.
Created<Object> BaseCreateInstance(Lua__ClassInfo& info)
{
    return {info.ClassInfo::CreateInstance()};
}

template <class T>
Lua__TypedPropertyInfo<T>* MakeLuaProperty(const std::string& name, ClassInfo* owner, uint32_t flags)
{
    // Written as it stands, any other name makes a file that cannot be read.
    if (!TextParser::IsIdentifier(name))
        throw ScriptError("property name \"" + name +
                          "\" can't be written to a text archive: use letters, "
                          "digits and '.'");
    return new Lua__TypedPropertyInfo<T>(name, owner, flags);
}

void DeleteClassInfo(ClassInfo& info, lua_State* L)
{
    if (!ScriptClasses().count(&info))
        throw ScriptError(info.GetClassName() + " is a class of the engine; only classes made by scripts can "
                                                "be deleted");
    const std::string use = UseOf(info);
    if (!use.empty())
        throw ScriptError(use);
    // A class Lua collected earlier is deleted now, not again later.
    Users().orphans.erase(&info);
    ForgetOwnedDescriptors(L, info);
    ForgetPointer(L, &info, TypeName<ClassInfo>::value);
    FreeClass(&info);
}

// The collector of descriptors that Lua owns: one that something still
// points at goes with the last of those. The boxes of what it owns stay
// good until then; its deletion empties them.
int CollectClassInfo(lua_State* L)
{
    auto* info = static_cast<ClassInfo*>(tolua_tousertype(L, 1, nullptr));
    if (!info || !ScriptClasses().count(info))
        return 0;
    if (IsInUse(*info))
        Users().orphans.insert(info);
    else
        FreeClass(info);
    return 0;
}

// A property or collection descriptor belongs to the one class it was
// registered with: a second owner would delete it again.
void RegisterProperty(ClassInfo& info, lua_State* L, PropertyInfo& property)
{
    if (ClassInfo::RegisteredWith(&property))
        throw ScriptError("property " + property.GetName() + " is registered with a class already");
    info.RegisterProperty(&property);
    LuaObjectBoxes::ReleaseInState(L, &property);
}

void RegisterCollection(ClassInfo& info, lua_State* L, CollectionInfo& collection)
{
    if (ClassInfo::RegisteredWith(&collection))
        throw ScriptError("collection " + collection.GetName() + " is registered with a class already");
    info.RegisterCollection(&collection);
    LuaObjectBoxes::ReleaseInState(L, &collection);
}

Created<Object> CreateInstance(ClassInfo& info)
{
    return {info.CreateInstance()};
}
PropertyInfo* FindProperty(const ClassInfo& info, const std::string& name, Opt<bool, 1> searchBases)
{
    return info.FindProperty(name, searchBases.value);
}
PropertyInfo* FindObsoleteProperty(const ClassInfo& info, const std::string& name, Opt<bool, 1> searchBases)
{
    return info.FindObsoleteProperty(name, searchBases.value);
}
bool ClassIsKindOf(const ClassInfo& info, const ClassInfo* other)
{
    return info.IsKindOf(other);
}
std::string GetMetadata(const ClassInfo& info)
{
    return info.GetMetadata();
}
void SetMetadata(ClassInfo& info, const std::string& text)
{
    info.SetMetadata(text);
}
std::string GetClassName(const ClassInfo& info)
{
    return info.GetClassName();
}
ClassInfo* GetBaseClassInfo(const ClassInfo& info)
{
    return info.GetBaseClassInfo();
}

// Properties ----------------------------------------------------------------------

std::string GetPropertyName(const PropertyInfo& property)
{
    return property.GetName();
}
const ClassInfo* GetOwnerClass(const PropertyInfo& property)
{
    return property.GetOwnerClass();
}

// The descriptor's accessors cast the object to the declaring class: an
// object of another class is refused here, as a script error.
void CheckOwner(const PropertyInfo& property, const Object& object)
{
    const ClassInfo* owner = property.GetOwnerClass();
    if (owner && !object.IsKindOf(owner))
        throw ScriptError(object.GetClassName() + " has no property " + property.GetName() + " of " +
                          owner->GetClassName());
}

template <class T> T GetValue(TypedPropertyInfo<T>& property, Object& object)
{
    CheckOwner(property, object);
    return property.GetValue(&object);
}
template <class T> void SetValue(TypedPropertyInfo<T>& property, Object& object, T value)
{
    CheckOwner(property, object);
    property.SetValue(&object, std::move(value));
}

// A typed descriptor class and its script wrapper.
template <class T> void RegisterTypedProperty(Registrar& reg, const char* name, const char* wrapper)
{
    reg.Class<TypedPropertyInfo<T>, PropertyInfo>(name)
        .template Method<&GetValue<T>>("GetValue")
        .template Method<&SetValue<T>>("SetValue");
    reg.Class<Lua__TypedPropertyInfo<T>, TypedPropertyInfo<T>>(wrapper)
        .template Constructors<&MakeLuaProperty<T>>()
        .template Method<&SetInstance<Lua__TypedPropertyInfo<T>>>("tolua__set_instance");
}

// Its own thunk, so that its errors name it.
void DeleteLuaClassInfo(Lua__ClassInfo& info, lua_State* L)
{
    DeleteClassInfo(info, L);
}

// Collection descriptors ------------------------------------------------------------

ObjectCollectionInfo* MakeObjectCollectionInfo(const std::string& name)
{
    return new ObjectCollectionInfo(name);
}

int GetCollection(lua_State* L)
{
    const lua_CFunction member = &Raw<&GetCollection>::Call;
    auto* info = ToBoxed<ObjectCollectionInfo>(L, 1, member, false, true);
    Object* owner = ToBoxed<Object>(L, 2, member, false);
    // A script's descriptor answers with the box its bound value returns.
    if (auto* script = dynamic_cast<Lua__ObjectCollectionInfo*>(info))
    {
        script->PushCollection(L, owner);
        return 1;
    }
    // Made by a script, the descriptor knows no member; only a script class
    // that overrides the accessor can answer.
    if (!info->HasMember())
        Fail(L, member, "collection " + info->GetName() + " has no accessor");
    PushEmbedded(L, &info->GetCollection(owner), owner, TypeName<ObjectCollection>::value);
    return 1;
}
} // namespace

void CountPropertyOwner(const PropertyInfo* property, bool named)
{
    if (!property->GetOwnerClass() || usersGone)
        return;
    if (named)
    {
        Users().properties[property] = property->GetOwnerClass();
        return;
    }
    Users().properties.erase(property);
    FreeUnusedOrphans();
}

void RegisterReflection(Registrar& reg)
{
    reg.Class<PropertyInfo>("PropertyInfo")
        .Property<&GetPropertyName>("name")
        .Property<&GetOwnerClass>("ownerClass");
    RegisterTypedProperty<int>(reg, "IntPropertyInfo", "Lua__IntPropertyInfo");
    RegisterTypedProperty<bool>(reg, "BoolPropertyInfo", "Lua__BoolPropertyInfo");
    RegisterTypedProperty<float>(reg, "FloatPropertyInfo", "Lua__FloatPropertyInfo");
    RegisterTypedProperty<std::string>(reg, "StringPropertyInfo", "Lua__StringPropertyInfo");

    RegisterObjectCollection(reg);

    reg.Class<CollectionInfo>("CollectionInfo");
    reg.Class<ObjectCollectionInfo, CollectionInfo>("ObjectCollectionInfo")
        .Constructors<&MakeObjectCollectionInfo>()
        .Function<Raw<&GetCollection>>("GetCollection", "Qel::Object|Qel::ObjectCollection");
    RegisterLuaObjectCollectionInfo(reg);

    reg.Class<Object>("Object")
        .Constructors<&MakeObject>()
        .Delete()
        .Method<&OverrideClassInfo>("OverrideClassInfo")
        .Method<&ObjectIsKindOf>("IsKindOf")
        .Method<&EnforceClassWrapper>("ToLuaEnforceClassWrapper")
        .Property<&GetObjectClassName>("className");
    RegisterLuaObject(reg);

    reg.Class<ClassRegistry>("ClassRegistry")
        .Static<&GetRegistry>("GetInstance")
        .Static<&FindClass>("FindClass")
        .Static<&CreateObject>("CreateObject");

    reg.Class<ClassInfo>("ClassInfo", CollectClassInfo)
        .Constructors<&MakeClassInfo>()
        .Method<&DeleteClassInfo>("delete")
        .Method<&RegisterProperty>("RegisterProperty")
        .Method<&RegisterCollection>("RegisterCollection")
        .Method<&CreateInstance>("CreateInstance")
        .Method<&FindProperty>("FindProperty")
        .Method<&FindObsoleteProperty>("FindObsoleteProperty")
        .Method<&ClassIsKindOf>("IsKindOf")
        .Property<&GetMetadata, &SetMetadata>("metadata")
        .Property<&GetClassName>("className")
        .Property<&GetBaseClassInfo>("baseClassInfo");
    reg.Class<Lua__ClassInfo, ClassInfo>("Lua__ClassInfo", CollectClassInfo)
        .Constructors<&MakeLuaClassInfo>()
        .Method<&DeleteLuaClassInfo>("delete")
        .Method<&SetInstance<Lua__ClassInfo>>("tolua__set_instance")
        .Method<&BaseCreateInstance>("ClassInfo__CreateInstance");
}

} // namespace Binding
} // namespace Qel

void Qel::Binding::PointerPush<Qel::PropertyInfo>::Push(lua_State* L, PropertyInfo* property)
{
    if (auto* typed = dynamic_cast<IntPropertyInfo*>(property))
        PushBox(L, typed, TypeName<IntPropertyInfo>::value);
    else if (auto* typed = dynamic_cast<BoolPropertyInfo*>(property))
        PushBox(L, typed, TypeName<BoolPropertyInfo>::value);
    else if (auto* typed = dynamic_cast<FloatPropertyInfo*>(property))
        PushBox(L, typed, TypeName<FloatPropertyInfo>::value);
    else if (auto* typed = dynamic_cast<StringPropertyInfo*>(property))
        PushBox(L, typed, TypeName<StringPropertyInfo>::value);
    else
        PushBox(L, property, TypeName<PropertyInfo>::value);
}
