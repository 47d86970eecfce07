// The Direct3D object: one adapter per display of the window stand-in's
// display table, each with a HAL device.
#include "Platforms/Linux/D3D8/Device.h"
#include "Platforms/Linux/D3D8/Presenting.h"
#include "Platforms/Linux/WinApi/Display.h"
#include <new>

namespace D3D8Detail
{
namespace
{
// A 16-bit desktop too is X8R8G8B8: frames are composed in 32 bits and SDL
// converts them when they are shown.
D3DFORMAT DisplayFormat(DWORD bitsPerPixel)
{
    // Only exactly 8 bits per pixel reports P8; 15, 16, 24 and 32 all report X8R8G8B8.
    return bitsPerPixel == 8 ? D3DFMT_P8 : D3DFMT_X8R8G8B8;
}

D3DDISPLAYMODE ToMode(const WinApiStandIn::DisplayModeInfo& mode)
{
    return {mode.width, mode.height, mode.refreshRate, DisplayFormat(mode.bitsPerPixel)};
}

class Direct3D : public RefCounted<IDirect3D8>
{
public:
    // The count is read from the display table on every call, so each adapter index checked
    // against it follows the table as it is now.
    UINT GetAdapterCount() override { return UINT(WinApiStandIn::GetDisplayCount()); }

    UINT GetAdapterModeCount(UINT Adapter) override
    {
        // An out-of-range adapter reports zero modes rather than an error.
        if (Adapter >= GetAdapterCount())
            return 0;
        return UINT(WinApiStandIn::GetDisplay(Adapter).modes.size());
    }

    HRESULT EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode) override
    {
        if (!pMode || Adapter >= GetAdapterCount())
            return D3DERR_INVALIDCALL;
        const auto& modes = WinApiStandIn::GetDisplay(Adapter).modes;
        // Mode indexes the display's modes vector directly, so enumeration order is the table's
        // order.
        if (Mode >= modes.size())
            return D3DERR_INVALIDCALL;
        *pMode = ToMode(modes[Mode]);
        return D3D_OK;
    }

    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override
    {
        if (!pMode || Adapter >= GetAdapterCount())
            return D3DERR_INVALIDCALL;
        *pMode = ToMode(WinApiStandIn::GetDisplay(Adapter).currentMode);
        return D3D_OK;
    }

    HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                              D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override
    {
        if (Adapter >= GetAdapterCount() || DeviceType != D3DDEVTYPE_HAL)
            return D3DERR_INVALIDCALL;
        // An unsupported adapter format is NOTAVAILABLE, not INVALIDCALL; only the HAL device type
        // and a valid adapter count as a well-formed call.
        if (AdapterFormat != D3DFMT_X8R8G8B8 && AdapterFormat != D3DFMT_R5G6B5)
            return D3DERR_NOTAVAILABLE;
        // Depth-stencil usage is tested before render-target usage, so a usage carrying both bits
        // is judged as a depth surface only.
        if (Usage & D3DUSAGE_DEPTHSTENCIL)
            return RType == D3DRTYPE_SURFACE && IsDepthFormat(CheckFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
        // Render targets accept only the 32-bit target formats: RENDERTARGET with A4R4G4B4 is
        // NOTAVAILABLE although A4R4G4B4 is storable.
        if (Usage & D3DUSAGE_RENDERTARGET)
            return IsTargetFormat(CheckFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
        // With no special usage, only textures and surfaces of a storable format pass; any other
        // resource type is refused.
        if (RType != D3DRTYPE_TEXTURE && RType != D3DRTYPE_SURFACE)
            return D3DERR_NOTAVAILABLE;
        return IsStorableFormat(CheckFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HMONITOR GetAdapterMonitor(UINT Adapter) override
    {
        if (Adapter >= GetAdapterCount())
            return nullptr;
        return WinApiStandIn::GetDisplay(Adapter).monitor;
    }

    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice8** ppReturnedDeviceInterface) override
    {
        if (!pPresentationParameters || !ppReturnedDeviceInterface || Adapter >= GetAdapterCount())
            return D3DERR_INVALIDCALL;
        if (DeviceType != D3DDEVTYPE_HAL)
            return D3DERR_NOTAVAILABLE;
        DWORD processing =
            BehaviorFlags & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING |
                             D3DCREATE_SOFTWARE_VERTEXPROCESSING);
        // Exactly one processing flag must be set: none gives 0, and HARDWARE|SOFTWARE gives a
        // combined value matching none of the three, so both are INVALIDCALL.
        if (processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
            processing != D3DCREATE_MIXED_VERTEXPROCESSING &&
            processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING)
            return D3DERR_INVALIDCALL;
        // Validation fills zeros into a copy; the caller's parameters are overwritten with the
        // filled-in values only after the device has been built.
        D3DPRESENT_PARAMETERS pp = *pPresentationParameters;
        if (!ValidatePresentParameters(pp, hFocusWindow))
            return D3DERR_INVALIDCALL;
        try
        {
            *ppReturnedDeviceInterface = new Device(Adapter, pp);
        }
        catch (const std::bad_alloc&)
        {
            // Only allocation failure is turned into an HRESULT; any other exception leaves
            // CreateDevice.
            return E_OUTOFMEMORY;
        }
        *pPresentationParameters = pp;
        ReadPresentSettings();
        return D3D_OK;
    }
};
} // namespace
} // namespace D3D8Detail

IDirect3D8* Direct3DCreate8(UINT SDKVersion)
{
    // A mismatched SDK version and a failed nothrow allocation both give nullptr, so the caller
    // sees a single failure signal.
    if (SDKVersion != D3D_SDK_VERSION)
        return nullptr;
    return new (std::nothrow) D3D8Detail::Direct3D;
}
