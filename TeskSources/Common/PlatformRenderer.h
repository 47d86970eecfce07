// The drawing interface of the whole system. The base owns the frame
// bracket, the render contexts and the resources to discard on device loss;
// the drawing itself is the Direct3D renderer's.
#pragma once
#include "Common/Color.h"
#include "Common/Math.h"
#include "TeskSources/Common/RenderContext.h"
#include "TeskSources/Common/TeskCommon.h"
#include <string>
#include <vector>

namespace Qel
{
class Texture;
class Font;
} // namespace Qel

// True between BeginFrame and EndFrame (the texture manager reads it).
extern bool inFrame;

class PlatformRenderer
{
public:
    PlatformRenderer();
    virtual ~PlatformRenderer();

    virtual void ResetViewport();
    virtual void SetProjection2D(float left, float top, float right, float bottom) = 0;
    virtual void DrawAabb2d(const Qel::Vector2& min, const Qel::Vector2& max, const Qel::Color& color,
                            bool filled) = 0;
    virtual void DrawTexturedQuad2D(Qel::Texture* texture, const Qel::Vector2 positions[4],
                                    const Qel::Vector2 uvs[4], const Qel::Color colors[4],
                                    int textureColorMode) = 0;
    virtual void DrawTexturedRect2d(Qel::Texture* texture, const Qel::Vector2& min, const Qel::Vector2& max,
                                    const Qel::Vector2& uvMin, const Qel::Vector2& uvMax, float angleDegrees,
                                    const Qel::Vector2& scale, const Qel::Color& color,
                                    int textureColorMode) = 0;
    virtual void Resize(uint32_t width, uint32_t height, bool fullscreen) = 0;
    virtual void GetViewport(Qel::IntVector2& origin, Qel::IntVector2& size) = 0;
    virtual void SetViewport(const Qel::IntVector2& origin, const Qel::IntVector2& size) = 0;
    virtual void SetClipRect(const Qel::IntVector2& origin, const Qel::IntVector2& size) = 0;
    virtual void ClearScreen(const Qel::Color& color) = 0;
    virtual void MultiplyTransform(const Qel::Matrix32& matrix) = 0;
    virtual void PushTransform(bool projection) = 0;
    virtual void PopTransform(bool projection) = 0;
    virtual void SetCurrentTexture(Qel::Texture* texture, int stage, int ignored = 0) = 0;
    virtual void DrawVector2d(const Qel::Vector2& from, const Qel::Vector2& to, const Qel::Color& fromColor,
                              const Qel::Color& toColor, float width) = 0;
    virtual void DrawCircle2d(const Qel::Vector2& centre, float radius, const Qel::Color& color,
                              int segments) = 0;
    virtual void DrawGradientCircle2d(const Qel::Vector2& centre, float radius, const Qel::Color& centreColor,
                                      const Qel::Color& rimColor, int segments) = 0;
    virtual void DrawLines(const Qel::Vector2* positions, int numPositions, int width,
                           const Qel::Color& color) = 0;
    virtual void SetBlendFunc(int sourceFactor, int destinationFactor) = 0;
    virtual int GetDeviceIndexForWindow(HWND window);
    virtual bool HasDeviceChanged(RenderContext* context);
    virtual void SetRenderTargetTexture(Qel::Texture* texture) = 0;
    virtual void Init() = 0;
    virtual void Deinit() = 0;
    virtual void OnBeginFrame() {}
    virtual void OnEndFrame() {}
    virtual void HandleDeviceState(bool) {}
    virtual void RemoveRenderContext(RenderContext*) {}
    virtual bool IsDeviceReady();
    // The implementation's context for a window (CreateRenderContext keeps it).
    virtual RenderContext* NewRenderContext(HWND, bool) { return nullptr; }

    void BeginFrame();
    void EndFrame();
    // Creates a context through the implementation and keeps it in the list.
    RenderContext* CreateRenderContext(HWND window, bool fullscreen);
    // Makes the context the main one and leaves both of its buffers black.
    void SetMainRenderContext(RenderContext* context);
    void DestroyRenderContext(RenderContext* context);
    // Destroys every context, then Deinit.
    void Shutdown();
    void AddDiscardableResource(DiscardableResource* resource);
    void RemoveDiscardableResource(DiscardableResource* resource);
    void DiscardResources();
    void DrawTexturedRectCentered(Qel::Texture* texture, const Qel::Vector2& centre, const Qel::Vector2& size,
                                  const Qel::Vector2& uvMin, const Qel::Vector2& uvMax, float angleDegrees,
                                  const Qel::Vector2& scale, const Qel::Color& color, int textureColorMode);
    void ResetClipRect();
    // Text in a rectangle, wrapped to its width; alignment 0 left/top,
    // 1 centre, 2 right/bottom (other values as 0). A null font is the default font.
    void DrawText(const Qel::Aabb2& rect, const std::u16string& text, const Qel::Color& color, float size,
                  Qel::Font* font, int hAlign, int vAlign, float lineSpacing);
    void DrawTextWithDefaultFont(const Qel::Aabb2& rect, const std::u16string& text, const Qel::Color& color,
                                 float size, int hAlign, int vAlign, float lineSpacing);

    RenderContext* GetCurrentRenderContext() const { return currentRenderContext; }
    RenderContext* GetMainRenderContext() const { return mainRenderContext; }
    const std::vector<RenderContext*>& GetRenderContexts() const { return renderContexts; }
    uint32_t GetDrawCalls() const { return drawCalls; }

protected:
    // One line of glyphs from the pen position, along the angle's direction.
    void DrawGlyphs(Qel::Font& font, const std::u16string& line, Qel::Vector2 pen, const Qel::Color& color,
                    float size, float angleDegrees);

    uint32_t drawCalls = 0;
    std::vector<DiscardableResource*> discardableResources;
    RenderContext* currentRenderContext = nullptr;
    RenderContext* mainRenderContext = nullptr;
    std::vector<RenderContext*> renderContexts;
};
