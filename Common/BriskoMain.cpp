/*
 * Starts the program. It holds a named mutex so that only one process runs, mounts the game data,
 * then creates the Lua state and runs "Main.lua" to its end. Script load or run errors and a
 * missing main script stop the program through panics instead of return codes. Script profiler
 * output goes to the debugger when one is attached.
 */
#include "Common/BriskoMain.h"
#include "Bindings/QelModule.h"
#include "Common/Attributes.h"
#include "Common/BundleSystem.h"
#include "Common/ClassRegistry.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Common/FileSystem.h"
#include "Common/LuaCore.h"
#include "Common/Path.h"
#include "Common/ThreadSync.h"
#include "Debugger/LDB.h"
#include "Debugger/LuaProfiler.h"
#include <string>

namespace
{
const char* const InstanceMutexName = "FA3365CA-CD4F-45E3-9EB3-73F7B02F7EBB";
const char* const MainScript = "Main.lua";

// The error value above top, read while it is still there.
std::string GetErrorText(lua_State* L, int top)
{
    const char* text = lua_gettop(L) > top ? lua_tostring(L, -1) : nullptr;
    return text ? text : "(error object is not a string)";
}
} // namespace

int RunScript(lua_State* L, const char* fileName)
{
    // The stack height is taken before loading, so GetErrorText can tell whether an error value
    // was pushed above it.
    int top = lua_gettop(L);
    if (Qel::LuaCore::LoadScriptFile(L, fileName) != 0)
        QEL_PANIC_AT(28, "Failed to load script: " + GetErrorText(L, top));
    if (LDB::PCall(L, 0, LUA_MULTRET, 0) != 0)
        QEL_PANIC_AT(36, "Failed to run script: " + GetErrorText(L, top));
    return 0;
}

void LuaPrintHook(void* context, const char* text)
{
    auto* L = static_cast<lua_State*>(context);
    // While a debugger is attached, script output goes to it and not to the message log.
    if (LDB::IsConnected(L))
        LDB::Output(L, text);
    else
        Qel::Message(text);
}

int BriskoMain(int, char**)
{
    Qel::LinkClassRegistrations();

    // Static, so the lock lasts for the whole process. If TryLock fails, this returns 0 at once
    // and touches no data.
    static const std::unique_ptr<Qel::Mutex> instanceMutex = Qel::Detail::CreateNamedMutex(InstanceMutexName);
    if (!instanceMutex->TryLock())
        return 0;

    Qel::FileSystem* fileSystem = Qel::FileSystem::GetInstance();
    Qel::BundleSystem* bundles = Qel::BundleSystem::GetInstance();
    std::string directory = fileSystem->GetCurrentDirectory();
    // The package is mounted before the directory. Reads prefer the newest bundle, so loose files
    // in the directory win over packed ones, and writes go to the directory as the last mounted.
    std::string package = Qel::ConcatPaths(directory, "contents.dat");
    // Only a file can be a package; a directory of that name is left alone.
    if (fileSystem->PathExists(package, Qel::FIND_FILE))
        bundles->MountPackage(package, Qel::OPEN_READ);
    bundles->MountDirectory(directory);

    if (!bundles->PathExists(MainScript, Qel::FIND_FILE))
        QEL_PANIC_AT(94, Qel::Sprintf("Script \"%s\" not found", MainScript));

    // Attributes load only after both bundles are mounted, so they are read through them.
    Qel::FileAttributes::GetInstance()->Load();

    lua_State* L = Qel::LuaCore::CreateState();
    if (!L)
        QEL_PANIC("Failed to create Lua state");

    luaopen_profiler(L, LuaPrintHook, L);
    lua_pop(L, 1);
    tolua_Qel_open(L);

    RunScript(L, MainScript);
    // Reached only when the script returns; failures panic inside RunScript.
    Qel::LuaCore::Cleanup(L);
    return 0;
}
