/*
 * Holds the collections' destroy hook, null until set, and the error raised when a collection
 * would grow past its limit.
 */
#include "Common/Collection.h"
#include "Common/CoreUtils.h"

namespace Qel
{
namespace Detail
{
void (*collectionDestroyHook)(const void*) = nullptr;

void CollectionTooLarge(uint64_t requested)
{
    const std::string text = "Qel::Collection: cannot hold " + std::to_string(requested) + " items\n";
    Error(text);
    throw Exception::Memory(text);
}
} // namespace Detail
} // namespace Qel
