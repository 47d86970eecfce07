#include "Common/TextFileArchive.h"
#include "Common/FileSystem.h"

namespace Qel
{
ITextFileArchive::ITextFileArchive(const std::string& path)
    : ITextArchive(nullptr, path), file(path, OPEN_READ | OPEN_SHARE_READ), reading(path)
{
    parser.SetStream(&file);
}
} // namespace Qel
