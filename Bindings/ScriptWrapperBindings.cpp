/*
 * Registers the Lua classes for the script wrapper types: constructors, delete,
 * tolua__set_instance and the explicit base calls a script uses from inside its own override. Each
 * base call names the engine class (self.Actor::Update and the like), so the virtual override in
 * the Lua__ wrapper, which would run the script's hook again and recurse, is bypassed.
 * Lua__ProfileSystem is registered with members that fail for every self. ApplicationListener is
 * bound both as itself, with virtual calls, and through Lua__ApplicationListener, with base calls.
 */
#include "Bindings/ActorAdapters.h"
#include "Bindings/ActorNesting.h"
#include "Bindings/BoundTypes.h"
#include "Bindings/QelModule.h"
#include "Bindings/ScriptWrappers.h"

namespace Qel
{
namespace Binding
{
namespace
{
void ActorAssign(Lua__Actor& self, const Actor& source)
{
    // Qualified, so this runs Actor's own Assign; a plain self.Assign would dispatch to
    // ActorHooks::Assign and call the script hook again.
    self.Actor::Assign(source);
}
void ActorAssignRecursive(Lua__Actor& self, const Actor& source)
{
    // Checked before anything is copied, so a refused pair leaves self untouched.
    CheckAssignable(self, source);
    // Lives for the whole recursive copy, so every nested copy AssignRecursive makes runs inside
    // its scope.
    Actor::RefusableCopies refusable;
    self.Actor::AssignRecursive(source);
}
void ActorUpdate(Lua__Actor& self, int32_t timeDelta)
{
    self.Actor::Update(timeDelta);
}
bool ActorHitTestInContext(Lua__Actor& self, const RenderContext& context, const Vector2& point)
{
    return self.Actor::HitTestInContext(context, point);
}
void ActorRenderInContext(Lua__Actor& self, const RenderContext& context)
{
    self.Actor::RenderInContext(context);
}
void ActorOnBasePathChanged(Lua__Actor& self)
{
    self.Actor::OnBasePathChanged();
}

// These four call virtually: on a Lua__ApplicationListener they reach the script's hooks, while
// the Base ones below call ApplicationListener's own members.
void ListenerOnUpdate(ApplicationListener& self, int32_t timeDeltaMs)
{
    self.OnUpdate(timeDeltaMs);
}
void ListenerOnClose(ApplicationListener& self)
{
    self.OnClose();
}
void ListenerOnInputDeviceListChange(ApplicationListener& self)
{
    self.OnInputDeviceListChange();
}
void ListenerOnException(ApplicationListener& self, const std::string& message)
{
    self.OnException(message);
}
void BaseOnUpdate(Lua__ApplicationListener& self, int32_t timeDeltaMs)
{
    self.ApplicationListener::OnUpdate(timeDeltaMs);
}
void BaseOnClose(Lua__ApplicationListener& self)
{
    self.ApplicationListener::OnClose();
}
void BaseOnInputDeviceListChange(Lua__ApplicationListener& self)
{
    self.ApplicationListener::OnInputDeviceListChange();
}
void BaseOnException(Lua__ApplicationListener& self, const std::string& message)
{
    self.ApplicationListener::OnException(message);
}

// Templated on the wrapper; in the shown registrations only Lua__Object uses it.
template <class W> void ObjectEnforce(W& self)
{
    self.Object::ToLuaEnforceClassWrapper();
}

// Pushes a new Qel.Vector2 owned by the collector.
int PushDefaultSize(lua_State* L);
void GraphicSetCursor(Lua__Graphic& self, int32_t index, Graphic* visual)
{
    // Held across SetCursor, as in ActorAssignRecursive, so the call runs inside the guard's
    // scope.
    Actor::RefusableCopies refusable;
    self.Graphic::SetCursor(index, visual);
}

// W is the wrapper and B the engine class whose member runs. For Lua__Scene, B is Scene, so
// Scene's implementation runs, not the ControlHooks<Scene> override.
template <class W, class B> void BaseFocusedInput(W& self, const InputEvent& event)
{
    self.B::DoFocusedInput(event);
}
template <class W, class B> void BaseModalInput(W& self, const InputEvent& event)
{
    self.B::DoModalInput(event);
}
template <class W, class B> void BaseOtherInput(W& self, const InputEvent& event)
{
    self.B::DoOtherInput(event);
}
template <class W, class B> bool BaseWantFocus(W& self)
{
    return self.B::WantFocus();
}
template <class W, class B> bool BaseWantInput(W& self)
{
    return self.B::WantInput();
}
void SceneUpdate(Lua__Scene& self, int32_t timeDelta)
{
    self.Scene::Update(timeDelta);
}

// The notifying control: nil or a box of its class. Errors name the member
// by its registered thunk (Raw<...>::Call).
template <class T> T* NotifierArgument(lua_State* L, lua_CFunction member)
{
    // Argument 2 is the notifier; the registrations declare it "or nil", so nil reads as a null
    // pointer.
    return ToBoxed<T>(L, 2, member, true);
}
int SceneOnButtonClick(lua_State* L)
{
    Button* button = NotifierArgument<Button>(L, &Raw<&SceneOnButtonClick>::Call);
    // Self is argument 1. The qualified Scene:: call skips Lua__Scene's hook, and no values are
    // returned to Lua.
    ToBoxed<Lua__Scene>(L, 1, &Raw<&SceneOnButtonClick>::Call, false, true)->Scene::OnButtonClick(button);
    return 0;
}
int SceneOnSliderChange(lua_State* L)
{
    Slider* slider = NotifierArgument<Slider>(L, &Raw<&SceneOnSliderChange>::Call);
    ToBoxed<Lua__Scene>(L, 1, &Raw<&SceneOnSliderChange>::Call, false, true)->Scene::OnSliderChange(slider);
    return 0;
}
int SceneOnEditChange(lua_State* L)
{
    Edit* edit = NotifierArgument<Edit>(L, &Raw<&SceneOnEditChange>::Call);
    ToBoxed<Lua__Scene>(L, 1, &Raw<&SceneOnEditChange>::Call, false, true)->Scene::OnEditChange(edit);
    return 0;
}

// `delete` of a class outside the object tree.
template <class T> int DeleteValue(lua_State* L);

Lua__ObjectCollectionInfo* MakeLuaCollectionInfo(const std::string& name)
{
    // The registrar's constructor thunk forwards the script's name argument here because the
    // constructor is explicit and takes only the name.
    return new Lua__ObjectCollectionInfo(name);
}
// The engine's own answer: the member a script's descriptor does not have.
Embedded<ObjectCollection> BaseGetCollection(Lua__ObjectCollectionInfo& info, Object& owner)
{
    // A descriptor with no member has no engine collection to give, so the result carries a null
    // collection beside the owner.
    if (!info.HasMember())
        return {nullptr, &owner};
    // Qualified, so the base ObjectCollectionInfo lookup runs instead of the Lua__ override, which
    // would ask the script's GetCollection again.
    return {&info.ObjectCollectionInfo::GetCollection(&owner), &owner};
}
} // namespace

void RegisterLuaActor(Registrar& reg)
{
    reg.Class<Lua__Actor, Actor>("Lua__Actor")
        .Constructors<&Make<Lua__Actor>>()
        .Delete()
        .Method<&SetInstance<Lua__Actor>>("tolua__set_instance")
        .Method<&ActorAssign>("Actor__Assign")
        .Method<&ActorAssignRecursive>("Actor__AssignRecursive")
        .Method<&ActorUpdate>("Actor__Update")
        .Method<&ActorHitTestInContext>("Actor__HitTestInContext")
        .Method<&ActorRenderInContext>("Actor__RenderInContext")
        .Method<&ActorOnBasePathChanged>("Actor__OnBasePathChanged");
}

void RegisterLuaObject(Registrar& reg)
{
    reg.Class<Lua__Object, Object>("Lua__Object")
        .Constructors<&Make<Lua__Object>>()
        .Delete()
        .Method<&SetInstance<Lua__Object>>("tolua__set_instance")
        .Method<&ObjectEnforce<Lua__Object>>("Object__ToLuaEnforceClassWrapper");
}

void RegisterLuaObjectCollectionInfo(Registrar& reg)
{
    reg.Class<Lua__ObjectCollectionInfo, ObjectCollectionInfo>("Lua__ObjectCollectionInfo")
        .Constructors<&MakeLuaCollectionInfo>()
        .Method<&SetInstance<Lua__ObjectCollectionInfo>>("tolua__set_instance")
        .Method<&BaseGetCollection>("ObjectCollectionInfo__GetCollection");
}

void RegisterLuaGraphic(Registrar& reg)
{
    reg.Class<Lua__Graphic, Graphic>("Lua__Graphic")
        .Constructors<&Make<Lua__Graphic>>()
        .Delete()
        .Method<&SetInstance<Lua__Graphic>>("tolua__set_instance")
        .Function<Raw<&PushDefaultSize>>("Graphic__GetDefaultSize", "|Qel::Vector2")
        .Method<&GraphicSetCursor>("Graphic__SetCursor");
}

void RegisterLuaControl(Registrar& reg)
{
    reg.Class<Lua__Control, Control>("Lua__Control")
        .Constructors<&Make<Lua__Control>>()
        .Delete()
        .Method<&SetInstance<Lua__Control>>("tolua__set_instance")
        .Method<&BaseFocusedInput<Lua__Control, Control>>("Control__DoFocusedInput")
        .Method<&BaseModalInput<Lua__Control, Control>>("Control__DoModalInput")
        .Method<&BaseOtherInput<Lua__Control, Control>>("Control__DoOtherInput")
        .Method<&BaseWantInput<Lua__Control, Control>>("Control__WantInput")
        .Method<&BaseWantFocus<Lua__Control, Control>>("Control__WantFocus");
}

void RegisterLuaScene(Registrar& reg)
{
    reg.Class<Lua__Scene, Scene>("Lua__Scene")
        .Constructors<&Make<Lua__Scene>>()
        .Delete()
        .Method<&SetInstance<Lua__Scene>>("tolua__set_instance")
        .Method<&SceneUpdate>("Scene__Update")
        .Method<&BaseFocusedInput<Lua__Scene, Scene>>("Scene__DoFocusedInput")
        .Method<&BaseModalInput<Lua__Scene, Scene>>("Scene__DoModalInput")
        .Method<&BaseOtherInput<Lua__Scene, Scene>>("Scene__DoOtherInput")
        .Method<&BaseWantInput<Lua__Scene, Scene>>("Scene__WantInput")
        .Method<&BaseWantFocus<Lua__Scene, Scene>>("Scene__WantFocus")
        .Function<Raw<&SceneOnButtonClick>>("Scene__OnButtonClick", "Qel::Button or nil|")
        .Function<Raw<&SceneOnSliderChange>>("Scene__OnSliderChange", "Qel::Slider or nil|")
        .Function<Raw<&SceneOnEditChange>>("Scene__OnEditChange", "Qel::Edit or nil|");
}

// No object is ever a Lua__ProfileSystem: both members refuse every self,
// so no other object takes the link.
template <int member> int RefuseProfileSystem(lua_State* L)
{
    // Only the kind of failure in state is used. A self that does check out is still reported as
    // WrongType, so every call ends in Fail.
    BoxState state;
    ToPointer(L, 1, "Qel::Lua__ProfileSystem", state, BoxKind::Plain);
    // Each template instance has its own Raw thunk address, so the error names tolua__set_instance
    // or GetProfilePath separately.
    Fail(L, &Raw<&RefuseProfileSystem<member>>::Call,
         DescribeRefusal(L, 1, "Qel::Lua__ProfileSystem", state == BoxState::Ok ? BoxState::WrongType : state,
                         true));
}

void RegisterLuaProfileSystem(Registrar& reg)
{
    // Declared by hand rather than through reg.Class, with CollectNothing, and its two members are
    // added between BeginClass and EndClass.
    DeclareClass(reg, "Lua__ProfileSystem", "ProfileSystem", CollectNothing);
    reg.BeginClass("Lua__ProfileSystem");
    reg.Function<Raw<&RefuseProfileSystem<0>>>("tolua__set_instance", "|");
    reg.Function<Raw<&RefuseProfileSystem<1>>>("ProfileSystem__GetProfilePath", "|");
    reg.EndClass();
}

void RegisterListener(Registrar& reg)
{
    // The plain listener is constructible from Lua too. Its delete goes through DeleteValue
    // because it lies outside the object tree.
    reg.Class<ApplicationListener>("ApplicationListener")
        .Constructors<&Make<ApplicationListener>>()
        .Function<Raw<&DeleteValue<ApplicationListener>>>("delete", "|")
        .Method<&ListenerOnUpdate>("OnUpdate")
        .Method<&ListenerOnClose>("OnClose")
        .Method<&ListenerOnInputDeviceListChange>("OnInputDeviceListChange")
        .Method<&ListenerOnException>("OnException");
    // The script-backed listener gets the same delete plus the base calls, which reach
    // ApplicationListener's own members past the hooks.
    reg.Class<Lua__ApplicationListener, ApplicationListener>("Lua__ApplicationListener")
        .Constructors<&Make<Lua__ApplicationListener>>()
        .Function<Raw<&DeleteValue<Lua__ApplicationListener>>>("delete", "|")
        .Method<&SetInstance<Lua__ApplicationListener>>("tolua__set_instance")
        .Method<&BaseOnUpdate>("ApplicationListener__OnUpdate")
        .Method<&BaseOnClose>("ApplicationListener__OnClose")
        .Method<&BaseOnInputDeviceListChange>("ApplicationListener__OnInputDeviceListChange")
        .Method<&BaseOnException>("ApplicationListener__OnException");
}

namespace
{
int PushDefaultSize(lua_State* L)
{
    // The qualified call gives the engine's size without asking the script's GetDefaultSize hook,
    // which GraphicHooks would otherwise run.
    Lua__Graphic* self = ToBoxed<Lua__Graphic>(L, 1, &Raw<&PushDefaultSize>::Call, false, true);
    PushCopy(L, self->Graphic::GetDefaultSize());
    // One result, the pushed copy.
    return 1;
}

template <class T> int DeleteValue(lua_State* L)
{
    T* self = ToBoxed<T>(L, 1, &Raw<&DeleteValue<T>>::Call, false, true);
    // The pointer's record under its type name is dropped while the address is still live, before
    // delete frees it.
    ForgetPointer(L, self, TypeName<T>::value);
    delete self;
    return 0;
}
} // namespace
} // namespace Binding
} // namespace Qel
