#include "Common/ClassRegistry.h"
#include "Common/ClassInfo.h"
#include "Common/Diagnostics.h"
#include "Common/MemoryManager.h"
#include "Common/Object.h"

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
    classes[classInfo->GetClassName()] = classInfo;
}

void ClassRegistry::Unregister(ClassInfo* classInfo)
{
    // A descriptor that was replaced under its name leaves the newer entry.
    const auto it = classes.find(classInfo->GetClassName());
    if (it != classes.end() && it->second == classInfo)
        classes.erase(it);
}

void LinkClassRegistrations()
{
    // Referencing the descriptors keeps their translation units linked.
    static ClassInfo* volatile anchors[] = {Object::GetStaticClassInfo()};
    (void)anchors;
}
} // namespace Qel
