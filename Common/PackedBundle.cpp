#include "Common/PackedBundle.h"
#include "Common/ByteOrder.h"
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Common/FileBeingRead.h"
#include "Common/Path.h"
#include <algorithm>
#include <climits>
#include <cstring>

namespace Qel
{
namespace
{
const unsigned int WriteFlags = OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE;
const unsigned int NewPackageFlags = OPEN_CREATE | OPEN_TRUNCATE;
// Large transfers of the package go in pieces that one call can carry.
const int64_t TransferPiece = 1 << 30;
// Files are moved only to keep a package within twice its live bytes and
// this much.
const int64_t WasteAllowance = 32 * 1024;
// Each round of moves is committed before the room it frees is used.
const int MoveRounds = 8;
const int64_t CopyPiece = 64 * 1024;

bool ReadExact(FileSystem* fileSystem, FileHandle* file, void* target, int64_t count)
{
    unsigned char* bytes = static_cast<unsigned char*>(target);
    while (count > 0)
    {
        const int piece = static_cast<int>(std::min(count, TransferPiece));
        if (fileSystem->ReadFile(file, bytes, piece) != piece)
            return false;
        bytes += piece;
        count -= piece;
    }
    return true;
}

bool WriteAll(FileSystem* fileSystem, FileHandle* file, const void* source, int64_t count)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(source);
    while (count > 0)
    {
        const int piece = static_cast<int>(std::min(count, TransferPiece));
        if (fileSystem->WriteFile(file, bytes, piece) != piece)
            return false;
        bytes += piece;
        count -= piece;
    }
    return true;
}

// Copies `size` bytes of the package from `from` to `to`; the ranges do not
// overlap.
bool CopyWithin(FileSystem* fileSystem, FileHandle* file, int64_t from, int64_t to, int64_t size)
{
    std::vector<unsigned char> buffer(static_cast<size_t>(std::min(size, CopyPiece)));
    for (int64_t done = 0; done < size;)
    {
        const int64_t piece = std::min(size - done, CopyPiece);
        if (fileSystem->SeekFile(file, from + done, SEEK_ORIGIN_BEGIN) != from + done ||
            !ReadExact(fileSystem, file, buffer.data(), piece) ||
            fileSystem->SeekFile(file, to + done, SEEK_ORIGIN_BEGIN) != to + done ||
            !WriteAll(fileSystem, file, buffer.data(), piece))
            return false;
        done += piece;
    }
    return true;
}

// The parent key of a key, or false when it has none shorter than itself.
bool ParentKey(const std::string& key, std::string& parent)
{
    parent = PackedBundle::MakeKey(ExtractBranch(key));
    return parent.size() < key.size();
}
} // namespace

