// The Windows API as the engine sees it. On Linux our own stand-in provides it.
#pragma once
#include "Platforms/Linux/WinApi/WinApi.h"
