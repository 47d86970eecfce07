// Recognising the editor tool's executable by its module file name.
#include "Common/CoreUtils.h"
#include <cstring>

namespace Qel
{
namespace
{
const char EditorExecutable[] = "Marlowick.exe";
} // namespace

namespace Detail
{
bool IsEditorModuleName(const char* name, size_t length)
{
    const size_t suffix = sizeof(EditorExecutable) - 1;
    return name && length >= 15 && std::memcmp(name + length - suffix, EditorExecutable, suffix) == 0;
}
} // namespace Detail
} // namespace Qel
