// Qel::ClassRegistry: class descriptors by name; objects by class name.
// Created by the first descriptor's construction and destroyed after the
// last static descriptor. It does not own the descriptors.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace Qel
{
class ClassInfo;
class Object;

class ClassRegistry
{
public:
    typedef std::map<std::string, ClassInfo*> ClassMap;

    static ClassRegistry& GetInstance();

    ClassInfo* FindClass(const std::string& name) const;
    // A miss panics "Unknown class: <name>".
    ClassInfo* GetClass(const std::string& name) const;
    // GetClass, then the descriptor's CreateInstance; the caller owns it.
    Object* CreateObject(const std::string& name) const;

    // Called by the descriptors' constructors and destructors only.
    // Registering a taken name replaces the entry; the descriptor it
    // replaced gets the entry back when the newer one is unregistered (a
    // class a script made under an engine class's name leaves that class in
    // the registry). Unregistering a replaced descriptor only forgets it.
    void Register(ClassInfo* classInfo);
    void Unregister(ClassInfo* classInfo);

    const ClassMap& GetClasses() const { return classes; }

private:
    ClassRegistry();

    ClassMap classes;
    // The descriptors replaced under each name, the latest last.
    std::map<std::string, std::vector<ClassInfo*>> replaced;
};

// Makes sure the static class registrations of the object model are part of
// the program; main calls it first. Libraries that hold further
// registrations are linked whole (see cmake/parts/50-object.cmake).
void LinkClassRegistrations();
} // namespace Qel
