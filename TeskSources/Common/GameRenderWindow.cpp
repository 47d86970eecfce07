/*
 * Default behaviour of the game window: the aspect ratio and the resolution list come from video
 * device 0, and Initialize creates the window and hands its render context to the renderer.
 */
#include "TeskSources/Common/GameRenderWindow.h"
#include "TeskSources/Common/PlatformRenderer.h"
#include "TeskSources/Common/PlatformVideoSystem.h"

GameRenderWindow::GameRenderWindow() {}

GameRenderWindow::~GameRenderWindow() {}

float GameRenderWindow::GetAspectRatio()
{
    const VideoMode* mode = VideoSubsystem.GetInstance()->GetCurrentMode(0);
    // Without a current mode, pixels count as square.
    return mode ? mode->pixelAspect : 1.0f;
}

std::vector<std::string> GameRenderWindow::GetAvailableResolutions()
{
    return VideoSubsystem.GetInstance()->GetResolutionList(0, 800, 600);
}

bool GameRenderWindow::IsActive()
{
    return true;
}

void GameRenderWindow::Initialize()
{
    // The window must exist before its handle can back a render context.
    Create();
    PlatformRenderer* renderer = RendererSubsystem.GetInstance();
    renderContext = renderer->CreateRenderContext(GetWindowHandle(), IsFullscreen());
    renderer->SetMainRenderContext(renderContext);
}
