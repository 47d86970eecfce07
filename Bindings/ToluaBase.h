// The link between an engine object and the Lua value a script bound to it,
// the second base of every Lua__ wrapper class. Each overridden operation
// asks the bound value for a method of its own name on every call and calls
// it, or runs the engine's own implementation.
//
// The link is a key in the registry table "toluabase" (luaL_ref/luaL_unref) and the state's main thread;
// any value may be bound (nil, or none, is the nil reference, and a hook through a value that cannot be
// indexed raises Lua's error for indexing it). push_method looks the method up on every call (a C function
// is the engine's own binding, not an override). Every bound link is listed; a finalizer in the registry
// drops the links into a state when it closes, so wrappers deleted later never touch it. That finalizer's
// userdata is made when the Qel module opens: older than every script value, it is finalised after their
// finalizers, so a link one of them makes as the state closes is dropped too, and a link asked for after it
// ran is refused (the object keeps the engine's own behaviour). It is known by address: its finalizer does
// nothing on a script's userdata given its metatable, and a script's value in its registry slot (or in
// "toluabase") is replaced, never read as its own.
//
// For speed a hook touches no registry key (integer keys of the registry live in its hash part, a division
// per look-up). The finalizer's userdata keeps a thread of its own, the anchor, whose stack holds the
// interned names of the overridable operations (the Qel::Hook list, QEL_HOOKS) and each "toluabase" table
// links were made in (each link keeps the slot of its table); a hook reads the bound value and the name off
// that stack and moves them to the main thread with lua_xmove, then looks the method up there, so __index
// handlers still run on the main thread. RunHook/RunHookFor push the arguments (engine objects, the
// notified controls among them, as their own boxes through LuaPushObject with their declared type names;
// value records by reference in boxes of the call's own, HookCall, anchored below the method and emptied
// when the call ends however it ends) and call unprotected (a Lua error is a C++ exception up to the
// innermost protected call); results convert without undefined behaviour (HookToInt: NaN 0, saturating;
// HookToPointer: only a box or instance table of the expected class).
#pragma once
#include "Bindings/Binding.h"
#include "Bindings/HookErrors.h"
#include <cstdint>
#include <string>
#include <type_traits>

// The operations scripts override. Their names are interned once per state,
// so that a hook finds its method without hashing its name on every call.
#define QEL_HOOKS(X)                                                                                         \
    X(ToLuaEnforceClassWrapper)                                                                              \
    X(Assign)                                                                                                \
    X(AssignRecursive)                                                                                       \
    X(Update)                                                                                                \
    X(HitTestInContext)                                                                                      \
    X(RenderInContext)                                                                                       \
    X(OnBasePathChanged)                                                                                     \
    X(GetDefaultSize)                                                                                        \
    X(SetCursor)                                                                                             \
    X(DoFocusedInput)                                                                                        \
    X(DoModalInput)                                                                                          \
    X(DoOtherInput)                                                                                          \
    X(WantFocus)                                                                                             \
    X(WantInput)                                                                                             \
    X(OnButtonClick)                                                                                         \
    X(OnSliderChange)                                                                                        \
    X(OnEditChange)                                                                                          \
    X(OnUpdate)                                                                                              \
    X(OnClose)                                                                                               \
    X(OnInputDeviceListChange)                                                                               \
    X(OnException)                                                                                           \
    X(CreateInstance)                                                                                        \
    X(GetCollection)                                                                                         \
    X(GetValue)                                                                                              \
    X(SetValue)

namespace Qel
{
enum class Hook : uint8_t
{
#define QEL_HOOK_ENUM(name) name,
    QEL_HOOKS(QEL_HOOK_ENUM)
#undef QEL_HOOK_ENUM
        Count
};

class ToluaBase
{
public:
    ToluaBase() = default;
    virtual ~ToluaBase();
    ToluaBase(const ToluaBase&) = delete;
    ToluaBase& operator=(const ToluaBase&) = delete;

    // Binds the value at `index` (any Lua value) in the state's main thread.
    void tolua__set_instance(lua_State* L, int index);
    // True with (method, bound value) on top of the stored state's stack
    // when the bound value has a Lua method under `name` (a C function is the
    // engine's own binding, not an override).
    bool push_method(const char* name);
    // The same for one of the engine's operations.
    bool push_method(Hook hook);

    lua_State* GetLuaState() const { return state; }
    int GetReference() const { return reference; }

    // Makes the state's record of links, whose finalizer drops them as the
    // state closes. Made when the module opens, it is older than any value
    // of a script and so finalised after them: a link that a script's
    // finalizer makes then is dropped too, and later ones are refused.
    static void WatchState(lua_State* L);
    // The state closes: every link into it is dropped without touching it.
    static void UnbindAll(lua_State* main);
    // Whether a live link reads its bound value from that anchor slot.
    static bool UsesSlot(const lua_State* anchor, int slot);

    // Drops the binding: hooks take the engine's own way from now on.
    void Unbind();

private:
    static bool LookUp(lua_State* L);
    static bool TakeMethod(lua_State* L);

