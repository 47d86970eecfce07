// Direct3D 8 and D3DX as the renderer sees them. On Linux our own stand-in provides them.
#pragma once
#include "Platforms/Linux/D3D8/D3D8.h"
