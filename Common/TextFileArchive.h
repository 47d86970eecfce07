// A text input archive over a file of the bundle system, opened for shared
// reading; the archive's name is the path. A missing file is the file
// stream's failure.
#pragma once
#include "Common/FileStream.h"
#include "Common/TextArchive.h"
#include <string>

namespace Qel
{
class ITextFileArchive : public ITextArchive
{
public:
    explicit ITextFileArchive(const std::string& path);

private:
    FileStream file;
};
} // namespace Qel
