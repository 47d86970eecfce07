/*
 * Hosts scripts in a Lua state. CreateState builds the state over the memory manager, sets a panic
 * handler and the debugger context, then runs OpenPackage, which installs package.path,
 * package.loaded and the host's globals. LoadScriptFile compiles chunks read through the bundles
 * and names them "@" plus the normalized path; GetCallerScriptPath later reads that name back from
 * the call stack. Require resolves names through package.path and caches results in the registry's
 * _LOADED table. LuaPushObject gives each live engine object one cached box, with the metatable of
 * its most derived bound class.
 */
#include "Common/LuaCore.h"
#include "Common/DeferredDeletion.h"
#include "Common/BundleSystem.h"
#include "Common/Diagnostics.h"
#include "Common/FileSystem.h"
#include "Common/LuaBoxRecord.h"
#include "Common/LuaObjectBoxes.h"
#include "Common/MemoryManager.h"
#include "Common/Object.h"
#include "Common/Path.h"
#include "Debugger/CFunctionGuard.h"
#include "Debugger/LDB.h"
#include <cstring>
#include <string>

namespace Qel
{
namespace LuaCore
{
namespace
{
const unsigned int ScriptOpenFlags = OPEN_READ | OPEN_SHARE_READ;
const char* const DefaultPackagePath = ".\\?.lua;?.lua";

// Marks a module whose chunk is running; finding it again means a loop.
char loadingSentinel;

// Every request of the state goes to TryReallocate; the old size Lua passes is ignored.
void* Allocate(void*, void* block, size_t, size_t newSize)
{
    return MemoryManager::TryReallocate(block, newSize, 0);
}

int FirstPanic(lua_State* L)
{
    // An error value that is no string or number shows as "(null)".
    const char* text = lua_gettop(L) > 0 ? lua_tostring(L, -1) : nullptr;
    Error(std::string("unprotected error in call to Lua API (") + (text ? text : "(null)") + ")\n");
    return 0;
}

// Shared by LoadScriptFile and ReadChunk across one lua_load. Once failed is set, every later call
// ends the stream, and error keeps the file system's code for the message.
struct ReaderState
{
    BundleSystem* bundles;
    FileHandle* file;
    char* buffer;
    bool failed;
    int error;
};

const char* ReadChunk(lua_State*, void* data, size_t* size)
{
    auto* state = static_cast<ReaderState*>(data);
    *size = 0;
    // A zero size with null is how lua_load learns the stream ended: end of file, an earlier
    // failure and an empty read all end it.
    if (state->failed || state->bundles->IsFileAtEof(state->file))
        return nullptr;
    // A failed read need not record an error: an older one must not pass
    // for its cause.
    FileSystem* fileSystem = FileSystem::GetInstance();
    fileSystem->SetLastError(FS_ERROR_NONE);
    int count = state->bundles->ReadFile(state->file, state->buffer, ReadBufferSize);
    // lua_load cannot tell this from the end and may compile truncated text; LoadScriptFile checks
    // failed afterwards.
    if (count < 0)
    {
        state->failed = true;
        state->error = fileSystem->GetLastError();
        return nullptr;
    }
    if (count == 0)
        return nullptr;
    *size = static_cast<size_t>(count);
    return state->buffer;
}

std::string GetErrorText(int code)
{
    // A bundle may fail a read without recording why.
    if (code == FS_ERROR_NONE)
        code = FS_ERROR_UNKNOWN;
    // GetErrorString describes the last error, so the code is stored first, and it stays stored.
    FileSystem* fileSystem = FileSystem::GetInstance();
    fileSystem->SetLastError(code);
    return fileSystem->GetErrorString();
}

bool CanOpen(const std::string& fileName)
{
    BundleSystem* bundles = BundleSystem::GetInstance();
    FileHandle* file = bundles->OpenFile(fileName, ScriptOpenFlags);
    if (!file)
        return false;
    bundles->CloseFile(file);
    return true;
}

// The first file that package.path's templates make of the name, or "".
std::string FindModuleFile(lua_State* L, const char* name)
{
    // Require's environment is the package table, so this reads package.path as scripts last set
    // it. A non-string raises a Lua error that does not return here.
    lua_getfield(L, LUA_ENVIRONINDEX, "path");
    const char* path = lua_tostring(L, -1);
    if (!path)
        luaL_error(L, "'package.%s' must be a string", "path");
    std::string templates = path;
    lua_pop(L, 1);

    size_t start = 0;
    while (start <= templates.size())
    {
        size_t end = templates.find(';', start);
        if (end == std::string::npos)
            end = templates.size();
        std::string fileName;
        for (size_t i = start; i < end; ++i)
        {
            if (templates[i] == '?')
                fileName += name;
            else
                fileName += templates[i];
        }
        if (!fileName.empty() && CanOpen(fileName))
            return fileName;
        start = end + 1;
    }
    return std::string();
}

std::string GetCallerScriptPath(lua_State* L)
{
    lua_Debug ar;
    // Level 1 is the Lua function that called the running C function. Only chunks named with "@",
    // as LoadScriptFile names them, give a path.
    if (!lua_getstack(L, 1, &ar) || !lua_getinfo(L, "nSl", &ar))
        return std::string();
    if (ar.source && ar.source[0] == '@')
        return GetNormalizedPath(ar.source + 1);
    return std::string();
}
} // namespace

lua_State* CreateState()
{
    lua_State* L = lua_newstate(Allocate, nullptr);
    if (!L)
        return nullptr;
    lua_atpanic(L, FirstPanic);
    LDB::OpenContext(L);
    // OpenPackage is run through Lua because LUA_ENVIRONINDEX exists only inside a C function Lua
    // is running, and the functions luaL_register makes take that environment. The call is
    // unprotected, so an error reaches FirstPanic.
    lua_pushcfunction(L, LDB::Guarded<OpenPackage>);
    lua_call(L, 0, 0);
    return L;
}

int OpenPackage(lua_State* L)
{
    luaL_newmetatable(L, "_LOADLIB");
    lua_pop(L, 1);

    // An existing package table is kept and only gains path and loaded.
    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_GLOBALSINDEX, "package");
    }
    // The functions registered below get the package table as environment,
    // so require reads package.path afresh on every call.
    lua_pushvalue(L, -1);
    lua_replace(L, LUA_ENVIRONINDEX);