int PackedBundle::CompareNames(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        const unsigned char ca = static_cast<unsigned char>(ToLower(*a));
        const unsigned char cb = static_cast<unsigned char>(ToLower(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

std::string PackedBundle::MakeKey(const std::string& path)
{
    std::string key = GetNormalizedPath(path);
    while (!key.empty() && key.back() == '/')
        key.pop_back();
    return key;
}

bool PackedBundle::Writes(unsigned int flags)
{
    return (flags & WriteFlags) != 0;
}

bool PackedBundle::IsWritable() const
{
    return Writes(openFlags);
}

PackedBundle::PackedBundle(const std::string& packagePath, unsigned int flags)
    : Bundle(packagePath), openFlags(flags)
{
    FileSystem* fileSystem = FileSystem::GetInstance();
    // The package is always read (its header, directory and files), also
    // when it is mounted only for writing. A package started anew over an
    // existing one is not emptied when it opens but cut once its new header
    // and empty directory are written, so that it holds either its old files
    // or none, whenever the process ends.
    if (flags & OPEN_TRUNCATE)
        file = fileSystem->OpenFile(packagePath, OPEN_READ | OPEN_WRITE);
    if (!file)
        file = fileSystem->OpenFile(packagePath, flags | OPEN_READ);
    if (!file)
        QEL_PANIC(Sprintf("Unable to open packed bundle: %s", packagePath.c_str()));
    FileBeingRead reading(packagePath);

    unsigned char bytes[HEADER_SIZE];
    if (!(flags & NewPackageFlags))
    {
        if (fileSystem->ReadFile(file, bytes, HEADER_SIZE) != static_cast<int>(HEADER_SIZE))
            Refuse("Unable to read packed bundle header", __LINE__);
        header.signature = ReadLE32(bytes);
        header.version = ReadLE32(bytes + 4);
        header.directoryOffset = ReadLE32(bytes + 8);
        header.reserved1 = ReadLE32(bytes + 12);
        header.reserved2 = ReadLE32(bytes + 16);
        if (header.signature != SIGNATURE)
            Refuse("Invalid bundle signature", __LINE__);
    }
    else
    {
        // A new package holds an empty directory from the start, written
        // with its header in one piece.
        header = Header{SIGNATURE, 1, HEADER_SIZE, 0, 0};
        unsigned char start[HEADER_SIZE + 8] = {};
        WriteLE32(start, header.signature);
        WriteLE32(start + 4, header.version);
        WriteLE32(start + 8, header.directoryOffset);
        fileSystem->SeekFile(file, 0, SEEK_ORIGIN_BEGIN);
        fileSystem->WriteFile(file, start, sizeof(start));
        fileSystem->SetEndOfFile(file);
        committedEnd = sizeof(start);
    }
    ReadDirectory();
}

PackedBundle::~PackedBundle()
{
    CloseAllFiles();
    if (IsWritable() && changed)
        Flush();
    FileSystem::GetInstance()->CloseFile(file);
}

void PackedBundle::Refuse(const char* message, int line)
{
    FileSystem::GetInstance()->CloseFile(file);
    file = nullptr;
    QEL_PANIC_AT(line, message);
}

void PackedBundle::ReadDirectory()
{
    if (openFlags & NewPackageFlags)
        return;
    FileSystem* fileSystem = FileSystem::GetInstance();
    const int64_t packageSize = fileSystem->GetFileSize(file);
    const int64_t directoryOffset = header.directoryOffset;

    // Every length is checked against the package, in 64 bits, before
    // anything is allocated or read.
    unsigned char word[4];
    if (directoryOffset < HEADER_SIZE || directoryOffset + 4 > packageSize ||
        fileSystem->SeekFile(file, directoryOffset, SEEK_ORIGIN_BEGIN) != directoryOffset ||
        !ReadExact(fileSystem, file, word, 4))
        ValidateDirectory(-1);
    const int64_t count = ReadLE32(word);
    if (directoryOffset + 4 + count * ENTRY_SIZE + 4 > packageSize)
        ValidateDirectory(-1);
    entries.resize(static_cast<size_t>(count));
    if (count > 0)
    {
        std::vector<unsigned char> raw(static_cast<size_t>(count * ENTRY_SIZE));
        if (!ReadExact(fileSystem, file, raw.data(), count * ENTRY_SIZE))
            ValidateDirectory(-1);
        for (size_t i = 0; i < entries.size(); ++i)
        {
            const unsigned char* bytes = raw.data() + i * ENTRY_SIZE;
            entries[i] =
                Entry{ReadLE32(bytes), ReadLE32(bytes + 4), ReadLE32(bytes + 8), ReadLE32(bytes + 12)};
        }
    }
    ReadNamePool();
    ValidateDirectory(packageSize);
    committed = entries;
    committedEnd = directoryOffset + 8 + count * ENTRY_SIZE + static_cast<int64_t>(namePool.size());
}

void PackedBundle::ReadNamePool()
{
    FileSystem* fileSystem = FileSystem::GetInstance();
    const int64_t packageSize = fileSystem->GetFileSize(file);
    const int64_t poolStart = static_cast<int64_t>(header.directoryOffset) + 8 + entries.size() * ENTRY_SIZE;
    unsigned char word[4];
    if (!ReadExact(fileSystem, file, word, 4))
        ValidateDirectory(-1);
    const int64_t poolSize = ReadLE32(word);
    if (poolStart + poolSize > packageSize)
        ValidateDirectory(-1);
    namePool.resize(static_cast<size_t>(poolSize));
    if (poolSize > 0 && !ReadExact(fileSystem, file, namePool.data(), poolSize))
        ValidateDirectory(-1);
}

// A package size of -1 refuses the package outright; otherwise every
// entry's name must end inside the pool and its data lie between the
// header and the directory, the entries must be in name order (lookups
// halve it) and no two may share a name (a file's entry is found by it).
void PackedBundle::ValidateDirectory(int64_t packageSize)
{
    bool valid = packageSize >= 0;
    const int64_t dataEnd = header.directoryOffset;
    for (size_t i = 0; valid && i < entries.size(); ++i)
    {
        const Entry& entry = entries[i];
        valid = entry.nameOffset < namePool.size() &&
                std::memchr(namePool.data() + entry.nameOffset, 0, namePool.size() - entry.nameOffset) !=
                    nullptr &&
                static_cast<int64_t>(entry.dataOffset) + entry.size <= dataEnd &&
                (entry.size == 0 || entry.dataOffset >= HEADER_SIZE) &&
                (i == 0 || CompareNames(NameOf(entries[i - 1]), NameOf(entry)) <= 0);
    }
    if (valid)
    {
        std::vector<uint32_t> names(entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            names[i] = entries[i].nameOffset;
        std::sort(names.begin(), names.end());
        valid = std::adjacent_find(names.begin(), names.end()) == names.end();
    }
    if (valid)
        return;
    entries.clear();
    namePool.clear();
    FileSystem::GetInstance()->SetLastError(FS_ERROR_BUNDLE_CORRUPTED);
    Refuse(FileSystem::GetErrorText(FS_ERROR_BUNDLE_CORRUPTED), __LINE__);
}

const char* PackedBundle::NameOf(const Entry& entry) const
{
    return namePool.data() + entry.nameOffset;
}

bool PackedBundle::FindEntry(const std::string& key, Entry& entry) const
{
    long long lo = 0;
    long long hi = static_cast<long long>(entries.size()) - 1;
    while (lo <= hi)
    {
        const long long mid = lo + (hi - lo) / 2;
        const int order = CompareNames(key.c_str(), NameOf(entries[static_cast<size_t>(mid)]));
        if (order < 0)
            hi = mid - 1;
        else if (order > 0)
            lo = mid + 1;
        else
        {
            entry = entries[static_cast<size_t>(mid)];
            return true;
        }
    }
    return false;
}

uint32_t PackedBundle::AddName(const std::string& name)
{
    const uint32_t offset = static_cast<uint32_t>(namePool.size());
    namePool.insert(namePool.end(), name.begin(), name.end());
    namePool.push_back('\0');
    return offset;
}

size_t PackedBundle::EntryIndex(uint32_t nameOffset, bool& found) const
{
    // Names may compare equal (another tool's "A" and "a"), so the entry is
    // the one among them with this name offset; a new one goes after them.
    const char* name = namePool.data() + nameOffset;
    size_t index = static_cast<size_t>(std::lower_bound(entries.begin(), entries.end(), name,
                                                        [this](const Entry& other, const char* key)
                                                        { return CompareNames(NameOf(other), key) < 0; }) -
                                       entries.begin());
    for (; index < entries.size() && CompareNames(NameOf(entries[index]), name) == 0; ++index)
    {
        if (entries[index].nameOffset == nameOffset)
        {
            found = true;
            return index;
        }
    }
    found = false;
    return index;
}

void PackedBundle::InsertEntry(const Entry& entry)
{
    changed = true;
    bool found = false;
    const size_t index = EntryIndex(entry.nameOffset, found);
    if (found)
        entries[index] = entry;
    else
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(index), entry);
}

FileHandle* PackedBundle::CheckHandle(FileHandle* handle, const char* message, int line) const
{
    if (!openFiles.Contains(handle))
        QEL_PANIC_AT(line, message);
    return handle;
}

bool PackedBundle::PathExists(const std::string& path, int kind)
{
    Detail::ScopedLock guard(lock.get());
    const std::string key = MakeKey(path);
    if (key.empty() && (kind & FIND_DIRECTORY))
        return true;
    Entry entry;
    if (!FindEntry(key, entry))
        return false;
    const bool isDirectory = (entry.flags & ENTRY_DIRECTORY) != 0;
    if (kind == FIND_DIRECTORY)
        return isDirectory;
    if (kind == FIND_FILE)
        return !isDirectory;
    return true;
}

bool PackedBundle::GetDirectoryContents(std::vector<std::string>& out, const std::string& path, int kind,
                                        bool recursive)
{
    Detail::ScopedLock guard(lock.get());
    const std::string key = MakeKey(path);
    for (const Entry& entry : entries)
    {
        const bool isDirectory = (entry.flags & ENTRY_DIRECTORY) != 0;
        if ((isDirectory && kind == FIND_FILE) || (!isDirectory && kind == FIND_DIRECTORY))
            continue;
        const char* name = NameOf(entry);
        const size_t length = std::strlen(name);
        if (length <= key.size())
            continue;
        if (!key.empty() && (std::memcmp(name, key.data(), key.size()) != 0 || name[key.size()] != '/'))
            continue;
        const char* relative = key.empty() ? name : name + key.size() + 1;
        if (recursive || !std::strchr(relative, '/'))
            out.push_back(relative);
    }
    return true;
}

int64_t PackedBundle::GetFileSize(FileHandle* handle)
{
    return CheckHandle(handle, "Qel::PackedBundle.GetFileSize(): file handle is wrong or file is not opened",
                       __LINE__)
        ->size;
}

int64_t PackedBundle::GetFileSizeByPath(const std::string& path)
{
    Detail::ScopedLock guard(lock.get());
    FileHandle* handle = OpenFile(path, OPEN_READ);
    if (!handle)
        return -1;
    const int64_t size = handle->size;
    CloseFile(handle);
    return size;
}

FileHandle* PackedBundle::OpenFile(const std::string& path, unsigned int flags)
{
    Detail::ScopedLock guard(lock.get());
    // The file system's completion without its share flag.
    flags = FileSystem::CompleteAccessFlags(flags);
    const std::string key = MakeKey(path);

    if (flags & OPEN_CREATE_PATH)
    {
        std::string parent;
        if (ParentKey(key, parent) && !PathExists(parent, FIND_DIRECTORY) && !CreateDirectory(parent, true))
            return nullptr;
    }

    Entry entry;
    if (!(flags & NewPackageFlags))
    {
        if (flags & OPEN_WRITE)
            QEL_PANIC("Qel::PackedBundle.OpenFile(): Opening files for writing is not implemented");
        if (!FindEntry(key, entry))
            return nullptr;
    }
    else
    {
        if (!IsWritable())
            QEL_PANIC("Qel::PackedBundle.OpenFile(): Bundle is not opened for writing");
        if (!(flags & OPEN_TRUNCATE) && !PathExists(key, FIND_FILE))
            return nullptr;
        for (FileHandle* open = openFiles.GetNext(nullptr); open; open = openFiles.GetNext(open))
        {
            if (Writes(open->flags))
                QEL_PANIC(
                    "Qel::PackedBundle.OpenFile(): Only one file can be opened for writing in the same time");
        }
        // Written data goes behind everything that is pointed at, so a
        // file that grows runs into nothing, and the directory on disk and
        // any reader keep their bytes.
        const int64_t end = TakenEnd();
        if (key.empty() || end > MAX_OFFSET)
            return nullptr;
        writerCreated = !FindEntry(key, entry);
        writerFailed = false;
        if (!writerCreated)
        {
            if (entry.flags & ENTRY_DIRECTORY)
                return nullptr;
            // Stored when the file is closed; readers keep the old data.
            entry.dataOffset = static_cast<uint32_t>(end);
            entry.size = 0;
        }
        else
        {
            entry = Entry{0, static_cast<uint32_t>(end), 0, AddName(key)};
            InsertEntry(entry);
        }
    }

    FileHandle* handle = new FileHandle();
    handle->size = (flags & NewPackageFlags) ? 0 : entry.size;
    handle->position = 0;
    handle->flags = flags;
    handle->bundleData = new Entry(entry);
    openFiles.Add(handle);
    return handle;
}

void PackedBundle::CloseFile(FileHandle* handle)
{
    CommitFile(handle);
}

bool PackedBundle::CommitFile(FileHandle* handle)
{
    if (!handle)
        return true;
    Detail::ScopedLock guard(lock.get());
    CheckHandle(handle, "Qel::PackedBundle.CloseFile(): file handle is wrong or file is not opened",
                __LINE__);
    Entry* entry = static_cast<Entry*>(handle->bundleData);
    // Only a written file has news for the directory; a reader's copy may
    // be older than the entry.
    const bool written = Writes(handle->flags);
    bool found = false;
    const size_t index = written ? EntryIndex(entry->nameOffset, found) : 0;
    const Entry previous = found ? entries[index] : Entry{};
    const uint32_t nameOffset = entry->nameOffset;
    // A file whose write failed keeps what it held before, as a file
    // replaced only once it is whole does.
    bool kept = !(written && writerFailed);
    if (written && kept)
    {
        entry->size = static_cast<uint32_t>(handle->size);
        InsertEntry(*entry);
    }
    delete entry;
    openFiles.Remove(handle);
    delete handle;
    if (!written)
        return true;
    // A file is kept once it is closed, whatever ends the process later, or
    // its close says it is not.
    if (kept && Flush())
        return true;
    kept = false;
    // As the disk has it: the old file, and no new one.
    const size_t now = EntryIndex(nameOffset, found);
    if (found && writerCreated)
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(now));
    else if (found)
        entries[now] = previous;
    changed = entries.size() != committed.size() ||
              (!entries.empty() &&
               std::memcmp(entries.data(), committed.data(), entries.size() * sizeof(Entry)) != 0);
    GiveBackTail();
    return kept;
}

// Bytes behind everything pointed at (of a write or a directory that
// failed) are cut off.
void PackedBundle::GiveBackTail()
{
    FileSystem* fileSystem = FileSystem::GetInstance();
    const int64_t end = TakenEnd();
    if (fileSystem->GetFileSize(file) > end && fileSystem->SeekFile(file, end, SEEK_ORIGIN_BEGIN) == end)
        fileSystem->SetEndOfFile(file);
}

int64_t PackedBundle::SeekFile(FileHandle* handle, int64_t offset, int origin)
{
    Detail::ScopedLock guard(lock.get());
    CheckHandle(handle, "Qel::PackedBundle.SeekFile(): file handle is wrong or file is not opened", __LINE__);
    if (origin == SEEK_ORIGIN_CURRENT && offset == 0)
        return handle->position;
    const int64_t base = origin == SEEK_ORIGIN_CURRENT ? handle->position
                         : origin == SEEK_ORIGIN_END   ? handle->size
                                                       : 0;
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target))
        return -1;

    if (target > handle->size)
    {
        if (!Writes(handle->flags))
            QEL_PANIC("Qel::PackedBundle.SeekFile(): file is not opened in write mode");
        // Offsets are 32-bit in the package: a file may not end past 4 GiB.
        // Nothing lies behind the data of the file being written, so it
        // grows into free room.
        const Entry* entry = static_cast<const Entry*>(handle->bundleData);
        if (target > MAX_OFFSET - static_cast<int64_t>(entry->dataOffset))
            return -1;
        handle->size = target;
    }
    if (target < 0)
        target = 0;
    handle->position = target;
    return target;
}

