/*
 * Frame bracketing, context bookkeeping and discard tracking shared by every renderer. BeginFrame
 * and EndFrame must alternate, and the global inFrame flag checks this. Between them the
 * implementation draws, and EndFrame presents through the current context and passes the outcome
 * to HandleDeviceState. Contexts are created through NewRenderContext, kept in renderContexts and
 * deleted only by DestroyRenderContext or Shutdown.
 */
#include "TeskSources/Common/PlatformRenderer.h"
#include "TeskSources/Common/GameRenderWindow.h"
#include <algorithm>

bool inFrame = false;

PlatformRenderer::PlatformRenderer() {}

PlatformRenderer::~PlatformRenderer() {}

void PlatformRenderer::ResetViewport()
{
    GameRenderWindow* window = GameRenderWindowSubsystem.GetInstance();
    Qel::IntVector2 size(window->GetWidth(), window->GetHeight());
    SetViewport(Qel::IntVector2(0, 0), size);
    SetClipRect(Qel::IntVector2(0, 0), size);
}

int PlatformRenderer::GetDeviceIndexForWindow(HWND)
{
    return 0;
}

bool PlatformRenderer::HasDeviceChanged(RenderContext*)
{
    return false;
}

bool PlatformRenderer::IsDeviceReady()
{
    return false;
}

void PlatformRenderer::BeginFrame()
{
    // A BeginFrame inside a frame is a contract failure.
    if (!(!inFrame))
        QEL_ASSERTION_FAILED_AT(88);
    inFrame = true;
    // drawCalls counts per frame.
    drawCalls = 0;
    // The base never reports a ready device, so only an implementation that overrides
    // IsDeviceReady reaches the context here and in EndFrame.
    if (IsDeviceReady())
        currentRenderContext->BeginRenderFrame();
    OnBeginFrame();
}

void PlatformRenderer::EndFrame()
{
    if (!(inFrame))
        QEL_ASSERTION_FAILED_AT(104);
    // Only the main window's viewport and clip rectangle are reset to the full window size for the
    // next frame.
    if (currentRenderContext == mainRenderContext)
        ResetViewport();
    // Unbinds stage 0 so no texture stays bound past the frame.
    SetCurrentTexture(nullptr, 0);
    OnEndFrame();
    // With no ready device there is nothing to present, and the state handler is told all went
    // well.
    bool ok = true;
    if (IsDeviceReady())
        ok = currentRenderContext->EndRenderFrame();
    HandleDeviceState(ok);
    inFrame = false;
}

RenderContext* PlatformRenderer::CreateRenderContext(HWND window, bool fullscreen)
{
    RenderContext* context = NewRenderContext(window, fullscreen);
    // From here the list owns the context; DestroyRenderContext or Shutdown deletes it.
    renderContexts.push_back(context);
    return context;
}

void PlatformRenderer::SetMainRenderContext(RenderContext* context)
{
    mainRenderContext = context;
    // MakeCurrent is skipped when the context is already current.
    if (context != currentRenderContext)
    {
        currentRenderContext = context;
        context->MakeCurrent();
    }
    ResetViewport();
    // Both the back and the front buffer start black.
    for (int i = 0; i < 2; ++i)
    {
        // Must not be called inside a frame, or BeginFrame asserts.
        BeginFrame();
        ClearScreen(Qel::Color(0xFF000000u));
        EndFrame();
    }
}

void PlatformRenderer::DestroyRenderContext(RenderContext* context)
{
    auto found = std::find(renderContexts.begin(), renderContexts.end(), context);
    // Destroying a context not in the list is a contract failure.
    if (!(found != renderContexts.end()))
        QEL_ASSERTION_FAILED_AT(319);
    renderContexts.erase(found);
    RemoveRenderContext(context);
    // RemoveRenderContext ran first so the implementation still sees a live context; the pointer
    // is dead after this.
    delete context;
}

void PlatformRenderer::Shutdown()
{
    // The loop runs over a copy because DestroyRenderContext erases from renderContexts, which
    // would invalidate the loop's iterators.
    std::vector<RenderContext*> contexts = renderContexts;
    for (RenderContext* context : contexts)
        DestroyRenderContext(context);
    currentRenderContext = nullptr;
    mainRenderContext = nullptr;
    Deinit();
}

void PlatformRenderer::AddDiscardableResource(DiscardableResource* resource)
{
    discardableResources.push_back(resource);
}

void PlatformRenderer::RemoveDiscardableResource(DiscardableResource* resource)
{
    auto found = std::find(discardableResources.begin(), discardableResources.end(), resource);
    // Removes the first match only; an unknown resource is ignored.
    if (found != discardableResources.end())
        discardableResources.erase(found);
}

void PlatformRenderer::DiscardResources()
{
    // Each resource releases its device objects; this runs before a device reset.
    for (DiscardableResource* resource : discardableResources)
        resource->Discard();
}

void PlatformRenderer::DrawTexturedRectCentered(Qel::Texture* texture, const Qel::Vector2& centre,
                                                const Qel::Vector2& size, const Qel::Vector2& uvMin,
                                                const Qel::Vector2& uvMax, float angleDegrees,
                                                const Qel::Vector2& scale, const Qel::Color& color,
                                                int textureColorMode)
{
    // Half the size goes either side of the centre: centre (100, 50) and size (20, 10) give
    // corners (90, 45) and (110, 55).
    DrawTexturedRect2d(texture, centre - size * 0.5f, centre + size * 0.5f, uvMin, uvMax, angleDegrees, scale,
                       color, textureColorMode);
}

void PlatformRenderer::ResetClipRect()
{
    GameRenderWindow* window = GameRenderWindowSubsystem.GetInstance();
    SetClipRect(Qel::IntVector2(0, 0), Qel::IntVector2(window->GetWidth(), window->GetHeight()));
}
