// The binding layer of the Qel module: one declaration per bound member over
// the tolua++ runtime.
//
// A thunk reads its arguments by their C++ types (numbers convert as Lua's
// tonumber would, then to the parameter's type without undefined behaviour;
// strings are copied; value types are copied out of their boxes; engine
// objects are reached by a checked cast from Qel::Object*), calls through,
// pushes the result and then the final value of every std::string parameter.
// A self or object parameter that is nil, of another class or whose object
// was deleted is a script error naming the member.
//
// Declarations chain one line per member on a class:
//
//     reg.Class<Qel::Image, Qel::Graphic>("Image")   // usertype, base, collector
//         .Constructors<&Make<Image>>()              // new, new_local, .call
//         .Delete()
//         .Property<&GetTexturePath, &SetTexturePath>("texturePath")
//         .Method<&Image::GetDefaultSize>("GetDefaultSize")
//         .Overload<&Earlier, &Later>("name");       // registered twice, later tried first
//         // .IndexOrObject<&At, &Item>("Remove"): an object as argument 2 never reads as an index
//
// Registrar::Class<T, Base> registers the usertype of T (named once by QEL_BINDING_TYPE, or
// QEL_BINDING_UNOWNED_TYPE for what scripts never own), checks at compile time that Base is a C++ base of
// T, and derives the collector from T (CollectorOf<T>: engine objects through Qel::Object, other
// polymorphic classes through their destructor, values destroyed and freed; a class may name its own).
// Classes without a C++ type (the Lua__ wrappers) are DeclareClass entries in Bindings/QelModule.cpp. Other
// thunk types: Function<&f> (module functions), Static<&f> (called on the class table), Raw<&f> (a
// lua_CFunction of its own), Accessors<G, S>; StaticProperty<G, S> is a class-wide variable reached on the
// class table as through any instance (globalEnabled). Adapters are short named functions beside the
// declarations.
//
// Box and self arguments are read after every other argument (a conversion may run finalizers); Opt<T, n>
// is a number (or boolean) with a default; Created<T> marks a new object nobody owns yet (the script's
// until an owner takes it); Embedded<T> a member box that empties with its owner; FilePath (a string, given
// back) and PlainFilePath (not given back) mark a file name or path, refused when it holds a zero byte
// (LuaCore::RefusePathArgument, which require shares; Paths<&C::f> binds a service member whose every
// string is a path); lua_State* parameters take no argument; const boxes serve read-only references;
// PointerPush pushes the most derived type. An engine report that does not end the process is a script
// error naming the member (each constructor has its own thunk).
//
// Boxes are checked against what the engine made them (Common/LuaBoxRecord): an engine object's box
// (LuaObjectBox) only for classes below Qel::Object, a plain pointer box for the others (BoxKind), so a box
// given another class's metatable is refused; debug.setmetatable refuses to change an engine box's
// metatable, and to give a class metatable to any other userdata, whatever its size. tolua++'s class events
// (__index, __newindex, the operators) and tolua.setpeer/getpeer take exactly their arguments when a script
// calls them by hand; a peer is a table or nil; tolua.inherit takes a table and an engine box. Class
// metatables get ClassIndex as __index, which walks the class chain itself for plain string keys on boxes
// without a peer and hands everything else to tolua++'s own event; a C function in a .get table is called
// in place only when the engine registered it as a variable's getter (RecordGetter, out of scripts' reach);
// anything else a script puts there is called through Lua, as tolua++'s own events call .set, the operators
// and .call. Box caches ("tolua_ubox", the member boxes') are where tolua++ keeps them; a box found there
// is used only when it is the engine's box of that address and class (PushBox takes tolua_pushusertype's
// place and never retypes), otherwise a new box is made. "tolua_gc" is only told, and not of value copies
// (PushOwned), which are made and collected with every value a script computes. A class metatable a script
// takes from both the registry and the record's anchor is a script error where a box of it is made ("the
// class X has lost its metatable"), and what was made for it is freed.
//
// tolua++ (the installed 1.0.93 runtime, tolua++.h and libtolua++5.1.a) is C built against Lua's C
// interface; its calls resolve to lua5.1-c++, which exports the same names, so Lua errors are C++
// exceptions that unwind tolua++'s frames (tested under pcall). Library qel_bindings (fragment
// 80-bindings).
#pragma once
#include "Bindings/HookErrors.h"
#include "Common/DeferredDeletion.h"
#include "Common/Exception.h"
#include "Common/LuaCore.h"
#include "Common/LuaObjectBoxes.h"
#include "Common/MemoryManager.h"
#include "Common/Object.h"
#include "tolua++.h"
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Qel
{
namespace Binding
{
// The usertype name of a bound type (QEL_BINDING_TYPE).
template <class T> struct TypeName;

// ---- Numbers ----------------------------------------------------------------

// Truncated toward zero; NaN is 0 and values beyond the range saturate.
inline int64_t ToInt64(double d)
{
    if (!(d == d))
        return 0;
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return int64_t(d);
}

inline int32_t ToInt32(double d)
{
    if (!(d == d))
        return 0;
    if (d >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(d);
}

// The low 32 bits of the saturated 64-bit truncation: -1 is 4294967295.
inline uint32_t ToUInt32(double d)
{
    return uint32_t(uint64_t(ToInt64(d)));
}

// Rounded to the nearest float; beyond the float range, infinity (as the
// hardware rounds, without relying on it).
inline float ToFloat(double d)
{
    const double limit = 3.4028235677973366e+38; // FLT_MAX + half an ulp
    if (d >= limit)
        return std::numeric_limits<float>::infinity();
    if (d <= -limit)
        return -std::numeric_limits<float>::infinity();
    if (d > 3.4028234663852886e+38)
        return std::numeric_limits<float>::max();
    if (d < -3.4028234663852886e+38)
        return -std::numeric_limits<float>::max();
    return float(d);
}

template <class T> T FromNumber(double d)
{
    if constexpr (std::is_same_v<T, float>)
        return ToFloat(d);
    else if constexpr (std::is_same_v<T, double>)
        return d;
    else if constexpr (std::is_same_v<T, int64_t>)
        return ToInt64(d);
    else if constexpr (std::is_signed_v<T> && sizeof(T) <= 4)
        return T(ToInt32(d));
    else
        return T(uint64_t(ToInt64(d))); // the low bits: 300 as a byte is 44
}

// ---- Errors and names ---------------------------------------------------------

// Records the script name of a registered thunk ("Qel.Vector2.CalcLength").
void RecordName(lua_CFunction function, const std::string& name);
const char* GetName(lua_CFunction function);
// A variable's getter registered by the engine: the class index event may
// call it in place of a call through Lua.
void RecordGetter(lua_CFunction getter);

// Raises "<member>: <text>" at the calling script's line.
[[noreturn]] void Fail(lua_State* L, lua_CFunction member, const std::string& text);

// The text of a failure a thunk caught, after the name of the file being
// read where it arose ("Scenes/Menu.scene: Syntax error on line 5. ...").
std::string DescribeFailure(const std::exception& error);

// Thrown by the engine side of a binding; the thunk turns it into a script
// error naming the member.
struct ScriptError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Raises Lua's own memory error: an engine allocation failure must not
// cross the Lua runtime as a foreign exception.
[[noreturn]] void FailMemory(lua_State* L);

// ---- Boxes --------------------------------------------------------------------

enum class BoxState
{
    Ok,
    Nil,
    WrongType,
    Deleted,
};

// tolua_isusertype for a full userdata: whether its class is `type` (a name
// of static storage) or derives from it. Positive answers are cached per
// state, metatable and name, out of scripts' reach.
bool IsUserType(lua_State* L, int index, const char* type);

// What the engine made a box of a class hold: an engine object's {pointer,
// stamp} (LuaPushObject), or a plain pointer (tolua++'s boxes, members). A
// box whose metatable was changed to a class of the other kind is refused.
enum class BoxKind
{
    Object,
    Plain,
};

// The pointer of a box (or of a table made by tolua.inherit) whose class is
// `type` or derives from it.
void* ToPointer(lua_State* L, int index, const char* type, BoxState& state, BoxKind kind);

// Script text for a refused argument.
std::string DescribeRefusal(lua_State* L, int index, const char* type, BoxState state, bool self);

// Whether the argument is a box of the type (or nil, when allowed).
bool IsBoxOf(lua_State* L, int index, const char* type, BoxKind kind, bool allowNil);

// Pushes the box of a pointer to a bound class outside the Qel::Object tree
// (tolua_pushusertype's place): the cached box when it is the engine's box
// of that address and class, else a new one. Nil for null.
// Gives the box's class as `type` names it.
const LuaBoxRecord::Class* PushBox(lua_State* L, void* pointer, const char* type);

// PushBox for a value just made, then RegisterOwned: a value that cannot be
// pushed is not Lua's (the caller frees it).
void PushOwned(lua_State* L, void* pointer, const char* type);

// Lua owns the pointer of the box at `index` (tolua_register_gc's place), as
// `as` (by default the box's class).
void RegisterOwned(lua_State* L, int index, const LuaBoxRecord::Class* as = nullptr);

// The pointer is about to be destroyed: its box in the state (of the class
// `type`) is emptied, so that a script holding it gets an error, and neither
// the box cache nor the collector keeps the address.
void ForgetPointer(lua_State* L, void* pointer, const char* type);

template <class T> constexpr bool IsObject = std::is_base_of_v<Object, T>;
template <class T> constexpr BoxKind KindOf = IsObject<T> ? BoxKind::Object : BoxKind::Plain;

// "const <name>": boxes pushed as read-only references carry it.
template <class T> const char* ConstTypeName()
{
    static const std::string name = std::string("const ") + TypeName<T>::value;
    return name.c_str();
}

// `constAccess`: a box of the const type is taken too.
// Inlined: it is most of every thunk.
template <class T>
__attribute__((always_inline)) inline T* ToBoxed(lua_State* L, int index, lua_CFunction member, bool allowNil,
                                                 bool self = false, bool constAccess = false)
{
    BoxState state;
    void* pointer =
        ToPointer(L, index, constAccess ? ConstTypeName<T>() : TypeName<T>::value, state, KindOf<T>);
    if (state == BoxState::Nil && allowNil)
        return nullptr;
    if (state != BoxState::Ok)
        Fail(L, member, DescribeRefusal(L, index, TypeName<T>::value, state, self));
    if constexpr (IsObject<T>)
    {
        // Wrapper classes have a second base: never reinterpret.
        T* object = dynamic_cast<T*>(static_cast<Object*>(pointer));
        if (!object)
            Fail(L, member, DescribeRefusal(L, index, TypeName<T>::value, BoxState::WrongType, self));
        return object;
    }
    else
        return static_cast<T*>(pointer);
}

// Pushes the box of a value just made from the engine allocator; a value
// that cannot be pushed (Lua's memory error, a class a script took away)
// is freed again.
template <class T> const LuaBoxRecord::Class* PushMade(lua_State* L, T* value)
{
    try
    {
        return PushBox(L, value, TypeName<T>::value);
    }
    catch (...)
    {
        value->~T();
        MemoryManager::Deallocate(value);
        throw;
    }
}

// A copy owned by Lua, freed by its class's collector.
template <class T> void PushCopy(lua_State* L, const T& value)
{
    void* storage = MemoryManager::Allocate(sizeof(T));
    T* copy;
    try
    {
        copy = new (storage) T(value);
    }
    catch (...)
    {
        MemoryManager::Deallocate(storage);
        throw;
    }
    try
    {
        PushOwned(L, copy, TypeName<T>::value);
    }
    catch (...)
    {
        copy->~T();
        MemoryManager::Deallocate(copy);
        throw;
    }
}

// ---- Parameters ----------------------------------------------------------------

// A number parameter whose default, when the argument is absent, is
// numerator / denominator; a boolean one defaults to numerator != 0.
template <class T, int numerator, int denominator = 1> struct Opt
{
    T value;
};
template <class T> struct IsOpt : std::false_type
{
};
template <class T, int n, int d> struct IsOpt<Opt<T, n, d>> : std::true_type
{
};

template <class P, class = void> struct Param;

template <class T, int n, int d> struct Param<Opt<T, n, d>>
{
    using Storage = Opt<T, n, d>;
    static Storage Read(lua_State* L, int index, lua_CFunction)
    {
        return {FromNumber<T>(tolua_tonumber(L, index, double(n) / d))};
    }
    static Storage Pass(Storage& s) { return s; }
    static bool Matches(lua_State* L, int index)
    {
        tolua_Error error;
        return tolua_isnumber(L, index, 1, &error) != 0;
    }
    static int Echo(lua_State*, Storage&) { return 0; }
};

template <int n, int d> struct Param<Opt<bool, n, d>>
{
    using Storage = Opt<bool, n, d>;
    static Storage Read(lua_State* L, int index, lua_CFunction)
    {
        return {tolua_toboolean(L, index, n != 0) != 0};
    }
    static Storage Pass(Storage& s) { return s; }
    static bool Matches(lua_State* L, int index)
    {
        tolua_Error error;
        return tolua_isboolean(L, index, 1, &error) != 0;
    }
    static int Echo(lua_State*, Storage&) { return 0; }
};

template <class P> struct Param<P, std::enable_if_t<std::is_arithmetic_v<std::decay_t<P>>>>
{
    using Value = std::decay_t<P>;
    using Storage = Value;
    static Storage Read(lua_State* L, int index, lua_CFunction)
    {
        // An absent argument reads as 0, as Lua reads none.
        if constexpr (std::is_same_v<Value, bool>)
            return tolua_toboolean(L, index, 0) != 0;
        else
            return FromNumber<Value>(lua_tonumber(L, index));
    }
    static P Pass(Storage& s) { return s; }
    static bool Matches(lua_State* L, int index)
    {
        tolua_Error error;
        if constexpr (std::is_same_v<Value, bool>)
            return tolua_isboolean(L, index, 0, &error) != 0;
        else
            return tolua_isnumber(L, index, 0, &error) != 0;
    }
    static int Echo(lua_State*, Storage&) { return 0; }
};

// Strings are copied whole, zero bytes included; nil and values that are
// neither strings nor numbers read as "". Their final values come back after
// the result.
template <class P> struct Param<P, std::enable_if_t<std::is_same_v<std::decay_t<P>, std::string>>>
{
    using Storage = std::string;
    static Storage Read(lua_State* L, int index, lua_CFunction)
    {
        size_t length = 0;
        const char* text = lua_gettop(L) < index ? nullptr : lua_tolstring(L, index, &length);
        return text ? std::string(text, length) : std::string();
    }
    static P Pass(Storage& s) { return s; }
    static bool Matches(lua_State* L, int index)
    {
        tolua_Error error;
        return tolua_isstring(L, index, 0, &error) != 0;
    }
    static int Echo(lua_State* L, Storage& s)
    {
        lua_pushlstring(L, s.data(), s.size());
        return 1;
    }
};

// Plain character strings: read like strings, not echoed.
template <> struct Param<const char*>
{
    using Storage = const char*;
    static Storage Read(lua_State* L, int index, lua_CFunction)
    {
        const char* text = tolua_tostring(L, index, nullptr);
        return text ? text : "";
    }
    static const char* Pass(Storage& s) { return s; }
    static bool Matches(lua_State* L, int index)
    {
        tolua_Error error;
        return tolua_isstring(L, index, 0, &error) != 0;
    }
    static int Echo(lua_State*, Storage&) { return 0; }
};

// A file name or path, read as its plain kind (FilePath as a string, given
// back; PlainFilePath as a plain character string), except that one holding
// a zero byte is the member's error before anything is touched: the file
// system would stop at that byte and take another file.
template <class S> struct PathArg
{
    S text;
    operator const S&() const { return text; }
};
using FilePath = PathArg<std::string>;
using PlainFilePath = PathArg<const char*>;

template <class S> struct PathParam
{
    using Storage = typename Param<S>::Storage;
    static Storage Read(lua_State* L, int index, lua_CFunction member)
    {
        if (const std::string refusal = LuaCore::RefusePathArgument(L, index); !refusal.empty())
            Fail(L, member, refusal);
        return Param<S>::Read(L, index, member);
    }
    static PathArg<S> Pass(Storage& s) { return {s}; }
    static bool Matches(lua_State* L, int index) { return Param<S>::Matches(L, index); }
    static int Echo(lua_State* L, Storage& s) { return Param<S>::Echo(L, s); }
};
template <> struct Param<FilePath> : PathParam<std::string>
{
};
template <> struct Param<PlainFilePath> : PathParam<const char*>
{
};

// The calling state, for members that must know it; takes no argument.
template <> struct Param<lua_State*>
{
    using Storage = lua_State*;
    static constexpr int width = 0;
    static Storage Read(lua_State* L, int, lua_CFunction) { return L; }
    static lua_State* Pass(Storage& s) { return s; }
    static bool Matches(lua_State*, int) { return true; }
    static int Echo(lua_State*, Storage&) { return 0; }
};

// How many script arguments a parameter takes.
template <class P, class = void> struct ParamWidth : std::integral_constant<int, 1>
{
};
template <class P>
struct ParamWidth<P, std::void_t<decltype(Param<P>::width)>> : std::integral_constant<int, Param<P>::width>
{
};

// The offset of each parameter's argument from the first, and after the last.
template <class... A> constexpr std::array<int, sizeof...(A) + 1> ArgumentOffsets()
{
    constexpr int widths[] = {ParamWidth<A>::value..., 0};
    std::array<int, sizeof...(A) + 1> offsets{};
    int at = 0;
    for (size_t i = 0; i < sizeof...(A); ++i)
    {
        offsets[i] = at;
        at += widths[i];
    }
    offsets[sizeof...(A)] = at;
    return offsets;
}

// A bound class by reference or value: the argument must be a live box.
// Values are copied out, so that an argument may alias another.
template <class P>
struct Param<P, std::enable_if_t<std::is_class_v<std::decay_t<P>> && !IsOpt<std::decay_t<P>>::value &&
                                 !std::is_same_v<std::decay_t<P>, std::string>>>
{
    using T = std::remove_cv_t<std::remove_reference_t<P>>;
    static constexpr bool byPointer =
        IsObject<T> || (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>);
    using Storage = std::conditional_t<byPointer, T*, T>;
    static constexpr bool constAccess = std::is_const_v<std::remove_reference_t<P>>;
    // Inlined, as ToBoxed is: a call here is a tenth of a small member's cost.
    __attribute__((always_inline)) static Storage Read(lua_State* L, int index, lua_CFunction member)
    {
        T* pointer = ToBoxed<T>(L, index, member, false, false, constAccess);
        if constexpr (byPointer)
            return pointer;
        else
            return *pointer;
    }
    static P Pass(Storage& s)
    {
        if constexpr (byPointer)
            return *s;
        else
            return s;
    }
    static bool Matches(lua_State* L, int index)
    {
        return IsBoxOf(L, index, constAccess ? ConstTypeName<T>() : TypeName<T>::value, KindOf<T>, false);
    }
    static int Echo(lua_State*, Storage&) { return 0; }
};

// A pointer to a bound class: nil is null.
template <class P> struct Param<P, std::enable_if_t<std::is_pointer_v<P> && !std::is_same_v<P, const char*>>>
{
    using T = std::remove_cv_t<std::remove_pointer_t<P>>;
    using Storage = T*;
    static constexpr bool constAccess = std::is_const_v<std::remove_pointer_t<P>>;
    __attribute__((always_inline)) static Storage Read(lua_State* L, int index, lua_CFunction member)
    {
        return ToBoxed<T>(L, index, member, true, false, constAccess);
    }
    static P Pass(Storage& s) { return s; }
    static bool Matches(lua_State* L, int index)
    {
        return IsBoxOf(L, index, constAccess ? ConstTypeName<T>() : TypeName<T>::value, KindOf<T>, true);
    }
    static int Echo(lua_State*, Storage&) { return 0; }
};

// Parameters read from boxes: classes and pointers to them.
template <class P>
struct IsBoxParam
    : std::integral_constant<bool, (std::is_class_v<std::decay_t<P>> && !IsOpt<std::decay_t<P>>::value &&
                                    !std::is_same_v<std::decay_t<P>, std::string>) ||
                                       (std::is_pointer_v<P> && !std::is_same_v<P, const char*>)>
{
};
template <> struct IsBoxParam<lua_State*> : std::false_type
{
};
template <class S> struct IsBoxParam<PathArg<S>> : std::false_type
{
};

// ---- Results --------------------------------------------------------------------

// A result that lives inside an engine object (an object's collection):
// pushed so that its box empties when the owner is destroyed.
template <class T> struct Embedded
{
    T* member;
    Object* owner;
};
template <class T> struct IsEmbedded : std::false_type
{
};
template <class T> struct IsEmbedded<Embedded<T>> : std::true_type
{
};
// The box of `member` (cached per member while its owner lives).
void PushEmbedded(lua_State* L, void* member, Object* owner, const char* type);

// A new object that nobody owns yet (a factory's result): the script may
// take it over with tolua.takeownership or hand it to an owner.
template <class T> struct Created
{
    T* object;
};
template <class T> struct IsCreated : std::false_type
{
};
template <class T> struct IsCreated<Created<T>> : std::true_type
{
};

// How a pointer to a bound class outside the Qel::Object tree is pushed: a
// box of tolua++'s own under the static type. Specialised where scripts must
// see the most derived bound class.
template <class T, class = void> struct PointerPush
{
    static void Push(lua_State* L, T* pointer) { PushBox(L, pointer, TypeName<T>::value); }
};

template <class R> void Push(lua_State* L, R&& result)
{
    using T = std::remove_cv_t<std::remove_reference_t<R>>;
    if constexpr (std::is_same_v<T, bool>)
        lua_pushboolean(L, result ? 1 : 0);
    else if constexpr (std::is_arithmetic_v<T>)
        lua_pushnumber(L, lua_Number(result));
    else if constexpr (std::is_same_v<T, std::string>)
        lua_pushlstring(L, result.data(), result.size());
    else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>)
    {
        if (result)
            lua_pushstring(L, result);
        else
            lua_pushnil(L);
    }
    else if constexpr (std::is_pointer_v<T>)
    {
        using U = std::remove_cv_t<std::remove_pointer_t<T>>;
        if constexpr (IsObject<U>)
            LuaPushObject(L, const_cast<U*>(result), TypeName<U>::value);
        else if constexpr (std::is_const_v<std::remove_pointer_t<T>>)
            // A read-only reference, as tolua++ types it.
            PushBox(L, const_cast<U*>(result), ConstTypeName<U>());
        else
            PointerPush<U>::Push(L, result);
    }
    else if constexpr (IsCreated<T>::value)
    {
        Push(L, result.object);
        if (result.object)
            LuaBoxRecord::MarkReleased(L, result.object);
    }
    else if constexpr (IsEmbedded<T>::value)
    {
        using M = std::remove_pointer_t<decltype(result.member)>;
        PushEmbedded(L, result.member, result.owner, TypeName<M>::value);
    }
    else if constexpr (std::is_lvalue_reference_v<R> && !std::is_const_v<std::remove_reference_t<R>>)
        // A reference into something the engine owns: not Lua's.
        Push(L, &result);
    else
        PushCopy<T>(L, result);
}

// ---- Signatures ------------------------------------------------------------------

// What a member takes and gives, in script terms, for the reference: the
// parameters, "|", the results; the forms of an overload one per line.
// Classes are their usertype names, an optional parameter is "[type = default]".

// A default as scripts would write it ("255", "0.001").
std::string DefaultText(double value);

template <class T> std::string ValueText()
{
    using D = std::remove_cv_t<std::remove_reference_t<T>>;
    if constexpr (std::is_same_v<D, bool>)
        return "boolean";
    else if constexpr (std::is_floating_point_v<D>)
        return "number";
    else if constexpr (std::is_integral_v<D> && sizeof(D) == 1)
        return "byte";
    else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>)
        return "integer";
    else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, const char*> ||
                       std::is_same_v<D, char*>)
        return "string";
    else if constexpr (std::is_pointer_v<D>)
        return std::string(TypeName<std::remove_cv_t<std::remove_pointer_t<D>>>::value) + " or nil";
    else if constexpr (IsCreated<D>::value)
        return ValueText<decltype(D::object)>();
    else if constexpr (IsEmbedded<D>::value)
        return TypeName<std::remove_pointer_t<decltype(D::member)>>::value;
    else
        return TypeName<D>::value;
}

