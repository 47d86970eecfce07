/*
 * Gives every reflective object a class descriptor and a stamp, and moves it through archives.
 * Writing compares each property with a default object of the class (none for an abstract class),
 * then writes the non-empty collections. Reading clears the collections and matches each stored
 * field by name, panicking on a field it cannot place. CreateFromArchive peeks the class name,
 * makes an instance through the registry and reads it, under a thread-local bound on nesting
 * depth.
 */
#include "Common/Object.h"
#include "Common/Archive.h"
#include "Common/ClassRegistry.h"
#include "Common/CollectionInfo.h"
#include "Common/DeferredDeletion.h"
#include "Common/Exception.h"
#include "Common/PropertyInfo.h"
#include <atomic>
#include <memory>

QEL_IMPLEMENT_CLASS(Qel::Object, Qel::NullClass, nullptr);

namespace Qel
{
namespace
{
// Stamps start at 1 and wrap at 2^32.
std::atomic<uint32_t> nextStamp(1);

// Nesting of objects being created from archives on this thread; bounded so
// that a hostile file cannot exhaust the stack.
thread_local int archiveNesting = 0;

class NestingGuard
{
public:
    // The depth check throws before the increment, and a throwing constructor runs no destructor,
    // so the count stays balanced.
    explicit NestingGuard(IArchive& archive)
    {
        if (archiveNesting >= Detail::MaxArchiveNesting)
            throw Exception::Assertion("Objects nested too deeply in archive: " + archive.GetName());
        ++archiveNesting;
    }
    ~NestingGuard() { --archiveNesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

// 0 marks a retired object: skipped when the counter wraps.
uint32_t NewStamp()
{
    // The atomic increment hands each caller its own value; when the counter wraps and yields 0,
    // the next value, 1, is taken instead.
    uint32_t stamp = nextStamp++;
    return stamp ? stamp : nextStamp++;
}
} // namespace

// A new object starts with its own class's static descriptor; SetClassInfo may replace it later.
Object::Object() : classInfo(&staticClassInfo), stamp(NewStamp()) {}

Object::Object(const Object& other) : RTTIClass(other), classInfo(other.classInfo), stamp(other.stamp)
{
    if (Detail::objectCopyHook)
        Detail::objectCopyHook(this);
}

Object& Object::operator=(const Object& other)
{
    classInfo = other.classInfo;
    stamp = other.stamp;
    if (Detail::objectCopyHook)
        Detail::objectCopyHook(this);
    return *this;
}

Object::~Object()
{
    // A retired object is forgotten by DeferredDeletion before the destroy hook runs.
    if (IsRetired())
        DeferredDeletion::Forget(this);
    if (Detail::objectDestroyHook)
        Detail::objectDestroyHook(this);
    // A store into an ending lifetime is dead to the optimiser, yet a stale
    // script handle reads it to tell the object is gone.
    *const_cast<volatile uint32_t*>(&stamp) = 0;
}

void Object::ReadFromArchive(IArchive& archive)
{
    const std::string name = archive.BeginObject();
    QEL_ASSERT_AT(51, name == classInfo->GetClassName(), "Class name mismatch");
    ReadFieldsFromArchive(archive);
    archive.EndObject();
}

void Object::WriteToArchive(OArchive& archive)
{
    archive.BeginObject(classInfo->GetClassName());
    WriteFieldsToArchive(archive);
    archive.EndObject();
}

void Object::ReadFieldsFromArchive(IArchive& archive)
{
    ClassInfo::PropertyList properties;
    ClassInfo::PropertyList obsoleteProperties;
    ClassInfo::CollectionList collections;
    classInfo->GetProperties(properties, true);
    classInfo->GetObsoleteProperties(obsoleteProperties, true);
    classInfo->GetCollections(collections, true);

    // Clearing first makes a stored collection replace whatever the constructor put there, and a
    // collection the writer skipped as empty ends up empty here too.
    for (CollectionInfo* collection : collections)
        collection->Clear(this);

    // Every field up to the object's end must match a property, collection or obsolete property,
    // or reading panics with the field and class names.
    while (!archive.IsObjectEnd())
    {
        const std::string field = archive.BeginField();
        if (!ReadField(field, properties, obsoleteProperties, collections, archive))
            QEL_PANIC_AT(126, "Unknown field or collection: " + field + " in " + classInfo->GetClassName());
        archive.EndField();
    }
}

void Object::WriteFieldsToArchive(OArchive& archive)
{
    ClassInfo::PropertyList properties;
    ClassInfo::CollectionList collections;
    classInfo->GetProperties(properties, true);
    classInfo->GetCollections(collections, true);

    // An abstract class has no default object: all its properties are written.
    // A script's class may hand out an object in use (this one, even).
    std::unique_ptr<Object, DeferredDeletion::Deleter> defaults(
        classInfo->IsAbstract() ? nullptr : classInfo->CreateInstance());
    // Read-only and obsolete properties are never written, nor are values equal to the default
    // object's; reading relies on a fresh object already holding those defaults.
    for (PropertyInfo* property : properties)
    {
        if (property->GetFlags() & (PROPERTY_READONLY | PROPERTY_OBSOLETE))
            continue;
        if (defaults && property->IsEqual(defaults.get(), this))
            continue;
        archive.BeginField(property->GetName());
        property->WriteToArchive(this, archive);
        archive.EndField();
    }
    // The default object is released through DeferredDeletion's deleter before any collection is
    // written.
    defaults.reset();

    for (CollectionInfo* collection : collections)
    {
        if (collection->IsEmpty(this))
            continue;
        archive.BeginField(collection->GetName());
        collection->WriteCollection(this, archive);
        archive.EndField();
    }
}

bool Object::ReadField(const std::string& name, const ClassInfo::PropertyList& properties,
                       const ClassInfo::PropertyList& obsoleteProperties,
                       const ClassInfo::CollectionList& collections, IArchive& archive)
{
    // Searches linearly by name and the first match wins, so a property hides a collection or
    // obsolete property of the same name.
    for (PropertyInfo* property : properties)
    {
        if (property->GetName() == name)
        {
            property->ReadFromArchive(this, archive);
            return true;
        }
    }
    for (CollectionInfo* collection : collections)
    {
        if (collection->GetName() == name)
        {
            collection->ReadCollection(this, archive);
            return true;
        }
    }
    for (PropertyInfo* property : obsoleteProperties)
    {
        if (property->GetName() == name)
        {
            property->ReadFromArchive(this, archive);
            return true;
        }
    }
    return false;
}

Object* Object::CreateFromArchive(IArchive& archive)
{
    NestingGuard guard(archive);
    // The name is only peeked here: ReadFromArchive consumes it again and checks it against the
    // new object's class.
    const std::string name = archive.PeekClassName();
    ClassInfo* info = ClassRegistry::GetInstance().FindClass(name);
    if (!info)
        QEL_PANIC_AT(200, "Unregistered class: " + name);

    // If the first instance comes back null, one more is requested before the panic.
    std::unique_ptr<Object> object(info->CreateInstance());
    if (!object)
        object.reset(info->CreateInstance());
    if (!object)
        QEL_PANIC("Couldn't create an instance of class: " + name);
    // A partly read object is deleted when reading fails.
    object->ReadFromArchive(archive);
    return object.release();
}

bool Object::IsKindOf(const std::string& className) const
{
    const ClassInfo* other = ClassRegistry::GetInstance().FindClass(className);
    // An unknown class name gives false rather than failing.
    return other && classInfo->IsKindOf(other);
}

bool Object::IsKindOf(const ClassInfo* other) const
{
    return classInfo && classInfo->IsKindOf(other);
}

namespace Detail
{
void (*objectDestroyHook)(Object*) = nullptr;
void (*objectCopyHook)(Object*) = nullptr;

void TypeCastFailed()
{
    QEL_ASSERTION_FAILED_AT(157, "Couldn't process type casting");
}
} // namespace Detail
} // namespace Qel
