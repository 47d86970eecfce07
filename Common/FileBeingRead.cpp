#include "Common/FileBeingRead.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Common/Path.h"

namespace Qel
{
namespace
{
// Constant-initialised: reports may ask before any constructor ran.
thread_local FileBeingRead* innermost = nullptr;
} // namespace

FileBeingRead::FileBeingRead(const std::string& name)
    : path(GetNormalizedPath(name)), outer(innermost), position(nullptr)
{
    innermost = this;
}

FileBeingRead::~FileBeingRead()
{
    // Readers nest, but one that ends out of turn must not leave a
    // dangling link behind.
    FileBeingRead** link = &innermost;
    while (*link && *link != this)
        link = &(*link)->outer;
    if (*link)
        *link = outer;
}

const char* FileBeingRead::Current() noexcept
{
    return innermost ? innermost->path.c_str() : nullptr;
}

void FileBeingRead::Warn() noexcept
{
    // Telling the line reads the file again; a failure raised meanwhile is
    // reported without asking once more.
    thread_local bool asking = false;
    int line = 0;
    if (innermost && innermost->position && !asking)
    {
        asking = true;
        line = innermost->position->GetLine();
        asking = false;
    }
    if (line <= 0)
    {
        Warn(Current());
        return;
    }
    char text[Detail::ReportBufferSize];
    SafeSprintf(sizeof(text), text, "While reading \"%s\", line %d:\n", innermost->path.c_str(), line);
    Warning(text);
}

void FileBeingRead::Warn(const char* file) noexcept
{
    if (!file)
        return;
    char text[Detail::ReportBufferSize];
    SafeSprintf(sizeof(text), text, "While reading \"%s\":\n", file);
    Warning(text);
}
} // namespace Qel