    lua_pushstring(L, DefaultPackagePath);
    lua_setfield(L, -2, "path");
    // Finds or creates the registry's _LOADED and makes it package.loaded, so scripts and Require
    // share one table.
    luaL_findtable(L, LUA_REGISTRYINDEX, "_LOADED", 2);
    lua_setfield(L, -2, "loaded");

    static const luaL_Reg globals[] = {
        {"require", LDB::Guarded<Require>},
        {"GetScriptPath", LDB::Guarded<GetScriptPath>},
        {"GetScriptDirectory", LDB::Guarded<GetScriptDirectory>},
        {"Print", LDB::Guarded<Print>},
        {nullptr, nullptr},
    };
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, nullptr, globals);
    // Removes _G and the package table, leaving the stack as it was.
    lua_pop(L, 2);
    return 0;
}

int LoadScriptFile(lua_State* L, const char* fileName)
{
    if (!fileName || !*fileName)
    {
        lua_pushliteral(L, "File name is not specified");
        return LUA_ERRFILE;
    }
    BundleSystem* bundles = BundleSystem::GetInstance();
    FileHandle* file = bundles->OpenFile(fileName, ScriptOpenFlags);
    if (!file)
    {
        lua_pushfstring(L, "Failed to open file %s", fileName);
        return LUA_ERRFILE;
    }
    auto* buffer = static_cast<char*>(MemoryManager::TryAllocate(ReadBufferSize, 0));
    if (!buffer)
    {
        bundles->CloseFile(file);
        lua_pushliteral(L, "Failed to allocate memory for file buffer");
        return LUA_ERRMEM;
    }

    // The name sits one slot above the caller's top while lua_load runs; lua_load pushes its chunk
    // or error above it.
    std::string chunkName = "@" + GetNormalizedPath(fileName);
    int top = lua_gettop(L);
    lua_pushstring(L, chunkName.c_str());
    ReaderState state = {bundles, file, buffer, false, FS_ERROR_NONE};
    int status = lua_load(L, ReadChunk, &state, lua_tostring(L, -1));

    // Buffer and file are released on every path once loading ends.
    MemoryManager::Deallocate(buffer);
    bundles->CloseFile(file);
    // A read failure overrides lua_load's status: its chunk or syntax error and the name are
    // dropped for the read error.
    if (state.failed)
    {
        std::string text = GetErrorText(state.error);
        lua_settop(L, top);
        lua_pushfstring(L, "Failed to read data from file %s: %s", fileName, text.c_str());
        return LUA_ERRFILE;
    }
    lua_remove(L, top + 1);
    return status;
}

