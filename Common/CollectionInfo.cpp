/*
 * Holds the panic a TypedCollectionInfo without a member raises when used.
 */
#include "Common/CollectionInfo.h"
#include "Common/Diagnostics.h"

namespace Qel
{
namespace Detail
{
void GetCollectionNotImplemented()
{
    QEL_PANIC("GetCollection not implemented");
}
} // namespace Detail
} // namespace Qel