template <class T> struct OptText
{
    static std::string Get() { return ValueText<T>(); }
};
template <class T, int n, int d> struct OptText<Opt<T, n, d>>
{
    static std::string Get()
    {
        if constexpr (std::is_same_v<T, bool>)
            return std::string("[boolean = ") + (n != 0 ? "true" : "false") + "]";
        else
            return "[" + ValueText<T>() + " = " + DefaultText(double(n) / d) + "]";
    }
};

template <class S> struct OptText<PathArg<S>>
{
    static std::string Get() { return ValueText<S>(); }
};

// One parameter: its text after the others'; a string argument also comes
// back after the results.
template <class P> void AddParamText(std::string& params, std::string& echoes, int& argument)
{
    if constexpr (ParamWidth<P>::value > 0)
    {
        ++argument;
        params += (params.empty() ? "" : ", ") + OptText<std::remove_cv_t<std::remove_reference_t<P>>>::Get();
        if constexpr (std::is_same_v<std::decay_t<P>, std::string> ||
                      std::is_same_v<std::decay_t<P>, FilePath>)
            echoes += ", string (argument " + std::to_string(argument) + " back)";
    }
}

template <class R, class... A> std::string SignatureOf()
{
    std::string params, echoes;
    [[maybe_unused]] int argument = 0;
    (AddParamText<A>(params, echoes, argument), ...);
    std::string results;
    if constexpr (!std::is_void_v<R>)
        results = ValueText<R>();
    if (results.empty() && !echoes.empty())
        echoes.erase(0, 2);
    return params + "|" + results + echoes;
}

