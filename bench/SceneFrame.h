// A frame as the drawing benchmarks draw it: a scene updated, its resources
// taken, drawn over a black target of width x height, the frame ended and
// the resources let go.
#pragma once
#include "Common/Graphic.h"
#include "TeskSources/Common/PlatformRenderer.h"

// The projection and a cleared target, for a frame drawn by hand too.
inline void BeginBenchFrame(int width, int height)
{
    PlatformRenderer* renderer = RendererSubsystem.GetInstance();
    renderer->SetProjection2D(0, 0, float(width), float(height));
    renderer->BeginFrame();
    renderer->ClearScreen(Qel::Color(0xFF000000u));
}

inline void SceneFrame(Qel::Graphic& root, int32_t frameMs, int width, int height)
{
    root.SafeUpdate(frameMs);
    root.AcquireResources();
    BeginBenchFrame(width, height);
    root.Render();
    RendererSubsystem.GetInstance()->EndFrame();
    root.ReleaseResources();
}