    // What a hook reads, side by side.
    lua_State* state = nullptr;
    // A thread of the state's own whose stack holds the hook names and the
    // "toluabase" tables: a hook reaches them by stack slot, where a
    // registry key would cost a hash look-up on every call.
    lua_State* anchor = nullptr;
    int reference = -2;
    // The slot on `anchor` of the "toluabase" table that holds `reference`.
    int links = 0;
    ToluaBase* nextBound = nullptr;
    ToluaBase* previousBound = nullptr;
};

namespace Binding
{
// ---- The hook protocol ----------------------------------------------------------

// A reference argument with its type name ("const Qel::RenderContext").
struct Ref
{
    const void* pointer;
    const char* type;
};
// An engine object: its own box (LuaPushObject) under the declared type name.
struct ObjectRef
{
    const Object* object;
    const char* type;
};

// Whether script code a hook runs on its state's main thread L must be
// called protected: inside a NoThrowScope, or when the engine was entered
// from another thread of the state.
inline bool MustProtect(lua_State* L)
{
    lua_State* caller = EngineEntry::GetThread();
    return NoThrowScope::IsOpen() || (caller && caller != L);
}

// The error on top of L from such a call: kept inside a NoThrowScope (the
// function returns, the error popped); otherwise raised in the thread that
// entered the engine, with L's stack cut back to `base`.
void RouteError(lua_State* L, int base);

// Pushes a hook argument that is a value or an engine object.
inline void PushPlain(lua_State* L, int32_t value)
{
    lua_pushnumber(L, value);
}
inline void PushPlain(lua_State* L, float value)
{
    lua_pushnumber(L, value);
}
inline void PushPlain(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
}
inline void PushPlain(lua_State* L, const std::string& value)
{
    lua_pushlstring(L, value.data(), value.size());
}
void PushPlain(lua_State* L, ObjectRef ref);
// One call of the script method that push_method left on top of L (the
// method, then the bound value as self). Arguments are pushed in order:
// numbers, booleans, strings, engine objects as their own boxes, value
// records by reference. A reference gets a box of its own, which is emptied
// when the call ends, however it ends: a script that keeps it finds it
// empty, not pointing at the caller's stack.
class HookCall
{
public:
    // `pushed`: arguments already on the stack after the bound value.
    explicit HookCall(lua_State* L, int pushed = 0) : L(L), pushed(pushed) {}
    ~HookCall() { EmptyReferences(); }
    HookCall(const HookCall&) = delete;
    HookCall& operator=(const HookCall&) = delete;

    template <class T> void Push(const T& value)
    {
        PushPlain(L, value);
        ++pushed;
    }
    void Push(Ref ref);

    // Calls the method with what was pushed; `results` (0 or 1) are left on
    // top. Unprotected when the engine was entered from the main thread and
    // no NoThrowScope is open; otherwise the error goes where HookErrors
    // says.
    void Run(int results)
    {
        DeferredDeletion::NoteScriptRun();
        if (MustProtect(L))
            RunProtected(results);
        else
            lua_call(L, 1 + pushed, results);
    }
    // Drops the `results` and whatever the call kept on the stack.
    void End(int results)
    {
        if (anchored)
        {
            EmptyReferences();
            lua_settop(L, base);
        }
        else if (results)
            lua_pop(L, results);
    }
    lua_State* GetState() const { return L; }

    // Run's way when the error must not simply leave the call.
    void RunProtected(int results);

private:
    void EmptyReferences()
    {
        for (int i = 0; i < references; ++i)
            *static_cast<void**>(boxes[i]) = nullptr;
        references = 0;
    }

    lua_State* L;
    // Arguments pushed after the bound value.
    int pushed = 0;
    // The stack top below the method, once known: reference boxes are
    // anchored right above it.
    int base = 0;
    int references = 0;
    bool anchored = false;
    void* boxes[4];
};

// A script property descriptor's bound value lacks the method: a Lua error
// at the calling script line; with nothing bound the process ends.
[[noreturn]] void PureVirtual(ToluaBase& link, const char* kind, const char* operation);

// Results of a hook method (the value on top, not popped).
int32_t HookToInt(lua_State* L);
float HookToFloat(lua_State* L);
bool HookToBool(lua_State* L);
std::string HookToString(lua_State* L);
// Only a box (or instance table) of `type` counts; anything else is null.
// `object`: the type derives from Qel::Object.
void* HookToPointer(lua_State* L, const char* type, bool object);

// Hooks whose arguments are all values or engine objects need no HookCall:
// their arguments are pushed and the method called in place.
template <class... A> constexpr bool HasReferences = (std::is_same_v<A, Ref> || ...);
void CallProtected(lua_State* L, int arguments, int results);

// HookCall::Run for `arguments` pushed in place.
inline void CallMethod(lua_State* L, int arguments, int results)
{
    DeferredDeletion::NoteScriptRun();
    if (MustProtect(L))
        CallProtected(L, arguments, results);
    else
        lua_call(L, 1 + arguments, results);
}

// A hook without result: true when the script's method ran.
template <class N, class... A> bool RunHook(ToluaBase& link, N name, const A&... args)
{
    if (!link.push_method(name))
        return false;
    lua_State* L = link.GetLuaState();
    if constexpr (HasReferences<A...>)
    {
        HookCall call(L);
        (call.Push(args), ...);
        call.Run(0);
        call.End(0);
    }
    else
    {
        (PushPlain(L, args), ...);
        CallMethod(L, int(sizeof...(A)), 0);
    }
    return true;
}

// A hook with a result converted by `convert`; true when the method ran.
template <class N, class R, class Convert, class... A>
bool RunHookFor(ToluaBase& link, N name, R& result, Convert convert, const A&... args)
{
    if (!link.push_method(name))
        return false;
    lua_State* L = link.GetLuaState();
    if constexpr (HasReferences<A...>)
    {
        HookCall call(L);
        (call.Push(args), ...);
        call.Run(1);
        result = convert(L);
        call.End(1);
    }
    else
    {
        (PushPlain(L, args), ...);
        CallMethod(L, int(sizeof...(A)), 1);
        result = convert(L);
        lua_pop(L, 1);
    }
    return true;
}
} // namespace Binding
} // namespace Qel
