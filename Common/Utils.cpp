/*
 * Shared helpers for texture UV suffixes, zlib blobs and their Base64 text form, whole-file saves
 * and loads through the bundle system, the local date, text-archive dumps of objects, profile save
 * data and the bounds of an actor tree. Compress puts a four-byte little-endian length before the
 * zlib stream. Uncompress checks that length against the stream's size before it allocates, then
 * inflates into a buffer that grows in steps. The Base64 pair passes those two through memory
 * streams. SaveStringToFile replaces the target only after every write and the commit succeed, and
 * CalcActorActualExtent composes each child's transform onto its parent's as it recurses.
 */
#include "Common/Utils.h"
#include "Common/Actor.h"
#include "Common/Base64.h"
#include "Common/Bundle.h"
#include "Common/BundleSystem.h"
#include "Common/ByteOrder.h"
#include "Common/Diagnostics.h"
#include "Common/Exception.h"
#include "Common/FileStream.h"
#include "Common/FileSystem.h"
#include "Common/Graphic.h"
#include "Common/MemoryStream.h"
#include "Common/Path.h"
#include "Common/PlatformServices.h"
#include "Common/ProfileSystem.h"
#include "Common/SaveTemporaries.h"
#include "Common/TextArchive.h"
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <zlib.h>

namespace Qel
{
namespace
{
// The '?' plus twelve digits, three for each of the four values.
const size_t UVSuffixLength = 13;
const float UVUnit = 0.00048828125f; // 1/2048

// Takes lowercase hexadecimal digits: 'a' (97) minus 87 gives 10 and '9' (57) minus 48 gives 9.
int UVDigit(char c)
{
    const int code = static_cast<unsigned char>(c);
    return code >= 'a' ? code - 87 : code - 48;
}

// zlib cannot expand a stream by more than about 1032 to 1; a length field
// beyond that is damage, and must not make us allocate gigabytes.
const uint64_t MaxInflateRatio = 1032;
} // namespace

void ParseTextureUV(Aabb2& rect, std::string& path)
{
    // The '?' must sit exactly thirteen characters from the end, so a '?' anywhere else leaves the
    // path whole.
    if (path.size() >= UVSuffixLength && path[path.size() - UVSuffixLength] == '?')
    {
        const char* digits = path.c_str() + path.size() - UVSuffixLength + 1;
        float values[4];
        for (int i = 0; i < 4; ++i)
        {
            const char* d = digits + i * 3;
            // The three digits form one 12-bit value, most significant first. For example, "800"
            // gives 8*256 = 2048, which is 1.0 once scaled by 1/2048.
            const int value = UVDigit(d[0]) * 256 + UVDigit(d[1]) * 16 + UVDigit(d[2]);
            values[i] = float(value) * UVUnit;
        }
        rect.mins = Vector2(values[0], values[1]);
        rect.maxs = Vector2(values[2], values[3]);
        path.resize(path.size() - UVSuffixLength);
        return;
    }
    rect.mins = Vector2(0.0f, 0.0f);
    rect.maxs = Vector2(1.0f, 1.0f);
}

std::string Compress(const std::string& data)
{
    // The length must fit the u32 header and zlib's uLong, which is why larger inputs panic before
    // anything is allocated.
    if (data.size() > std::numeric_limits<uint32_t>::max())
        QEL_PANIC_AT(355, "Compress error!");
    uLongf capacity = compressBound(uLong(data.size()));
    std::string blob(size_t(capacity) + 4, '\0');
    const int result = compress(reinterpret_cast<Bytef*>(&blob[4]), &capacity,
                                reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()));
    if (result != Z_OK)
        QEL_PANIC_AT(355, "Compress error!");
    WriteLE32(reinterpret_cast<unsigned char*>(&blob[0]), uint32_t(data.size()));
    blob.resize(size_t(capacity) + 4);
    return blob;
}

