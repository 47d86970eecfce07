// The Lua__ wrapper classes: engine classes whose virtual operations a
// script overrides through the value bound to the object (ToluaBase). Each
// hook runs the script's method when there is one, else the engine class's
// own implementation.
//
// ActorHooks<Base>, GraphicHooks<Base> and ControlHooks<Base> hold the hooks once for Lua__Actor,
// Lua__Graphic, Lua__Control and Lua__Scene; also Lua__Object, Lua__ClassInfo (its CreateInstance takes the
// object over from Lua's collector), Lua__TypedPropertyInfo<T> (the four script property descriptors, no
// fallback: a Lua error, or "called with no lua_state. Aborting" and abort when unbound) and
// Lua__ApplicationListener (Common/ApplicationListener.h is the engine's listener, four empty hooks).
// ScriptCollectionInfo.cpp: Lua__ObjectCollectionInfo asks the bound value's GetCollection for the owner's
// Qel.ObjectCollection on every operation and keeps the answer on the stack while it uses it; items it
// adds, or reads from an archive, are handed over as the collection bindings hand them. Without an answer
// (no method, nil, anything but an ObjectCollection) the owner has none: count 0, empty, nothing written,
// Clear does nothing, and adding or reading items is the assertion "No collection <name> in <class>";
// ObjectCollectionInfo.GetCollection pushes the script's own box, the base call
// ObjectCollectionInfo__GetCollection gives nil. ScriptWrapperBindings.cpp: constructors, delete,
// tolua__set_instance (a table or an engine box; self checked like every self) and the explicit base calls
// (Actor__Update ...); Lua__ProfileSystem refuses every self. Fragment 82-script-wrappers (sources in
// qel_bindings).
//
// Tests: test_script_wrappers (tests/bindings/ScriptWrappers_test.cpp: one table runs every hook of every
// wrapper: the values pushed with their type names, result conversion, fallback and the explicit base
// calls), test_script_wrappers_e2e (tests/e2e/ScriptWrappers_test.cpp: a script class read from a scene
// file and written back, with obsolete and read-only properties and a script collection). Benchmark:
// bench_script_wrappers (an overridden Update of 1,000 actors beside a virtual call and a plain lua_pcall
// of the same function, in thread CPU time): a hook costs about 1.45 times the lua_pcall; beyond the call
// it makes seven Lua API calls (bound value and name, the look-up, the two checks for a Lua method, the
// move below self), each a few nanoseconds through the shared library.
#pragma once
#include "Bindings/BoundTypes.h"
#include "Bindings/CollectionGuard.h"
#include "Bindings/SceneTypes.h"
#include "Bindings/ToluaBase.h"
#include "Common/Actor.h"
#include "Common/ClassInfo.h"
#include "Common/CollectionInfo.h"
#include "Common/PropertyInfo.h"
#include "Common/ApplicationListener.h"
#include "Common/Control.h"
#include "Common/Graphic.h"
#include "Common/Scene.h"

