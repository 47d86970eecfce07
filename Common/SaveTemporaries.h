// A save writes its file's new content to a temporary beside it, named after
// the saving process, and renames it over the file once whole. A process
// killed mid-save leaves its temporary behind; the next save of the same file
// removes those whose process no longer runs.
#pragma once
#include <string>
#include <vector>

namespace Qel
{
// "<path>.<process id>.tmp" of this process.
std::string GetSaveTemporaryPath(const std::string& path);
// The names among a directory's listing that are temporaries of `fileName`
// (a name in that directory) left by processes that no longer run.
std::vector<std::string> FindStaleSaveTemporaries(const std::vector<std::string>& names,
                                                  const std::string& fileName);
} // namespace Qel
