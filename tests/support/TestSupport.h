// Set-up the test programs share: reports that throw, temporary directories,
// a capture of the debugger output, report texts, byte writers.
#pragma once
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/MemoryStream.h"
#include "Platforms/Win32/WinApi.h"
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace Qel
{
class Bundle;
}

namespace QelTest
{
// While it lives, failure reports throw instead of ending the process, and a
// handler that does nothing keeps them out of message boxes. Afterwards there
// is no handler again: the diagnostics cannot tell which one was there.
class ThrowingReports
{
public:
    ThrowingReports();
    ~ThrowingReports();
    ThrowingReports(const ThrowingReports&) = delete;
    ThrowingReports& operator=(const ThrowingReports&) = delete;

private:
    bool previous;
};

// A new directory "<temporary folder>/<prefix>XXXXXX", removed with
// everything in it, rights taken away by a test included.
class TemporaryDirectory
{
public:
    explicit TemporaryDirectory(const std::string& prefix = "qel_test_");
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& Path() const { return path; }
    // Writes a file below the directory, creating its parent directories.
    void Write(const std::string& name, const std::string& content) const;

private:
    std::string path;
};

// A file's bytes as the operating system has them; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// The regular files under a directory, at any depth, as paths relative to
// it, in byte order.
std::vector<std::string> RegularFilesUnder(const std::string& directory);

// A file's whole content through a bundle, "<missing>" when it does not open,
// "<short>" when the read falls short.
std::string ReadAll(Qel::Bundle& bundle, const std::string& path);

// Collects what OutputDebugStringA writes, from every thread, while it lives.
class DebugCapture
{
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::string Text() const;
    void Clear();

private:
    static void Collect(const char* written, void* context);

    mutable std::mutex mutex;
    std::string text;
};

// While it lives, blocks from malloc come filled with junk, and so do freed
// ones, so that a missing zero fill shows in a fresh process too.
class MallocJunk
{
public:
    MallocJunk();
    ~MallocJunk();
    MallocJunk(const MallocJunk&) = delete;
    MallocJunk& operator=(const MallocJunk&) = delete;
};

// Writes to regular files of this process fail beyond `bytes` (EFBIG, as on
// a full disk) while it lives; SIGXFSZ is ignored meanwhile.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long saved;
    void (*previousHandler)(int);
};

// The id of a process that has ended and been reaped: no process runs under
// it (until the system reuses it, far later).
unsigned EndedProcessId();

// A read-only stream over a copy of the text.
inline Qel::MemoryStream MakeStream(const std::string& text)
{
    return Qel::MemoryStream(text.data(), int(text.size()), 0);
}

// The text of the exception the call throws, or "<no exception>".
template <class ExceptionType> std::string ThrownText(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const ExceptionType& e)
    {
        return e.what();
    }
    return "<no exception>";
}

// The texts of a panic and of a failed assertion at a file and line.
std::string PanicText(const char* file, int line, const std::string& message);
std::string AssertionText(const char* file, int line, const std::string& message);

// Little-endian bytes of a value, for file images laid out by hand.
std::string Le16(uint16_t value);
std::string Le32(uint32_t value);
} // namespace QelTest
