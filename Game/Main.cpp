// The process entry on Linux: prepares the process-wide services, runs the
// program's main and turns every failure into exit code 1.
#include "Common/Application.h"
#include "Common/BriskoMain.h"
#include "Common/BundleSystem.h"
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/FileBeingRead.h"
#include "Common/FileSystem.h"
#include "Common/MemoryHeap.h"
#include "Common/MemoryManager.h"
#include "Common/ProfileSystem.h"
#include "Common/SoundSystem.h"
#include "Common/Thread.h"
#include "Common/TextureManager.h"
#include "Common/VarManager.h"
#include "Platforms/Win32/WinApi.h"
#include <csignal>
#include <exception>
#include <string>

namespace
{
// Before any static object of the program opens a file.
__attribute__((constructor(101))) void KeepStandardStreamsOpen()
{
    WinApiStandIn::OpenClosedStandardStreams();
    // A write past the file-size limit then fails as on a full disk, which
    // the engine reports, instead of ending the game.
    signal(SIGXFSZ, SIG_IGN);
}

[[noreturn]] void ReportUnhandledException(const char* text, void*)
{
    // The exception may be that the engine's heap is exhausted.
    Qel::Detail::SafeHeapScope safeHeap;
    MessageBoxA(nullptr, text, "Unhandled exception", MB_ICONERROR);
    ExitProcess(1);
}
} // namespace

int main(int argc, char** argv)
{
    using namespace Qel::Detail;
    // The engine's heap "Common", before anything else: 300 MB in arena slot
    // 0 (kind 3, the heap the statistics overlay shows as "Memory"), blocks
    // aligned to 4, a fifth kept for small blocks. As the first heap after
    // "SafeHeap" and "CRTHeap" it becomes current for the rest of the run, and
    // creating it starts the leak report that runs at exit.
    Qel::MemoryManager::CreateHeap(3, 314572800, "Common", 4, HEAP_MAY_SHRINK | HEAP_BEST_FIT | HEAP_QUIET,
                                   20);

    Qel::FileSystem::GetInstance();
    Qel::BundleSystem::GetInstance();
    Qel::ProfileSystem::GetInstance();
    Qel::VarManager::GetInstance();
    Qel::TextureManager::GetInstance();
    Qel::SoundSystem::GetInstance();

    Qel::SetErrorHandler(ReportUnhandledException, nullptr);
    Qel::Thread::GetCurrentThread()->SetTimerResolution(8);

    // The command line as the program's main receives it: not interpreted.
    std::string commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
    char* arguments[] = {&commandLine[0], nullptr};

    int result = 0;
    try
    {
        result = BriskoMain(1, arguments);
    }
    catch (const Qel::Exception::Generic& exception)
    {
        // A loader's quiet failure that no one caught says which file it read.
        Qel::FileBeingRead::Warn(exception.GetFile());
        ReportUnhandledException(exception.what(), nullptr);
    }
    catch (const std::exception& exception)
    {
        ReportUnhandledException(exception.what(), nullptr);
    }
    catch (...)
    {
        ReportUnhandledException("An unknown exception has occurred", nullptr);
    }

    // From here on the window procedure ignores every message, so that
    // messages arriving during teardown reach no engine code. The accessor
    // creates the application if the script never did.
    Qel::Application::GetInstance()->SetExiting(true);
    return result;
}
