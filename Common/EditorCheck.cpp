// Whether the engine runs inside the editor tool rather than the game.
#include "Common/CoreUtils.h"
#include "Common/Diagnostics.h"
#include "Platforms/Win32/WinApi.h"
#include <cstring>

namespace Qel
{
namespace
{
const char EditorExecutable[] = "Marlowick.exe";

bool ComputeRunningInEditor()
{
    char name[512];
    const DWORD length = GetModuleFileNameA(nullptr, name, sizeof(name));
    // The report belongs to the application shell, which owns this check.
    if (length >= sizeof(name))
        AssertionFailed("Platforms/Win32/Win32Application.cpp", 400,
                        "::GetModuleFileNameA: size of buffer is insufficient");
    return Detail::IsEditorModuleName(name, length);
}
} // namespace

namespace Detail
{
bool IsEditorModuleName(const char* name, size_t length)
{
    const size_t suffix = sizeof(EditorExecutable) - 1;
    return name && length >= 15 && std::memcmp(name + length - suffix, EditorExecutable, suffix) == 0;
}
} // namespace Detail

bool IsRunningInEditor()
{
    static const bool runningInEditor = ComputeRunningInEditor();
    return runningInEditor;
}
} // namespace Qel
