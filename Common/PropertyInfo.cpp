/*
 * Holds the out-of-line parts of property descriptors: the base constructor and the panic raised
 * when a read-only property is written.
 */
#include "Common/PropertyInfo.h"
#include "Common/Diagnostics.h"

namespace Qel
{
PropertyInfo::PropertyInfo(const std::string& propertyName, ClassInfo* owner, uint32_t propertyFlags)
    : flags(propertyFlags), name(propertyName), ownerClass(owner)
{
}

PropertyInfo::~PropertyInfo() = default;

namespace Detail
{
void ReadOnlyPropertyWritten()
{
    QEL_PANIC_AT(165, "Attempt to write read-only property");
}
} // namespace Detail
} // namespace Qel