void Cleanup(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "Cleanup");
    if (!lua_isnil(L, -1))
        lua_call(L, 0, 0);
    else
        lua_pop(L, 1);
    // What an error left waiting goes while the state is open.
    if (Qel::DeferredDeletion::Detail::depth == 0)
        Qel::DeferredDeletion::Detail::Settle();
    LDB::CloseContext(L);
}

std::string RefusePathArgument(lua_State* L, int index)
{
    // Only strings are checked; a number or other type gives an empty text.
    if (lua_type(L, index) != LUA_TSTRING)
        return std::string();
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    // memchr scans the full length, past where strlen would stop: "a\0b" (length 3) is refused.
    if (!std::memchr(text, 0, length))
        return std::string();
    return "argument #" + std::to_string(index) + " holds a zero byte, which no file or path may hold";
}

int Require(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    if (const std::string refusal = RefusePathArgument(L, 1); !refusal.empty())
        return luaL_error(L, "require: %s", refusal.c_str());
    // Drops extra arguments so _LOADED lands at index 2, the index every later access uses.
    lua_settop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    const int loaded = 2;
    lua_getfield(L, loaded, name);
    // Any true value is returned as the module; false or nil counts as not loaded.
    if (lua_toboolean(L, -1))
    {
        if (lua_touserdata(L, -1) == &loadingSentinel)
            return luaL_error(L, "loop or previous error loading module '%s'", name);
        return 1;
    }
    lua_pop(L, 1);

    std::string fileName = FindModuleFile(L, name);
    if (fileName.empty())
        return luaL_error(L, "error loading module '%s':\n\tfile not found or cannot be read", name);
    if (LoadScriptFile(L, fileName.c_str()) != 0)
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t'%s'", name, fileName.c_str(),
                          lua_tostring(L, -1));

    // While the chunk runs, the sentinel makes a nested require of the same name fail. If the
    // chunk raises an error, the sentinel stays, so later requires report the same loop message.
    lua_pushlightuserdata(L, &loadingSentinel);
    lua_setfield(L, loaded, name);
    lua_pushstring(L, name);
    // The chunk gets the name as its one argument; a non-nil result becomes loaded[name].
    lua_call(L, 1, 1);
    if (!lua_isnil(L, -1))
        lua_setfield(L, loaded, name);
    else
        lua_pop(L, 1);
    lua_getfield(L, loaded, name);
    // Still the sentinel means the chunk returned nil and stored nothing itself: true is stored
    // and returned.
    if (lua_touserdata(L, -1) == &loadingSentinel)
    {
        lua_pop(L, 1);
        lua_pushboolean(L, 1);
        lua_pushvalue(L, -1);
        lua_setfield(L, loaded, name);
    }
    return 1;
}

int GetScriptPath(lua_State* L)
{
    static std::string path;
    // An empty string, not nil, when the caller is no file chunk.
    path = GetCallerScriptPath(L);
    lua_pushlstring(L, path.data(), path.size());
    return 1;
}

int GetScriptDirectory(lua_State* L)
{
    static std::string directory;
    directory = ExtractBranch(GetCallerScriptPath(L));
    lua_pushlstring(L, directory.data(), directory.size());
    return 1;
}

