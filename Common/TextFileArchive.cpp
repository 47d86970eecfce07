#include "Common/TextFileArchive.h"
#include "Common/FileSystem.h"

namespace Qel
{
ITextFileArchive::ITextFileArchive(const std::string& path)
    : ITextArchive(nullptr, path), file(path, OPEN_READ | OPEN_SHARE_READ), reading(path)
{
    parser.SetStream(&file);
    reading.SetPosition(this);
}

int ITextFileArchive::GetLine() const noexcept
{
    // A report asks while the reader is stopped; it puts the position back.
    try
    {
        return parser.GetReadLine();
    }
    catch (...)
    {
        return 0;
    }
}
} // namespace Qel
