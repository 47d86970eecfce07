// Calls every member of every class of the Qel module, and reads and writes
// every variable, with arguments decoded from the input: objects of every
// class, nil, numbers of every kind, strings and foreign values. A script
// error is fine; a crash or undefined behaviour is not.
//
// Members that write files, open documents or change what is mounted are
// left out: they would act on the machine running the fuzzer.
//
// Input: repeated records of two bytes choosing the callee, one byte giving
// the argument count (0 to 4), then one byte per argument choosing a value.
// Script wrappers among the values run every hook they have; each hook takes
// its next byte from the input's end and acts on it: deletes a value, drops
// one and collects, collects, empties the root scene or the cursors, calls a
// member (hooks inside hooks), changes the list that holds the hook's actor
// (the list whose change may be running the hook) or deletes that list's
// owner, so that objects and lists go or change while the engine is inside
// calls on them, and while an actor's destruction runs its children's hooks.
//
// The application runs (headless), so that what the engine holds (its
// scenes, the cursor manager's copies, a font's glyph) and animators it made
// (`Create`, a scene file, a copy) are among the values offered to every
// owner, and so are script classes answering CreateInstance with any value.
#include "Bindings/QelModule.h"
#include "Common/BundleSystem.h"
#include "Common/Diagnostics.h"
#include "Common/FileSystem.h"
#include "Common/MemoryManager.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" const char* __asan_default_options()
{
    // Objects made with `new` and never handed on stay, as in a game.
    return "allocator_may_return_null=1:detect_leaks=0";
}