namespace Qel
{
namespace Binding
{
template <class T> Ref ConstRef(const T& value)
{
    return Ref{&value, ConstTypeName<T>()};
}

// A wrapper's tolua__set_instance as a bound method: the value is the second
// argument, any value (none binds nil); the layer has checked self. A hook
// through a value that cannot be indexed (nil, a number) is Lua's error for
// indexing it, raised where the hook is called.
template <class W> void SetInstance(W& self, lua_State* L)
{
    lua_settop(L, 2);
    self.tolua__set_instance(L, 2);
}

// A script property descriptor names its owner class from its making to its
// end: the class stays while such a name points at it.
void CountPropertyOwner(const PropertyInfo* property, bool named);
} // namespace Binding

// The actor operations, for every wrapper below Qel::Actor.
template <class Base> class ActorHooks : public Base, public ToluaBase
{
public:
    void ToLuaEnforceClassWrapper() override { Binding::RunHook(*this, Hook::ToLuaEnforceClassWrapper); }
    void Assign(const Actor& source) override
    {
        if (!Binding::RunHook(*this, Hook::Assign, Binding::ObjectRef{&source, "const Qel::Actor"}))
            Base::Assign(source);
    }
    void AssignRecursive(const Actor& source) override
    {
        if (!Binding::RunHook(*this, Hook::AssignRecursive, Binding::ObjectRef{&source, "const Qel::Actor"}))
            Base::AssignRecursive(source);
    }
    void Update(int32_t timeDelta) override
    {
        if (!Binding::RunHook(*this, Hook::Update, timeDelta))
            Base::Update(timeDelta);
    }
    bool HitTestInContext(const RenderContext& context, const Vector2& point) override
    {
        bool hit = false;
        if (Binding::RunHookFor(*this, Hook::HitTestInContext, hit, Binding::HookToBool,
                                Binding::ConstRef(context), Binding::ConstRef(point)))
            return hit;
        return Base::HitTestInContext(context, point);
    }
    void RenderInContext(const RenderContext& context) override
    {
        if (!Binding::RunHook(*this, Hook::RenderInContext, Binding::ConstRef(context)))
            Base::RenderInContext(context);
    }
    void OnBasePathChanged() override
    {
        if (!Binding::RunHook(*this, Hook::OnBasePathChanged))
            Base::OnBasePathChanged();
    }
};

template <class Base> class GraphicHooks : public ActorHooks<Base>
{
public:
    // Only a Qel.Vector2 counts; anything else gives the engine's size.
    Vector2 GetDefaultSize() override
    {
        Vector2* size = nullptr;
        auto read = [](lua_State* L) {
            return static_cast<Vector2*>(Binding::HookToPointer(L, Binding::TypeName<Vector2>::value, false));
        };
        Vector2 copy;
        bool ran = false;
        if (this->push_method(Hook::GetDefaultSize))
        {
            Binding::HookCall call(this->GetLuaState());
            call.Run(1);
            size = read(call.GetState());
            if (size)
                copy = *size;
            call.End(1);
            ran = true;
        }
        return ran && size ? copy : Base::GetDefaultSize();
    }
    void SetCursor(int32_t index, Graphic* visual) override
    {
        if (!Binding::RunHook(*this, Hook::SetCursor, index, Binding::ObjectRef{visual, "Qel::Graphic"}))
            Base::SetCursor(index, visual);
    }
};

template <class Base> class ControlHooks : public GraphicHooks<Base>
{
public:
    void DoFocusedInput(const InputEvent& event) override
    {
        if (!Binding::RunHook(*this, Hook::DoFocusedInput, Binding::ConstRef(event)))
            Base::DoFocusedInput(event);
    }
    void DoModalInput(const InputEvent& event) override
    {
        if (!Binding::RunHook(*this, Hook::DoModalInput, Binding::ConstRef(event)))
            Base::DoModalInput(event);
    }
    void DoOtherInput(const InputEvent& event) override
    {
        if (!Binding::RunHook(*this, Hook::DoOtherInput, Binding::ConstRef(event)))
            Base::DoOtherInput(event);
    }
    bool WantFocus() override
    {
        bool want = false;
        if (Binding::RunHookFor(*this, Hook::WantFocus, want, Binding::HookToBool))
            return want;
        return Base::WantFocus();
    }
    bool WantInput() override
    {
        bool want = false;
        if (Binding::RunHookFor(*this, Hook::WantInput, want, Binding::HookToBool))
            return want;
        return Base::WantInput();
    }
};

class Lua__Object : public Object, public ToluaBase
{
public:
    void ToLuaEnforceClassWrapper() override { Binding::RunHook(*this, Hook::ToLuaEnforceClassWrapper); }
};

class Lua__Actor : public ActorHooks<Actor>
{
};

class Lua__Graphic : public GraphicHooks<Graphic>
{
};

class Lua__Control : public ControlHooks<Control>
{
};

class Lua__Scene : public ControlHooks<Scene>
{
public:
    void OnButtonClick(Button* button) override
    {
        if (!Binding::RunHook(*this, Hook::OnButtonClick, Binding::ObjectRef{button, "Qel::Button"}))
            Scene::OnButtonClick(button);
    }
    void OnSliderChange(Slider* slider) override
    {
        if (!Binding::RunHook(*this, Hook::OnSliderChange, Binding::ObjectRef{slider, "Qel::Slider"}))
            Scene::OnSliderChange(slider);
    }
    void OnEditChange(Edit* edit) override
    {
        if (!Binding::RunHook(*this, Hook::OnEditChange, Binding::ObjectRef{edit, "Qel::Edit"}))
            Scene::OnEditChange(edit);
    }
};

// The script property descriptors have no engine implementation to fall
// back on.
template <class T> struct PropertyKind;
template <> struct PropertyKind<int>
{
    static constexpr const char* name = "IntPropertyInfo";
    static int32_t Convert(lua_State* L) { return Binding::HookToInt(L); }
};
template <> struct PropertyKind<bool>
{
    static constexpr const char* name = "BoolPropertyInfo";
    static bool Convert(lua_State* L) { return Binding::HookToBool(L); }
};
template <> struct PropertyKind<float>
{
    static constexpr const char* name = "FloatPropertyInfo";
    static float Convert(lua_State* L) { return Binding::HookToFloat(L); }
};
template <> struct PropertyKind<std::string>
{
    static constexpr const char* name = "StringPropertyInfo";
    static std::string Convert(lua_State* L) { return Binding::HookToString(L); }
};

template <class T> class Lua__TypedPropertyInfo : public TypedPropertyInfo<T>, public ToluaBase
{
public:
    Lua__TypedPropertyInfo(const std::string& name, ClassInfo* owner, uint32_t flags)
        : TypedPropertyInfo<T>(name, owner, flags)
    {
        Binding::CountPropertyOwner(this, true);
    }
    ~Lua__TypedPropertyInfo() override { Binding::CountPropertyOwner(this, false); }
    T GetValue(const Object* object) override
    {
        T value{};
        if (!Binding::RunHookFor(*this, Hook::GetValue, value, &PropertyKind<T>::Convert,
                                 Binding::ObjectRef{object, "const Qel::Object"}))
            Binding::PureVirtual(*this, PropertyKind<T>::name, "GetValue");
        return value;
    }
    void SetValue(Object* object, T value) override
    {
        if (!Binding::RunHook(*this, Hook::SetValue, Binding::ObjectRef{object, "Qel::Object"}, value))
            Binding::PureVirtual(*this, PropertyKind<T>::name, "SetValue");
    }
};
typedef Lua__TypedPropertyInfo<int> Lua__IntPropertyInfo;
typedef Lua__TypedPropertyInfo<bool> Lua__BoolPropertyInfo;
typedef Lua__TypedPropertyInfo<float> Lua__FloatPropertyInfo;
typedef Lua__TypedPropertyInfo<std::string> Lua__StringPropertyInfo;

// A script class: its objects come from the bound value's CreateInstance.
class Lua__ClassInfo : public ClassInfo, public ToluaBase
{
public:
    Lua__ClassInfo(const std::string& name, ClassInfo* base) : ClassInfo(name, base, nullptr, nullptr, false)
    {
    }
    // The engine owns what it receives, so Lua's collector lets go of it;
    // what has an owner already would be deleted twice.
    Object* CreateInstance() override
    {
        Object* made = nullptr;
        if (!Binding::RunHookFor(*this, Hook::CreateInstance, made, &ReadInstance))
            return ClassInfo::CreateInstance();
        if (Binding::CollectionGuard::HasOwner(made))
            throw Binding::ScriptError("the object has an owner already");
        if (made)
            LuaObjectBoxes::ReleaseOwnership(made);
        return made;
    }

private:
    // Only a box or instance table of an engine object counts.
    static Object* ReadInstance(lua_State* L)
    {
        return static_cast<Object*>(Binding::HookToPointer(L, Binding::TypeName<Object>::value, true));
    }
};

// A script collection: the bound value's GetCollection locates the owner's
// ObjectCollection on every use. Made by a script, the descriptor knows no
// member, so without the method, or when it answers nil or anything but an
// ObjectCollection, the owner has none: it counts 0 and writes nothing, and
// adding or reading items is an assertion naming the collection.
class Lua__ObjectCollectionInfo : public ObjectCollectionInfo, public ToluaBase
{
public:
    explicit Lua__ObjectCollectionInfo(const std::string& collectionName)
        : ObjectCollectionInfo(collectionName)
    {
    }