bool PackedBundle::SetEndOfFile(FileHandle* handle)
{
    Detail::ScopedLock guard(lock.get());
    CheckHandle(handle, "Qel::PackedBundle.SetEndOfFile(): file handle is wrong or file is not opened",
                __LINE__);
    if (!Writes(handle->flags))
        QEL_PANIC("Qel::PackedBundle.SetEndOfFile(): file is not opened in write mode");
    handle->size = handle->position;
    return true;
}

int PackedBundle::ReadFile(FileHandle* handle, void* buffer, int count)
{
    if (!buffer || count < 0)
        return -1;
    Detail::ScopedLock guard(lock.get());
    CheckHandle(handle, "Qel::PackedBundle.ReadFile(): file handle is wrong or file is not opened", __LINE__);
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, handle->size - handle->position));
    if (n == 0)
        return 0;
    FileSystem* fileSystem = FileSystem::GetInstance();
    const Entry* entry = static_cast<const Entry*>(handle->bundleData);
    if (fileSystem->SeekFile(file, entry->dataOffset + handle->position, SEEK_ORIGIN_BEGIN) < 0)
        return -1;
    if (fileSystem->ReadFile(file, buffer, static_cast<int>(n)) != n)
        return -1;
    handle->position += n;
    return static_cast<int>(n);
}

