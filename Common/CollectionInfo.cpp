#include "Common/CollectionInfo.h"
#include "Common/Diagnostics.h"

namespace Qel
{
namespace Detail
{
void GetCollectionNotImplemented()
{
    Panic(__FILE__, __LINE__, "GetCollection not implemented");
}
} // namespace Detail
} // namespace Qel
