/*
 * Implements the shared helpers: scoped guards whose destructors undo what their constructors set
 * in the process (file size limit, throwing reports, debugger-output capture, malloc junk fill,
 * temporary directory) and small functions that read files, build report texts and write
 * little-endian bytes.
 */
#include "tests/support/TestSupport.h"
#include "Common/Bundle.h"
#include "Common/ByteOrder.h"
#include "Common/FileSystem.h"
#include "Platforms/Win32/WinApi.h"
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace QelTest
{
namespace fs = std::filesystem;

// SIGXFSZ is ignored before the limit is lowered, so a write beyond it fails with EFBIG instead of
// ending the process; only the soft limit changes.
FileSizeLimit::FileSizeLimit(unsigned long long bytes) : previousHandler(signal(SIGXFSZ, SIG_IGN))
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    saved = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    // The limit is read again so that the current hard limit is kept and only the saved soft value
    // is put back, before the old signal handler returns.
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(saved);
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, previousHandler);
}

unsigned EndedProcessId()
{
    const pid_t child = fork();
    // _exit ends the child at once, skipping exit handlers and the test framework's teardown in
    // the copy.
    if (child == 0)
        _exit(0);
    int status = 0;
    // Reaping the child means its id no longer names even a zombie.
    waitpid(child, &status, 0);
    return unsigned(child);
}

ThrowingReports::ThrowingReports() : previous(Qel::Detail::GetReportsThrow())
{
    // A handler that does nothing is installed; the destructor sets none, whatever was there
    // before.
    Qel::SetErrorHandler([](const char*, void*) {}, nullptr);
    Qel::Detail::SetReportsThrow(true);
}

ThrowingReports::~ThrowingReports()
{
    Qel::Detail::SetReportsThrow(previous);
    Qel::SetErrorHandler(nullptr, nullptr);
}

TemporaryDirectory::TemporaryDirectory(const std::string& prefix)
{
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    // mkdtemp replaces the six X characters in place and creates the directory, readable only by
    // its owner.
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    std::error_code ignored;
    // Tests take rights away; they come back first so that everything can go.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    // Errors are collected in `ignored` so removal goes on past entries it cannot reach; symlinks
    // are skipped so rights outside the directory are not changed.
    for (fs::recursive_directory_iterator entry(path, ignored), end; entry != end; entry.increment(ignored))
        if (!entry->is_symlink(ignored))
            fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
}

void TemporaryDirectory::Write(const std::string& name, const std::string& content) const
{
    const fs::path file = fs::path(path) / name;
    // Parent directories are created first, so names such as "Sounds/a.wav" work.
    fs::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary);
    stream.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> RegularFilesUnder(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        if (entry.is_regular_file())
            names.push_back(std::filesystem::relative(entry.path(), directory).string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadAll(Qel::Bundle& bundle, const std::string& path)
{
    Qel::FileHandle* handle = bundle.OpenFile(path, Qel::OPEN_READ);
    if (!handle)
        return "<missing>";
    std::string content(static_cast<size_t>(bundle.GetFileSize(handle)), '\0');
    const int read = bundle.ReadFile(handle, &content[0], static_cast<int>(content.size()));
    bundle.CloseFile(handle);
    // The content is sized from the bundle's file size; any shorter read answers "<short>" instead
    // of partial content.
    return read == static_cast<int>(content.size()) ? content : "<short>";
}

DebugCapture::DebugCapture()
{
    // The hook calls Collect with this object as its context.
    WinApiStandIn::SetDebugOutputHook(&Collect, this);
}

DebugCapture::~DebugCapture()
{
    WinApiStandIn::SetDebugOutputHook(nullptr, nullptr);
}

std::string DebugCapture::Text() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return text;
}

void DebugCapture::Clear()
{
    std::lock_guard<std::mutex> guard(mutex);
    text.clear();
}

void DebugCapture::Collect(const char* written, void* context)
{
    DebugCapture* self = static_cast<DebugCapture*>(context);
    // The lock lets output from several threads append without mixing the string.
    std::lock_guard<std::mutex> guard(self->mutex);
    self->text += written;
}

MallocJunk::MallocJunk()
{
    // M_PERTURB makes glibc fill allocated blocks with bytes derived from the value and freed ones
    // with the value itself.
    mallopt(M_PERTURB, 0xA5);
}

MallocJunk::~MallocJunk()
{
    mallopt(M_PERTURB, 0);
}

std::string PanicText(const char* file, int line, const std::string& message)
{
    return std::string("Panic error in file \"") + file + "\", line " + std::to_string(line) + ":\n  " +
           message;
}

std::string AssertionText(const char* file, int line, const std::string& message)
{
    return std::string("Assertion failed in file \"") + file + "\", line " + std::to_string(line) + ":\n  " +
           message;
}

std::string Le16(uint16_t value)
{
    unsigned char bytes[2];
    // Low byte first: 0x1234 gives the bytes 0x34, 0x12.
    Qel::WriteLE16(bytes, value);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

std::string Le32(uint32_t value)
{
    unsigned char bytes[4];
    Qel::WriteLE32(bytes, value);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}
} // namespace QelTest
