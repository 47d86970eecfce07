// The FMOD Ex C interface as the engine sees it. On Linux our own stand-in provides it.
#pragma once
#include "Platforms/Linux/FmodEx/FmodEx.h"
