// The single road for diagnostics and fatal failures: debugger output,
// assertion and panic reports, the process-wide error handler.
#pragma once
#include <string>

namespace Qel
{
// Debugger output. Error and Warning prefix "Error: " / "Warning: ", except
// that a text starting with '<' (and longer than that) is written from its
// second character without prefix. Message writes the text as it stands.
// Null texts are ignored. No newline is added.
void Error(const char* text);
void Error(const std::string& text);
void Warning(const char* text);
void Warning(const std::string& text);
void Message(const char* text);
void Message(const std::string& text);

// Failure reports. They never return: without a debugger the process ends
// with exit code 1 after the error handler ran; otherwise they throw
// Qel::Exception::Assertion / Qel::Exception::Panic.
[[noreturn]] void AssertionFailed(const char* file, int line);
[[noreturn]] void AssertionFailed(const char* file, int line, const char* message);
[[noreturn]] void AssertionFailed(const char* file, int line, const std::string& message);
[[noreturn]] void Panic(const char* file, int line, const char* message);
[[noreturn]] void Panic(const char* file, int line, const std::string& message);

// Receives every report text before the report ends; null removes it.
typedef void (*ErrorHandler)(const char* text, void* context);
void SetErrorHandler(ErrorHandler handler, void* context);

namespace Detail
{
// Size of the report buffer; longer reports are cut to ReportBufferSize - 1.
const int ReportBufferSize = 512;

// The only writer to the debugger output (serialised).
void WriteDebugOutput(const char* text);

// Breaks into an attached debugger, then runs the error handler. Returns
// only when the report is to go on to its throw (a debugger continued, or
// reports throw for tests); otherwise ends the process with exit code 1.
void CallErrorHandler();

// Report steps, for callers that format their own text.
void ReportAssertion();
void ReportPanic(const char* file, int line, const char* message);
[[noreturn]] void ThrowAssertion();
[[noreturn]] void ThrowPanic();

// Text of the latest report.
const char* GetReportText();

// The bridge to Qel::Application::NotifyException, so that the core does not
// link the application. The application installs it; the notifier hands the
// text on only while the application singleton's `instance` pointer is not
// null, and never creates the application. Exceptions it throws
// are swallowed: the report stays fatal.
typedef void (*ApplicationNotifier)(const std::string& text);
void SetApplicationNotifier(ApplicationNotifier notifier);

// For tests: when true, CallErrorHandler acts as if a debugger had continued
// from the breakpoint (runs the handler and returns), so every report throws.
void SetReportsThrow(bool reportsThrow);
bool GetReportsThrow();
} // namespace Detail
} // namespace Qel

#define QEL_ASSERT(cond)                                                                                     \
    do                                                                                                       \
    {                                                                                                        \
        if (!(cond))                                                                                         \
            ::Qel::AssertionFailed(__FILE__, __LINE__);                                                      \
    } while (0)

#define QEL_ASSERT_MSG(cond, msg)                                                                            \
    do                                                                                                       \
    {                                                                                                        \
        if (!(cond))                                                                                         \
            ::Qel::AssertionFailed(__FILE__, __LINE__, msg);                                                 \
    } while (0)

// For reports whose line number is part of the engine's contract.
#define QEL_ASSERT_AT(line, cond, msg)                                                                       \
    do                                                                                                       \
    {                                                                                                        \
        if (!(cond))                                                                                         \
            ::Qel::AssertionFailed(__FILE__, line, msg);                                                     \
    } while (0)

// Reports at the line where they stand.
#define QEL_PANIC(msg) ::Qel::Panic(__FILE__, __LINE__, msg)
#define QEL_ASSERTION_FAILED(msg) ::Qel::AssertionFailed(__FILE__, __LINE__, msg)
// The _AT forms name a fixed line: the one the engine's own texts carry,
// wherever the code stands now. QEL_ASSERTION_FAILED_AT(line) or
// QEL_ASSERTION_FAILED_AT(line, message).
#define QEL_PANIC_AT(line, msg) ::Qel::Panic(__FILE__, line, msg)
#define QEL_ASSERTION_FAILED_AT(...) ::Qel::AssertionFailed(__FILE__, __VA_ARGS__)
// The _IN forms name another file and its line, where the engine's texts
// name the file the code came from (a header, the caller's source).
#define QEL_PANIC_IN(file, line, msg) ::Qel::Panic(file, line, msg)
#define QEL_ASSERTION_FAILED_IN(file, ...) ::Qel::AssertionFailed(file, __VA_ARGS__)
