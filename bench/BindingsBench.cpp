// The cost of calling into the Qel module, as a ratio to a plain
// lua_CFunction doing the same work on a plain userdata of two floats:
// v:CalcLength(), v.x, a + b, Qel.Floor(x), and a property read and written
// through its reflection descriptor (against a plain getter and setter of an
// int field). The "Fair" ones compare with a userdata that has a method table
// and a C __index for its fields, as a hand-written binding would. Both loops run in the same iteration;
// "ratio" is binding time over plain time.
#include "Bindings/QelModule.h"
#include "Common/MemoryManager.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace
{
const int Loop = 1000;

struct Plain
{
    float x;
    float y;
};

Plain* ToPlain(lua_State* L, int index)
{
    return static_cast<Plain*>(lua_touserdata(L, index));
}
int PlainVector(lua_State* L)
{
    auto* v = static_cast<Plain*>(lua_newuserdata(L, sizeof(Plain)));
    v->x = float(lua_tonumber(L, 1));
    v->y = float(lua_tonumber(L, 2));
    return 1;
}
int PlainLength(lua_State* L)
{
    Plain* v = ToPlain(L, 1);
    lua_pushnumber(L, std::sqrt(v->x * v->x + v->y * v->y));
    return 1;
}
int PlainX(lua_State* L)
{
    lua_pushnumber(L, ToPlain(L, 1)->x);
    return 1;
}
int PlainAdd(lua_State* L)
{
    Plain* a = ToPlain(L, 1);
    Plain* b = ToPlain(L, 2);
    auto* sum = static_cast<Plain*>(lua_newuserdata(L, sizeof(Plain)));
    sum->x = a->x + b->x;
    sum->y = a->y + b->y;
    return 1;
}
int PlainFloor(lua_State* L)
{
    lua_pushnumber(L, std::floor(lua_tonumber(L, 1)));
    return 1;
}
int PlainObject(lua_State* L)
{
    *static_cast<int*>(lua_newuserdata(L, sizeof(int))) = 0;
    return 1;
}
int PlainGet(lua_State* L)
{
    lua_pushnumber(L, *static_cast<int*>(lua_touserdata(L, 1)));
    return 1;
}
int PlainSet(lua_State* L)
{
    *static_cast<int*>(lua_touserdata(L, 1)) = int(lua_tonumber(L, 2));
    return 0;
}

// The fair peer: a userdata with a method table and a C __index for fields,
// its methods checking self as a binding does.
int FairVector(lua_State* L)
{
    auto* v = static_cast<Plain*>(lua_newuserdata(L, sizeof(Plain)));
    v->x = float(lua_tonumber(L, 1));
    v->y = float(lua_tonumber(L, 2));
    luaL_getmetatable(L, "fair");
    lua_setmetatable(L, -2);
    return 1;
}
int FairLength(lua_State* L)
{
    auto* v = static_cast<Plain*>(luaL_checkudata(L, 1, "fair"));
    lua_pushnumber(L, std::sqrt(v->x * v->x + v->y * v->y));
    return 1;
}
int FairIndex(lua_State* L)
{
    auto* v = static_cast<Plain*>(luaL_checkudata(L, 1, "fair"));
    size_t length = 0;
    const char* key = lua_tolstring(L, 2, &length);
    if (key && length == 1 && (key[0] == 'x' || key[0] == 'y'))
    {
        lua_pushnumber(L, key[0] == 'x' ? v->x : v->y);
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

void OpenFairPeer(lua_State* L)
{
    luaL_newmetatable(L, "fair");
    lua_newtable(L);
    lua_pushcfunction(L, FairLength);
    lua_setfield(L, -2, "length");
    lua_pushcclosure(L, FairIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    lua_pushcfunction(L, FairVector);
    lua_setglobal(L, "fair");
}

lua_State* MakeState()
{
    // Value copies come from the engine's heap, as in the program.
    static Qel::MemoryHeap* heap = Qel::MemoryManager::CreateHeap(3, 314572800, "Common", 4, 11, 20);
    if (!heap)
        std::abort();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    tolua_Qel_open(L);
    const luaL_Reg plain[] = {{"vector", PlainVector}, {"length", PlainLength}, {"x", PlainX},
                              {"add", PlainAdd},       {"floor", PlainFloor},   {"object", PlainObject},
                              {"get", PlainGet},       {"set", PlainSet},       {nullptr, nullptr}};
    luaL_register(L, "plain", plain);
    lua_pop(L, 1);
    OpenFairPeer(L);
    return L;
}

int Compile(lua_State* L, const char* loop)
{
    std::string chunk =
        std::string("local v, w, pv, pw = Qel.Vector2(3, 4), Qel.Vector2(1, 2), "
                    "plain.vector(3, 4), plain.vector(1, 2)\n"
                    "local fv = fair(3, 4)\n"
                    "local length, x, add, floor = plain.length, plain.x, plain.add, plain.floor\n"
                    "local marker = Qel.ClassRegistry:CreateObject('Qel::Marker')\n"
                    "local frame = Qel.ClassRegistry:FindClass('Qel::Marker'):FindProperty('Frame', false)\n"
                    "local po, get, set = plain.object(), plain.get, plain.set\n"
                    "return function() for i = 1, ") +
        std::to_string(Loop) + " do " + loop + " end end";
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        std::abort();
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

double Run(lua_State* L, int function)
{
    auto start = std::chrono::steady_clock::now();
    lua_rawgeti(L, LUA_REGISTRYINDEX, function);
    lua_call(L, 0, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Compare(benchmark::State& state, const char* bindingLoop, const char* plainLoop)
{
    lua_State* L = MakeState();
    int binding = Compile(L, bindingLoop);
    int plain = Compile(L, plainLoop);
    double bindingSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state)
    {
        bindingSeconds += Run(L, binding);
        plainSeconds += Run(L, plain);
    }
    double calls = double(state.iterations()) * Loop;
    state.counters["binding_ns"] = bindingSeconds / calls * 1e9;
    state.counters["plain_ns"] = plainSeconds / calls * 1e9;
    state.counters["ratio"] = bindingSeconds / plainSeconds;
    lua_close(L);
}

void BM_CalcLength(benchmark::State& state)
{
    Compare(state, "local r = v:CalcLength()", "local r = length(pv)");
}
void BM_FieldX(benchmark::State& state)
{
    Compare(state, "local r = v.x", "local r = x(pv)");
}
void BM_Add(benchmark::State& state)
{
    Compare(state, "local r = v + w", "local r = add(pv, pw)");
}
void BM_Floor(benchmark::State& state)
{
    // Both look the function up in a global table.
    Compare(state, "local r = Qel.Floor(i * 0.5)", "local r = plain.floor(i * 0.5)");
}
void BM_CalcLengthFair(benchmark::State& state)
{
    Compare(state, "local r = v:CalcLength()", "local r = fv:length()");
}
void BM_FieldXFair(benchmark::State& state)
{
    Compare(state, "local r = v.x", "local r = fv.x");
}
void BM_PropertyReadWrite(benchmark::State& state)
{
    Compare(state, "frame:SetValue(marker, frame:GetValue(marker) + 1)", "set(po, get(po) + 1)");
}
} // namespace

BENCHMARK(BM_CalcLength);
BENCHMARK(BM_CalcLengthFair);
BENCHMARK(BM_FieldX);
BENCHMARK(BM_FieldXFair);
BENCHMARK(BM_Add);
BENCHMARK(BM_Floor);
BENCHMARK(BM_PropertyReadWrite);
BENCHMARK_MAIN();
