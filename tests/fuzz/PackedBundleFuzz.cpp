// Feeds arbitrary bytes as "contents.dat" to the packed bundle: mounting
// either refuses the package (a panic, thrown here) or yields a bundle
// whose every listed file reads without leaving its buffers. A package that
// mounts still mounts, with the new file, after a file is written into it.
// Run with -close_fd_mask=2 to silence the refusal reports.
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/FileSystem.h"
#include "Common/PackedBundle.h"
#include "tests/support/TestSupport.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::string PackagePath()
{
    static QelTest::ThrowingReports reports;
    static const QelTest::TemporaryDirectory directory("qel_fuzz_packed_bundle_");
    return directory.Path() + "/contents.dat";
}

void ReadEverything(Qel::PackedBundle& bundle)
{
    std::vector<std::string> names;
    bundle.GetDirectoryContents(names, "", Qel::FIND_FILE_DIRECTORY, true);
    std::vector<unsigned char> buffer(4096);
    for (const std::string& name : names)
    {
        bundle.PathExists(name, Qel::FIND_FILE);
        Qel::FileHandle* handle = bundle.OpenFile(name, Qel::OPEN_READ);
        if (!handle)
            continue;
        while (bundle.ReadFile(handle, buffer.data(), static_cast<int>(buffer.size())) > 0)
        {
        }
        bundle.SeekFile(handle, 0, 0);
        bundle.ReadFile(handle, buffer.data(), 1);
        bundle.CloseFile(handle);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = PackagePath();
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, out);
    std::fclose(out);
    try
    {
        Qel::PackedBundle bundle(path, Qel::OPEN_READ);
        ReadEverything(bundle);
    }
    catch (const Qel::Exception::Panic&)
    {
        // A refused package.
        return 0;
    }
    const std::string written(reinterpret_cast<const char*>(data), std::min<size_t>(size, 64));
    {
        Qel::PackedBundle bundle(path, Qel::OPEN_READ | Qel::OPEN_WRITE);
        Qel::FileHandle* handle = bundle.OpenFile("written.bin", Qel::OPEN_TRUNCATE);
        if (!handle)
            return 0; // a directory of that name
        bundle.WriteFile(handle, written.data(), static_cast<int>(written.size()));
        bundle.CloseFile(handle);
    }
    // A panic here escapes: a finding.
    Qel::PackedBundle bundle(path, Qel::OPEN_READ);
    ReadEverything(bundle);
    if (QelTest::ReadAll(bundle, "written.bin") != written)
        std::abort();
    return 0;
}
