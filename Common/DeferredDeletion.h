// Qel::DeferredDeletion: keeps objects alive while an engine frame may still
// hold them. Script code that the engine runs (a hook, a finalizer) may ask
// for the deletion of the very object a frame below is working on, of its
// parent or of the owner of the collection it walks. Such an object is
// retired at once (out of its parent's list and of every script's reach: its
// boxes empty, its script link dropped) and deleted when the script's
// outermost engine call returns, or between two frames of the main loop.
// Deletions with no script code in between stay immediate. Main thread
// work, kept per thread.
//
// Who retires: each bound function counts itself as an engine call (ScriptCall in Binding::Call::Invoke and
// Raw), and so do the frame steps and the application's shut-down when no script called them (EngineEntry);
// CallHook notes that script code ran. delete and the collector inside any engine call, and the engine's
// own deletions (owned collection items, Sweep, the skin, the cursors, a writer's default instance) inside
// a call in which script code ran, retire the object instead: its stamp becomes 0, its boxes empty and its
// script link drops (the destroy listeners), an actor leaves its parent's list and a cursor its stack
// (retire listeners), and it waits in a per-thread list. The list is freed when the outermost engine call
// returns normally, after the frame's sweep and at the end of each frame of the main loop; an object
// destroyed meanwhile by someone else leaves it (~Object). Loops over children, animators and cursor stacks
// stop at a retired actor; LuaPushObject gives nil for one. Script class descriptors wait in the same list
// (DeleteLater). The cursor manager re-reads a player's stack after each cursor's update and drawing, whose
// hooks may empty it.
//
// An object destroyed at once still leaves scripts' reach first (stamp 0, boxes emptied, script link
// dropped: delete and the collector at top level, the engine's immediate deletions, and ~Actor for a plain
// delete), since its destruction runs hooks of others (an actor's children), which must find it gone. The
// destruction counts as an engine call (destroying), so what those hooks delete, their own actor even,
// waits until it ends, while the engine's own deletions inside it stay immediate. IsOwnedByEngine and
// AddOwnershipCheck name what the engine keeps (the application's scenes and cursors, a font's glyphs).
//
// In qel_object. Tests: tests/object/DeferredDeletion_test.cpp (in test_object: when a deletion happens by
// depth, script code run, who asks and safe point, with an object that counts its destructions),
// tests/e2e/DeferredDeletion_test.cpp (one table of trigger and kind of deletion, in
// test_script_wrappers_e2e); fuzz_script_api deletes and collects from hooks.
#pragma once

namespace Qel
{
class Object;

namespace DeferredDeletion
{
namespace Detail
{
// Engine calls made from scripts (each bound function) and entries from the
// program itself, nested.
inline thread_local int depth = 0;
// Of those, objects being destroyed at once: their destruction may run script
// code, yet the engine's own deletions inside it stay immediate.
inline thread_local int destroying = 0;
// Something waits to be deleted; script code ran inside the current
// outermost engine call. One byte, so that a call's way out tests both at once.
enum : unsigned char
{
    Waiting = 1,
    ScriptRan = 2,
};
inline thread_local unsigned char flags = 0;
// Frees what waits and forgets that script code ran.
void Settle();
} // namespace Detail

// Deletes what waits (its deletions may run script code, which may retire
// more: it runs until nothing waits).
void FreeWaiting();

// A bound function's frame. Return() on its normal way out frees what waits
// when it was the outermost one.
class ScriptCall
{
public:
    ScriptCall() { ++Detail::depth; }
    ~ScriptCall() { --Detail::depth; }
    ScriptCall(const ScriptCall&) = delete;
    ScriptCall& operator=(const ScriptCall&) = delete;
    static void Return()
    {
        if (Detail::flags && Detail::depth == 1)
            Detail::Settle();
    }
};

// The program calls the engine outside any script call (a frame run by the
// program, shut-down): counts as the outermost call when there is none.
class EngineEntry
{
public:
    EngineEntry();
    // Frees what waits, unless an error is on its way out (a deletion may
    // run a hook that raises one).
    ~EngineEntry() noexcept(false);
    EngineEntry(const EngineEntry&) = delete;
    EngineEntry& operator=(const EngineEntry&) = delete;

private:
    bool outermost;
    int errors;
};

// Script code runs inside the engine (a hook is called).
inline void NoteScriptRun()
{
    Detail::flags |= Detail::ScriptRan;
}

// The main loop between two frames: when nothing but the loop itself is on
// the stack, what waits is deleted.
void FreeBetweenFrames();

// Deletion asked for by a script (`delete`, the collector): deferred while
// any engine call runs.
void DeleteForScript(Object* object);
// The engine's own deletion: deferred when script code ran in the current
// engine call, or runs around it.
void Delete(Object* object);
// For std::unique_ptr: the engine's own deletion of what it made.
struct Deleter
{
    void operator()(Object* object) const { Delete(object); }
};

// Whether DeleteForScript would defer now.
inline bool InsideEngineCall()
{
    return Detail::depth >= 1;
}
// For what is not an object (a class descriptor): `deleter` runs with the
// waiting objects.
void DeleteLater(void* pointer, void (*deleter)(void* pointer));

// A retired object is destroyed by someone else (its destructor): it waits
// no more.
void Forget(Object* object);

// An object whose destruction began by other means than the two above (a
// plain `delete`) leaves every script's reach (its stamp, its boxes, its
// script link) before it runs hooks of other objects.
void BeginDestruction(Object* object);

// Run when an object is retired, after its script boxes were emptied: takes
// it out of the engine's own structures (an actor out of its parent's
// list). At most a few, registered at start-up.
void AddRetireListener(void (*listener)(Object* object));
// Registers one from a static initialiser.
struct RetireListener
{
    explicit RetireListener(void (*listener)(Object* object)) { AddRetireListener(listener); }
};

// Objects the engine keeps for itself (the application's scenes, a font's
// glyphs): scripts must not delete them or give them another owner. Each
// keeper adds its check once; at most a few.
void AddOwnershipCheck(bool (*ownedByEngine)(const Object* object));
bool IsOwnedByEngine(const Object* object);
} // namespace DeferredDeletion
} // namespace Qel
