#include "Common/ClassInfo.h"
#include "Common/ClassRegistry.h"
#include "Common/CollectionInfo.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Common/PropertyInfo.h"

namespace Qel
{
namespace
{
PropertyInfo* FindInList(const ClassInfo::PropertyList& list, const std::string& name)
{
    for (PropertyInfo* property : list)
        if (property->GetName() == name)
            return property;
    return nullptr;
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
    if (registrar)
        registrar();
}

ClassInfo::~ClassInfo()
{
    ClassRegistry::GetInstance().Unregister(this);
    for (PropertyInfo* property : properties)
        delete property;
    for (PropertyInfo* property : obsoleteProperties)
        delete property;
    for (CollectionInfo* collection : collections)
        delete collection;
}

Object* ClassInfo::CreateInstance()
{
    // Descriptors made by scripts may have no factory.
    return factory ? factory() : nullptr;
}

bool ClassInfo::IsKindOf(const ClassInfo* other) const
{
    for (const ClassInfo* info = this; info; info = info->baseClassInfo)
        if (info == other)
            return true;
    return false;
}

PropertyInfo* ClassInfo::FindProperty(const std::string& name, bool searchBases) const
{
    for (const ClassInfo* info = this; info; info = info->baseClassInfo)
    {
        if (PropertyInfo* property = FindInList(info->properties, name))
            return property;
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
    std::vector<const ClassInfo*> chain;
    for (const ClassInfo* c = info; c; c = c->GetBaseClassInfo())
    {
        chain.push_back(c);
        if (!includeBases)
            break;
    }
    out.clear();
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
    if (property->GetFlags() & PROPERTY_OBSOLETE)
        obsoleteProperties.push_back(property);
    else
        properties.push_back(property);
}

void ClassInfo::RegisterCollection(CollectionInfo* collection)
{
    collections.push_back(collection);
}

void ClassInfo::SetMetadata(std::string text)
{
    ReplaceAll(text, "$CLASS_NAME$", className);
    metadata = std::move(text);
}
} // namespace Qel
