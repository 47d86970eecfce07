#include "Common/SaveTemporaries.h"
#include "Common/PlatformServices.h"
#include <charconv>
#include <cstdint>

namespace Qel
{
std::string GetSaveTemporaryPath(const std::string& path)
{
    return path + "." + std::to_string(Detail::GetCurrentProcessSystemId()) + ".tmp";
}

namespace
{
// The process id in "<fileName>.<id>.tmp", or false.
bool ParseTemporaryName(const std::string& name, const std::string& fileName, std::uint32_t& id)
{
    static const std::string suffix = ".tmp";
    const size_t first = fileName.size() + 1;
    if (name.size() <= first + suffix.size() || name.compare(0, fileName.size(), fileName) != 0 ||
        name[fileName.size()] != '.' || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const char* begin = name.data() + first;
    const char* end = name.data() + name.size() - suffix.size();
    const auto parsed = std::from_chars(begin, end, id);
    return parsed.ec == std::errc() && parsed.ptr == end;
}
} // namespace

std::vector<std::string> FindStaleSaveTemporaries(const std::vector<std::string>& names,
                                                  const std::string& fileName)
{
    std::vector<std::string> stale;
    std::uint32_t id = 0;
    for (const std::string& name : names)
        if (ParseTemporaryName(name, fileName, id) && id != Detail::GetCurrentProcessSystemId() &&
            !Detail::IsProcessRunning(id))
            stale.push_back(name);
    return stale;
}
} // namespace Qel
