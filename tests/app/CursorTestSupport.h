// What the cursor manager tests share: players' pointers without a window,
// cursor graphics with their "Loop" and "FadeOut" segments, a recorder of
// system cursor choices, and images for the "SystemCursor" piece.
#pragma once
#include "Common/CursorManager.h"
#include "Common/Graphic.h"
#include "Common/InputDevice.h"
#include "Common/InputSystem.h"
#include "tests/scene/SceneTestClasses.h"
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace CursorTest
{
// The input system singleton while it lives: a pointer device for each
// plugged player, whose virtual device is enabled.
class Players : public Qel::InputSystem
{
public:
    explicit Players(std::initializer_list<int> plugged = {0});
    ~Players() override;

    void Move(int player, float x, float y);
};

// A panel with a looping segment from "Loop" (frame 0) to frame 4, which
// jumps back, and a fade from "FadeOut" (frame 10) to `end` at frame 12.
std::unique_ptr<QelTest::Panel> MakeCursor(const std::string& name,
                                           Qel::MarkerCommand end = Qel::MARKER_STOP);
void AddMarker(Qel::Actor& actor, const std::string& name, int32_t frame,
               Qel::MarkerCommand command = Qel::MARKER_PLAY, const std::string& target = "");

// "name x y" for each SetSystemCursor.
class SystemCursorLog : public Qel::SystemCursorHost
{
public:
    void SetSystemCursor(const std::string& textureName, uint16_t clickX, uint16_t clickY) override;

    std::vector<std::string> calls;
};

// A new object of the class registered as "Qel::Image", with its texture
// path set through its "TexturePath" property. Until the scene has one, a
// test class with that property stands in under the name.
Qel::Graphic* MakeImage(const std::string& texturePath);
} // namespace CursorTest