// Keeps the signature of a registered thunk, and of a Raw one its text.
void RecordSignature(lua_CFunction function, std::string (*signature)());
void RecordSignature(lua_CFunction function, const char* text);
std::string GetSignature(lua_CFunction function);

template <class T, class = void> struct HasSignature : std::false_type
{
};
template <class T> struct HasSignature<T, std::void_t<decltype(&T::Signature)>> : std::true_type
{
};

// ---- Thunks ---------------------------------------------------------------------

template <class Self, class R, class... A> struct Call
{
    // Arguments start at `first`; self, when there is one, is at 1.
    template <class F, size_t... I>
    static int Invoke(lua_State* L, lua_CFunction member, F&& function, [[maybe_unused]] int first,
                      std::index_sequence<I...>)
    {
        // As EnterEngine, written out: the thunk stays one function.
        EngineEntry entry(L);
        // Objects that script code run from here retires stay allocated
        // until the outermost call returns.
        DeferredDeletion::ScriptCall call;
        try
        {
            [[maybe_unused]] constexpr auto offsets = ArgumentOffsets<A...>();
            // Converting an argument may allocate and so run finalizers, which
            // may destroy an object: boxes are read last (self in `function`).
            std::tuple<std::optional<typename Param<A>::Storage>...> args;
            ((IsBoxParam<A>::value
                  ? void()
                  : void(std::get<I>(args).emplace(Param<A>::Read(L, first + offsets[I], member)))),
             ...);
            ((IsBoxParam<A>::value
                  ? void(std::get<I>(args).emplace(Param<A>::Read(L, first + offsets[I], member)))
                  : void()),
             ...);
            int count = 0;
            if constexpr (std::is_void_v<R>)
                function(Param<A>::Pass(*std::get<I>(args))...);
            else
            {
                Push<R>(L, function(Param<A>::Pass(*std::get<I>(args))...));
                count = 1;
            }
            ((count += Param<A>::Echo(L, *std::get<I>(args))), ...);
            DeferredDeletion::ScriptCall::Return();
            if (HookErrors::IsKept())
                HookErrors::Raise(L);
            return count;
        }
        catch (const ScriptError& error)
        {
            Fail(L, member, error.what());
        }
        catch (const std::bad_alloc&)
        {
            FailMemory(L);
        }
        catch (const Exception::Memory&)
        {
            FailMemory(L);
        }
        catch (const std::exception& error)
        {
            // An engine report that did not end the process (tests, a
            // handler that returns), or a loader's quiet failure: Lua would
            // lose its text.
            Fail(L, member, DescribeFailure(error));
        }
        catch (...)
        {
            if (HookErrors::IsKept())
                HookErrors::Forget();
            throw;
        }
    }

    template <size_t... I> static bool Matches(lua_State* L, int first, std::index_sequence<I...>)
    {
        tolua_Error error;
        constexpr auto offsets = ArgumentOffsets<A...>();
        return (Param<A>::Matches(L, first + offsets[I]) && ...) &&
               tolua_isnoobj(L, first + offsets[sizeof...(A)], &error);
    }
};

