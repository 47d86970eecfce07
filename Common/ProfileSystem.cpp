#include "Common/ProfileSystem.h"
#include "Common/Crc32.h"

namespace Qel
{
namespace
{
uint32_t ReadU32(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void WriteU32(uint32_t value, unsigned char* bytes)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}
} // namespace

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
    if (size > profileSize)
        profileSize = size;
}

namespace Detail
{
void MakeProfileHeader(const void* payload, uint32_t length, unsigned char header[8])
{
    WriteU32(CalcCrc32(0, payload, length), header);
    WriteU32(length, header + 4);
}

bool IsProfileValid(const unsigned char* file, size_t size, bool exact)
{
    if (size < ProfileSystem::HEADER_SIZE)
        return false;
    const uint64_t length = ReadU32(file + 4);
    // 64-bit sums: a length near 2^32 must not wrap into a small one.
    if (exact ? (length == 0 || length + ProfileSystem::HEADER_SIZE != size)
              : length + ProfileSystem::HEADER_SIZE > size)
        return false;
    return CalcCrc32(0, file + ProfileSystem::HEADER_SIZE, static_cast<unsigned int>(length)) ==
           ReadU32(file);
}
} // namespace Detail
} // namespace Qel
