#include "Common/Utils.h"
#include "Platforms/Win32/WinApi.h"

namespace Qel
{
namespace Detail
{
void ShellOpen(const std::string& file)
{
    // The shell decides what opening means; its answer is of no use here.
    ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
} // namespace Detail
} // namespace Qel