template <class F, F function> struct FunctionImpl;

// A module function: arguments from 1.
template <class R, class... A, R (*F)(A...)> struct FunctionImpl<R (*)(A...), F>
{
    static int Call(lua_State* L)
    {
        return Binding::Call<void, R, A...>::Invoke(L, &Call, F, 1, std::index_sequence_for<A...>{});
    }
    static bool Matches(lua_State* L)
    {
        return Binding::Call<void, R, A...>::Matches(L, 1, std::index_sequence_for<A...>{});
    }
    static std::string Signature() { return SignatureOf<R, A...>(); }
};
template <auto F> using Function = FunctionImpl<decltype(F), F>;

// A static member, called on the class table: argument 1 is ignored,
// parameters follow from 2.
template <class F, F function> struct StaticImpl;
template <class R, class... A, R (*F)(A...)> struct StaticImpl<R (*)(A...), F>
{
    static int Call(lua_State* L)
    {
        return Binding::Call<void, R, A...>::Invoke(L, &Call, F, 2, std::index_sequence_for<A...>{});
    }
    static bool Matches(lua_State* L)
    {
        return Binding::Call<void, R, A...>::Matches(L, 2, std::index_sequence_for<A...>{});
    }
    // Marked: it is called on the class table.
    static std::string Signature() { return "static " + SignatureOf<R, A...>(); }
};
template <auto F> using Static = StaticImpl<decltype(F), F>;

