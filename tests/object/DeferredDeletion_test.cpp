// When a deletion happens: at once, or at the next safe point (the
// outermost engine call's return, the main loop between two frames), by the
// depth of engine calls, whether script code ran in them and who asks.
#include "Common/DeferredDeletion.h"
#include "Common/Object.h"
#include <gtest/gtest.h>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace Qel;

namespace
{
// Counts its destructions. Its storage is one slot of its own while that is
// free, so that an object made after another's destruction takes the same
// address, as the heap often gives it.
class Counted : public Object
{
public:
    ~Counted() override { ++destroyed; }

    static void* operator new(std::size_t size)
    {
        if (size > sizeof(slot) || slotTaken)
            return ::operator new(size);
        slotTaken = true;
        return slot;
    }
    static void operator delete(void* pointer)
    {
        if (pointer == slot)
            slotTaken = false;
        else
            ::operator delete(pointer);
    }

    static inline int destroyed = 0;

private:
    alignas(std::max_align_t) static inline unsigned char slot[64];
    static inline bool slotTaken = false;
};

// Engine calls nested `depth` deep: bound functions called by a script.
class Calls
{
public:
    explicit Calls(int depth)
    {
        for (int i = 0; i < depth; ++i)
            calls.push_back(std::make_unique<DeferredDeletion::ScriptCall>());
    }
    // The innermost call returns normally.
    void Return()
    {
        DeferredDeletion::ScriptCall::Return();
        calls.pop_back();
    }
    bool Empty() const { return calls.empty(); }

private:
    std::vector<std::unique_ptr<DeferredDeletion::ScriptCall>> calls;
};

// Forgets that script code ran, as an outermost call's return does.
void Settle()
{
    DeferredDeletion::EngineEntry entry;
}

enum Asker
{
    Script, // `delete`, the collector
    Engine, // an owner deleting what it holds
};

struct Case
{
    int depth;
    bool scriptRan;
    Asker asker;
    bool atOnce;
};

const Case Cases[] = {
    {0, false, Script, true},  {0, false, Engine, true},  {0, true, Script, true},  {0, true, Engine, true},
    {1, false, Script, false}, {1, false, Engine, true},  {1, true, Script, false}, {1, true, Engine, false},
    {2, false, Script, false}, {2, false, Engine, false}, {2, true, Script, false}, {2, true, Engine, false},
};

TEST(DeferredDeletion, DeletedAtOnceOrAtTheOutermostCallsReturn)
{
    for (const Case& test : Cases)
    {
        SCOPED_TRACE("depth " + std::to_string(test.depth) + (test.scriptRan ? ", script ran, " : ", ") +
                     (test.asker == Script ? "script's deletion" : "engine's deletion"));
        Settle();
        Counted::destroyed = 0;
        Calls calls(test.depth);
        if (test.scriptRan)
            DeferredDeletion::NoteScriptRun();
        auto* object = new Counted;
        if (test.asker == Script)
            DeferredDeletion::DeleteForScript(object);
        else
            DeferredDeletion::Delete(object);
        EXPECT_EQ(test.atOnce ? 1 : 0, Counted::destroyed);
        EXPECT_TRUE(test.atOnce || object->IsRetired());
        // Inner calls return: it still waits.
        while (!calls.Empty())
        {
            EXPECT_EQ(test.atOnce ? 1 : 0, Counted::destroyed);
            calls.Return();
        }
        EXPECT_EQ(1, Counted::destroyed);
    }
    Settle();
}

// The main loop runs inside one engine call (the script's MainLoop): what
// a frame's hooks retired goes between two frames, unless a deeper call runs
// the loop.
TEST(DeferredDeletion, DeletedBetweenFramesOfTheMainLoop)
{
    for (int depth : {1, 2})
    {
        SCOPED_TRACE("depth " + std::to_string(depth));
        Settle();
        Counted::destroyed = 0;
        Calls calls(depth);
        DeferredDeletion::NoteScriptRun();
        DeferredDeletion::Delete(new Counted);
        EXPECT_EQ(0, Counted::destroyed);
        DeferredDeletion::FreeBetweenFrames();
        EXPECT_EQ(depth == 1 ? 1 : 0, Counted::destroyed);
        while (!calls.Empty())
            calls.Return();
        EXPECT_EQ(1, Counted::destroyed);
    }
    Settle();
}

// A retired object that its owner destroys itself (a clone cleaned up after
// an error) waits no more: the safe point leaves alone the live object that
// took its address.
TEST(DeferredDeletion, RetiredObjectDestroyedByItsOwnerLeavesTheWaitingList)
{
    Settle();
    Counted::destroyed = 0;
    Calls calls(1);
    auto* retired = new Counted;
    DeferredDeletion::DeleteForScript(retired);
    ASSERT_TRUE(retired->IsRetired());
    delete retired;
    auto* fresh = new Counted;
    ASSERT_EQ(static_cast<void*>(retired), static_cast<void*>(fresh));
    calls.Return();
    ASSERT_EQ(1, Counted::destroyed);
    EXPECT_FALSE(fresh->IsRetired());
    delete fresh;
    EXPECT_EQ(2, Counted::destroyed);
}
} // namespace
