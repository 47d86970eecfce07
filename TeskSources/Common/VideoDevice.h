// Display devices and their modes: the closest mode to a request, mode
// switches, and the resolutions a settings menu lists.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class VideoMode
{
public:
    VideoMode(int width, int height, int bitsPerPixel, int refreshRate, float pixelAspect);
    virtual ~VideoMode();
    // "%4d x %4d" of width and height.
    virtual std::string Describe() const;
    // Switches the display to this mode.
    virtual void Apply() {}

    int width;
    int height;
    int bitsPerPixel;
    int refreshRate;   // Hz
    float pixelAspect; // physical width / height of one pixel; 1.0 when unknown
};

class VideoDevice
{
public:
    VideoDevice();
    virtual ~VideoDevice();
    // Back to the desktop's mode.
    virtual void RestoreDisplayMode() {}

    // Width decides first, then height, then depth, then refresh (0 is 60);
    // index 0 when nothing scores above 0.
    uint32_t FindClosestMode(int width, int height, int bitsPerPixel, int refreshRate) const;
    std::string GetModeDescription(uint32_t index) const;
    // The new current mode; the same index again changes nothing unless forced.
    uint32_t SetVideoMode(int index, bool force);
    // The distinct sizes of at least the given size, ascending, as "%dx%d".
    std::vector<std::string> GetResolutionList(int minWidth, int minHeight) const;

    const VideoMode* GetCurrentMode() const { return modes.empty() ? nullptr : modes[currentMode]; }
    const std::vector<VideoMode*>& GetModes() const { return modes; }
    uint32_t GetCurrentModeIndex() const { return currentMode; }

    VideoDevice(const VideoDevice&) = delete;
    VideoDevice& operator=(const VideoDevice&) = delete;

protected:
    std::vector<VideoMode*> modes; // owned
    uint32_t currentMode = 0;
};
