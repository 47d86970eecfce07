// What graphics and controls need of the application: its skin scene, its
// focus manager and its cursor manager. The application is the current one
// while it lives and answers each as long as the object exists, so scenes
// destroyed during shut-down find none of them gone; tests stand in for it.
//
// Read through FocusHolder::GetCurrent (with none, controls neither take nor drop the focus; buttons set
// the input delay through it), CursorRegistry::GetCurrent and GetSkinScene. Tests set the parts they need
// on QelTest::StandIn() (tests/scene/ApplicationStandIn.h), which QelTest::TestFocus and QelTest::SkinScope
// use.
#pragma once

namespace Qel
{
class Actor;
class CursorRegistry;
class FocusHolder;

class ApplicationServices
{
public:
    virtual ~ApplicationServices() {}

    // The scene whose direct children are the skin pieces; null for none.
    virtual Actor* GetSkinScene() = 0;
    // Null for none: controls then neither take nor drop the focus.
    virtual FocusHolder* GetFocusHolder() = 0;
    // Null for none: graphics then hold no cursor handles.
    virtual CursorRegistry* GetCursorRegistry() = 0;

    // Null when there is none.
    static ApplicationServices* GetCurrent();
    static void SetCurrent(ApplicationServices* services);
};
} // namespace Qel
