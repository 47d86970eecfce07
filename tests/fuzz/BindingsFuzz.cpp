// Calls the value-type members, operators, variables and math functions of
// the Qel module with argument lists decoded from the input: nil, NaN,
// infinities, huge numbers, strings, tables, userdata of other kinds,
// missing and extra arguments. A script error is fine; a crash or undefined
// behaviour is not.
//
// Input: repeated records of one byte choosing the callee, one byte giving
// the argument count (0 to 5), then one byte per argument choosing a value
// (two more bytes for a value taken from the input).
#include "Bindings/QelModule.h"
#include "Common/Diagnostics.h"
#include "Common/MemoryManager.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" const char* __asan_default_options()
{
    // A script may ask for more memory than there is: the allocation fails
    // and the binding reports it. Values made with `new` are the script's
    // to hand on; unreferenced, they stay.
    return "allocator_may_return_null=1:detect_leaks=0";
}

namespace
{
// Each entry evaluates to a function of the arguments.
const char* const Callees[] = {
    "owned(Qel.StringVector.new)", "Qel.StringVector.new_local", "Qel.StringVector",
    "Qel.StringVector['.geti']", "Qel.StringVector['.seti']", "Qel.StringVector.push_back",
    "Qel.StringVector.size", "capped_resize", "Qel.Matrix32.CalcInversed", "Qel.Matrix32.TransformVector",
    "Qel.Matrix32['.mul']", "owned(Qel.Vector2.new)", "Qel.Vector2.new_local", "Qel.Vector2",
    "Qel.Vector2['.add']", "Qel.Vector2['.sub']", "Qel.Vector2['.mul']", "Qel.Vector2['.div']",
    "Qel.Vector2['.eq']", "Qel.Vector2.Normalize", "Qel.Vector2.CalcLength", "owned(Qel.IntVector2.new)",
    "Qel.IntVector2", "Qel.IntVector2['.add']", "Qel.IntVector2['.sub']", "Qel.IntVector2['.eq']",
    "owned(Qel.Aabb2.new)", "Qel.Aabb2", "Qel.Aabb2.IsEmpty", "Qel.Aabb2.IncludePoint",
    "owned(Qel.Color.new)", "Qel.Color", "Qel.Color['.mul']", "Qel.Color['.eq']", "owned(Qel.RandomPair.new)",
    "Qel.RandomPair", "Qel.Trunc", "Qel.Round", "Qel.Floor", "Qel.Ceil", "Qel.Rand", "Qel.Random",
    "Qel.SetRand", "Qel.Mod", "Qel.FMod", "Qel.Cos", "Qel.Sin", "Qel.Sqrt", "Qel.ATan", "Qel.Tan", "Qel.Pow",
    "Qel.RadiansToDegrees", "Qel.DegreesToRadians", "Qel.EpsilonEqual", "Qel.DotProduct", "Qel.CrossProduct",
    "Qel.Matrix32", "tolua.cast", "tolua.takeownership", "tolua.releaseownership", "tolua.type",
    // Through tolua++'s events.
    "function(a, b) return a + b end", "function(a, b) return a - b end", "function(a, b) return a * b end",
    "function(a, b) return a / b end", "function(a, b) return a == b end", "function(a, b) return a[b] end",
    "function(a, b, c) a[b] = c end", "function(a) return -a end", "function(a, ...) return a(...) end"};
const int CalleeCount = int(sizeof(Callees) / sizeof(Callees[0]));

// Returns the maker of the values an argument can take, bound to the
// module's tables as they are before any input can change them.
const char* const ValuesChunk = R"(
local V, I, A, C, R, S = Qel.Vector2, Qel.IntVector2, Qel.Aabb2, Qel.Color, Qel.RandomPair, Qel.StringVector
local resize, new, push_back = S.resize, S.new_local, S.push_back
-- What `new` makes is the script's to hand on; here Lua takes it.
local take = tolua.takeownership
function owned(new)
  return function(...) local v = new(...) take(v) return v end
end
-- The engine's heap refuses what would exhaust the machine.
function capped_resize(s, n, ...)
  if type(n) == 'number' and n > 100000 then n = 100000 + n % 7 end
  return resize(s, n, ...)
end
return function()
local sv = new(S) push_back(sv, 'a') push_back(sv, 'b')
return {
  0/0, 1/0, -1/0, 1e300, -1e300, 2^31, -2^31, 2^32, 2^53, -1, 0, -0.0, 0.5, 1, 2, 3, 7, 8, 255, 256, 300,
  65535, 65536, 2147483647, -2147483648, 0.001,
  '', 'x', '12', 'Qel::Vector2', 'Qel::Object', 'Qel::Color', 'const Qel::Vector2', 'tolua_ubox', 'mins', 'x',
  'y', 'r', 'a', 'size', 'width', '_11', 'transform',
  {}, setmetatable({}, {__index = function() error('index') end}), true, false, print, coroutine.create(function() end),
  newproxy(), newproxy(true),
  V(3, 4), V(0, 0), V(-1, 1e30), I(2147483647, -2147483648), I(1, 2), A(0, 0, 10, 5), A(1, 1, 0, 0),
  C(255, 128, 0), C(255, 255, 255, 255), R(1, 2), sv, new(S), V, C,
}
end
)";
const int NumberSlots = 2; // kinds 254 and 255: numbers from the input