int PackedBundle::WriteFile(FileHandle* handle, const void* buffer, int count)
{
    if (!buffer || count < 0)
        return -1;
    Detail::ScopedLock guard(lock.get());
    CheckHandle(handle, "Qel::PackedBundle.WriteFile(): file handle is wrong or file is not opened",
                __LINE__);
    if (!Writes(handle->flags))
        QEL_PANIC("Qel::PackedBundle.WriteFile(): file is not opened in write mode");
    const Entry* entry = static_cast<const Entry*>(handle->bundleData);
    const int64_t start = static_cast<int64_t>(entry->dataOffset) + handle->position;
    // Refused before anything is written; the file is still short of what
    // was written to it, so its close keeps the old one.
    if (start + count > MAX_OFFSET)
    {
        writerFailed = true;
        FileSystem::GetInstance()->SetFileTooLargeError();
        return -1;
    }
    FileSystem* fileSystem = FileSystem::GetInstance();
    if (fileSystem->SeekFile(file, start, SEEK_ORIGIN_BEGIN) < 0 ||
        fileSystem->WriteFile(file, buffer, count) != count)
    {
        // What the file holds now is not what was written to it.
        writerFailed = true;
        return -1;
    }
    handle->position += count;
    if (handle->position > handle->size)
        handle->size = handle->position;
    return count;
}