int Print(lua_State* L)
{
    // Only the last argument is printed: Print("a", "b") shows "b"; a last argument that is no
    // string or number prints nothing.
    const char* text = lua_gettop(L) > 0 ? lua_tostring(L, -1) : nullptr;
    if (!text)
        return 0;
    LDB::Output(L, text);
    Message(std::string(text) + "\n");
    return 0;
}
} // namespace LuaCore
} // namespace Qel

namespace
{
// The engine's own record of the classes decides, not the registry's
// entries, which scripts can change. Gives false when no class of the chain
// is bound; a bound one whose metatable a script took away from everywhere
// the engine keeps it is the script's error.
bool PushObjectMetatable(lua_State* L, const Qel::ClassInfo* classInfo, const char* typeName)
{
    // Keeps the first class tried that is recorded but whose metatable could not be pushed.
    const char* lost = nullptr;
    auto push = [L, &lost](const char* name)
    {
        if (Qel::LuaBoxRecord::PushMetatable(L, name))
            return true;
        if (!lost && Qel::LuaBoxRecord::FindByName(L, name))
            lost = name;
        return false;
    };
    bool pushed = false;
    // A "Lua__" name is tried alone; otherwise the object's class and then each base, so the most
    // derived bound class wins.
    if (std::strstr(typeName, "Lua__"))
        pushed = push(typeName);
    else
        for (const Qel::ClassInfo* info = classInfo; info && !pushed; info = info->GetBaseClassInfo())
            pushed = push(info->GetClassName().c_str());
    // luaL_error does not return; false is left for when no class tried is recorded at all.
    if (!pushed && lost)
        luaL_error(L, "the class %s has lost its metatable", lost);
    return pushed;
}
} // namespace

void LuaPushObject(lua_State* L, Qel::Object* object, const char* typeName)
{
    // A retired object waits for its deletion out of scripts' reach.
    if (!object || object->IsRetired())
    {
        lua_pushnil(L);
        return;
    }
    // Lua calls below may run finalizers, which may destroy the object: it
    // is read here only, and watched.
    const uint32_t stamp = object->GetStamp();
    const Qel::ClassInfo* classInfo = object->GetClassInfo();
    Qel::LuaObjectBoxes::DestroyWatch watch(object);
    // Room for the metatable, cache, key, value and the new box.
    lua_checkstack(L, 5);
    if (!PushObjectMetatable(L, classInfo, typeName))
        QEL_PANIC_AT(451, "LuaPushObject failed");
    // This slot receives the result, and everything above it is dropped, so exactly one value is
    // left pushed.
    const int metatable = lua_gettop(L);
    Qel::LuaObjectBoxes::PushBoxCache(L, metatable);
    const int cache = lua_gettop(L);
    // A cache that is no table is neither read nor written; the box is still made.
    const bool cached = lua_istable(L, cache);

    if (cached)
    {
        lua_pushlightuserdata(L, object);
        lua_rawget(L, cache);
        // Only the engine makes object boxes, and only it writes their
        // pointer and stamp: anything else a script put there, and a box of
        // an earlier object at this address, is not this object's box.
        if (lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) == sizeof(Qel::LuaObjectBox))
        {
            auto* box = static_cast<Qel::LuaObjectBox*>(lua_touserdata(L, -1));
            if (box->pointer == object && box->stamp == stamp && !watch.Destroyed())
            {
                lua_replace(L, metatable);
                lua_settop(L, metatable);
                return;
            }
        }
        lua_pop(L, 1);
    }

    // The allocation may run finalizers that destroy the object, so the watch is checked again.
    auto* box = static_cast<Qel::LuaObjectBox*>(lua_newuserdata(L, sizeof(Qel::LuaObjectBox)));
    if (watch.Destroyed())
    {
        // The object died meanwhile: nil is the result and the unused box is dropped.
        lua_pushnil(L);
        lua_replace(L, metatable);
        lua_settop(L, metatable);
        return;
    }
    box->pointer = object;
    box->stamp = stamp;
    Qel::LuaObjectBoxes::SetUpBox(L, object, metatable, cached ? cache : 0);
    // Tracking lets destroying the object empty this box.
    Qel::LuaBoxRecord::Track(L, box);
    lua_replace(L, metatable);
    lua_settop(L, metatable);
}