    // Pushes the owner's collection (the box the script answered with), or
    // nil when it has none.
    void PushCollection(lua_State* L, Object* owner);

    ObjectCollection& GetCollection(Object* owner) override;
    void SetOwnsObjects(Object* owner, bool owns) override;
    bool GetOwnsObjects(Object* owner) override;
    bool IsEmpty(Object* owner) override;
    uint32_t GetCount(Object* owner) override;
    Object* Get(Object* owner, uint32_t index) override;
    void Put(Object* owner, uint32_t index, Object* item) override;
    Object* Add(Object* owner, Object* item) override;
    void SetCount(Object* owner, uint32_t count) override;
    void Clear(Object* owner) override;
    void Insert(Object* owner, uint32_t index, Object* item) override;
    int32_t IndexOf(Object* owner, const Object* item) override;
    Object* Extract(Object* owner, Object* item) override;
    Object* Extract(Object* owner, uint32_t index) override;
    void Remove(Object* owner, Object* item) override;
    void Remove(Object* owner, uint32_t index) override;
    void ReadCollection(Object* owner, IArchive& archive) override;
    void WriteCollection(Object* owner, OArchive& archive) override;

private:
    class Located;
    // The collection of a Located answer, asserting when there is none.
    ObjectCollection& Existing(const Located& located, Object* owner) const;
};

class Lua__ApplicationListener : public ApplicationListener, public ToluaBase
{
public:
    void OnUpdate(int32_t timeDeltaMs) override { Binding::RunHook(*this, Hook::OnUpdate, timeDeltaMs); }
    void OnClose() override { Binding::RunHook(*this, Hook::OnClose); }
    void OnInputDeviceListChange() override { Binding::RunHook(*this, Hook::OnInputDeviceListChange); }
    void OnException(std::string message) override { Binding::RunHook(*this, Hook::OnException, message); }
};
} // namespace Qel

