// Where a seek counts from, for streams, bundles and file systems alike.
#pragma once

namespace Qel
{
enum SeekOrigin : int
{
    SEEK_ORIGIN_BEGIN = 0,
    SEEK_ORIGIN_CURRENT = 1,
    SEEK_ORIGIN_END = 2,
};
} // namespace Qel
