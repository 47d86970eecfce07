// The link between an engine object and the Lua value a script bound to it,
// the second base of every Lua__ wrapper class. Each overridden operation
// asks the bound value for a method of its own name on every call and calls
// it, or runs the engine's own implementation.
#pragma once
#include "Bindings/Binding.h"
#include <cstdint>
#include <string>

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

    // The state closes: every link into it is dropped without touching it.
    static void UnbindAll(lua_State* main);
    // Whether a live link reads its bound value from that anchor slot.
    static bool UsesSlot(const lua_State* anchor, int slot);

    // Drops the binding: hooks take the engine's own way from now on.
    void Unbind();

private:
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

// Pushes one hook argument: numbers, booleans, strings, engine objects and
// value records as plain boxes of their declared type names.
inline void PushHookArgument(lua_State* L, int32_t value)
{
    lua_pushnumber(L, value);
}
inline void PushHookArgument(lua_State* L, float value)
{
    lua_pushnumber(L, value);
}
inline void PushHookArgument(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
}
inline void PushHookArgument(lua_State* L, const std::string& value)
{
    lua_pushlstring(L, value.data(), value.size());
}
// A reference argument with its type name ("const Qel::RenderContext").
struct Ref
{
    const void* pointer;
    const char* type;
};
void PushHookArgument(lua_State* L, Ref ref);
// An engine object: its own box (LuaPushObject) under the declared type name.
struct ObjectRef
{
    const Object* object;
    const char* type;
};
void PushHookArgument(lua_State* L, ObjectRef ref);

// A script property descriptor's bound value lacks the method: a Lua error
// at the calling script line; with nothing bound the process ends.
[[noreturn]] void PureVirtual(ToluaBase& link, const char* kind, const char* operation);

// Results of a hook method (the value on top, not popped).
int32_t HookToInt(lua_State* L);
float HookToFloat(lua_State* L);
bool HookToBool(lua_State* L);
std::string HookToString(lua_State* L);
// Only a box (or instance table) of `type` counts; anything else is null.
void* HookToPointer(lua_State* L, const char* type);

// Calls the method left by push_method with the arguments; `results` 0 or 1.
template <class... A> void CallHook(lua_State* L, int results, const A&... args)
{
    DeferredDeletion::NoteScriptRun();
    (PushHookArgument(L, args), ...);
    lua_call(L, 1 + int(sizeof...(A)), results);
}

// A hook without result: true when the script's method ran.
template <class N, class... A> bool RunHook(ToluaBase& link, N name, const A&... args)
{
    if (!link.push_method(name))
        return false;
    CallHook(link.GetLuaState(), 0, args...);
    return true;
}

// A hook with a result converted by `convert`; true when the method ran.
template <class N, class R, class Convert, class... A>
bool RunHookFor(ToluaBase& link, N name, R& result, Convert convert, const A&... args)
{
    if (!link.push_method(name))
        return false;
    lua_State* L = link.GetLuaState();
    CallHook(L, 1, args...);
    result = convert(L);
    lua_pop(L, 1);
    return true;
}
} // namespace Binding
} // namespace Qel
