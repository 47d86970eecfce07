#include "Common/Diagnostics.h"
#include "Common/CoreUtils.h"
#include "Common/Exception.h"
#include "Common/FileBeingRead.h"
#include "Common/MemoryManager.h"
#include "Common/PlatformServices.h"
#include "Common/ThreadSync.h"
#include <atomic>

namespace Qel
{
namespace
{
// Constant-initialised, so reports raised before any constructor ran are safe.
Detail::SpinLock debugOutputLock;

// A report is fatal and two at once are not supported, so the buffer is shared.
char reportBuffer[Detail::ReportBufferSize];

ErrorHandler errorHandler = nullptr;
void* errorHandlerContext = nullptr;
Detail::ApplicationNotifier applicationNotifier = nullptr;
std::atomic<bool> reportsThrow{false};

const char* const PanicCaption = "Panic error";
const char* const AssertionCaption = "Assertion error";

void WritePrefixed(const char* prefix, const char* text)
{
    if (!text)
        return;
    if (text[0] == '<' && text[1] != '\0')
    {
        Detail::WriteDebugOutput(text + 1);
        return;
    }
    Detail::WriteDebugOutput(prefix);
    Detail::WriteDebugOutput(text);
}

void RunHandler()
{
    if (errorHandler)
        errorHandler(reportBuffer, errorHandlerContext);
}

// Steps shared by both reports once the text is in the buffer.
void Report(const char* caption)
{
    // The engine's texts seldom say which file a loader was reading.
    FileBeingRead::Warn();
    Detail::WriteDebugOutput(reportBuffer);
    Detail::WriteDebugOutput("\n");
    if (!errorHandler)
    {
        Detail::SafeHeapScope safeHeap;
        Detail::ShowErrorBox(reportBuffer, caption);
    }
    // A failing listener must not turn a fatal report into an ordinary throw.
    if (applicationNotifier)
    {
        try
        {
            applicationNotifier(std::string(reportBuffer));
        }
        catch (...)
        {
        }
    }
    Detail::SafeHeapScope safeHeap;
    Detail::CallErrorHandler();
}
} // namespace

void Error(const char* text)
{
    WritePrefixed("Error: ", text);
}

void Error(const std::string& text)
{
    WritePrefixed("Error: ", text.c_str());
}

void Warning(const char* text)
{
    WritePrefixed("Warning: ", text);
}

void Warning(const std::string& text)
{
    WritePrefixed("Warning: ", text.c_str());
}

void Message(const char* text)
{
    if (text)
        Detail::WriteDebugOutput(text);
}

void Message(const std::string& text)
{
    Detail::WriteDebugOutput(text.c_str());
}

void AssertionFailed(const char* file, int line)
{
    SafeSprintf(sizeof(reportBuffer), reportBuffer, "Assertion failed in file \"%s\", line %d",
                file ? file : "", line);
    Detail::ReportAssertion();
    Detail::ThrowAssertion();
}

void AssertionFailed(const char* file, int line, const char* message)
{
    SafeSprintf(sizeof(reportBuffer), reportBuffer, "Assertion failed in file \"%s\", line %d:\n  %s",
                file ? file : "", line, message ? message : "");
    Detail::ReportAssertion();
    Detail::ThrowAssertion();
}

void AssertionFailed(const char* file, int line, const std::string& message)
{
    AssertionFailed(file, line, message.c_str());
}

void Panic(const char* file, int line, const char* message)
{
    Detail::ReportPanic(file, line, message);
    Detail::ThrowPanic();
}

void Panic(const char* file, int line, const std::string& message)
{
    Panic(file, line, message.c_str());
}

void SetErrorHandler(ErrorHandler handler, void* context)
{
    errorHandler = handler;
    errorHandlerContext = context;
}

namespace Detail
{
void WriteDebugOutput(const char* text)
{
    Detail::SpinLockGuard guard(debugOutputLock);
    OutputToDebugger(text);
}

void CallErrorHandler()
{
    // Stands for the structured-exception guard around the breakpoint: a
    // debugger that continues lets the report go on to its throw; without
    // one the process ends once the handler ran.
    const bool continues = reportsThrow.load() || IsDebuggerAttached();
    if (continues && !reportsThrow.load())
        BreakIntoDebugger();
    try
    {
        RunHandler();
    }
    catch (...)
    {
        try
        {
            RunHandler();
        }
        catch (...)
        {
        }
        EndProcess(1);
    }
    if (!continues)
        EndProcess(1);
}

void ReportAssertion()
{
    Report(AssertionCaption);
}

void ReportPanic(const char* file, int line, const char* message)
{
    if (!message)
        message = "";
    if (message[0] == '<' && message[1] != '\0')
        SafeSprintf(sizeof(reportBuffer), reportBuffer, "%s", message + 1);
    else
        SafeSprintf(sizeof(reportBuffer), reportBuffer, "Panic error in file \"%s\", line %d:\n  %s",
                    file ? file : "", line, message);
    Report(PanicCaption);
}

void ThrowAssertion()
{
    throw Exception::Assertion(reportBuffer);
}

void ThrowPanic()
{
    throw Exception::Panic(reportBuffer);
}

const char* GetReportText()
{
    return reportBuffer;
}

void SetApplicationNotifier(ApplicationNotifier notifier)
{
    applicationNotifier = notifier;
}

void SetReportsThrow(bool value)
{
    reportsThrow.store(value);
}

bool GetReportsThrow()
{
    return reportsThrow.load();
}
} // namespace Detail
} // namespace Qel
