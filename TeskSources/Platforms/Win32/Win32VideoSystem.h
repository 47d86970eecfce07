// The video system over the Windows monitor and display-settings calls.
#pragma once
#include "Platforms/Win32/WinApi.h"
#include "TeskSources/Common/PlatformVideoSystem.h"
#include <string>

class Win32VideoMode : public VideoMode
{
public:
    Win32VideoMode(const std::string* deviceName, const DEVMODEA& devMode, float pixelAspect);
    void Apply() override;

private:
    const std::string* deviceName; // the owning device's
    DEVMODEA devMode;
};

class Win32VideoDevice : public VideoDevice
{
public:
    // Enumerates the monitor's modes of 15 bits per pixel and more.
    Win32VideoDevice(const std::string& name, HMONITOR monitor, float physicalAspect);
    void RestoreDisplayMode() override;

    const std::string& GetName() const { return name; }
    HMONITOR GetMonitor() const { return monitor; }

private:
    std::string name;
    HMONITOR monitor;
};

class Win32VideoSystem : public PlatformVideoSystem
{
public:
    void EnumerateDevices() override;
    void Shutdown() override {}
    // The index of the device of a monitor; a monitor without one is a contract failure.
    int FindDeviceByMonitor(HMONITOR monitor) const;

private:
    static BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM self);
};
