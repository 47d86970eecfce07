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
#include <cstdlib>
#include <string>

namespace
{
const QelTest::TemporaryDirectory& DataDirectory()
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
    return directory;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    DataDirectory().Write(".attributes", text);
    DataDirectory().Write("gfx/.attributes", text);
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
