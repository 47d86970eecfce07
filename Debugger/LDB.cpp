/*
 * Entry points of the script host: each looks up L's context in the process-wide ContextTable and
 * forwards to it. When no context is found, it answers -1 or false, or does nothing. Server
 * address and main window live here, outside any context.
 */
#include "Debugger/LDB.h"
#include "Debugger/Context.h"
#include "Debugger/ContextTable.h"
#include "Common/MemoryManager.h"
#include "Platforms/Win32/WinApi.h"
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace LDB
{
namespace
{
const char* const DefaultHost = "localhost";
const std::uint16_t DefaultPort = 51482;
void* mainWindow = nullptr;

Detail::Context* FindContext(lua_State* L)
{
    Detail::Context* context = Detail::ContextTable::GetInstance().Find(L);
    // The message is left on L's stack, so a caller answered -1 finds the reason on top.
    if (!context && L)
        lua_pushliteral(L, "Conldn't find the Context object.");
    return context;
}
} // namespace

int OpenContext(lua_State* L)
{
    if (!L)
        return -1;
    // Released only after Open returns: should Open throw, the unique_ptr deletes the context.
    // Afterwards CloseContext deletes it.
    std::unique_ptr<Detail::Context> context(new Detail::Context);
    context->Open(L);
    context.release();
    return 0;
}

bool IsConnected(lua_State* L)
{
    Detail::Context* context = FindContext(L);
    return context && context->IsConnected();
}

void CloseContext(lua_State* L)
{
    Detail::Context* context = FindContext(L);
    // Coroutines share their main state's context, so closing one of them must not destroy it.
    if (context && context->GetMainState() == L)
        delete context;
}

int PCall(lua_State* L, int nargs, int nresults, int errfunc)
{
    Detail::Context* context = FindContext(L);
    if (!context)
        return -1;
    return context->PCall(L, nargs, nresults, errfunc);
}

int SetMainWindow(void* window)
{
    mainWindow = window;
    return 0;
}

// Read on every call, so that each test can point its contexts at a front
// end of its own; the host text stays valid until the variable changes.
void GetServerAddress(const char** host, std::uint16_t* port)
{
    static std::mutex lock;
    static std::string hostText;
    std::lock_guard<std::mutex> guard(lock);
    if (host)
    {
        const char* configured = std::getenv("BRISKO_DEBUGGER_HOST");
        if (configured && *configured)
        {
            // Assigned only when the text differs, so a pointer handed out earlier stays valid
            // while the variable is unchanged.
            if (hostText != configured)
                hostText = configured;
            *host = hostText.c_str();
        }
        else
            *host = DefaultHost;
    }
    if (port)
    {
        *port = DefaultPort;
        const char* configured = std::getenv("BRISKO_DEBUGGER_PORT");
        char* end = nullptr;
        long value = configured ? std::strtol(configured, &end, 10) : 0;
        // The whole text must be a number from 1 to 65535: "8080" gives 8080, while "80x", "0" or
        // "70000" keep 51482.
        if (configured && *configured && end && *end == '\0' && value > 0 && value <= 65535)
            *port = static_cast<std::uint16_t>(value);
    }
}

namespace Detail
{
void* GetMainWindow()
{
    return mainWindow;
}

bool IsServerHostConfigured()
{
    const char* configured = std::getenv("BRISKO_DEBUGGER_HOST");
    return configured && *configured;
}
} // namespace Detail

int Output(lua_State* L, const char* text)
{
    Detail::Context* context = FindContext(L);
    if (!context)
        return -1;
    context->Output(text);
    return 0;
}

void PanicBox(const char* text)
{
    // The error may be that the engine's heap is exhausted.
    Qel::Detail::SafeHeapScope safeHeap;
    if (text)
        MessageBoxA(nullptr, text, "Lua error has occurred", MB_ICONWARNING);
    ExitProcess(1);
}
} // namespace LDB
