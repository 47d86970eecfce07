// Free functions that scripts call as globals of the Qel module and that
// engine code shares: the UV suffix of texture paths, the compressed blob and
// its Base64 text form, whole-file reads and writes, opening documents, the
// date, object dumps, the application's save data and the extent of an actor
// tree. Main thread only; nothing is kept between calls.
//
// In qel_scene (fragment 57-images); the module functions are Bindings/UtilityBindings (in qel_bindings,
// fragment 81-utility-bindings). Platforms/Win32/Win32Utils.cpp opens documents through ShellExecuteA,
// which the Windows stand-in answers by starting xdg-open with an argument vector. Qel::Localize and the
// application's dictionary pointer are in Common/Localization. A blob's length field is checked against
// what zlib can expand before anything is allocated, and a blob inflates in pieces up to its claimed
// length.
//
// Saves: SaveStringToFile writes a temporary beside the file (Common/SaveTemporaries) and moves it over the
// file once whole (Bundle::ReplaceFile: a plain bundle through FileSystem::ReplaceFile, that is
// MoveFileExA, which finds both names in any case, so a save by any spelling replaces the one file), so a
// failed write (a full disk) throws and leaves the old file. In a package, whose files cannot be replaced
// so (CanReplaceFiles), it writes in place and the package commits the file when it is closed
// (Bundle::CommitFile); a failed write or commit fails the save and keeps the old file. brisko ignores
// SIGXFSZ: a write past the file-size limit fails with EFBIG, mapped to ERROR_FILE_TOO_LARGE (ENOSPC to
// ERROR_DISK_FULL), and is reported as "File is too large" ("Disk is full"); a name past 255 bytes (also
// through the temporary's suffix) as "Path is too long", all three keeping code -24, in a folder and in a
// package alike. An open that no bundle takes records its own reason: "File or directory not found", "One
// or more parameters are wrong" for a name a plain bundle refuses, "Bundle not loaded" when there is no
// bundle for writing. A plain bundle refuses, besides a leading "./" or "..", every path whose normal form
// holds a ".." component (HasParentComponent: the normal form keeps ".." after a name that ends in dots,
// "data../.."); the profile system gives no profile (PROFILE_NODATA, PROFILE_NOACCESS, an empty path) for
// company, product or version names that hold one.
//
// Tests: test_images (tests/scene/Utils_test.cpp, Image_test.cpp, NineGrid_test.cpp, ImageRender_test.cpp
// with golden frames in tests/scene/reference/, compared through tests/render/GoldenFrames.h);
// test_utility_bindings; UtilsFiles.FailedSaveKeepsTheOldFile and
// UtilityBindings.FailedSaveIsTheScriptsError under a file size limit (QelTest::FileSizeLimit), as on a
// full disk; tests/e2e/SaveNames_test.cpp (a save by any spelling, each failure's own reason, names that
// leave the game's or the profile's folder) and SaveFaults_test.cpp in test_e2e; the stand-in's
// ShellExecuteA in tests/winapi/Shell_test.cpp. Fuzz: fuzz_blob (tests/fuzz/BlobFuzz.cpp, corpus
// tests/fuzz/corpus/blob).
#pragma once
#include "Common/Math.h"
#include <string>

namespace Qel
{
class Object;
class Actor;

// A texture path may end in '?' and 12 hexadecimal digits: uMin, vMin, uMax,
// vMax, three digits each, in units of 1/2048 (0x800 is 1.0). With such a
// suffix `rect` takes the four values and the suffix is cut off the path;
// otherwise `rect` is (0, 0)-(1, 1) and the path stays whole.
void ParseTextureUV(Aabb2& rect, std::string& path);

// The blob: u32 little-endian length of the data, then the zlib stream.
// "Compress error!" and "Uncompress error!" are panics.
std::string Compress(const std::string& data);
std::string Uncompress(const std::string& blob);
// The blob in Base64, lines of 72 characters, each ended by CR LF.
std::string ZipToBase64(const std::string& text);
std::string UnzipFromBase64(const std::string& text);

// Through the bundle system; a file that cannot be opened is the file
// stream's failure. Saving creates or replaces the file, not its directory:
// the text is written to "<path>.<process id>.tmp" beside it and renamed
// over it once whole, so a failed write (thrown like the file stream's
// failures) leaves the old file as it was; the temporaries of the same file
// that ended processes left are deleted first. In a package, whose files
// cannot be replaced so, the file is written in place.
void SaveStringToFile(const std::string& path, const std::string& text);
std::string LoadFileToString(const std::string& path);
// A file or a directory.
bool DoesPathExist(const std::string& path);
bool DoesFileExist(const std::string& path);

// Opens the document or URL as the desktop does; does not wait, reports nothing.
void ShellExecute(const std::string& file);

// The local time through strftime, at most 127 characters; "" when the
// result does not fit.
std::string GetCurrentDateTime(const std::string& format);

// The object as a text archive with LF line ends.
std::string DumpObject(Object* object);
// The object as a text archive with CR LF line ends into the profile; the
// profile's status.
int SaveApplicationData(Object* object);
// The object the profile holds, the caller's; null on any profile failure.
Object* ReadApplicationData();

// The bounding box of the presented graphics of the tree, in the actor's
// own space (its own transform is not applied); with `contentOnly` only the
// content types count. Without any: the empty box (0.1, 0.1)-(0, 0).
Aabb2 CalcActorActualExtent(Actor* actor, bool contentOnly = false);

namespace Detail
{
// The shell's "open" of a document; Platforms/Win32 provides it.
void ShellOpen(const std::string& file);
} // namespace Detail
} // namespace Qel
