// Stand-in for the part of the Windows API the engine calls.
// Each area lives in its own header; this one gathers them.
#pragma once
#include "Platforms/Linux/WinApi/WinTypes.h"
#include "Platforms/Linux/WinApi/Kernel.h"
#if __has_include("Platforms/Linux/WinApi/Memory.h")
#include "Platforms/Linux/WinApi/Memory.h"
#endif
#if __has_include("Platforms/Linux/WinApi/Files.h")
#include "Platforms/Linux/WinApi/Files.h"
#endif
#if __has_include("Platforms/Linux/WinApi/Shell.h")
#include "Platforms/Linux/WinApi/Shell.h"
#endif
#include "Platforms/Linux/WinApi/User.h"
#include "Platforms/Linux/WinApi/MediaStatus.h"
#include "Platforms/Linux/WinApi/Gdi.h"