template <class F, F function> struct MethodImpl;

// A const member also runs on a box pushed as a read-only reference.
template <class C, bool constSelf> struct SelfParam
{
    static C* Read(lua_State* L, lua_CFunction member)
    {
        return ToBoxed<C>(L, 1, member, false, true, constSelf);
    }
    static bool Matches(lua_State* L)
    {
        return IsBoxOf(L, 1, constSelf ? ConstTypeName<C>() : TypeName<C>::value, KindOf<C>, false);
    }
};

// A member function: self at 1, arguments from 2.
template <class R, class C, class... A, R (C::*F)(A...)> struct MethodImpl<R (C::*)(A...), F>
{
    static int Call(lua_State* L)
    {
        return Binding::Call<C, R, A...>::Invoke(
            L, &Call,
            [L](auto&&... a) -> R
            {
                C* self = SelfParam<C, false>::Read(L, &Call);
                return (self->*F)(std::forward<decltype(a)>(a)...);
            },
            2, std::index_sequence_for<A...>{});
    }
    static bool Matches(lua_State* L)
    {
        return SelfParam<C, false>::Matches(L) &&
               Binding::Call<C, R, A...>::Matches(L, 2, std::index_sequence_for<A...>{});
    }
    static std::string Signature() { return SignatureOf<R, A...>(); }
};
template <class R, class C, class... A, R (C::*F)(A...) const> struct MethodImpl<R (C::*)(A...) const, F>
{
    static int Call(lua_State* L)
    {
        return Binding::Call<C, R, A...>::Invoke(
            L, &Call,
            [L](auto&&... a) -> R
            {
                C* self = SelfParam<C, true>::Read(L, &Call);
                return (self->*F)(std::forward<decltype(a)>(a)...);
            },
            2, std::index_sequence_for<A...>{});
    }
    static bool Matches(lua_State* L)
    {
        return SelfParam<C, true>::Matches(L) &&
               Binding::Call<C, R, A...>::Matches(L, 2, std::index_sequence_for<A...>{});
    }
    static std::string Signature() { return SignatureOf<R, A...>(); }
};
// A function whose first parameter (a reference) is self.
template <class R, class S, class... A, R (*F)(S&, A...)> struct MethodImpl<R (*)(S&, A...), F>
{
    using C = std::remove_cv_t<S>;
    static int Call(lua_State* L)
    {
        return Binding::Call<C, R, A...>::Invoke(
            L, &Call,
            [L](auto&&... a) -> R
            {
                C* self = SelfParam<C, std::is_const_v<S>>::Read(L, &Call);
                return F(*self, std::forward<decltype(a)>(a)...);
            },
            2, std::index_sequence_for<A...>{});
    }
    static bool Matches(lua_State* L)
    {
        return SelfParam<C, std::is_const_v<S>>::Matches(L) &&
               Binding::Call<C, R, A...>::Matches(L, 2, std::index_sequence_for<A...>{});
    }
    static std::string Signature() { return SignatureOf<R, A...>(); }
};
template <auto F> using Method = MethodImpl<decltype(F), F>;

