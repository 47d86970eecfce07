#include "Common/CursorManager.h"
#include "Common/ClassRegistry.h"
#include "Common/DeferredDeletion.h"
#include "Common/Diagnostics.h"
#include "Common/Graphic.h"
#include "Common/InputDevice.h"
#include "Common/PropertyInfo.h"
#include "Common/TextureManager.h"
#include <algorithm>
#include <utility>

namespace Qel
{
namespace
{
Graphic* CopyOf(const Graphic& cursor)
{
    std::unique_ptr<Actor> copy(cursor.CloneRecursive());
    Graphic* graphic = dynamic_cast<Graphic*>(copy.get());
    if (graphic)
        copy.release();
    return graphic;
}

// Images are known here by their class name and their "TexturePath"
// property, so that any image class of the scene serves.
StringPropertyInfo* ImageTexturePath(const Actor* actor)
{
    ClassInfo* imageClass = ClassRegistry::GetInstance().FindClass("Qel::Image");
    if (!actor || !imageClass || !actor->GetClassInfo()->IsKindOf(imageClass))
        return nullptr;
    return dynamic_cast<StringPropertyInfo*>(actor->GetClassInfo()->FindProperty("TexturePath", true));
}

// Whole pixels, cut to 16 bits; values outside 32 bits give 0, as the
// processor's own conversion leaves no low bits set for them.
uint16_t ClickCoordinate(float value)
{
    if (!(value > -2147483648.0f && value < 2147483648.0f))
        return 0;
    return uint16_t(int32_t(value));
}

void Hide(Actor* actor)
{
    if (Graphic* graphic = dynamic_cast<Graphic*>(actor))
        graphic->SetVisible(false);
}

// Made with the first manager and freed with the last: the application's
// goes during the exit, after the statics.
std::vector<CursorManager*>*& Managers()
{
    static std::vector<CursorManager*>* managers = nullptr;
    return managers;
}

// A retired cursor waits for its deletion elsewhere: no stack or registry
// entry may keep it.
void DropRetired(Object* object)
{
    if (Managers())
        for (CursorManager* manager : *Managers())
            manager->Drop(object);
}

void Delete(std::unique_ptr<Graphic>& cursor)
{
    DeferredDeletion::Delete(cursor.release());
}
} // namespace

CursorManager::CursorManager(SystemCursorHost* systemCursorHost_)
    : systemCursorHost(systemCursorHost_), systemCursorsEnabled(true), nextHandle(1), currentHandles()
{
    if (!Managers())
        Managers() = new std::vector<CursorManager*>;
    Managers()->push_back(this);
    DeferredDeletion::AddRetireListener(DropRetired);
}

CursorManager::~CursorManager()
{
    Clear();
    std::vector<CursorManager*>*& managers = Managers();
    managers->erase(std::find(managers->begin(), managers->end(), this));
    if (managers->empty())
    {
        delete managers;
        managers = nullptr;
    }
}

void CursorManager::Drop(const Object* object)
{
    for (auto& stack : cursorStacks)
        for (auto it = stack.begin(); it != stack.end(); ++it)
            if (it->get() == object)
            {
                it->release();
                stack.erase(it);
                return;
            }
    for (auto it = registry.begin(); it != registry.end(); ++it)
        if (it->second.get() == object)
        {
            it->second.release();
            registry.erase(it);
            return;
        }
}

bool CursorManager::Holds(const Object* object) const
{
    for (const auto& stack : cursorStacks)
        for (const auto& cursor : stack)
            if (cursor.get() == object)
                return true;
    for (const auto& entry : registry)
        if (entry.second.get() == object)
            return true;
    return false;
}

uint32_t CursorManager::RegisterCursor(Graphic* cursor)
{
    if (!cursor)
        return 0;
    QEL_ASSERT_AT(186, cursor->markers.FindByName("Loop"), "Marker 'Loop' not found in cursor");
    QEL_ASSERT_AT(187, cursor->markers.FindByName("FadeOut"), "Marker 'FadeOut' not found in cursor");
    const uint32_t handle = nextHandle++;
    // Copying may run a script class's CreateInstance, which may clean the
    // registry up: the entry is made once the copy exists.
    std::unique_ptr<Graphic> copy(CopyOf(*cursor));
    registry[handle] = std::move(copy);
    return handle;
}

void CursorManager::ReleaseCursor(uint32_t handle)
{
    auto entry = registry.find(handle);
    if (handle == 0 || entry == registry.end())
        return;
    // Out of the registry before it is deleted: its destructor releases
    // handles of its own.
    std::unique_ptr<Graphic> cursor = std::move(entry->second);
    registry.erase(entry);
    Delete(cursor);
}

void CursorManager::SetHoveredCursor(int32_t playerIndex, uint32_t handle)
{
    CheckPlayerIndex(playerIndex);
    if (handle == currentHandles[playerIndex])
        return;
    currentHandles[playerIndex] = handle;

    std::vector<std::unique_ptr<Graphic>>& stack = cursorStacks[playerIndex];
    if (!stack.empty())
        stack.back()->PlayAnimation("FadeOut");

    Graphic* registered = FindCursor(handle);
    if (!registered)
        return;
    std::unique_ptr<Graphic> cursor;
    try
    {
        // A script class's factory that made the registered copy may refuse
        // this one: the player then sees no cursor of it, and the game goes on.
        Actor::RefusableCopies refusable;
        cursor.reset(CopyOf(*registered));
    }
    catch (const Actor::CopyRefused& refused)
    {
        Warning(std::string("Cursor not shown: ") + refused.GetText() + "\n");
        return;
    }
    if (playerIndex == 0)
        ChooseSystemCursor(*cursor);
    cursor->PlayAnimation("Loop");
    const Vector2 pointer = VirtualInputDevice::Get(playerIndex)->GetCursorPos();
    cursor->SetPosition(pointer.x, pointer.y);
    cursor->Update(0);
    stack.push_back(std::move(cursor));
}

void CursorManager::ChooseSystemCursor(Graphic& cursor)
{
    std::string textureName;
    uint16_t clickX = 0;
    uint16_t clickY = 0;
    if (systemCursorsEnabled)
    {
        Actor* found = cursor.FindChild("SystemCursor", true);
        StringPropertyInfo* texturePath = ImageTexturePath(found);
        if (Graphic* image = texturePath ? dynamic_cast<Graphic*>(found) : nullptr)
        {
            image->SetVisible(false);
            image->Update(0);
            textureName =
                TextureManager::MakeTextureName(image->GetCompletePath(texturePath->GetValue(image)));
            const Vector2 size = image->GetSize();
            clickX = ClickCoordinate(size.x * image->pivot.x);
            clickY = ClickCoordinate(size.y * image->pivot.y);
        }
    }
    if (systemCursorHost)
        systemCursorHost->SetSystemCursor(textureName, clickX, clickY);
}

void CursorManager::Update(int32_t timeDelta)
{
    for (int32_t player = 0; player < PlayerCount; ++player)
    {
        std::vector<std::unique_ptr<Graphic>>& stack = cursorStacks[player];
        if (stack.empty())
            continue;
        const Vector2 pointer = VirtualInputDevice::Get(player)->GetCursorPos();
        for (size_t i = 0; i < stack.size();)
        {
            Graphic* cursor = stack[i].get();
            cursor->SetPosition(pointer.x, pointer.y);
            cursor->SafeUpdate(timeDelta);
            // Its hooks may have emptied the stacks or retired the cursor.
            if (i >= stack.size() || stack[i].get() != cursor)
                continue;
            Hide(cursor->FindChild("SystemCursor", true));
            if (systemCursorsEnabled)
                Hide(cursor->FindChild("StandardCursor", true));
            if (cursor->IsPlaying())
            {
                ++i;
                continue;
            }
            std::unique_ptr<Graphic> stopped = std::move(stack[i]);
            stack.erase(stack.begin() + std::ptrdiff_t(i));
        }
    }
}

void CursorManager::Render()
{
    for (int32_t player = 0; player < PlayerCount; ++player)
    {
        if (cursorStacks[player].empty())
            continue;
        VirtualInputDevice* device = VirtualInputDevice::Get(player);
        if (!device->IsPluggedAndEnabled() || !device->IsCursorPosValid())
            continue;
        // A cursor's hooks may empty the stacks or add to them.
        const std::vector<std::unique_ptr<Graphic>>& stack = cursorStacks[player];
        for (size_t i = 0; i < stack.size(); ++i)
            stack[i]->Render();
    }
}

void CursorManager::AcquireResources()
{
    for (auto& stack : cursorStacks)
        for (const std::unique_ptr<Graphic>& cursor : stack)
            cursor->AcquireResources();
}

void CursorManager::ReleaseResources()
{
    for (auto& stack : cursorStacks)
        for (const std::unique_ptr<Graphic>& cursor : stack)
            cursor->ReleaseResources();
}

void CursorManager::Clear()
{
    // Taken out before deletion, for the same reason as in ReleaseCursor.
    for (auto& stack : cursorStacks)
    {
        std::vector<std::unique_ptr<Graphic>> playing = std::move(stack);
        stack.clear();
        for (auto& cursor : playing)
            Delete(cursor);
    }
    std::map<uint32_t, std::unique_ptr<Graphic>> registered = std::move(registry);
    registry.clear();
    for (auto& entry : registered)
        Delete(entry.second);
}

void CursorManager::SetSystemCursorsEnabled(bool value)
{
    if (value == systemCursorsEnabled)
        return;
    systemCursorsEnabled = value;
    const uint32_t handle = currentHandles[0];
    SetHoveredCursor(0, 0);
    SetHoveredCursor(0, handle);
}

Graphic* CursorManager::FindCursor(uint32_t handle) const
{
    auto entry = registry.find(handle);
    return entry == registry.end() ? nullptr : entry->second.get();
}

const std::vector<std::unique_ptr<Graphic>>& CursorManager::GetCursorStack(int32_t playerIndex) const
{
    CheckPlayerIndex(playerIndex);
    return cursorStacks[playerIndex];
}

uint32_t CursorManager::GetCurrentHandle(int32_t playerIndex) const
{
    CheckPlayerIndex(playerIndex);
    return currentHandles[playerIndex];
}

void CursorManager::CheckPlayerIndex(int32_t playerIndex) const
{
    // Scripts reach some of these with any number.
    QEL_ASSERT_MSG(playerIndex >= 0 && playerIndex < PlayerCount, "Index out of bounds");
}
} // namespace Qel
