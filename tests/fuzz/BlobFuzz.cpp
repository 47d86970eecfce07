// Feeds arbitrary bytes as a compressed blob and as its Base64 text, the
// forms in which scripts keep save data. A damaged blob must be the
// "Uncompress error!" panic, never a crash or a huge allocation; a blob that
// unpacks must pack and unpack to the same bytes. The bytes are also taken
// as a texture path with a UV suffix.
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/Utils.h"
#include "tests/support/TestSupport.h"
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
void CheckUnpacked(const std::string& data)
{
    if (Qel::UnzipFromBase64(Qel::ZipToBase64(data)) != data)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static QelTest::ThrowingReports reports;
    const std::string input(reinterpret_cast<const char*>(bytes), size);
    try
    {
        CheckUnpacked(Qel::Uncompress(input));
    }
    catch (const Qel::Exception::Panic&)
    {
    }
    try
    {
        CheckUnpacked(Qel::UnzipFromBase64(input));
    }
    catch (const Qel::Exception::Panic&)
    {
    }
    Qel::Aabb2 rect;
    std::string path = input;
    Qel::ParseTextureUV(rect, path);
    if (path.size() != input.size() && path.size() + 13 != input.size())
        std::abort();
    return 0;
}
