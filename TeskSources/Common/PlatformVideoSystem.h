// The display devices, one per monitor, in the order the monitors are
// enumerated; the renderer's devices share that order.
#pragma once
#include "TeskSources/Common/VideoDevice.h"
#include <string>
#include <vector>

class PlatformVideoSystem
{
public:
    PlatformVideoSystem();
    virtual ~PlatformVideoSystem();
    virtual void EnumerateDevices() = 0;
    virtual void Shutdown() = 0;

    const VideoMode* GetCurrentMode(int deviceIndex) const;
    std::vector<std::string> GetResolutionList(int deviceIndex, int minWidth, int minHeight) const;
    void SetClosestMode(int deviceIndex, int width, int height, int bitsPerPixel, int refreshRate);
    void RestoreDisplayModes();

    VideoDevice* GetDevice(int deviceIndex) const;
    size_t GetDeviceCount() const { return devices.size(); }

    PlatformVideoSystem(const PlatformVideoSystem&) = delete;
    PlatformVideoSystem& operator=(const PlatformVideoSystem&) = delete;

protected:
    std::vector<VideoDevice*> devices; // owned
};
