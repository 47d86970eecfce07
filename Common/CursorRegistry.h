// What graphics need of the cursor manager and the application: handles for
// the cursors they show, and the skin scene that names cursors by piece.
// Both are the application's (Common/ApplicationServices); with no cursor
// manager, graphics hold no handles and release nothing.
#pragma once
#include <cstdint>

namespace Qel
{
class Actor;
class Graphic;

class CursorRegistry
{
public:
    virtual ~CursorRegistry() {}

    // A new handle for a copy of the cursor; 0 for a null cursor.
    virtual uint32_t RegisterCursor(Graphic* cursor) = 0;
    // Handles without an entry (0 among them) are ignored.
    virtual void ReleaseCursor(uint32_t handle) = 0;

    // The application's cursor manager; null when there is none.
    static CursorRegistry* GetCurrent();
};

// The application's second root scene, whose direct children are the skin
// pieces; null when there is none.
Actor* GetSkinScene();
} // namespace Qel