// A lua_CFunction of its own, for members whose results a signature cannot
// say (an in-out parameter's value as a second result).
template <int (*F)(lua_State*)> struct Raw
{
    static int Call(lua_State* L)
    {
        return EnterEngine(L,
                           [L]
                           {
                               DeferredDeletion::ScriptCall call;
                               const int count = F(L);
                               DeferredDeletion::ScriptCall::Return();
                               return count;
                           });
    }
};

// Whether the argument stands for an object (a box, an instance table),
// whatever its class or state: never an index.
inline bool NamesObject(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    return type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA || type == LUA_TTABLE;
}

// A name registered twice: the later overload runs when its own parameter
// list matches the arguments exactly, else the earlier one. With `objectAt`,
// where the later takes an object and the earlier an index: anything there
// but a number runs the later, which takes it or refuses it (a deleted box,
// a box of another class, a boolean, nil, NaN) as any member does; read as
// an index, it would name the first entry. A string Lua reads as a number
// stays an index, as Lua's own conversions have it.
inline bool NamesIndex(lua_State* L, int index)
{
    if (!lua_isnumber(L, index))
        return false;
    const lua_Number number = lua_tonumber(L, index);
    return number == number;
}

template <class Earlier, class Later, int objectAt = 0> struct Overload
{
    static int Call(lua_State* L)
    {
        if (Later::Matches(L) || (objectAt && !NamesIndex(L, objectAt)))
            return Later::Call(L);
        return Earlier::Call(L);
    }
    static void Record(const std::string& name)
    {
        RecordName(&Call, name);
        RecordName(&Earlier::Call, name);
        RecordName(&Later::Call, name);
    }
    static std::string Signature() { return Earlier::Signature() + "\n" + Later::Signature(); }
};

// A data member as a variable: a getter and a setter.
template <class F, F member> struct FieldImpl;
template <class C, class T, T C::*M> struct FieldImpl<T C::*, M>
{
    static const T& Get(const C& self) { return self.*M; }
    static void Set(C& self, const T& value) { self.*M = value; }
    using Getter = Method<&Get>;
    using Setter = Method<&Set>;
};
template <auto M> using Field = FieldImpl<decltype(M), M>;

// A variable from accessor functions; no setter for a read-only one.
template <class G, class S = void> struct Accessors
{
    using Getter = G;
    using Setter = S;
};

// ---- Construction and collection ---------------------------------------------------

// `kind`: 0 new, 1 new_local, 2 the class call; each its own thunk, so that
// an error names the one called.
template <class F, F factory, int kind> struct ConstructorImpl;

