// One display adapter: its Direct3D device (created when the first window
// registers), the default render states, and device loss and reset.
#pragma once
#include "TeskSources/Platforms/Win32/D3D8Api.h"
#include <vector>

class DX8RenderContext;

// A blend factor code (0 zero .. 9 inverse destination alpha) as a D3DBLEND value.
D3DBLEND GetD3DBlendFactor(int factor);

class DX8Device
{
public:
    DX8Device(IDirect3D8* d3d, uint32_t adapter);
    ~DX8Device();

    void AddContext(DX8RenderContext* context);
    bool RemoveContext(DX8RenderContext* context);
    void SetDefaultContext(DX8RenderContext* context);
    bool CreateDevice(D3DPRESENT_PARAMETERS& presentParameters, HWND contextWindow);
    void SetDefaultRenderStates();
    void SetBlendFunc(int source, int destination);
    void TestCooperativeLevel();
    void Reset();

    IDirect3D8* GetD3D() const { return d3d; }
    uint32_t GetAdapter() const { return adapter; }
    IDirect3DDevice8* GetDevice() const { return device; }
    HMONITOR GetMonitor() const { return monitor; }
    bool IsLost() const { return lost; }
    void SetLost(bool value) { lost = value; }
    const std::vector<DX8RenderContext*>& GetContexts() const { return contexts; }
    DX8RenderContext* GetDefaultContext() const { return defaultContext; }

    DX8Device(const DX8Device&) = delete;
    DX8Device& operator=(const DX8Device&) = delete;

private:
    IDirect3D8* d3d;
    uint32_t adapter;
    IDirect3DDevice8* device = nullptr;
    HMONITOR monitor = nullptr;
    bool lost = false;
    // In registration order: after the default goes, the oldest window takes the back buffer.
    std::vector<DX8RenderContext*> contexts;
    DX8RenderContext* defaultContext = nullptr;
};