bool PackedBundle::CreateDirectory(const std::string& path, bool recursive)
{
    Detail::ScopedLock guard(lock.get());
    const std::string key = MakeKey(path);
    if (key.empty())
        return true;
    Entry entry;
    if (FindEntry(key, entry))
        return (entry.flags & ENTRY_DIRECTORY) != 0;
    std::string parent;
    const bool hasParent = ParentKey(key, parent);
    if (recursive && hasParent && !parent.empty() && !CreateDirectory(parent, true))
        return false;
    if (hasParent && !PathExists(parent, FIND_DIRECTORY))
        return false;
    InsertEntry(Entry{ENTRY_DIRECTORY, 0, 0, AddName(key)});
    return true;
}

bool PackedBundle::RemoveDirectory(const std::string&, bool)
{
    QEL_PANIC("Qel::BundledFileSystem.RemoveDirectory(): not implemented");
}

bool PackedBundle::DeleteFile(const std::string&)
{
    QEL_PANIC("Qel::BundledFileSystem.DeleteFile(): not implemented");
}

bool PackedBundle::Flush()
{
    if (!WriteDirectory())
        return false;
    for (int round = 0; round < MoveRounds && IsWasteful(); ++round)
    {
        // Without a move the directory may still come down, into the room
        // of the one written before it.
        if (!MoveDown() && DirectoryPlace(DirectorySize()) >= header.directoryOffset)
            break;
        if (!WriteDirectory())
            break;
    }
    return true;
}

