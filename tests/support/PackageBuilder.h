// Package files ("contents.dat") laid out field by field, as another tool
// would write them. A damaged package sets the field it breaks; the layout
// keeps every other field consistent.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace QelTest
{
struct PackageEntry
{
    uint32_t flags = 0; // 1: a directory
    uint32_t dataOffset = 0;
    uint32_t size = 0;
    uint32_t nameOffset = 0;
};

struct PackageImage
{
    uint32_t signature = 0xECEDDECE;
    uint32_t version = 1;
    std::optional<uint32_t> directoryOffset; // default: right after the data
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
    std::string data;                   // the file data after the 20-byte header
    std::optional<uint32_t> entryCount; // default: entries.size()
    std::vector<PackageEntry> entries;
    std::optional<uint32_t> poolSize; // default: pool.size()
    std::string pool;                 // the names, each ended by NUL

    // The file's bytes.
    std::string Bytes() const;
};

// A sound package holding the files (name, content), with entries of their
// own for parent directories, in the package's case-insensitive name order.
PackageImage MakePackageImage(const std::vector<std::pair<std::string, std::string>>& files);

inline std::string MakePackage(const std::vector<std::pair<std::string, std::string>>& files)
{
    return MakePackageImage(files).Bytes();
}
} // namespace QelTest
