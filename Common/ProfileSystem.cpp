/*
 * Holds the platform-neutral part of the profile store: status bookkeeping, the size hint, and the
 * 8-byte header that is written before each payload and checked against it.
 */
#include "Common/ProfileSystem.h"
#include "Common/ByteOrder.h"
#include "Common/Crc32.h"

namespace Qel
{
ProfileSystem::ProfileSystem() : lastError(PROFILE_OK), profileSize(INITIAL_PROFILE_SIZE) {}

ProfileSystem::~ProfileSystem() = default;

std::string ProfileSystem::GetProfilePath()
{
    return std::string();
}

int ProfileSystem::SetLastError(int status)
{
    lastError = status;
    return status;
}

void ProfileSystem::SetProfileSize(int size)
{
    // The size only rises. Starting from 131072, a request of 200000 takes effect and a request of
    // 100000 is ignored.
    if (size > profileSize)
        profileSize = size;
}

namespace Detail
{
void MakeProfileHeader(const void* payload, uint32_t length, unsigned char header[8])
{
    WriteLE32(header, CalcCrc32(0, payload, length));
    WriteLE32(header + 4, length);
}

bool IsProfileValid(const unsigned char* file, size_t size, bool exact)
{
    if (size < ProfileSystem::HEADER_SIZE)
        return false;
    const uint64_t length = ReadLE32(file + 4);
    // 64-bit sums: a length near 2^32 must not wrap into a small one.
    if (exact ? (length == 0 || length + ProfileSystem::HEADER_SIZE != size)
              : length + ProfileSystem::HEADER_SIZE > size)
        return false;
    return CalcCrc32(0, file + ProfileSystem::HEADER_SIZE, static_cast<unsigned int>(length)) ==
           ReadLE32(file);
}
} // namespace Detail
} // namespace Qel