std::vector<unsigned char> PackedBundle::EncodeDirectory() const
{
    std::vector<unsigned char> directory(8 + entries.size() * ENTRY_SIZE + namePool.size());
    WriteLE32(directory.data(), static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        unsigned char* bytes = directory.data() + 4 + i * ENTRY_SIZE;
        WriteLE32(bytes, entries[i].flags);
        WriteLE32(bytes + 4, entries[i].dataOffset);
        WriteLE32(bytes + 8, entries[i].size);
        WriteLE32(bytes + 12, entries[i].nameOffset);
    }
    unsigned char* pool = directory.data() + 4 + entries.size() * ENTRY_SIZE;
    WriteLE32(pool, static_cast<uint32_t>(namePool.size()));
    if (!namePool.empty())
        std::memcpy(pool + 4, namePool.data(), namePool.size());
    return directory;
}

int64_t PackedBundle::DirectorySize() const
{
    return 8 + static_cast<int64_t>(entries.size()) * ENTRY_SIZE + static_cast<int64_t>(namePool.size());
}

template <class Visit> void PackedBundle::VisitTaken(Visit visit) const
{
    visit(0, HEADER_SIZE);
    visit(header.directoryOffset, committedEnd - header.directoryOffset);
    // Between commits the two directories differ in a few entries only.
    for (size_t i = 0; i < committed.size(); ++i)
    {
        const Entry& entry = committed[i];
        if (i >= entries.size() || entries[i].dataOffset != entry.dataOffset || entries[i].size != entry.size)
            visit(entry.dataOffset, entry.size);
    }
    for (const Entry& entry : entries)
        visit(entry.dataOffset, entry.size);
    for (FileHandle* open = openFiles.GetNext(nullptr); open; open = openFiles.GetNext(open))
    {
        const Entry* entry = static_cast<const Entry*>(open->bundleData);
        visit(entry->dataOffset, std::max<int64_t>(entry->size, open->size));
    }
}

