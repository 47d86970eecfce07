// Qel::CursorManager: the registry of cursor graphics behind the handles that
// graphics hold, and per player a stack of playing cursor copies. A copy
// starts at the marker "Loop" when its player's pointer comes over a graphic
// that names it, plays "FadeOut" when the pointer leaves, and is deleted once
// its animation stops. Player 0's cursor may also choose the operating
// system's cursor. Main thread only.
//
// In qel_app. As the application's cursor registry it is what Qel::Graphic::SetCursor, SetCursorFromSkin
// and the graphic's destructor reach; registered cursors are deep copies kept by handle. The application
// creates it with itself as the Qel::SystemCursorHost (without one, player 0's system cursor choices go
// nowhere), feeds it each frame and draws it after the root scene. Players' pointers come from
// Qel::VirtualInputDevice::Get. The "SystemCursor" image is recognised by the class registered as
// "Qel::Image" and its "TexturePath" property.
//
// Tests: test_cursors (tests/app/): registration and its assertions, hover, fades, players, system cursors,
// Clear; CursorRender_test.cpp draws cursors through the Direct3D stand-in and reads the pixels.
// CursorTestSupport gives players' pointers without a window (a plain input system as the singleton) and a
// test class registered as "Qel::Image". No fuzz target or benchmark: nothing here reads outside data.
#pragma once
#include "Common/CursorRegistry.h"
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Qel
{
class Graphic;
class Object;

// Whoever shows the operating system's cursor over the game window: the
// application, which hands itself to the cursor manager it creates.
class SystemCursorHost
{
public:
    virtual ~SystemCursorHost() {}
    // The cursor made from the texture of that name, with its click point;
    // the empty name selects the invisible cursor.
    virtual void SetSystemCursor(const std::string& textureName, uint16_t clickX, uint16_t clickY) = 0;
};

class CursorManager : public CursorRegistry
{
public:
    static const int32_t PlayerCount = 4;

    // Without a host, player 0's system cursor choices go nowhere.
    explicit CursorManager(SystemCursorHost* systemCursorHost = nullptr);
    ~CursorManager() override;

    // The graphic must have the markers "Loop" and "FadeOut"; the manager
    // keeps a deep copy of it.
    uint32_t RegisterCursor(Graphic* cursor) override;
    // Copies already playing stay.
    void ReleaseCursor(uint32_t handle) override;

    // The cursor under player `playerIndex`'s pointer, 0 for none.
    void SetHoveredCursor(int32_t playerIndex, uint32_t handle);
    void Update(int32_t timeDelta);
    // Players 0 to 3 in turn, each stack oldest first, so that the current
    // cursor lies over the fading ones.
    void Render();
    void AcquireResources();
    void ReleaseResources();
    // Deletes every cursor; handles given out before find nothing from now
    // on, and the current handles stay.
    void Clear();
    // Whether the object is one of the registered or playing cursors.
    bool Holds(const Object* object) const;
    // Forgets a cursor without deleting it (someone else does).
    void Drop(const Object* object);

    bool GetSystemCursorsEnabled() const { return systemCursorsEnabled; }
    // A change re-applies player 0's cursor.
    void SetSystemCursorsEnabled(bool value);

    // The registered copy of a handle, or null.
    Graphic* FindCursor(uint32_t handle) const;
    // Player `playerIndex`'s playing copies, oldest first.
    const std::vector<std::unique_ptr<Graphic>>& GetCursorStack(int32_t playerIndex) const;
    uint32_t GetCurrentHandle(int32_t playerIndex) const;

private:
    CursorManager(const CursorManager&) = delete;
    CursorManager& operator=(const CursorManager&) = delete;

    void ChooseSystemCursor(Graphic& cursor);
    void CheckPlayerIndex(int32_t playerIndex) const;

    SystemCursorHost* systemCursorHost;
    bool systemCursorsEnabled;
    std::vector<std::unique_ptr<Graphic>> cursorStacks[PlayerCount];
    std::map<uint32_t, std::unique_ptr<Graphic>> registry;
    uint32_t nextHandle;
    uint32_t currentHandles[PlayerCount];
};
} // namespace Qel
