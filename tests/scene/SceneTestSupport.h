// Text-archive helpers of the scene tests.
#pragma once
#include "Common/MemoryStream.h"
#include "Common/Object.h"
#include "Common/TextArchive.h"
#include "tests/support/TestSupport.h"
#include <memory>
#include <string>

namespace QelTest
{
// Writes the object through a text archive into a memory stream that grows as needed, and returns
// the text.
inline std::string Write(Qel::Object& object)
{
    Qel::MemoryStream stream(0, Qel::MemoryStream::FLAG_AUTO_RESIZE);
    Qel::OTextArchive archive(&stream, 0);
    object.WriteToArchive(archive);
    return stream.GetDataAsString();
}

// Parses the text with an archive named "test" and takes ownership of the object read.
inline std::unique_ptr<Qel::Object> Create(const std::string& text)
{
    auto stream = QelTest::MakeStream(text);
    Qel::ITextArchive archive(&stream, "test");
    return std::unique_ptr<Qel::Object>(Qel::Object::CreateFromArchive(archive));
}

// If the object is not a T, it is not released, so it is deleted on return and the result is
// empty.
template <class T> std::unique_ptr<T> CreateAs(const std::string& text)
{
    std::unique_ptr<Qel::Object> object = Create(text);
    T* typed = dynamic_cast<T*>(object.get());
    if (typed)
        object.release();
    return std::unique_ptr<T>(typed);
}
} // namespace QelTest