PackageSpace PackedBundle::TakenSpace() const
{
    PackageSpace space;
    VisitTaken([&space](int64_t offset, int64_t size) { space.Take(offset, size); });
    return space;
}

int64_t PackedBundle::TakenEnd() const
{
    int64_t end = 0;
    VisitTaken(
        [&end](int64_t offset, int64_t size)
        {
            if (size > 0)
                end = std::max(end, offset + size);
        });
    return end;
}

// The lowest offset behind the data of the directory in memory and of the
// open files where a directory of that size overwrites nothing still
// pointed at; -1 past 4 GiB.
int64_t PackedBundle::DirectoryPlace(int64_t directorySize) const
{
    int64_t dataEnd = HEADER_SIZE;
    for (const Entry& entry : entries)
        dataEnd = std::max(dataEnd, static_cast<int64_t>(entry.dataOffset) + entry.size);
    for (FileHandle* open = openFiles.GetNext(nullptr); open; open = openFiles.GetNext(open))
    {
        const Entry* entry = static_cast<const Entry*>(open->bundleData);
        dataEnd = std::max(dataEnd, entry->dataOffset + std::max<int64_t>(entry->size, open->size));
    }
    // Only what reaches past the data can be in the way.
    PackageSpace above;
    VisitTaken(
        [&above, dataEnd](int64_t offset, int64_t size)
        {
            if (offset + size > dataEnd)
                above.Take(offset, size);
        });
    const int64_t place = above.FindRoom(dataEnd, directorySize, INT64_MAX);
    return place > MAX_OFFSET ? -1 : place;
}