std::string Uncompress(const std::string& blob)
{
    if (blob.size() < 4)
        QEL_PANIC_AT(378, "Uncompress error!");
    const uint32_t length = ReadLE32(reinterpret_cast<const unsigned char*>(blob.data()));
    const uint64_t streamLength = blob.size() - 4;
    // For example, a 10-byte stream may claim at most 10320 bytes. Because the 64-bit product
    // cannot overflow for any blob size, a huge claimed length fails here.
    if (uint64_t(length) > streamLength * MaxInflateRatio)
        QEL_PANIC_AT(378, "Uncompress error!");
    // The destructor calls inflateEnd even when a panic leaves the function. Value-initialising
    // the z_stream zeroes zalloc, zfree and opaque, so zlib uses its default allocator.
    struct Inflater : z_stream
    {
        Inflater() : z_stream() {}
        ~Inflater() { inflateEnd(this); }
    } inflater;
    if (inflateInit(&inflater) != Z_OK)
        QEL_PANIC_AT(378, "Uncompress error!");
    inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(blob.data() + 4));
    inflater.avail_in = uInt(std::min<uint64_t>(streamLength, std::numeric_limits<uInt>::max()));
    // The result grows with what arrives, up to the claimed length: a damaged
    // blob fails after reading what it holds, whatever length it claims.
    std::string data;
    size_t produced = 0;
    Bytef none = 0; // zlib wants somewhere to write, even nothing
    for (;;)
    {
        if (produced == data.size() && data.size() < length)
            data.resize(size_t(std::min<uint64_t>(length, std::max<uint64_t>(data.size() * 2, 65536))));
        const size_t room = data.size() - produced;
        // With no room left (a length of 0, or a full buffer), inflate still gets a valid pointer
        // with zero space. If the stream has more output, it then reports an error instead of
        // writing.
        inflater.next_out = room ? reinterpret_cast<Bytef*>(&data[produced]) : &none;
        inflater.avail_out = uInt(room);
        const int result = inflate(&inflater, Z_NO_FLUSH);
        // Recomputed from what inflate left unused, so it counts every byte written so far.
        produced = data.size() - inflater.avail_out;
        if (result == Z_STREAM_END)
            break;
        // Room was given whenever the length allows, so no progress means
        // the stream is damaged, cut, or longer than its length says.
        if (result != Z_OK)
            QEL_PANIC_AT(378, "Uncompress error!");
    }
    // Drops the unused tail when the stream ends short of its claimed length.
    data.resize(produced);
    return data;
}

std::string ZipToBase64(const std::string& text)
{
    const std::string blob = Compress(text);
    // The blob is read through a memory stream; its size is cast to int.
    MemoryStream in(blob.data(), int(blob.size()), MemoryStream::FLAG_AUTO_RESIZE);
    MemoryStream out(0, MemoryStream::FLAG_AUTO_RESIZE);
    Base64Encode(in, out, 72);
    return out.GetDataAsString();
}

std::string UnzipFromBase64(const std::string& text)
{
    MemoryStream in(text.data(), int(text.size()), MemoryStream::FLAG_AUTO_RESIZE);
    MemoryStream out(0, MemoryStream::FLAG_AUTO_RESIZE);
    Base64Decode(in, out);
    return Uncompress(out.GetDataAsString());
}

namespace
{
// A failed save is thrown with the file stream's texts, so it reaches the
// caller as the stream's failures do.
[[noreturn]] void SaveFailed(const char* message, const std::string& path, const std::string& error)
{
    throw Exception::Panic(std::string(message) + " (\"" + path + "\"). " + error);
}
} // namespace

void SaveStringToFile(const std::string& path, const std::string& text)
{
    BundleSystem* bundles = BundleSystem::GetInstance();
    FileSystem* fileSystem = FileSystem::GetInstance();
    // The text goes beside the file, into a new file of its own, and
    // replaces it only once it is whole: a write that fails (a full disk)
    // leaves the old file as it was. A package's files cannot be replaced
    // so and are written in place; the package keeps the old file too when
    // it cannot commit the new one.
    const bool beside = bundles->CanReplaceFiles();
    if (beside)
        bundles->RemoveStaleSaveTemporaries(path);
    std::string written = path;
    FileHandle* file =
        beside ? CreateSaveTemporary(path, written,
                                     [bundles](const std::string& name)
                                     { return bundles->OpenFile(name, OPEN_WRITE | OPEN_CREATE); })
               : bundles->OpenFile(path, OPEN_WRITE | OPEN_TRUNCATE);
    if (!file)
        SaveFailed("Failed to create file stream", path, fileSystem->GetErrorString());
    bool complete = true;
    // Writes in pieces of at most 1 GiB so each count fits an int, and stops at the first short
    // write.
    for (size_t done = 0; complete && done < text.size();)
    {
        const int piece = int(std::min<size_t>(text.size() - done, size_t(1) << 30));
        complete = bundles->WriteFile(file, text.data() + done, piece) == piece;
        done += size_t(piece);
    }
    // The write's error text is taken now, before CommitFile can overwrite the file system's last
    // error.
    std::string error = complete ? std::string() : fileSystem->GetErrorString();
    // A commit failure supplies the reason only when every write succeeded, so the first failure
    // is the one reported.
    if (!bundles->CommitFile(file) && complete)
    {
        complete = false;
        error = fileSystem->GetErrorString();
    }
    if (complete && (!beside || bundles->ReplaceFile(written, path)))
        return;
    // Reaching here with complete still true means ReplaceFile failed, so its error is the one
    // reported.
    if (complete)
        error = fileSystem->GetErrorString();
    // The temporary is removed so that a failed save leaves only the old file.
    if (beside)
        bundles->DeleteFile(written);
    SaveFailed(complete ? "Failed to create file stream" : "Failed to write data to FileStream", path, error);
}