QEL_BINDING_TYPE(Qel::Lua__Object, "Qel::Lua__Object");
QEL_BINDING_TYPE(Qel::Lua__Actor, "Qel::Lua__Actor");
QEL_BINDING_TYPE(Qel::Lua__Graphic, "Qel::Lua__Graphic");
QEL_BINDING_TYPE(Qel::Lua__Control, "Qel::Lua__Control");
QEL_BINDING_TYPE(Qel::Lua__Scene, "Qel::Lua__Scene");
QEL_BINDING_TYPE(Qel::Lua__IntPropertyInfo, "Qel::Lua__IntPropertyInfo");
QEL_BINDING_TYPE(Qel::Lua__BoolPropertyInfo, "Qel::Lua__BoolPropertyInfo");
QEL_BINDING_TYPE(Qel::Lua__FloatPropertyInfo, "Qel::Lua__FloatPropertyInfo");
QEL_BINDING_TYPE(Qel::Lua__StringPropertyInfo, "Qel::Lua__StringPropertyInfo");
QEL_BINDING_TYPE(Qel::Lua__ClassInfo, "Qel::Lua__ClassInfo");
QEL_BINDING_TYPE(Qel::Lua__ObjectCollectionInfo, "Qel::Lua__ObjectCollectionInfo");
QEL_BINDING_TYPE(Qel::ApplicationListener, "Qel::ApplicationListener");
QEL_BINDING_TYPE(Qel::Lua__ApplicationListener, "Qel::Lua__ApplicationListener");
