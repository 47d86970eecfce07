// Qel::ProfileSystem: the game's save data, one block of bytes per product
// version kept in one file behind a CRC-32. The file: u32 CRC-32 of the
// payload, u32 payload length (both little-endian), the payload.
// Operations report PROFILE_* statuses, store them as the last status and
// never throw (except the assertion on saving nothing). Main thread only.
//
// A save the loader would refuse fails with PROFILE_NOACCESS and keeps the old file. Company, product or
// version names holding a ".." component give no profile (PROFILE_NODATA, PROFILE_NOACCESS, an empty path).
// Names are found in any case through the Windows stand-in (the exact one first); the folders are made by
// SHCreateDirectoryExA, which finds existing folders in any case.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace Qel
{
class MemoryStream;

enum ProfileStatus : int
{
    PROFILE_OK = 0,
    PROFILE_NODATA = 1,
    PROFILE_CORRUPTED = 2,
    PROFILE_NOINODES = 3,
    PROFILE_NOBLOCKS = 4,
    PROFILE_NOACCESS = 5,
    PROFILE_FATALERROR = 6,
    PROFILE_UNKNOWN = 7,
};

class ProfileSystem
{
public:
    static ProfileSystem* GetInstance();

    virtual std::string GetProfilePath();
    virtual int CheckData() = 0;
    virtual int CheckFreeSpace() = 0;
    virtual void DeleteProfile() = 0;
    // Fills `data` with the payload, positioned at 0; empty unless PROFILE_OK.
    virtual int LoadProfile(MemoryStream& data) = 0;
    // Saves all of `data`, whatever its position; it must not be empty.
    virtual int SaveProfile(MemoryStream& data) = 0;
    virtual ~ProfileSystem();

    int GetLastError() const { return lastError; }
    // Stores the status and returns it.
    int SetLastError(int status);
    // The bytes the profile needs, for the free-space check; only grows.
    void SetProfileSize(int size);
    int GetProfileSize() const { return profileSize; }

    ProfileSystem(const ProfileSystem&) = delete;
    ProfileSystem& operator=(const ProfileSystem&) = delete;

    enum : int
    {
        INITIAL_PROFILE_SIZE = 131072,
        HEADER_SIZE = 8,
    };

    // A save block is a few kilobytes; a larger file is not read at all.
    static const int64_t MAX_FILE_SIZE = 256 * 1024 * 1024;

protected:
    ProfileSystem();

    int lastError;
    int profileSize;
};

namespace Detail
{
// The 8-byte header of a payload.
void MakeProfileHeader(const void* payload, uint32_t length, unsigned char header[8]);
// Whether `size` bytes of a profile file hold a payload that matches its
// CRC. `exact`: the file ends with the payload and the payload is not
// empty; otherwise bytes after the payload are allowed.
bool IsProfileValid(const unsigned char* file, size_t size, bool exact);
} // namespace Detail
} // namespace Qel
