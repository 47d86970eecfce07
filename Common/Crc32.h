// CRC-32 of the zlib kind (reflected polynomial 0xEDB88320, complemented).
#pragma once

namespace Qel
{
// `initial` is a previous result, so pieces can be chained; 0 starts anew.
// A length of 0 returns `initial`.
unsigned int CalcCrc32(unsigned int initial, const void* data, unsigned int length);
} // namespace Qel
