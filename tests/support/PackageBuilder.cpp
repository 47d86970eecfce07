/*
 * Lays out package images by hand. MakePackageImage appends each file's bytes to the data area,
 * adds one directory entry for each parent path not seen before, sorts all entries in the folded
 * name order and only then builds the NUL-ended name pool in that order. Bytes writes the header,
 * data, entry table and pool as little-endian words, filling each unset optional field with the
 * value that fits the rest of the image.
 */
#include "tests/support/PackageBuilder.h"
#include "tests/support/TestSupport.h"
#include <algorithm>

namespace QelTest
{
namespace
{
const uint32_t HeaderSize = 20;
const uint32_t DirectoryFlag = 1;

// The package's name order: bytes compared with ASCII letters folded.
bool NameLess(const std::string& a, const std::string& b)
{
    auto fold = [](char c)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        // Only ASCII A to Z fold; other bytes compare as unsigned, so bytes from 0x80 up sort
        // after all ASCII.
        return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
    };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return fold(x) < fold(y); });
}
} // namespace

std::string PackageImage::Bytes() const
{
    // The default directory offset is the 20-byte header plus the data; with one 5-byte file it is
    // 25.
    std::string bytes = Le32(signature) + Le32(version) +
                        Le32(directoryOffset.value_or(HeaderSize + static_cast<uint32_t>(data.size()))) +
                        Le32(reserved1) + Le32(reserved2) + data;
    bytes += Le32(entryCount.value_or(static_cast<uint32_t>(entries.size())));
    for (const PackageEntry& entry : entries)
        bytes += Le32(entry.flags) + Le32(entry.dataOffset) + Le32(entry.size) + Le32(entry.nameOffset);
    bytes += Le32(poolSize.value_or(static_cast<uint32_t>(pool.size())));
    return bytes + pool;
}

PackageImage MakePackageImage(const std::vector<std::pair<std::string, std::string>>& files)
{
    struct Named
    {
        std::string name;
        PackageEntry entry;
    };
    std::vector<Named> named;
    PackageImage image;
    auto known = [&](const std::string& name)
    { return std::any_of(named.begin(), named.end(), [&](const Named& n) { return n.name == name; }); };
    for (const auto& file : files)
    {
        // For "A/B/c.wav" this adds "A", then "A/B", each once however many files lie below it.
        for (size_t slash = file.first.find('/'); slash != std::string::npos;
             slash = file.first.find('/', slash + 1))
            if (!known(file.first.substr(0, slash)))
                named.push_back({file.first.substr(0, slash), {DirectoryFlag, 0, 0, 0}});
        // The data offset counts from the start of the file, so it includes the header.
        named.push_back({file.first,
                         {0, HeaderSize + static_cast<uint32_t>(image.data.size()),
                          static_cast<uint32_t>(file.second.size()), 0}});
        image.data += file.second;
    }
    // The sort is stable, so names that fold alike, such as "a" and "A", keep the order they were
    // added in; a parent sorts before its children because its name is a prefix of theirs.
    std::stable_sort(named.begin(), named.end(),
                     [](const Named& a, const Named& b) { return NameLess(a.name, b.name); });
    for (Named& n : named)
    {
        // Name offsets are given after sorting, so the pool holds the names in entry order.
        n.entry.nameOffset = static_cast<uint32_t>(image.pool.size());
        image.pool += n.name;
        image.pool.push_back('\0');
        image.entries.push_back(n.entry);
    }
    return image;
}
} // namespace QelTest