// `new` (local false: the script hands the object to an owner or deletes it)
// and `new_local` / the class call (local true: Lua owns it). The class
// table is argument 1; parameters follow from 2.
template <class R, class... A, R (*F)(A...), int kind> struct ConstructorImpl<R (*)(A...), F, kind>
{
    static constexpr bool local = kind != 0;
    static int Call(lua_State* L)
    {
        auto construct = [L](auto&&... a)
        {
            if constexpr (std::is_pointer_v<R>)
            {
                // Classes that cannot be copied: the factory allocates.
                using T = std::remove_pointer_t<R>;
                T* made = F(std::forward<decltype(a)>(a)...);
                // Nobody else knows it yet: it goes when it cannot be pushed.
                try
                {
                    if constexpr (IsObject<T>)
                        LuaPushObject(L, made, TypeName<T>::value);
                    else
                        PushBox(L, made, TypeName<T>::value);
                }
                catch (...)
                {
                    delete made;
                    throw;
                }
            }
            else
            {
                void* storage = MemoryManager::Allocate(sizeof(R));
                R* value;
                try
                {
                    value = new (storage) R(F(std::forward<decltype(a)>(a)...));
                }
                catch (...)
                {
                    MemoryManager::Deallocate(storage);
                    throw;
                }
                PushMade(L, value);
            }
            if (local)
                RegisterOwned(L, -1);
            else if (void* made = lua_touserdata(L, -1))
                // Nobody owns it yet: the script may still take it over.
                LuaBoxRecord::MarkReleased(L, *static_cast<void**>(made));
        };
        // The new value, then the string echoes.
        return 1 + Binding::Call<void, void, A...>::Invoke(L, &Call, construct, 2,
                                                           std::index_sequence_for<A...>{});
    }
    static std::string Signature() { return SignatureOf<std::remove_pointer_t<R>, A...>(); }
};
template <auto F> using New = ConstructorImpl<decltype(F), F, 0>;
template <auto F> using NewLocal = ConstructorImpl<decltype(F), F, 1>;
template <auto F> using ClassCall = ConstructorImpl<decltype(F), F, 2>;

// Collectors: what the garbage collector (and `delete`) run on a box Lua owns.
template <class T> int CollectValue(lua_State* L)
{
    auto* value = static_cast<T*>(tolua_tousertype(L, 1, nullptr));
    if (value)
    {
        value->~T();
        MemoryManager::Deallocate(value);
    }
    return 0;
}
// Engine objects: the virtual deleting destructor, through Qel::Object.
int CollectObject(lua_State* L);
// Classes scripts never own.
int CollectNothing(lua_State* L);
// Other classes with a virtual destructor.
template <class T> int CollectDelete(lua_State* L)
{
    delete static_cast<T*>(tolua_tousertype(L, 1, nullptr));
    return 0;
}

// `delete` of an engine object: its boxes empty and Lua's ownership ends at
// once; the object goes now, or when no engine call can still hold it.
// What the application keeps for itself is refused.
template <class T> struct Delete
{
    static int Call(lua_State* L)
    {
        return EnterEngine(L,
                           [L]
                           {
                               T* self = ToBoxed<T>(L, 1, &Call, false, true);
                               if (DeferredDeletion::IsOwnedByEngine(self))
                                   Fail(L, &Call, "the engine owns this object; scripts cannot delete it");
                               DeferredDeletion::DeleteForScript(self);
                               return 0;
                           });
    }
    static std::string Signature() { return "|"; }
};

// The collector a class's boxes run, from its C++ type: engine objects are
// deleted through Qel::Object, other polymorphic classes through their
// virtual destructor, values are destroyed and their storage returned.
template <class T> lua_CFunction CollectorOf()
{
    if constexpr (!TypeName<T>::owned)
        return CollectNothing;
    else if constexpr (IsObject<T>)
        return CollectObject;
    else if constexpr (std::has_virtual_destructor_v<T>)
        return CollectDelete<T>;
    else
        return CollectValue<T>;
}

// ---- Registration ---------------------------------------------------------------------

template <class T, class = void> struct HasRecord : std::false_type
{
};
template <class T> struct HasRecord<T, std::void_t<decltype(&T::Record)>> : std::true_type
{
};

class Registrar;

// The members of one class table, one chained line each:
//
//     reg.Class<Qel::Image, Qel::Graphic>("Image")
//         .Constructors<&MakeImage>()
//         .Delete()
//         .Property<&GetTexturePath, &SetTexturePath>("texturePath")
//         .Method<&Qel::Image::GetDefaultSize>("GetDefaultSize");
//
// The table is closed when the chain's statement ends.
template <class T> class ClassBinder
{
public:
    ClassBinder(Registrar& reg, const char* name);
    ClassBinder(ClassBinder&& other) : reg(other.reg), open(other.open) { other.open = false; }
    ~ClassBinder();
    ClassBinder(const ClassBinder&) = delete;
    ClassBinder& operator=(const ClassBinder&) = delete;

    // A thunk type (Method<...>, Overload<...>, Static<...>); a Raw one may
    // give the text of its signature.
    template <class F> ClassBinder& Function(const char* name, const char* signature = nullptr);
    // A member function, or a function taking self first.
    template <auto F> ClassBinder& Method(const char* name) { return Function<Binding::Method<F>>(name); }
    // A static member, called on the class table.
    template <auto F> ClassBinder& Static(const char* name) { return Function<Binding::Static<F>>(name); }
    // A name registered twice: `Later` runs when its parameters match.
    template <auto Earlier, auto Later> ClassBinder& Overload(const char* name)
    {
        Function<Binding::Method<Earlier>>(name);
        return Function<Binding::Overload<Binding::Method<Earlier>, Binding::Method<Later>>>(name);
    }
    // The same where `Earlier` takes an index and `Later` an object, both
    // as argument 2: an object never reads as an index.
    template <auto Earlier, auto Later> ClassBinder& IndexOrObject(const char* name)
    {
        Function<Binding::Method<Earlier>>(name);
        return Function<Binding::Overload<Binding::Method<Earlier>, Binding::Method<Later>, 2>>(name);
    }
    template <class V> ClassBinder& Variable(const char* name);
    // A variable read through `G` and, when given, written through `S`.
    template <auto G, auto S = nullptr> ClassBinder& Property(const char* name);
    // A data member, read and written.
    template <auto M> ClassBinder& Field(const char* name) { return Variable<Binding::Field<M>>(name); }
    // A class-wide variable, reached on the class table as through any
    // instance: what comes first (the table, a box) is passed over.
    template <auto G, auto S> ClassBinder& StaticProperty(const char* name)
    {
        return Variable<Accessors<Binding::Static<G>, Binding::Static<S>>>(name);
    }
    template <auto F> ClassBinder& Constructors();
    // `delete`: the object is destroyed at once.
    ClassBinder& Delete();
    ClassBinder& Constant(const char* name, lua_Number value);

private:
    Registrar& reg;
    bool open = true;
};

