// Stands in for the application in tests of graphics, controls and
// managers: the skin scene, focus holder and cursor registry they reach
// through it, each set by the test (null for none).
#pragma once
#include "Common/ApplicationServices.h"

namespace QelTest
{
class ApplicationStandIn : public Qel::ApplicationServices
{
public:
    Qel::Actor* GetSkinScene() override { return skin; }
    Qel::FocusHolder* GetFocusHolder() override { return focus; }
    Qel::CursorRegistry* GetCursorRegistry() override { return cursors; }

    Qel::Actor* skin = nullptr;
    Qel::FocusHolder* focus = nullptr;
    Qel::CursorRegistry* cursors = nullptr;
};

// The program's stand-in, made the current application on each call (a
// test that made a real application current gets the stand-in back).
inline ApplicationStandIn& StandIn()
{
    static ApplicationStandIn standIn;
    Qel::ApplicationServices::SetCurrent(&standIn);
    return standIn;
}
} // namespace QelTest
