#include "Common/PackageSpace.h"
#include <algorithm>

namespace Qel
{
void PackageSpace::Take(int64_t offset, int64_t size)
{
    if (size <= 0)
        return;
    const std::pair<int64_t, int64_t> range(offset, offset + size);
    ranges.insert(std::upper_bound(ranges.begin(), ranges.end(), range), range);
}

int64_t PackageSpace::End() const
{
    int64_t end = 0;
    for (const auto& range : ranges)
        end = std::max(end, range.second);
    return end;
}

int64_t PackageSpace::FindRoom(int64_t from, int64_t size, int64_t limit) const
{
    int64_t cursor = from;
    for (const auto& range : ranges)
    {
        if (range.second <= cursor)
            continue;
        if (range.first >= cursor + size)
            break;
        cursor = range.second;
    }
    return cursor + size <= limit ? cursor : -1;
}
} // namespace Qel
