// A save writes its file's new content to a temporary beside it, named after
// the saving process, and renames it over the file once whole. A process
// killed mid-save leaves its temporary behind; a later save of the same file
// removes those whose process no longer runs.
//
// A temporary is always a new file: another user who may add names to the
// folder can plant a link or a file at a name, never make a save write
// through it. A name that is taken is followed by unguessable ones.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Qel
{
struct FileHandle;

// "<path>.<process id>.tmp" of this process for the first attempt; later
// attempts add 16 random hexadecimal digits before ".tmp".
std::string GetSaveTemporaryPath(const std::string& path, int attempt = 0);
// Makes a new temporary for `path`: `create` must make the named file anew
// (never open an existing entry, nor follow a link) and give null when it
// cannot. Another name is tried while the file system says the name exists.
// The name made is put in `temporary`; null when none could be made.
FileHandle* CreateSaveTemporary(const std::string& path, std::string& temporary,
                                const std::function<FileHandle*(const std::string&)>& create);
// Whether `name` (a name in a folder) is a save temporary of `fileName`, in
// any case, or of any file when `fileName` is empty; `id` is its process.
bool IsSaveTemporaryOf(const std::string& name, const std::string& fileName, std::uint32_t& id);
// The names among a directory's listing that are temporaries of `fileName`
// (of any file when empty) left by processes that no longer run.
std::vector<std::string> FindStaleSaveTemporaries(const std::vector<std::string>& names,
                                                  const std::string& fileName);
} // namespace Qel
