/*
 * Implements the checked field read of input archives and the shared report for a mismatched write
 * context.
 */
#include "Common/Archive.h"
#include "Common/Diagnostics.h"
#include "Common/Exception.h"

namespace Qel
{
void IArchive::ReadExpectedField(const std::string& expected)
{
    const std::string name = BeginField();
    // The comparison is exact, so a name that differs only in case also throws.
    if (name != expected)
        throw Exception::Assertion("Unexpected field name: " + name);
}

namespace Detail
{
void ArchiveContextMismatch()
{
    QEL_PANIC_AT(298, "Mismatch archive context");
}
} // namespace Detail
} // namespace Qel
