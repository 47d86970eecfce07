/*
 * Index-based access to the owned video devices. Each per-device call goes through GetDevice,
 * which checks the index first, and the destructor deletes every device.
 */
#include "TeskSources/Common/PlatformVideoSystem.h"
#include "Common/Diagnostics.h"

PlatformVideoSystem::PlatformVideoSystem() {}

PlatformVideoSystem::~PlatformVideoSystem()
{
    for (VideoDevice* device : devices)
        delete device;
}

VideoDevice* PlatformVideoSystem::GetDevice(int deviceIndex) const
{
    // Valid indexes run from 0 to the device count minus one; any other index fails this
    // assertion.
    QEL_ASSERT_MSG(deviceIndex >= 0 && size_t(deviceIndex) < devices.size(),
                   "Video device index out of range");
    return devices[size_t(deviceIndex)];
}

const VideoMode* PlatformVideoSystem::GetCurrentMode(int deviceIndex) const
{
    return GetDevice(deviceIndex)->GetCurrentMode();
}

std::vector<std::string> PlatformVideoSystem::GetResolutionList(int deviceIndex, int minWidth,
                                                                int minHeight) const
{
    return GetDevice(deviceIndex)->GetResolutionList(minWidth, minHeight);
}

void PlatformVideoSystem::SetClosestMode(int deviceIndex, int width, int height, int bitsPerPixel,
                                         int refreshRate)
{
    VideoDevice* device = GetDevice(deviceIndex);
    // Finds the device's nearest mode to the requested one and switches to it.
    device->SetVideoMode(int(device->FindClosestMode(width, height, bitsPerPixel, refreshRate)), false);
}

void PlatformVideoSystem::RestoreDisplayModes()
{
    // Each device, in enumeration order, goes back to its restored display mode.
    for (VideoDevice* device : devices)
        device->RestoreDisplayMode();
}
