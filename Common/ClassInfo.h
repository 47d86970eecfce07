// Qel::ClassInfo: the descriptor of one reflective class (name, base,
// factory, properties, obsolete properties, collections, editor metadata).
// A descriptor registers itself by name in the class registry while it is
// constructed and owns the property and collection descriptors given to it;
// each of those belongs to the one class it was registered with.
#pragma once
#include <string>
#include <vector>

namespace Qel
{
class Object;
class PropertyInfo;
class CollectionInfo;

class ClassInfo
{
public:
    typedef Object* (*Factory)();
    typedef void (*Registrar)();
    typedef std::vector<PropertyInfo*> PropertyList;
    typedef std::vector<CollectionInfo*> CollectionList;

    // Registers under `className` (replacing an entry of that name), then
    // runs the registrar, which may use this descriptor but no other.
    ClassInfo(const std::string& className, ClassInfo* baseClassInfo, Factory factory, Registrar registrar,
              bool isAbstract);
    ClassInfo(const ClassInfo&) = delete;
    ClassInfo& operator=(const ClassInfo&) = delete;
    virtual ~ClassInfo();

    // A new object from the factory, null without one; the caller owns it.
    virtual Object* CreateInstance();

    // Whether this class is `other` or derives from it; false on null.
    bool IsKindOf(const ClassInfo* other) const;

    PropertyInfo* FindProperty(const std::string& name, bool searchBases) const;
    PropertyInfo* FindObsoleteProperty(const std::string& name, bool searchBases) const;
    // As the Find operations; a miss panics "Unknown property '<name>' in <class>".
    PropertyInfo* GetProperty(const std::string& name, bool searchBases) const;
    PropertyInfo* GetObsoleteProperty(const std::string& name, bool searchBases) const;

    // Replace `out`; with bases, the root class's entries come first.
    void GetProperties(PropertyList& out, bool includeBases) const;
    void GetObsoleteProperties(PropertyList& out, bool includeBases) const;
    void GetCollections(CollectionList& out, bool includeBases) const;

    // Take ownership. An obsolete property goes to the obsolete list.
    void RegisterProperty(PropertyInfo* property);
    void RegisterCollection(CollectionInfo* collection);
    // The descriptor a property or collection is registered with, null for
    // none: known by the descriptors themselves, not by a name a script
    // can give another class.
    static const ClassInfo* RegisteredWith(const PropertyInfo* property);
    static const ClassInfo* RegisteredWith(const CollectionInfo* collection);

    // Stores the text with every "$CLASS_NAME$" replaced by the class name.
    void SetMetadata(std::string text);
    std::string GetMetadata() const { return metadata; }

    const std::string& GetClassName() const { return className; }
    ClassInfo* GetBaseClassInfo() const { return baseClassInfo; }
    Factory GetFactory() const { return factory; }
    bool IsAbstract() const { return isAbstract; }

private:
    bool isAbstract;
    std::string className;
    std::string metadata;
    ClassInfo* baseClassInfo;
    Factory factory;
    PropertyList properties;
    PropertyList obsoleteProperties;
    CollectionList collections;
};
} // namespace Qel
