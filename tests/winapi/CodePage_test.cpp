// Text to the 8-bit code page: every character Windows-1252 places at 0x80
// to 0x9F comes out as its byte, and the five unassigned bytes take none.
#include "Platforms/Linux/WinApi/UserInternal.h"
#include <gtest/gtest.h>
#include <string>

namespace
{
std::string Utf8(char32_t c)
{
    std::string out;
    if (c < 0x800)
    {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    }
    else
    {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

TEST(CodePage, TheHighControlRangeHoldsWindows1252)
{
    const struct
    {
        unsigned char byte;
        char32_t character;
    } table[] = {
        {0x80, 0x20AC}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026}, {0x86, 0x2020},
        {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039}, {0x8C, 0x0152},
        {0x8E, 0x017D}, {0x91, 0x2018}, {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022},
        {0x96, 0x2013}, {0x97, 0x2014}, {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A},
        {0x9C, 0x0153}, {0x9E, 0x017E}, {0x9F, 0x0178},
    };
    for (const auto& entry : table)
        EXPECT_EQ(WinApiStandIn::Utf8ToCodePage(Utf8(entry.character).c_str()),
                  std::string(1, char(entry.byte)))
            << std::hex << unsigned(entry.character);
    // The unassigned bytes' own code points are not characters of the page.
    for (char32_t unassigned : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(WinApiStandIn::Utf8ToCodePage(Utf8(unassigned).c_str()), "?")
            << std::hex << unsigned(unassigned);
}
} // namespace
