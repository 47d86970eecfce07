// A text input archive over a file of the bundle system, opened for shared
// reading; the archive's name is the path. A missing file is the file
// stream's failure. While the archive lives, its file is the one being read
// (Qel::FileBeingRead), at the line the reading has reached.
#pragma once
#include "Common/FileBeingRead.h"
#include "Common/FileStream.h"
#include "Common/TextArchive.h"
#include <string>

namespace Qel
{
class ITextFileArchive : public ITextArchive, private FileBeingRead::Position
{
public:
    explicit ITextFileArchive(const std::string& path);

private:
    int GetLine() const noexcept override;

    FileStream file;
    FileBeingRead reading;
};
} // namespace Qel
