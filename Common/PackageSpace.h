// Qel::PackageSpace: the byte ranges of a package that may not be written
// over (data and directories that a reader, the directory on disk or the
// directory in memory still points at), and where new bytes fit among them.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace Qel
{
class PackageSpace
{
public:
    // Marks [offset, offset + size) as taken; an empty range is ignored.
    void Take(int64_t offset, int64_t size);
    // The end of the highest taken range; 0 when nothing is taken.
    int64_t End() const;
    // The lowest offset at or after `from` where `size` bytes fit without
    // touching a taken range and end at or before `limit`; -1 when none.
    int64_t FindRoom(int64_t from, int64_t size, int64_t limit) const;

private:
    // Sorted by start; ranges may overlap.
    std::vector<std::pair<int64_t, int64_t>> ranges;
};
} // namespace Qel
