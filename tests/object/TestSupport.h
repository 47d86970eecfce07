// Helpers shared by the object-model tests.
#pragma once
#include "Common/Exception.h"
#include "Common/MemoryStream.h"
#include <gtest/gtest.h>
#include <functional>
#include <string>

namespace QelTest
{
// A read-only stream over a copy of the text.
inline Qel::MemoryStream MakeStream(const std::string& text)
{
    return Qel::MemoryStream(text.data(), int(text.size()), 0);
}

// The text of the Qel exception the call throws, or "<no exception>".
template <class ExceptionType> std::string ThrownText(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const ExceptionType& e)
    {
        return e.what();
    }
    return "<no exception>";
}
} // namespace QelTest

namespace QelTest
{
inline std::string PanicText(const char* file, int line, const std::string& message)
{
    return std::string("Panic error in file \"") + file + "\", line " + std::to_string(line) + ":\n  " +
           message;
}

inline std::string AssertionText(const char* file, int line, const std::string& message)
{
    return std::string("Assertion failed in file \"") + file + "\", line " + std::to_string(line) + ":\n  " +
           message;
}
} // namespace QelTest
