/*
 * Records the taken ranges of a package and finds free room in it. Take appends half-open ranges.
 * FindRoom lazily rebuilds the sorted gaps between those ranges, ending with an endless gap,
 * together with a max tree of gap lengths over a power-of-two number of leaves. Take keeps the
 * tree current when a range is cut from the front of a gap, and otherwise marks it stale.
 */
#include "Common/PackageSpace.h"
#include <algorithm>
#include <climits>

namespace Qel
{
void PackageSpace::Take(int64_t offset, int64_t size)
{
    if (size <= 0)
        return;
    ranges.emplace_back(offset, offset + size);
    end = std::max(end, offset + size);
    if (!gapsMade)
        return;
    // The gap that holds `offset`, if one does: the first that ends after it.
    const auto gap =
        std::upper_bound(gaps.begin(), gaps.end(), offset,
                         [](int64_t at, const std::pair<int64_t, int64_t>& g) { return at < g.second; });
    // For example, with gap [100, 500), Take(100, 50) leaves [150, 500), and only that leaf's path
    // up the tree is updated.
    if (gap != gaps.end() && gap->first == offset && offset + size <= gap->second)
    {
        gap->first = offset + size;
        SetLength(static_cast<size_t>(gap - gaps.begin()));
    }
    else if (gap == gaps.end() || gap->first < offset + size)
        gapsMade = false; // else it was taken already
}

void PackageSpace::MakeGaps() const
{
    std::vector<std::pair<int64_t, int64_t>> taken = ranges;
    std::sort(taken.begin(), taken.end());
    gaps.clear();
    int64_t cursor = 0;
    for (const auto& range : taken)
    {
        if (range.first > cursor)
            gaps.emplace_back(cursor, range.first);
        cursor = std::max(cursor, range.second);
    }
    gaps.emplace_back(cursor, INT64_MAX);
    // Five gaps give 8 leaves and a 16-entry tree rooted at 1, with the children of node n at 2n
    // and 2n + 1. Unused leaves hold -1, so no request fits them.
    leaves = 1;
    while (leaves < gaps.size())
        leaves *= 2;
    longest.assign(2 * leaves, -1);
    for (size_t i = 0; i < gaps.size(); ++i)
        longest[leaves + i] = gaps[i].second - gaps[i].first;
    for (size_t node = leaves - 1; node > 0; --node)
        longest[node] = std::max(longest[2 * node], longest[2 * node + 1]);
    gapsMade = true;
}

void PackageSpace::SetLength(size_t gap) const
{
    size_t node = leaves + gap;
    longest[node] = gaps[gap].second - gaps[gap].first;
    for (node /= 2; node > 0; node /= 2)
        longest[node] = std::max(longest[2 * node], longest[2 * node + 1]);
}

size_t PackageSpace::FirstLongEnough(size_t after, int64_t size) const
{
    // Up from the leaf until a right sibling beyond it holds a gap long
    // enough, then down to its leftmost such leaf. The endless last gap
    // always is one.
    size_t node = leaves + after;
    while (node > 1)
    {
        // An even node is a left child, and its right sibling covers only later gaps.
        if (node % 2 == 0 && longest[node + 1] >= size)
        {
            node = node + 1;
            break;
        }
        node /= 2;
    }
    if (node == 1)
        return gaps.size();
    while (node < leaves)
        node = longest[2 * node] >= size ? 2 * node : 2 * node + 1;
    return node - leaves;
}

int64_t PackageSpace::FindRoom(int64_t from, int64_t size, int64_t limit) const
{
    if (!gapsMade)
        MakeGaps();
    size = std::max<int64_t>(size, 0);
    const size_t first = static_cast<size_t>(
        std::upper_bound(gaps.begin(), gaps.end(), from,
                         [](int64_t at, const std::pair<int64_t, int64_t>& g) { return at < g.second; }) -
        gaps.begin());
    if (first == gaps.size())
        return -1;
    int64_t room = std::max(gaps[first].first, from);
    // If the rest of the first gap is too short, the first later gap that is long enough is used
    // from its start.
    if (gaps[first].second - room < size)
    {
        const size_t gap = FirstLongEnough(first, size);
        if (gap == gaps.size())
            return -1;
        room = gaps[gap].first;
    }
    // For example, limit 1000 and size 100 accept room up to 900; -1 means there is no room.
    return room <= limit - size ? room : -1;
}
} // namespace Qel
