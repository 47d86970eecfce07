// Set-up the test programs share: reports that throw, a temporary directory,
// and a capture of the debugger output.
#pragma once
#include "Common/Diagnostics.h"
#include "Platforms/Win32/WinApi.h"
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>

namespace QelTest
{
// While it lives, failure reports throw instead of ending the process, and a
// handler that does nothing keeps them out of message boxes. Afterwards there
// is no handler again: the diagnostics cannot tell which one was there.
class ThrowingReports
{
public:
    ThrowingReports() : previous(Qel::Detail::GetReportsThrow())
    {
        Qel::SetErrorHandler([](const char*, void*) {}, nullptr);
        Qel::Detail::SetReportsThrow(true);
    }
    ~ThrowingReports()
    {
        Qel::Detail::SetReportsThrow(previous);
        Qel::SetErrorHandler(nullptr, nullptr);
    }
    ThrowingReports(const ThrowingReports&) = delete;
    ThrowingReports& operator=(const ThrowingReports&) = delete;

private:
    bool previous;
};

// A new directory "/tmp/<prefix>XXXXXX", removed with everything in it.
class TemporaryDirectory
{
public:
    explicit TemporaryDirectory(const std::string& prefix)
    {
        std::string pattern = "/tmp/" + prefix + "XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        path = pattern;
    }
    ~TemporaryDirectory()
    {
        namespace fs = std::filesystem;
        std::error_code ignored;
        // Tests take rights away; they come back first so that everything can go.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (fs::recursive_directory_iterator entry(path, ignored), end; entry != end;
             entry.increment(ignored))
            if (!entry->is_symlink(ignored))
                fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& Path() const { return path; }

private:
    std::string path;
};

// A file's bytes as the operating system has them; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects what OutputDebugStringA writes, from every thread, while it lives.
class DebugCapture
{
public:
    DebugCapture() { WinApiStandIn::SetDebugOutputHook(&Collect, this); }
    ~DebugCapture() { WinApiStandIn::SetDebugOutputHook(nullptr, nullptr); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::string Text() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return text;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(mutex);
        text.clear();
    }

private:
    static void Collect(const char* written, void* context)
    {
        DebugCapture* self = static_cast<DebugCapture*>(context);
        std::lock_guard<std::mutex> guard(self->mutex);
        self->text += written;
    }

    mutable std::mutex mutex;
    std::string text;
};
} // namespace QelTest