namespace
{
// Builds the callee list and returns the maker of the argument values.
const char* const SetUpChunk = R"(
local skip = {
  SaveStringToFile = true, ShellExecute = true, SaveApplicationData = true, DeleteProfile = true,
  CopyFile = true, Rename = true, CreateDirectory = true, RemoveDirectory = true, DeleteFile = true,
  MountDirectory = true, MountPackage = true, Unmount = true, SetBundlePathForWriting = true,
  SavePreloadingListToFile = true, StartPreloading = true, ReleaseSoundResource = true,
  MainLoop = true, -- would run until a hook ends it
}
callees = {}
local classes = {}
for name, value in pairs(Qel) do
  if type(value) == 'function' and not skip[name] then
    callees[#callees + 1] = value
  elseif type(value) == 'table' and getmetatable(value) ~= nil then
    classes[#classes + 1] = value
  end
end
table.sort(classes, function(a, b) return tolua.type(a) < tolua.type(b) end)
for _, class in ipairs(classes) do
  local names = {}
  for key, member in pairs(class) do
    if type(member) == 'function' and type(key) == 'string' and not skip[key] and key:sub(1, 2) ~= '__' then
      names[#names + 1] = key
    end
  end
  table.sort(names)
  for _, key in ipairs(names) do callees[#callees + 1] = class[key] end
  local variables = {}
  for key in pairs(rawget(class, '.get') or {}) do variables[#variables + 1] = key end
  table.sort(variables)
  for _, key in ipairs(variables) do
    callees[#callees + 1] = function(o) return o[key] end
    callees[#callees + 1] = function(o, v)
      -- A collection's count is capped: the engine's heap refuses the rest.
      if key == 'count' and type(v) == 'number' and v > 1000 then v = 1000 end
      o[key] = v
    end
  end
end
local values
-- The list each wrapper of the values was put in, by the wrapper.
local homes = setmetatable({}, {__mode = 'k'})
local depth = 0
-- Hooks that run during the set-up do nothing.
plan, planAt = '', 0
-- Changes a list the way `pick` says.
local function change(list, pick)
  local way = pick % 6
  if way == 0 then list:Clear()
  elseif way == 1 then list.count = pick % 3
  elseif way == 2 then list:Remove(0)
  elseif way == 3 then list:Extract(list.count - 1)
  elseif way == 4 then list:Insert(0, Qel.Actor.new())
  else for i = 1, 9 do list:Add(Qel.Actor.new()) end end
end
-- What a hook does, from the next byte of `plan` (read from its end).
local function mutate(self)
  if planAt < 1 or depth > 1 then return end
  local byte = plan:byte(planAt) planAt = planAt - 1
  local action, pick = byte % 8, math.floor(byte / 8) + 1
  depth = depth + 1
  pcall(function()
    if action == 1 then
      collectgarbage('collect')
    elseif action == 2 then
      local v = values[pick]
      if v ~= nil and type(v) ~= 'number' then local d = v.delete if d then d(v) end end
    elseif action == 3 then
      values[pick] = nil collectgarbage('collect')
    elseif action == 4 then
      Qel.Application.GetInstance():CleanupRootScene()
    elseif action == 5 then
      Qel.Application.GetInstance():CleanupCursorManager()
    elseif action == 6 then
      local callee = callees[(pick * 97) % #callees + 1]
      callee(values[pick], values[(pick + 1) % #values + 1])
    elseif action == 7 then
      local home = homes[self]
      if home then change(home[1], pick) end
    elseif action == 0 then
      local home = homes[self]
      if home then home[2]:delete() end
    end
  end)
  depth = depth - 1
end
local hookNames = {'Update', 'OnBasePathChanged', 'Assign', 'AssignRecursive', 'HitTestInContext',
  'RenderInContext', 'SetCursor', 'DoFocusedInput', 'DoModalInput', 'DoOtherInput', 'WantFocus',
  'WantInput', 'OnButtonClick', 'OnSliderChange', 'OnEditChange', 'CreateInstance', 'GetValue',
  'SetValue', 'GetCollection', 'OnUpdate'}
local hooks = {}
for _, name in ipairs(hookNames) do hooks[name] = function(self) mutate(self) end end
-- Puts a wrapper in the owner's list, remembering where.
local function home(owner, wrapper)
  owner.actors:Add(wrapper)
  homes[wrapper] = {owner.actors, owner}
  return wrapper
end
local app = Qel.Application.GetInstance()
app:Startup()
local registry = Qel.ClassRegistry:GetInstance()
local function class(name, base, answer)
  local c = Qel.Lua__ClassInfo(name, registry:FindClass(base))
  c:tolua__set_instance({CreateInstance = function() mutate() return answer(c) end})
  return c
end
local function cursorOf(c)
  local g = Qel.Graphic.new() g:OverrideClassInfo(c)
  for i, name in ipairs({'Loop', 'FadeOut'}) do
    local m = Qel.Marker.new() m.name, m.frame = name, i g.markers:Add(m)
  end
  return g
end
-- A font's glyph, read once through a script class.
local glyph = registry:CreateObject('Qel::FontChar')
class('Glyph', 'Qel::FontChar', function(c) glyph:OverrideClassInfo(c) return glyph end)
Qel.CreateSceneFromFile('Text.scene'):delete()
-- Answers whatever value comes next.
local answered = 0
local answering = class('Answering', 'Qel::Graphic', function()
  answered = answered + 1 return values[answered % #values + 1] end)
-- The cursor manager's copy of a cursor is the one its class made.
local kept
local keeper = class('Keeper', 'Qel::Graphic', function(c) kept = Qel.Graphic.new() kept:OverrideClassInfo(c) return kept end)
local function addEngineValues()
  local image = Qel.Image()
  local read = Qel.CreateSceneFromFile('Animated.scene')
  local copy = read:Clone()
  local area = Qel.Graphic.new() app.rootScene.actors:Add(area)
  kept = nil pcall(area.SetCursor, area, 0, cursorOf(keeper))
  for _, v in pairs({app.skin, app.rootScene, glyph, image, image.animators:Create('Position'), read,
      read.animators:Find('Position'), copy, copy.animators:Find('Position'), area, kept,
      cursorOf(answering), 'Answering'}) do
    values[#values + 1] = v
  end
end
return function()
  values = {0/0, 1/0, -1e300, 2^32, -1, 0, 0.5, 1, 3, 4, 17, 20, 2147483647, '', 'x', 'Trigger',
    'Qel::Actor', 'a/b', '12', {}, true, false, newproxy()}
  for _, class in ipairs(classes) do
    if rawget(class, '.call') then
      local ok, object = pcall(class)
      if ok and object ~= nil then
        -- Bound, wrappers run the hooks; a script property descriptor
        -- with nothing bound would end the process when asked for a value.
        if class.tolua__set_instance then pcall(object.tolua__set_instance, object, hooks) end
        values[#values + 1] = object
      end
    end
  end
  local root = Qel.Actor() root.compound = true
  local child = Qel.Actor.new() child.compound = true root.actors:Add(child)
  values[#values + 1] = root
  values[#values + 1] = child
  values[#values + 1] = root.actors
  values[#values + 1] = root.markers
  values[#values + 1] = root.animators
  values[#values + 1] = root.animators:Create('Trigger')
  values[#values + 1] = Qel.ClassRegistry:FindClass('Qel::Marker')
  values[#values + 1] = Qel.ClassRegistry:FindClass('Qel::Marker'):FindProperty('Frame')
  -- Wrappers in the tree and outside it, a scene holding controls.
  local scene = home(child, Qel.Lua__Scene.new()) scene:tolua__set_instance(hooks)
  values[#values + 1] = scene
  for _, class in ipairs({Qel.Lua__Actor, Qel.Lua__Graphic, Qel.Lua__Control, Qel.Lua__Scene}) do
    local inside = class.new() inside.compound = true home(scene, inside) inside:tolua__set_instance(hooks)
    local outside = class() outside.compound = true outside:tolua__set_instance(hooks)
    local below = home(outside, Qel.Lua__Actor.new()) below:tolua__set_instance(hooks)
    -- Beside it in the list, to be left there or dropped with it.
    outside.actors:Add(Qel.Actor.new())
    values[#values + 1] = inside
    values[#values + 1] = outside
    values[#values + 1] = below
  end
  for _, class in ipairs({Qel.Slider, Qel.Edit, Qel.Button}) do
    local control = class.new() scene.actors:Add(control) values[#values + 1] = control
  end
  local listener = Qel.Lua__ApplicationListener() listener:tolua__set_instance(hooks)
  values[#values + 1] = listener
  -- The hooks above may have emptied or replaced what the engine holds.
  pcall(addEngineValues)
  return values
end, function()
  -- Wrappers left in the application's scenes would run their hooks while
  -- the process exits, after the statics they need.
  local app = Qel.Application.GetInstance()
  pcall(app.CleanupRootScene, app)
  pcall(app.CleanupCursorManager, app)
  pcall(function() app.skin.actors:Clear() end)
end
)";

lua_State* L = nullptr;
int callees = 0;
int calleeCount = 0;
int valueMaker = 0;
int emptier = 0;
int values = 0;
int valueCount = 0;

void Fail(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", what, lua_tostring(L, -1));
    std::abort();
}

// The files the set-up reads: a scene whose image has an animator, and a
// text whose font's glyph comes from a script class.
const char* const GameFiles[][2] = {
    {"Animated.scene",
     "\"Qel::Image\" { Name \"i\" Animators [ \"Qel::TypedAnimator<Qel::Vector2>\" { Property "
     "\"Position@Qel::Graphic\" Frames [ 0 ] Attributes [ 0 ] Keys [ [ 1 2 ] ] } ] }"},
    {"Text.scene", "\"Qel::Text\" { Name \"t\" FontName \"Glyphs\" Text \"A\" }"},
    {"Fonts/Glyphs.fnt", "\"Qel::Font\" { Characters [ \"Glyph\" { CharCode 65 TexSize [ 8 8 ] } ] }"},
};

std::string gameDirectory;

void RemoveGame()
{
    std::error_code ignored;
    std::filesystem::remove_all(gameDirectory, ignored);
}

void MountGame()
{
    char pattern[] = "/tmp/fuzz_script_api.XXXXXX";
    if (!mkdtemp(pattern))
        std::abort();
    gameDirectory = pattern;
    std::atexit(RemoveGame);
    for (const auto& file : GameFiles)
    {
        const std::filesystem::path path = gameDirectory + "/" + file[0];
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << file[1];
    }
    Qel::BundleSystem::GetInstance()->MountDirectory(gameDirectory + "/");
}

void SetUp()
{
    Qel::SetErrorHandler([](const char*, void*) {}, nullptr);
    Qel::Detail::SetReportsThrow(true);
    if (!Qel::MemoryManager::CreateHeap(3, 64 << 20, "Common", 4, 11, 20))
        std::abort();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Before the application, which the hooks reach: singletons go in the
    // reverse order of their making, and the application's end uses it.
    Qel::FileSystem::GetInstance();
    MountGame();
    L = luaL_newstate();
    luaL_openlibs(L);
    tolua_Qel_open(L);
    if (luaL_loadstring(L, SetUpChunk) != 0 || lua_pcall(L, 0, 2, 0) != 0)
        Fail("set-up");
    emptier = luaL_ref(L, LUA_REGISTRYINDEX);
    valueMaker = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "callees");
    calleeCount = int(lua_objlen(L, -1));
    callees = luaL_ref(L, LUA_REGISTRYINDEX);
}

// Fresh values for every input.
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

void PushArgument(uint8_t kind)
{
    if (kind == 255 || kind >= valueCount)
    {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, values);
    lua_rawgeti(L, -1, kind + 1);
    lua_remove(L, -2);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!L)
        SetUp();
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    lua_setglobal(L, "plan");
    lua_pushnumber(L, lua_Number(size));
    lua_setglobal(L, "planAt");
    MakeValues();
    const uint8_t* end = data + size;
    int calls = 0;
    while (end - data >= 3 && calls++ < 64)
    {
        const int callee = (data[0] | (data[1] << 8)) % calleeCount;
        const int count = data[2] % 5;
        data += 3;
        lua_settop(L, 0);
        lua_rawgeti(L, LUA_REGISTRYINDEX, callees);
        lua_rawgeti(L, -1, callee + 1);
        lua_remove(L, 1);
        int pushed = 0;
        for (; pushed < count && data < end; ++pushed)
            PushArgument(*data++);
        lua_pcall(L, pushed, 0, 0);
    }
    lua_settop(L, 0);
    lua_rawgeti(L, LUA_REGISTRYINDEX, emptier);
    lua_pcall(L, 0, 0, 0);
    lua_settop(L, 0);
    // Protected, as a game's collections run inside its script: a hook's
    // error kept by a finalizer is a script error there.
    lua_pushcfunction(L,
                      [](lua_State* state)
                      {
                          lua_gc(state, LUA_GCCOLLECT, 0);
                          return 0;
                      });
    lua_pcall(L, 0, 0, 0);
    lua_settop(L, 0);
    return 0;
}
