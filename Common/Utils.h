// Free functions that scripts call as globals of the Qel module and that
// engine code shares: the UV suffix of texture paths, the compressed blob and
// its Base64 text form, whole-file reads and writes, opening documents, the
// date, object dumps, the application's save data and the extent of an actor
// tree. Main thread only; nothing is kept between calls.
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
