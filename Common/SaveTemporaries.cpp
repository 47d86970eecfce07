/*
 * Names, creates and recognises save temporaries. CreateSaveTemporary asks GetSaveTemporaryPath
 * for the plain per-process name and then for random-suffixed names, as long as the file system
 * reports that the name exists. IsSaveTemporaryOf parses either form back into a file name and a
 * process id. FindStaleSaveTemporaries uses that parse to pick, from a listing, the names of other
 * processes that no longer run.
 */
#include "Common/SaveTemporaries.h"
#include "Common/CoreUtils.h"
#include "Common/FileSystem.h"
#include "Common/PlatformServices.h"
#include <charconv>
#include <cstdio>
#include <random>

namespace Qel
{
namespace
{
const int randomDigits = 16;
// Enough that only someone who sees every name made can fill them all.
const int attempts = 16;

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}
} // namespace

std::string GetSaveTemporaryPath(const std::string& path, int attempt)
{
    std::string name = path + "." + std::to_string(Detail::GetCurrentProcessSystemId());
    if (attempt > 0)
    {
        // Made here, where a name was taken already: one kept by every
        // thread would put its 5000 bytes into the static thread-local
        // block, which each thread's stack carries.
        std::random_device source;
        // The buffer holds the dot, 16 digits and the terminator.
        char digits[randomDigits + 2];
        // Lower-case hex, the only digits IsHexDigit accepts.
        std::snprintf(digits, sizeof(digits), ".%08x%08x", unsigned(source()), unsigned(source()));
        name += digits;
    }
    return name + ".tmp";
}

FileHandle* CreateSaveTemporary(const std::string& path, std::string& temporary,
                                const std::function<FileHandle*(const std::string&)>& create)
{
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        temporary = GetSaveTemporaryPath(path, attempt);
        if (FileHandle* file = create(temporary))
            return file;
        // Only a taken name is worth another try; any other failure ends the loop.
        if (FileSystem::GetInstance()->GetLastError() != FS_ERROR_ALREADY_EXISTS)
            return nullptr;
    }
    // All 16 names were taken; `temporary` keeps the last one tried.
    return nullptr;
}

bool IsSaveTemporaryOf(const std::string& name, const std::string& fileName, std::uint32_t& id)
{
    // "<fileName>.<id>.tmp" or "<fileName>.<id>.<16 hexadecimal digits>.tmp"
    static const std::string suffix = ".tmp";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    size_t end = name.size() - suffix.size();
    // For "a.txt.123.0123456789abcdef.tmp", the character 17 places before ".tmp" is a dot and all
    // 16 after it are hex, so `end` moves back to just after "123".
    if (end > randomDigits + 1 && name[end - randomDigits - 1] == '.')
    {
        bool random = true;
        for (size_t i = end - randomDigits; i < end && random; ++i)
            random = IsHexDigit(name[i]);
        if (random)
            end -= randomDigits + 1;
    }
    // A dot at 0 means an empty file name, and dot + 1 == end means an empty id.
    const size_t dot = name.rfind('.', end - 1);
    if (dot == std::string::npos || dot == 0 || dot + 1 == end)
        return false;
    // from_chars rejects a sign and ids beyond 32 bits; the ptr check rejects trailing text such
    // as "12x".
    const auto parsed = std::from_chars(name.data() + dot + 1, name.data() + end, id);
    if (parsed.ec != std::errc() || parsed.ptr != name.data() + end)
        return false;
    // The length check comes before the case-insensitive compare, so the file part must be exactly
    // `fileName`.
    return fileName.empty() || (dot == fileName.size() && ToLower(name.substr(0, dot)) == ToLower(fileName));
}

std::vector<std::string> FindStaleSaveTemporaries(const std::vector<std::string>& names,
                                                  const std::string& fileName)
{
    std::vector<std::string> stale;
    std::uint32_t id = 0;
    for (const std::string& name : names)
        if (IsSaveTemporaryOf(name, fileName, id) && id != Detail::GetCurrentProcessSystemId() &&
            !Detail::IsProcessRunning(id))
            stale.push_back(name);
    return stale;
}
} // namespace Qel
