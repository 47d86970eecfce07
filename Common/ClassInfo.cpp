/*
 * Implements class descriptors: the constructor registers the descriptor by name and runs its
 * registrar, which fills the property, obsolete-property and collection lists through
 * RegisterProperty and RegisterCollection. A static map from each owned property or collection
 * descriptor to its class answers RegisteredWith. The destructor unregisters the class, drops its
 * entries from that map and deletes what it owns. Lookups and listings walk the base chain from
 * the class itself towards the root.
 */
#include "Common/ClassInfo.h"
#include "Common/ClassRegistry.h"
#include "Common/CollectionInfo.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Common/PropertyInfo.h"
#include <unordered_map>

namespace Qel
{
namespace
{
// Linear search by name; the first match in list order wins, null when none matches.
PropertyInfo* FindInList(const ClassInfo::PropertyList& list, const std::string& name)
{
    for (PropertyInfo* property : list)
        if (property->GetName() == name)
            return property;
    return nullptr;
}

// The class each registered property and collection descriptor belongs to.
// Made by the first descriptor's construction, so it outlives them all.
std::unordered_map<const void*, const ClassInfo*>& Registrations()
{
    static std::unordered_map<const void*, const ClassInfo*> registrations;
    return registrations;
}

const ClassInfo* FindRegistration(const void* descriptor)
{
    const auto it = Registrations().find(descriptor);
    // Null for a descriptor never registered, or one whose class has been destroyed.
    return it == Registrations().end() ? nullptr : it->second;
}

[[noreturn]] void UnknownProperty(int line, const std::string& name, const std::string& className)
{
    QEL_PANIC_AT(line, "Unknown property '" + name + "' in " + className);
}
} // namespace

ClassInfo::ClassInfo(const std::string& name, ClassInfo* base, Factory factoryFunction, Registrar registrar,
                     bool abstractClass)
    : isAbstract(abstractClass), className(name), baseClassInfo(base), factory(factoryFunction)
{
    ClassRegistry::GetInstance().Register(this);
    // Built here even when the registrar adds nothing, so the map is constructed before this
    // descriptor is complete and, as a local static, outlives it for the destructor's erase calls.
    Registrations();
    // A null registrar leaves the class with no properties or collections.
    if (registrar)
        registrar();
}

ClassInfo::~ClassInfo()
{
    ClassRegistry::GetInstance().Unregister(this);
    // Each owned descriptor leaves the map before it is deleted, so RegisteredWith never returns a
    // class for a deleted pointer.
    for (PropertyInfo* property : properties)
    {
        Registrations().erase(property);
        delete property;
    }
    for (PropertyInfo* property : obsoleteProperties)
    {
        Registrations().erase(property);
        delete property;
    }
    for (CollectionInfo* collection : collections)
    {
        Registrations().erase(collection);
        delete collection;
    }
}

Object* ClassInfo::CreateInstance()
{
    // Descriptors made by scripts may have no factory.
    return factory ? factory() : nullptr;
}

bool ClassInfo::IsKindOf(const ClassInfo* other) const
{
    // Walks this class, then each base up to the root: with C deriving from B from A,
    // C->IsKindOf(A) is true and A->IsKindOf(C) is false. A null `other` never matches, since the
    // loop stops at the null base.
    for (const ClassInfo* info = this; info; info = info->baseClassInfo)
        if (info == other)
            return true;
    return false;
}

PropertyInfo* ClassInfo::FindProperty(const std::string& name, bool searchBases) const
{
    for (const ClassInfo* info = this; info; info = info->baseClassInfo)
    {
        // The nearest class wins, so a derived property hides a base property of the same name.
        if (PropertyInfo* property = FindInList(info->properties, name))
            return property;
        // Without searchBases only this class's own list is searched.
        if (!searchBases)
            break;
    }
    return nullptr;
}

PropertyInfo* ClassInfo::FindObsoleteProperty(const std::string& name, bool searchBases) const
{
    for (const ClassInfo* info = this; info; info = info->baseClassInfo)
    {
        if (PropertyInfo* property = FindInList(info->obsoleteProperties, name))
            return property;
        if (!searchBases)
            break;
    }
    return nullptr;
}

PropertyInfo* ClassInfo::GetProperty(const std::string& name, bool searchBases) const
{
    PropertyInfo* property = FindProperty(name, searchBases);
    if (!property)
        UnknownProperty(171, name, className);
    return property;
}

PropertyInfo* ClassInfo::GetObsoleteProperty(const std::string& name, bool searchBases) const
{
    PropertyInfo* property = FindObsoleteProperty(name, searchBases);
    if (!property)
        UnknownProperty(203, name, className);
    return property;
}

namespace
{
// Root class first, then each derived class in turn.
template <class List, class Member>
void CollectWithBases(const ClassInfo* info, List& out, bool includeBases, Member member)
{
    // The chain holds this class first, then each base up to the root; only this class when
    // includeBases is false.
    std::vector<const ClassInfo*> chain;
    for (const ClassInfo* c = info; c; c = c->GetBaseClassInfo())
    {
        chain.push_back(c);
        if (!includeBases)
            break;
    }
    // Cleared here, so the result replaces what `out` held rather than adding to it.
    out.clear();
    // Reversed, so a chain {C, B, A} yields A's entries, then B's, then C's, each in registration
    // order.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        const List& own = member(*it);
        out.insert(out.end(), own.begin(), own.end());
    }
}
} // namespace

void ClassInfo::GetProperties(PropertyList& out, bool includeBases) const
{
    CollectWithBases(this, out, includeBases,
                     [](const ClassInfo* c) -> const PropertyList& { return c->properties; });
}

void ClassInfo::GetObsoleteProperties(PropertyList& out, bool includeBases) const
{
    CollectWithBases(this, out, includeBases,
                     [](const ClassInfo* c) -> const PropertyList& { return c->obsoleteProperties; });
}

void ClassInfo::GetCollections(CollectionList& out, bool includeBases) const
{
    CollectWithBases(this, out, includeBases,
                     [](const ClassInfo* c) -> const CollectionList& { return c->collections; });
}

void ClassInfo::RegisterProperty(PropertyInfo* property)
{
    Registrations()[property] = this;
    // The flag chooses the list once, at registration: FindProperty never sees an obsolete
    // property and FindObsoleteProperty sees only those.
    if (property->GetFlags() & PROPERTY_OBSOLETE)
        obsoleteProperties.push_back(property);
    else
        properties.push_back(property);
}

void ClassInfo::RegisterCollection(CollectionInfo* collection)
{
    Registrations()[collection] = this;
    collections.push_back(collection);
}

const ClassInfo* ClassInfo::RegisteredWith(const PropertyInfo* property)
{
    return FindRegistration(property);
}

const ClassInfo* ClassInfo::RegisteredWith(const CollectionInfo* collection)
{
    return FindRegistration(collection);
}

void ClassInfo::SetMetadata(std::string text)
{
    // Every occurrence is replaced, e.g. "$CLASS_NAME$ control" on class Foo is stored as "Foo
    // control".
    ReplaceAll(text, "$CLASS_NAME$", className);
    metadata = std::move(text);
}
} // namespace Qel
