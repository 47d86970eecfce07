// ".attributes" files on arbitrary bytes: the input is the file of a data
// directory and of its subdirectory "gfx", beside a few files the rules can
// name. A syntax error is the text parser's exception; anything else must
// load, and every rule's key must be a lower-case path.
#include "Common/Attributes.h"
#include "Common/BundleSystem.h"
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "tests/support/TestSupport.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
const std::string& DataDirectory()
{
    static QelTest::ThrowingReports reports;
    static const QelTest::TemporaryDirectory directory("qel_fuzz_attributes_");
    static const bool mounted = []
    {
        directory.Write("gfx/Ball.png", "");
        directory.Write("gfx/ui/button.png", "");
        directory.Write("Main.lua", "");
        Qel::BundleSystem::GetInstance()->MountDirectory(directory.Path());
        return true;
    }();
    (void)mounted;
    return directory.Path();
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    const std::string& root = DataDirectory();
    WriteFile(root + "/.attributes", data, size);
    WriteFile(root + "/gfx/.attributes", data, size);
    Qel::FileAttributes* attributes = Qel::FileAttributes::GetInstance();
    try
    {
        attributes->Load();
    }
    catch (const Qel::Exception::Generic&)
    {
    }
    for (const char* name : {"PixelAccess", "MipMaps"})
    {
        if (const auto* rules = attributes->GetRules(name))
        {
            for (const auto& rule : *rules)
                for (char c : rule.key)
                    if (c >= 'A' && c <= 'Z')
                        std::abort();
        }
        for (const char* path : {"gfx/ball.png", "GFX/UI/Button", "main.lua", ""})
        {
            attributes->GetAttribute(path, name, "default");
            attributes->GetBoolAttribute(path, name, false);
        }
    }
    return 0;
}
