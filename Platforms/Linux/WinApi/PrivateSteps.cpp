#include "Platforms/Linux/WinApi/PrivateSteps.h"
#include "Platforms/Linux/WinApi/FilesInternal.h"
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace WinApiStandIn
{
std::string WhyNotPrivateStep(const std::string& path)
{
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return path + " is not a directory";
    // Root may change anything anyway: a folder of root's (as /tmp) is safe.
    if (status.st_uid != geteuid() && status.st_uid != 0)
        return path + " is not the user's own";
    // Others who may write it could move the user's entries aside and put
    // their own in their place; the sticky bit keeps each entry to its owner.
    if ((status.st_mode & 022) != 0 && (status.st_mode & S_ISVTX) == 0)
        return path + " is open to others";
    return std::string();
}

std::string WhyNotPrivateSteps(const std::string& top, const std::vector<std::string>& steps, bool make)
{
    std::string path = top;
    std::string why = WhyNotPrivateStep(path);
    for (const std::string& step : steps)
    {
        if (!why.empty())
            break;
        path += "/" + step;
        if (make)
            mkdir(path.c_str(), 0700);
        struct stat status = {};
        if (!make && lstat(path.c_str(), &status) != 0 && errno == ENOENT)
            break;
        why = WhyNotPrivateStep(path);
    }
    return why;
}

std::string WhyNotPrivateBelow(const std::string& top, const std::string& directory)
{
    std::string from = Files::ToUnixPath(top.c_str());
    while (from.size() > 1 && from.back() == '/')
        from.pop_back();
    const std::string to = Files::ToHostPath(directory.c_str());
    std::vector<std::string> steps;
    if (to.compare(0, from.size(), from) == 0 && (to.size() == from.size() || to[from.size()] == '/'))
    {
        for (size_t start = from.size() + 1; start < to.size();)
        {
            size_t end = to.find('/', start);
            if (end == std::string::npos)
                end = to.size();
            if (end > start)
                steps.push_back(to.substr(start, end - start));
            start = end + 1;
        }
    }
    else
        return to + " is not in " + from;
    return WhyNotPrivateSteps(from, steps, false);
}
} // namespace WinApiStandIn
