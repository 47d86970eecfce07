#include "Common/ClassRegistry.h"
#include "Common/ClassInfo.h"
#include "Common/Diagnostics.h"
#include "Common/MemoryManager.h"
#include "Common/Object.h"
#include <algorithm>

namespace Qel
{
ClassRegistry::ClassRegistry()
{
    // The class registrations allocate before main: tracked from here on,
    // they are not taken for stray allocations of global objects, and the
    // reporter, made first, outlives every descriptor.
    MemoryManager::EnsureLeakReporter();
}

ClassRegistry& ClassRegistry::GetInstance()
{
    // Built during the first descriptor's construction, so it outlives
    // every static descriptor.
    static ClassRegistry registry;
    return registry;
}

ClassInfo* ClassRegistry::FindClass(const std::string& name) const
{
    const auto it = classes.find(name);
    return it == classes.end() ? nullptr : it->second;
}

ClassInfo* ClassRegistry::GetClass(const std::string& name) const
{
    ClassInfo* info = FindClass(name);
    if (!info)
        QEL_PANIC_AT(60, "Unknown class: " + name);
    return info;
}

Object* ClassRegistry::CreateObject(const std::string& name) const
{
    return GetClass(name)->CreateInstance();
}

void ClassRegistry::Register(ClassInfo* classInfo)
{
    ClassInfo*& entry = classes[classInfo->GetClassName()];
    if (entry && entry != classInfo)
        replaced[classInfo->GetClassName()].push_back(entry);
    entry = classInfo;
}

void ClassRegistry::Unregister(ClassInfo* classInfo)
{
    const std::string& name = classInfo->GetClassName();
    auto older = replaced.find(name);
    if (older != replaced.end())
    {
        std::vector<ClassInfo*>& list = older->second;
        list.erase(std::remove(list.begin(), list.end(), classInfo), list.end());
        if (list.empty())
            older = replaced.erase(older);
    }
    const auto it = classes.find(name);
    if (it == classes.end() || it->second != classInfo)
        return;
    if (older == replaced.end() || older->first != name)
    {
        classes.erase(it);
        return;
    }
    it->second = older->second.back();
    older->second.pop_back();
    if (older->second.empty())
        replaced.erase(older);
}

void LinkClassRegistrations()
{
    // Referencing the descriptors keeps their translation units linked.
    static ClassInfo* volatile anchors[] = {Object::GetStaticClassInfo()};
    (void)anchors;
}
} // namespace Qel