std::string LoadFileToString(const std::string& path)
{
    FileStream file(path, OPEN_READ);
    const int size = file.GetSize();
    // A negative size is treated as an empty file.
    std::string text(size_t(std::max(size, 0)), '\0');
    file.Seek(0, SEEK_ORIGIN_BEGIN);
    const int read = size > 0 ? file.Read(&text[0], size) : 0;
    // Keeps only what Read returned; a negative result gives an empty string.
    text.resize(size_t(std::max(read, 0)));
    return text;
}

bool DoesPathExist(const std::string& path)
{
    return BundleSystem::GetInstance()->PathExists(path, FIND_FILE_DIRECTORY);
}

bool DoesFileExist(const std::string& path)
{
    return BundleSystem::GetInstance()->PathExists(path, FIND_FILE);
}

void ShellExecute(const std::string& file)
{
    Detail::ShellOpen(file);
}

std::string GetCurrentDateTime(const std::string& format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[128];
    // strftime returns 0 when the text plus its terminator does not fit in the 128 bytes.
    const size_t length = std::strftime(buffer, sizeof(buffer), format.c_str(), &local);
    return std::string(buffer, length);
}

std::string DumpObject(Object* object)
{
    MemoryStream stream(0, MemoryStream::FLAG_AUTO_RESIZE);
    {
        OTextArchive archive(&stream, 0);
        object->WriteToArchive(archive);
    }
    return stream.GetDataAsString();
}

int SaveApplicationData(Object* object)
{
    MemoryStream stream(0, MemoryStream::FLAG_AUTO_RESIZE);
    {
        OTextArchive archive(&stream, OTextArchive::FLAG_CRLF);
        object->WriteToArchive(archive);
    }
    return ProfileSystem::GetInstance()->SaveProfile(stream);
}

Object* ReadApplicationData()
{
    ProfileSystem* profile = ProfileSystem::GetInstance();
    if (profile->CheckData() != PROFILE_OK)
        return nullptr;
    MemoryStream stream(0, MemoryStream::FLAG_AUTO_RESIZE);
    if (profile->LoadProfile(stream) != PROFILE_OK)
        return nullptr;
    // Rewinds so the archive reads from the first byte the profile loaded.
    stream.Seek(0, SEEK_ORIGIN_BEGIN);
    ITextArchive archive(&stream, "");
    return Object::CreateFromArchive(archive);
}

namespace
{
bool IsContent(Actor& actor)
{
    // IsKindOf matches by class name, so subclasses of these five also count as content.
    static const char* const classes[] = {"Qel::Image", "Qel::Text", "Qel::Movie", "Qel::DistortionMesh",
                                          "Qel::NineGrid"};
    for (const char* name : classes)
        if (actor.IsKindOf(name))
            return true;
    return false;
}

void IncludeTree(Aabb2& box, Actor& actor, const Matrix32& matrix, bool contentOnly)
{
    Graphic* graphic = DynamicCast<Graphic>(&actor);
    if (graphic && graphic->IsPresented() && (!contentOnly || IsContent(actor)))
    {
        const Vector2 s = graphic->GetSize();
        // The graphic's four corners, taken in its local space from the origin to its size.
        const Vector2 corners[4] = {Vector2(0, 0), Vector2(0, s.y), Vector2(s.x, s.y), Vector2(s.x, 0)};
        for (const Vector2& corner : corners)
            box.IncludePoint(matrix.TransformVector(corner));
    }
    // Point objects add only their origin, and only when all presented actors count.
    if (!contentOnly && actor.IsKindOf("Qel::PointObject") && actor.IsPresented())
        box.IncludePoint(matrix.TransformVector(Vector2(0, 0)));
    for (uint32_t i = 0; i < actor.actors.GetCount(); ++i)
        if (Actor* child = actor.actors[i])
            IncludeTree(box, *child, child->CalcTransformMatrix() * matrix, contentOnly);
}
} // namespace

Aabb2 CalcActorActualExtent(Actor* actor, bool contentOnly)
{
    Aabb2 box;
    box.mins = Vector2(0.1f, 0.1f);
    box.maxs = Vector2(0.0f, 0.0f);
    // The identity matrix keeps the root's own transform out of the result. The starting box has
    // its mins above its maxs, and it comes back unchanged when no point is included.
    IncludeTree(box, *actor, Matrix32(), contentOnly);
    return box;
}
} // namespace Qel
