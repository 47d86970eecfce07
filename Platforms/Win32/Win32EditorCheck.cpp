// Whether the engine runs inside the editor tool rather than the game, read
// from the program's own module file name.
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Platforms/Win32/WinApi.h"

namespace Qel
{
namespace
{
bool ComputeRunningInEditor()
{
    char name[512];
    const DWORD length = GetModuleFileNameA(nullptr, name, sizeof(name));
    // The report belongs to the application shell, which owns this check.
    if (length >= sizeof(name))
        QEL_ASSERTION_FAILED_IN("Platforms/Win32/Win32Application.cpp", 400,
                                "::GetModuleFileNameA: size of buffer is insufficient");
    return Detail::IsEditorModuleName(name, length);
}
} // namespace

bool IsRunningInEditor()
{
    static const bool runningInEditor = ComputeRunningInEditor();
    return runningInEditor;
}
} // namespace Qel
