// The fixture of the button, slider and edit tests: the input system over a
// window (the virtual devices hold the pointers), the skin read from
// tests/scene/fixtures/ControlSkin.scene, a live root scene served by the
// focus manager, and a menu scene inside it that logs what its controls
// report. Events are made here and fed to the controls' hooks directly.
#pragma once
#include "Common/BundleSystem.h"
#include "Common/Button.h"
#include "Common/CursorRegistry.h"
#include "Common/Edit.h"
#include "Common/InputEvent.h"
#include "Common/Scene.h"
#include "Common/Slider.h"
#include "TeskSources/Common/FontSystem.h"
#include "tests/input/InputTestSupport.h"
#include "tests/scene/GuiTestSupport.h"
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace ControlTest
{
// Logs "click <name>", "slider <name> <value>" and "edit <name> <text>",
// then runs the test's reaction.
class MenuScene : public Qel::Scene
{
public:
    void OnButtonClick(Qel::Button* button) override;
    void OnSliderChange(Qel::Slider* slider) override;
    void OnEditChange(Qel::Edit* edit) override;

    std::vector<std::string> log;
    std::function<void()> reaction;

private:
    void Record(const std::string& line);
};

inline void MenuScene::Record(const std::string& line)
{
    log.push_back(line);
    const std::function<void()> chosen = reaction;
    if (chosen)
        chosen();
}

inline void MenuScene::OnButtonClick(Qel::Button* button)
{
    Record("click " + button->name);
}

inline void MenuScene::OnSliderChange(Qel::Slider* slider)
{
    char value[32];
    std::snprintf(value, sizeof value, "%g", double(slider->value));
    Record("slider " + slider->name + " " + value);
}

inline void MenuScene::OnEditChange(Qel::Edit* edit)
{
    Record("edit " + edit->name + " " + edit->text);
}

// The focus manager, logging each SetFocus ("none" for null).
class LoggingFocus : public QelTest::TestFocus
{
public:
    void SetFocus(Qel::Control* control) override
    {
        calls.push_back(control ? control->name : "none");
        TestFocus::SetFocus(control);
    }

    std::vector<std::string> calls;
};

class ControlTest : public InputTest::InputSystemTest
{
protected:
    void SetUp() override
    {
        InputSystemTest::SetUp();
        Qel::Control::focusCounter = 0;
        Qel::BundleSystem::GetInstance()->MountDirectory(QEL_CONTROL_FIXTURES);
        // The skin's presenters name "Serif", a font without an image.
        FontSubsystem.instance = &fonts;
        skin.Load("ControlSkin.scene");
        Qel::SetSkinScene(&skin);
        root.size = Qel::Vector2(800, 600);
        menu = QelTest::AddChild<MenuScene>(root, "menu");
        menu->size = Qel::Vector2(800, 600);
        focus.SetRoot(&root);
    }

    void TearDown() override
    {
        root.actors.Clear();
        Qel::SetSkinScene(nullptr);
        FontSubsystem.instance = nullptr;
        Qel::BundleSystem::GetInstance()->Unmount(QEL_CONTROL_FIXTURES);
        InputSystemTest::TearDown();
    }

    // A control of the menu at (x, y), laid out and presented.
    template <class T> T* Add(const std::string& name, float x, float y, float width, float height)
    {
        T* control = QelTest::AddChild<T>(*menu, name);
        control->position = Qel::Vector2(x, y);
        control->size = Qel::Vector2(width, height);
        root.Update(0);
        return control;
    }

    // One update step of the live tree, as the frame runs it.
    void Step(int32_t ms = 50) { root.SafeUpdate(ms); }

    static Qel::InputEvent Virtual(uint32_t type, const std::string& component, uint32_t player = 0)
    {
        return Qel::InputEvent(type, "VIRTUAL", player, component);
    }
    static Qel::InputEvent Key(uint32_t type, const std::string& component)
    {
        return Qel::InputEvent(type, "KEYBOARD", 0, component);
    }
    static Qel::InputEvent Character(char c, const std::string& device = "KEYBOARD")
    {
        Qel::InputEvent event(Qel::INPUT_CHARACTER, device, 0, "");
        event.SetCharacter(c);
        return event;
    }

    // Player `player`'s pointer at a window position.
    void PointAt(float x, float y, int player = 0)
    {
        Player(player)->SetAxisValue("X", x);
        Player(player)->SetAxisValue("Y", y);
    }

    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> log;
        log.swap(menu->log);
        return log;
    }

    FontSystem fonts;
    Qel::RootScene skin;
    Qel::RootScene root;
    LoggingFocus focus;
    MenuScene* menu = nullptr;
};
} // namespace ControlTest