lua_State* L = nullptr;
int callees = 0;    // registry reference of the callee table
int valueMaker = 0; // registry reference of the function making the values
int values = 0;     // registry reference of the value table
int valueCount = 0;

void Fail(const char* what)
{
    fprintf(stderr, "%s: %s\n", what, lua_tostring(L, -1));
    std::abort();
}

void SetUp()
{
    Qel::SetErrorHandler([](const char*, void*) {}, nullptr);
    Qel::Detail::SetReportsThrow(true);
    // Value copies come from the engine's heap, as in the program.
    if (!Qel::MemoryManager::CreateHeap(3, 64 << 20, "Common", 4, 11, 20))
        std::abort();
    L = luaL_newstate();
    luaL_openlibs(L);
    tolua_Qel_open(L);

    if (luaL_loadstring(L, ValuesChunk) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        Fail("values");
    valueMaker = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_newtable(L);
    for (int i = 0; i < CalleeCount; ++i)
    {
        std::string chunk = std::string("return ") + Callees[i];
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            Fail(Callees[i]);
        lua_rawseti(L, -2, i + 1);
    }
    callees = luaL_ref(L, LUA_REGISTRYINDEX);
}

// A fresh set of values for every input, so that one input's changes do
// not carry over.
void MakeValues()
{
    if (values)
        luaL_unref(L, LUA_REGISTRYINDEX, values);
    lua_rawgeti(L, LUA_REGISTRYINDEX, valueMaker);
    if (lua_pcall(L, 0, 1, 0) != 0)
        Fail("values");
    valueCount = int(lua_objlen(L, -1));
    values = luaL_ref(L, LUA_REGISTRYINDEX);
}

// Pushes the argument that the next bytes choose; false at the end of the
// input. Kind 253 is nil, 254 and 255 numbers built from two input bytes.
bool PushArgument(const uint8_t*& data, const uint8_t* end)
{
    if (data == end)
        return false;
    uint8_t kind = *data++;
    if (kind >= 256 - NumberSlots)
    {
        if (end - data < 2)
            return false;
        int raw = int16_t(uint16_t(data[0] | (data[1] << 8)));
        data += 2;
        lua_pushnumber(L, kind == 255 ? raw : raw / 64.0);
    }
    else if (kind == 253 || kind % 128 >= valueCount)
        lua_pushnil(L);
    else
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, values);
        lua_rawgeti(L, -1, kind % 128 + 1);
        lua_remove(L, -2);
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!L)
        SetUp();
    MakeValues();
    const uint8_t* end = data + size;
    int calls = 0;
    while (end - data >= 2 && calls++ < 64)
    {
        int callee = data[0] % CalleeCount;
        int count = data[1] % 6;
        data += 2;
        lua_settop(L, 0);
        lua_rawgeti(L, LUA_REGISTRYINDEX, callees);
        lua_rawgeti(L, -1, callee + 1);
        lua_remove(L, 1);
        int pushed = 0;
        while (pushed < count && PushArgument(data, end))
            ++pushed;
        lua_pcall(L, pushed, 0, 0);
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