// The old directory stays valid until the new one is on the disk whole; the
// header, rewritten last, switches from one to the other.
bool PackedBundle::WriteDirectory()
{
    FileSystem* fileSystem = FileSystem::GetInstance();
    const std::vector<unsigned char> directory = EncodeDirectory();
    const int64_t place = DirectoryPlace(static_cast<int64_t>(directory.size()));
    if (place < 0 || fileSystem->SeekFile(file, place, SEEK_ORIGIN_BEGIN) != place ||
        !WriteAll(fileSystem, file, directory.data(), static_cast<int64_t>(directory.size())) ||
        !fileSystem->FlushFile(file))
    {
        GiveBackTail();
        return false;
    }
    if (!WriteHeader(static_cast<uint32_t>(place)))
        return false;
    // The header points at the new directory now, on the disk or not yet.
    const bool synced = fileSystem->FlushFile(file);
    committed = entries;
    committedEnd = place + static_cast<int64_t>(directory.size());
    changed = false;
    // What lies behind the directory is pointed at by nothing now.
    if (fileSystem->GetFileSize(file) > committedEnd &&
        fileSystem->SeekFile(file, committedEnd, SEEK_ORIGIN_BEGIN) == committedEnd)
        fileSystem->SetEndOfFile(file);
    return synced;
}

bool PackedBundle::WriteHeader(uint32_t directoryOffset)
{
    FileSystem* fileSystem = FileSystem::GetInstance();
    unsigned char bytes[HEADER_SIZE];
    WriteLE32(bytes, header.signature);
    WriteLE32(bytes + 4, header.version);
    WriteLE32(bytes + 8, directoryOffset);
    WriteLE32(bytes + 12, header.reserved1);
    WriteLE32(bytes + 16, header.reserved2);
    if (fileSystem->SeekFile(file, 0, SEEK_ORIGIN_BEGIN) != 0 ||
        fileSystem->WriteFile(file, bytes, HEADER_SIZE) != static_cast<int>(HEADER_SIZE))
        return false;
    header.directoryOffset = directoryOffset;
    return true;
}

// Counting the header and the directory as live.
bool PackedBundle::IsWasteful() const
{
    int64_t live = HEADER_SIZE + DirectorySize();
    for (const Entry& entry : entries)
        live += entry.size;
    return committedEnd > 2 * live + WasteAllowance;
}

// Moves files, the highest first, into the lowest free room below them that
// they fit in; true when any moved. Room is free when neither directory nor
// an open file points at it, so the package on disk stays whole.
bool PackedBundle::MoveDown()
{
    FileSystem* fileSystem = FileSystem::GetInstance();
    PackageSpace space = TakenSpace();
    std::vector<Entry*> order;
    for (Entry& entry : entries)
        order.push_back(&entry);
    std::sort(order.begin(), order.end(),
              [](const Entry* a, const Entry* b) { return a->dataOffset > b->dataOffset; });
    bool moved = false;
    for (Entry* entry : order)
    {
        if (entry->size == 0)
        {
            // An empty file points nowhere, but its offset holds the
            // directory above it.
            if (entry->dataOffset > HEADER_SIZE)
            {
                entry->dataOffset = HEADER_SIZE;
                moved = true;
            }
            continue;
        }
        const int64_t room = space.FindRoom(HEADER_SIZE, entry->size, entry->dataOffset);
        if (room < 0 || !CopyWithin(fileSystem, file, entry->dataOffset, room, entry->size))
            continue;
        entry->dataOffset = static_cast<uint32_t>(room);
        space.Take(room, entry->size);
        moved = true;
    }
    changed = changed || moved;
    return moved;
}
} // namespace Qel
