// A save writes its file's new content to a temporary beside it, named after
// the saving process, and renames it over the file once whole. A process
// killed mid-save leaves its temporary behind; a later save of the same file
// removes those whose process no longer runs.
//
// A temporary is always a new file: another user who may add names to the
// folder can plant a link or a file at a name, never make a save write
// through it. A name that is taken is followed by unguessable ones.
//
// A temporary (a save's or the profile's) is opened with OPEN_CREATE alone (CREATE_NEW: an existing entry
// of any kind, a link, a dangling link or a name in another case, is ERROR_FILE_EXISTS, and nothing is
// followed): "<path>.<process id>.tmp" first, and while the name is taken "<path>.<process id>.<16 random
// hexadecimal digits>.tmp". Before writing, a save deletes the temporaries of the same file (in any case)
// whose process no longer runs (Detail::IsProcessRunning, OpenProcess in the stand-in); a live process's
// temporary is never touched. A plain bundle lists a folder for them once a run, at the first save into it
// (Bundle::RemoveStaleSaveTemporaries), and each save takes its own file's from that listing: a save costs
// about the same in a folder of 40,000 files as in one of 100 (bench_save, bench/SaveBench.cpp, CPU time);
// what a run killed later leaves is the next run's to find. SaveProfile lists its own small folder at every
// save. Tests: SaveNeverWritesThroughWhatStandsAtItsTemporaryName (a link to another file, a dangling link,
// a directory and a link in another case at the first name) in UtilsFiles and ProfileSystemTest.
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