class Registrar
{
public:
    explicit Registrar(lua_State* L) : L(L) {}

    lua_State* GetState() const { return L; }

    // tolua_module and tolua_beginmodule; null: the globals.
    void BeginModule(const char* name);
    void EndModule();
    // The class table `name` in the current module, with its usertype, base
    // ("" for none) and collector.
    void Class(const char* name, const char* type, const char* base, lua_CFunction collector);
    // The class table of T, with its usertype, its base's (checked to be a
    // C++ base of T; none for void) and the collector T's type calls for,
    // opened for its members.
    template <class T, class Base = void> ClassBinder<T> Class(const char* name)
    {
        static_assert(std::is_void_v<Base> || std::is_base_of_v<Base, T>, "the base must be a C++ base");
        const char* base = "";
        if constexpr (!std::is_void_v<Base>)
            base = TypeName<Base>::value;
        tolua_usertype(L, TypeName<T>::value);
        Class(name, TypeName<T>::value, base, CollectorOf<T>());
        return ClassBinder<T>(*this, name);
    }
    // The same with a collector of the class's own.
    template <class T, class Base = void> ClassBinder<T> Class(const char* name, lua_CFunction collector)
    {
        static_assert(std::is_void_v<Base> || std::is_base_of_v<Base, T>, "the base must be a C++ base");
        const char* base = "";
        if constexpr (!std::is_void_v<Base>)
            base = TypeName<Base>::value;
        tolua_usertype(L, TypeName<T>::value);
        Class(name, TypeName<T>::value, base, collector);
        return ClassBinder<T>(*this, name);
    }
    // Opens a class table for its members.
    void BeginClass(const char* name);
    void EndClass();

    void Constant(const char* name, lua_Number value);

    // `signature`: the text of a Raw thunk, whose own cannot be derived.
    template <class T> void Function(const char* name, const char* signature = nullptr)
    {
        std::string fullName = GetPath(name);
        if constexpr (HasRecord<T>::value)
            T::Record(fullName);
        else
            RecordName(&T::Call, fullName);
        if constexpr (HasSignature<T>::value)
            RecordSignature(&T::Call, &T::Signature);
        else if (signature)
            RecordSignature(&T::Call, signature);
        tolua_function(L, name, &T::Call);
    }

    template <class V> void Variable(const char* name)
    {
        RecordName(&V::Getter::Call, GetPath(name));
        RecordSignature(&V::Getter::Call, &V::Getter::Signature);
        RecordGetter(&V::Getter::Call);
        lua_CFunction setter = nullptr;
        if constexpr (!std::is_void_v<typename V::Setter>)
        {
            RecordName(&V::Setter::Call, GetPath(name));
            RecordSignature(&V::Setter::Call, &V::Setter::Signature);
            setter = &V::Setter::Call;
        }
        tolua_variable(L, name, &V::Getter::Call, setter);
    }

    // new, new_local and the class call from one factory.
    template <auto F> void Constructors()
    {
        Function<New<F>>("new");
        Function<NewLocal<F>>("new_local");
        Function<ClassCall<F>>(".call");
    }

private:
    std::string GetPath(const char* name) const;

    lua_State* L;
    std::string path[8];
    int depth = 0;
};

template <class T> ClassBinder<T>::ClassBinder(Registrar& reg, const char* name) : reg(reg)
{
    reg.BeginClass(name);
}
template <class T> ClassBinder<T>::~ClassBinder()
{
    if (open)
        reg.EndClass();
}
template <class T>
template <class F>
ClassBinder<T>& ClassBinder<T>::Function(const char* name, const char* signature)
{
    reg.template Function<F>(name, signature);
    return *this;
}
template <class T> template <class V> ClassBinder<T>& ClassBinder<T>::Variable(const char* name)
{
    reg.template Variable<V>(name);
    return *this;
}
template <class T> template <auto G, auto S> ClassBinder<T>& ClassBinder<T>::Property(const char* name)
{
    if constexpr (std::is_same_v<decltype(S), std::nullptr_t>)
        return Variable<Accessors<Binding::Method<G>>>(name);
    else
        return Variable<Accessors<Binding::Method<G>, Binding::Method<S>>>(name);
}
template <class T> template <auto F> ClassBinder<T>& ClassBinder<T>::Constructors()
{
    reg.template Constructors<F>();
    return *this;
}
template <class T> ClassBinder<T>& ClassBinder<T>::Delete()
{
    return Function<Binding::Delete<T>>("delete");
}
template <class T> ClassBinder<T>& ClassBinder<T>::Constant(const char* name, lua_Number value)
{
    reg.Constant(name, value);
    return *this;
}

// Replaces tolua.cast, takeownership and releaseownership with checked forms.
void OpenCheckedUtilities(lua_State* L);
} // namespace Binding
} // namespace Qel

// Names a bound type; at global scope.
#define QEL_BINDING_TYPE(T, name)                                                                            \
    template <> struct Qel::Binding::TypeName<T>                                                             \
    {                                                                                                        \
        static constexpr const char* value = name;                                                           \
        static constexpr bool owned = true;                                                                  \
    }

// Names a bound type that scripts never own (singletons, descriptors and
// members of the engine, input components): its boxes collect nothing.
#define QEL_BINDING_UNOWNED_TYPE(T, name)                                                                    \
    template <> struct Qel::Binding::TypeName<T>                                                             \
    {                                                                                                        \
        static constexpr const char* value = name;                                                           \
        static constexpr bool owned = false;                                                                 \
    }
