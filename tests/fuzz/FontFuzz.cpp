// The font records on arbitrary bytes, read from a mounted directory as a
// game's ".fnt" file (no image). Panics and failed assertions are expected
// outcomes (they throw in this harness); crashes, reads out of bounds, leaks
// and layouts that never end are not.
#include "Common/BundleSystem.h"
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/Font.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
std::string directory;

void Exercise(Qel::Font& font)
{
    const std::u16string texts[] = {u"", u" a", u"ab cd\nef  g\n", u"\x20ac\x2026 wide?"};
    for (const std::u16string& text : texts)
        for (float width : {0.0f, -1.0f, 0.5f, 3.0f, 1e30f})
        {
            font.MeasureLine(text, 2.0f);
            font.CalcTextHeight(text, width, 2.0f, 1.0f);
            uint32_t start = 0, lines = 0;
            do
            {
                const uint32_t end = font.FindLineBreak(start, width, text, 2.0f);
                if (end > text.size() || ++lines > text.size() + 1)
                    std::abort();
                start = font.NextLineStart(end, text);
            } while (start != 0);
        }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Qel::Detail::SetReportsThrow(true);
    char pattern[] = "/tmp/fuzz_font_XXXXXX";
    if (!mkdtemp(pattern))
        std::abort();
    directory = pattern;
    Qel::BundleSystem::GetInstance()->MountDirectory(directory);
    std::atexit(
        []
        {
            std::remove((directory + "/f.fnt").c_str());
            rmdir(directory.c_str());
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    FILE* file = std::fopen((directory + "/f.fnt").c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    try
    {
        Qel::Font font("f");
        Exercise(font);
    }
    catch (const Qel::Exception::Generic&)
    {
    }
    return 0;
}
