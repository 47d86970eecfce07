#include "Common/DeferredDeletion.h"
#include "Common/Object.h"
#include <array>
#include <deque>
#include <exception>

namespace Qel
{
namespace DeferredDeletion
{
namespace
{
struct WaitingEntry
{
    void* pointer;
    void (*deleter)(void*);
};

thread_local std::deque<WaitingEntry>* waitingList = nullptr;

// Registered from static initialisers: constant-initialised storage.
std::array<void (*)(Object*), 8> retireListeners{};
size_t retireListenerCount = 0;
std::array<bool (*)(const Object*), 4> ownershipChecks{};
size_t ownershipCheckCount = 0;

void DeleteObject(void* pointer)
{
    delete static_cast<Object*>(pointer);
}

void Wait(void* pointer, void (*deleter)(void*))
{
    if (!waitingList)
        waitingList = new std::deque<WaitingEntry>;
    waitingList->push_back({pointer, deleter});
    Detail::flags |= Detail::Waiting;
}

// Out of every script's reach: no box holds it, its script link is dropped.
void Unreach(Object* object)
{
    object->MarkRetired();
    if (Qel::Detail::objectDestroyHook)
        Qel::Detail::objectDestroyHook(object);
}

// And out of the engine's own structures, where it waits.
void Withdraw(Object* object)
{
    Unreach(object);
    for (size_t i = 0; i < retireListenerCount; ++i)
        retireListeners[i](object);
}

void Retire(Object* object)
{
    Withdraw(object);
    Wait(object, DeleteObject);
}

// Destroyed at once: out of scripts' reach first all the same, since its
// destruction runs hooks of other objects (an actor's children), whose
// scripts must find it gone; its destructors leave the engine's structures
// as they always do. The destruction counts as an engine call: what those
// scripts delete meanwhile (the hook's own object, even) waits until it ends.
void DeleteNow(Object* object)
{
    {
        ++Detail::depth;
        ++Detail::destroying;
        struct Leave
        {
            ~Leave()
            {
                --Detail::destroying;
                --Detail::depth;
            }
        } leave;
        Unreach(object);
        delete object;
    }
    if (Detail::depth == 0)
        Detail::Settle();
}
} // namespace

void BeginDestruction(Object* object)
{
    if (!object->IsRetired())
        Unreach(object);
}

void FreeWaiting()
{
    // Deletions below are the engine's: they count as a call of their own.
    ++Detail::depth;
    struct Leave
    {
        ~Leave() { --Detail::depth; }
    } leave;
    // Oldest first, one at a time: a deletion may delete another waiting
    // object (an owner its retired marker), which then leaves the list.
    while (waitingList && !waitingList->empty())
    {
        const WaitingEntry entry = waitingList->front();
        waitingList->pop_front();
        entry.deleter(entry.pointer);
    }
    // Deferrals are rare: no memory is kept for the next.
    delete waitingList;
    waitingList = nullptr;
    Detail::flags &= ~Detail::Waiting;
}

void Detail::Settle()
{
    if (flags & Waiting)
        FreeWaiting();
    flags &= ~ScriptRan;
}

EngineEntry::EngineEntry() : outermost(Detail::depth == 0), errors(std::uncaught_exceptions())
{
    if (outermost)
        ++Detail::depth;
}

EngineEntry::~EngineEntry() noexcept(false)
{
    if (!outermost)
        return;
    struct Leave
    {
        ~Leave() { --Detail::depth; }
    } leave;
    if (std::uncaught_exceptions() == errors)
        Detail::Settle();
}

void FreeBetweenFrames()
{
    if (Detail::depth <= 1)
        Detail::Settle();
}

namespace
{
bool Deferring()
{
    const int calls = Detail::depth - Detail::destroying;
    return calls >= 2 || (calls == 1 && (Detail::flags & Detail::ScriptRan));
}
} // namespace

void DeleteForScript(Object* object)
{
    if (!object || object->IsRetired())
        return;
    if (Detail::depth >= 1)
        Retire(object);
    else
        DeleteNow(object);
}

void Delete(Object* object)
{
    if (!object || object->IsRetired())
        return;
    if (Deferring())
        Retire(object);
    else
        DeleteNow(object);
}

void Forget(Object* object)
{
    if (!waitingList)
        return;
    for (size_t i = waitingList->size(); i-- > 0;)
    {
        if ((*waitingList)[i].pointer == object && (*waitingList)[i].deleter == DeleteObject)
        {
            waitingList->erase(waitingList->begin() + std::ptrdiff_t(i));
            return;
        }
    }
}

void DeleteLater(void* pointer, void (*deleter)(void*))
{
    Wait(pointer, deleter);
}

void AddRetireListener(void (*listener)(Object*))
{
    for (size_t i = 0; i < retireListenerCount; ++i)
        if (retireListeners[i] == listener)
            return;
    if (retireListenerCount < retireListeners.size())
        retireListeners[retireListenerCount++] = listener;
}

void AddOwnershipCheck(bool (*ownedByEngine)(const Object*))
{
    for (size_t i = 0; i < ownershipCheckCount; ++i)
        if (ownershipChecks[i] == ownedByEngine)
            return;
    if (ownershipCheckCount < ownershipChecks.size())
        ownershipChecks[ownershipCheckCount++] = ownedByEngine;
}

bool IsOwnedByEngine(const Object* object)
{
    if (!object)
        return false;
    for (size_t i = 0; i < ownershipCheckCount; ++i)
        if (ownershipChecks[i](object))
            return true;
    return false;
}
} // namespace DeferredDeletion
} // namespace Qel
