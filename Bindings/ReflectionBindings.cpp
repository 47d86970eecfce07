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

// Objects that report a script class (OverrideClassInfo): the class must
// outlive them. A class Lua collects while objects still use it is deleted
// with its last user.
struct ClassUsers
{
    std::unordered_map<const Object*, const ClassInfo*> classOf;
    std::unordered_map<const ClassInfo*, size_t> count;
    std::set<ClassInfo*> orphans;
};

ClassUsers& Users()
{
    static ClassUsers users;
    return users;
}

bool IsInUse(const ClassInfo& info)
{
    auto it = Users().count.find(&info);
    return it != Users().count.end() && it->second > 0;
}

void FreeClassNow(void* pointer)
{
    auto* info = static_cast<ClassInfo*>(pointer);
    // An object of the class was made meanwhile: it goes with the last one.
    if (IsInUse(*info))
    {
        Users().orphans.insert(info);
        return;
    }
    ScriptClasses().erase(info);
    delete info;
}

// An engine call may still use the descriptor (one that runs its
// CreateInstance): it goes when no such call is left.
void FreeClass(ClassInfo* info)
{
    if (DeferredDeletion::InsideEngineCall())
        DeferredDeletion::DeleteLater(info, FreeClassNow);
    else
        FreeClassNow(info);
}

void StopUsing(const Object* object)
{
    ClassUsers& users = Users();
    auto it = users.classOf.find(object);
    if (it == users.classOf.end())
        return;
    const ClassInfo* info = it->second;
    users.classOf.erase(it);
    if (--users.count[info] > 0)
        return;
    users.count.erase(info);
    auto orphan = users.orphans.find(const_cast<ClassInfo*>(info));
    if (orphan != users.orphans.end())
    {
        ClassInfo* doomed = *orphan;
        users.orphans.erase(orphan);
        FreeClass(doomed);
    }
}

void OnObjectDestroyed(Object* object)
{
    StopUsing(object);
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

// Calls `visit` with every class descriptor that may own descriptors.
template <class F> void ForEachClass(F&& visit)
{
    for (const auto& entry : ClassRegistry::GetInstance().GetClasses())
        visit(*entry.second);
    for (const ClassInfo* info : ScriptClasses())
        visit(*info);
}

// A class owns and deletes what is registered with it: a second owner would
// delete it again.
bool IsPropertyOwned(const PropertyInfo* property)
{
    bool owned = false;
    ForEachClass(
        [&](const ClassInfo& info)
        {
            ClassInfo::PropertyList list;
            info.GetProperties(list, false);
            ClassInfo::PropertyList obsolete;
            info.GetObsoleteProperties(obsolete, false);
            owned = owned || std::count(list.begin(), list.end(), property) ||
                    std::count(obsolete.begin(), obsolete.end(), property);
        });
    return owned;
}

bool IsCollectionOwned(const CollectionInfo* collection)
{
    bool owned = false;
    ForEachClass(
        [&](const ClassInfo& info)
        {
            ClassInfo::CollectionList list;
            info.GetCollections(list, false);
            owned = owned || std::count(list.begin(), list.end(), collection);
        });
    return owned;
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
    StopUsing(&object);
    if (ScriptClasses().count(&info))
    {
        LuaObjectBoxes::AddDestroyListener(OnObjectDestroyed);
        Users().classOf[&object] = &info;
        ++Users().count[&info];
    }
    object.SetClassInfo(&info);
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
    auto* info = new ClassInfo(className, base, nullptr, nullptr, false);
    ScriptClasses().insert(info);
    return info;
}

Lua__ClassInfo* MakeLuaClassInfo(const std::string& className, ClassInfo* base)
{
    auto* info = new Lua__ClassInfo(className, base);
    ScriptClasses().insert(info);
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

void DeleteClassInfo(ClassInfo& info, lua_State* L)
{
    if (!ScriptClasses().count(&info))
        throw ScriptError(info.GetClassName() + " is a class of the engine; only classes made by scripts can "
                                                "be deleted");
    if (HasDerivedClass(info))
        throw ScriptError("classes derive from " + info.GetClassName());
    if (IsInUse(info))
        throw ScriptError("objects of " + info.GetClassName() + " still exist");
    ForgetOwnedDescriptors(L, info);
    ForgetPointer(L, &info, TypeName<ClassInfo>::value);
    FreeClass(&info);
}

// The collector of descriptors that Lua owns. A descriptor that classes
// still derive from stays: their base pointer must not dangle.
int CollectClassInfo(lua_State* L)
{
    auto* info = static_cast<ClassInfo*>(tolua_tousertype(L, 1, nullptr));
    if (info && ScriptClasses().count(info) && !HasDerivedClass(*info))
    {
        ForgetOwnedDescriptors(L, *info);
        if (IsInUse(*info))
            Users().orphans.insert(info);
        else
            FreeClass(info);
    }
    return 0;
}

void RegisterProperty(ClassInfo& info, lua_State* L, PropertyInfo& property)
{
    if (IsPropertyOwned(&property))
        throw ScriptError("property " + property.GetName() + " is registered with a class already");
    info.RegisterProperty(&property);
    LuaObjectBoxes::ReleaseInState(L, &property);
}

void RegisterCollection(ClassInfo& info, lua_State* L, CollectionInfo& collection)
{
    if (IsCollectionOwned(&collection))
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
