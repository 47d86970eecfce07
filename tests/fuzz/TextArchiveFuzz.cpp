// Parses arbitrary bytes as a text archive holding test objects. Syntax
// errors, panics and failed assertions are expected outcomes (they throw in
// this harness); crashes, leaks and undefined behaviour are not. An object
// that loads must write, read back and write again to the same text.
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/MemoryStream.h"
#include "Common/Object.h"
#include "Common/TextArchive.h"
#include "tests/object/TestClasses.h"
#include "tests/support/TestSupport.h"
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
std::string WriteText(Qel::Object& object)
{
    Qel::MemoryStream stream(0, Qel::MemoryStream::FLAG_AUTO_RESIZE);
    Qel::OTextArchive archive(&stream, 0);
    object.WriteToArchive(archive);
    return stream.GetDataAsString();
}

std::unique_ptr<Qel::Object> ReadText(const void* data, int size)
{
    Qel::MemoryStream stream(data, size, 0);
    Qel::ITextArchive archive(&stream, "fuzz");
    return std::unique_ptr<Qel::Object>(Qel::Object::CreateFromArchive(archive));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QelTest::ThrowingReports reports;
    if (size > 1 << 20)
        return 0;

    std::unique_ptr<Qel::Object> object;
    try
    {
        object = ReadText(data, int(size));
    }
    catch (const Qel::Exception::Generic&)
    {
        return 0;
    }

    // Values that round to their defaults on the first write settle after
    // one read; from then on the text must be stable.
    const std::string first = WriteText(*object);
    std::unique_ptr<Qel::Object> second = ReadText(first.data(), int(first.size()));
    const std::string secondText = WriteText(*second);
    std::unique_ptr<Qel::Object> third = ReadText(secondText.data(), int(secondText.size()));
    if (WriteText(*third) != secondText)
        std::abort();
    return 0;
}
