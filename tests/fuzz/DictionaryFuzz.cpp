// Feeds arbitrary bytes as "Dictionary.txt": read from memory and through a
// file stream of the bundle system, the dictionary must come out the same,
// or both reads must refuse the byte order.
#include "Common/BundleSystem.h"
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/Localization.h"
#include "Common/MemoryStream.h"
#include "tests/support/TestSupport.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// The directory is created and mounted on the first call only; later calls just return its path.
const std::string& DataDirectory()
{
    static QelTest::ThrowingReports reports;
    static const QelTest::TemporaryDirectory directory("qel_fuzz_dictionary_");
    static const bool mounted = []
    {
        Qel::BundleSystem::GetInstance()->MountDirectory(directory.Path());
        return true;
    }();
    (void)mounted;
    return directory.Path();
}

// False when the byte order was refused.
bool LoadFromMemory(const uint8_t* data, size_t size, Qel::Localization& dictionary)
{
    // The cast holds because inputs over 1 MiB are skipped before this.
    Qel::MemoryStream stream(data, static_cast<int>(size), 0);
    try
    {
        dictionary.Load(stream, "Dictionary.txt");
        return true;
    }
    catch (const Qel::Exception::Panic&)
    {
        return false;
    }
}

bool LoadFromFile(const uint8_t* data, size_t size, Qel::Localization& dictionary)
{
    const std::string path = DataDirectory() + "/Dictionary.txt";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    // An empty input leaves an empty file.
    if (size && std::fwrite(data, 1, size, file) != size)
        std::abort();
    // The file is closed before the load so that the written bytes are on disk when the bundle
    // system opens it.
    std::fclose(file);
    try
    {
        dictionary.Load("Dictionary.txt");
        return true;
    }
    catch (const Qel::Exception::Panic&)
    {
        return false;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    // Mounts the directory before either load needs it.
    DataDirectory();
    Qel::Localization fromMemory, fromFile;
    const bool memoryLoaded = LoadFromMemory(data, size, fromMemory);
    const bool fileLoaded = LoadFromFile(data, size, fromFile);
    // Both loads must agree on refusing, and even refused loads must leave equal text maps.
    if (memoryLoaded != fileLoaded || fromMemory.GetTexts() != fromFile.GetTexts())
        std::abort();
    for (const auto& entry : fromMemory.GetTexts())
    {
        // Every loaded key must be non-empty and free of ']', and every value free of '['.
        if (entry.first.empty() || entry.first.find(']') != std::string::npos ||
            entry.second.find('[') != std::string::npos)
            std::abort();
    }
    return 0;
}
