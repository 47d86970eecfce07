// Qel::PackageSpace: the byte ranges of a package that may not be written
// over (data and directories that a reader, the directory on disk or the
// directory in memory still points at), and where new bytes fit among them.
// A package may hold many thousands of files, and a damaged one any layout:
// the free gaps are kept in offset order with the longest gap of every span,
// so the lowest room that fits is found in logarithmic time, however the
// space is cut up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Qel
{
class PackageSpace
{
public:
    // Marks [offset, offset + size) as taken; an empty range is ignored.
    // Taking the start of a free gap, as a room found is taken, keeps the
    // gaps; any other range has them made again at the next search.
    void Take(int64_t offset, int64_t size);
    // The end of the highest taken range; 0 when nothing is taken.
    int64_t End() const { return end; }
    // The lowest offset at or after `from` where `size` bytes fit without
    // touching a taken range and end at or before `limit`; -1 when none.
    int64_t FindRoom(int64_t from, int64_t size, int64_t limit) const;

private:
    void MakeGaps() const;
    void SetLength(size_t gap) const;
    // The first gap after `after` at least `size` long.
    size_t FirstLongEnough(size_t after, int64_t size) const;

    // Every range taken, in the order taken; ranges may overlap.
    std::vector<std::pair<int64_t, int64_t>> ranges;
    int64_t end = 0;
    // Made from `ranges` when first needed: the free gaps in offset order
    // (the last one endless), and over them a tree whose leaves are their
    // lengths and whose inner nodes the longest below them.
    mutable bool gapsMade = false;
    mutable std::vector<std::pair<int64_t, int64_t>> gaps;
    mutable std::vector<int64_t> longest;
    mutable size_t leaves = 0;
};
} // namespace Qel
