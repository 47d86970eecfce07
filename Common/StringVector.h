// A vector of 8-bit strings; a type of its own so that scripts see it as one.
#pragma once
#include <string>
#include <vector>

namespace Qel
{
class StringVector : public std::vector<std::string>
{
public:
    using std::vector<std::string>::vector;
};
} // namespace Qel
