#include "Common/SaveTemporaries.h"
#include "Common/PlatformServices.h"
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
    const size_t digits = name.size() - suffix.size() - first;
    if (digits > 10)
        return false;
    std::uint64_t value = 0;
    for (size_t i = first; i < first + digits; ++i)
    {
        if (name[i] < '0' || name[i] > '9')
            return false;
        value = value * 10 + std::uint64_t(name[i] - '0');
    }
    if (value > 0xFFFFFFFFu)
        return false;
    id = std::uint32_t(value);
    return true;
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
