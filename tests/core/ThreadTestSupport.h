// Helpers shared by the lock and thread tests.
#pragma once
#include "Common/Diagnostics.h"
#include "Common/Thread.h"
#include "Platforms/Win32/WinApi.h"
#include <mutex>
#include <string>

namespace QelTest
{
// The thread that first touches the thread machinery becomes the main
// thread; as in the program, that is the process's main thread, here during
// static initialisation.
inline const bool mainThreadAdopted = Qel::Thread::GetCurrentThread() != nullptr;

// Collects the debugger output (from every thread) while it exists; reports
// throw instead of ending the process.
class DebugCapture
{
public:
    DebugCapture()
    {
        Qel::Detail::SetReportsThrow(true);
        WinApiStandIn::SetDebugOutputHook(&Collect, this);
    }
    ~DebugCapture()
    {
        WinApiStandIn::SetDebugOutputHook(nullptr, nullptr);
        Qel::Detail::SetReportsThrow(false);
    }
    std::string Text()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return text;
    }

private:
    static void Collect(const char* written, void* context)
    {
        DebugCapture* self = static_cast<DebugCapture*>(context);
        std::lock_guard<std::mutex> guard(self->mutex);
        self->text += written;
    }
    std::mutex mutex;
    std::string text;
};
} // namespace QelTest
