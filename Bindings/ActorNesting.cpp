#include "Bindings/ActorNesting.h"
#include "Bindings/Binding.h"
#include "Common/Actor.h"
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace Qel
{
namespace Binding
{
namespace
{
// One level up: the parent link and the list that holds the actor, which
// differ once a script has set the link alone.
template <class Visit> void ForEachAbove(const Actor& actor, Visit visit)
{
    if (actor.parent)
        visit(actor.parent);
    if (const Actor* owner = actor.GetListOwner(); owner && owner != actor.parent)
        visit(owner);
}

// One level down: the list and the actors linked to this one alone.
template <class Visit> void ForEachBelow(const Actor& actor, Visit visit)
{
    for (uint32_t i = 0; i < actor.actors.GetCount(); ++i)
        if (const Actor* child = actor.actors[i])
            visit(child);
    for (const Actor* child : actor.GetLinkOnlyChildren())
        visit(child);
}

bool IsLeaf(const Actor& actor)
{
    return actor.actors.IsEmpty() && actor.GetLinkOnlyChildren().empty();
}

// Levels of the longest way from `start` (itself one) in the direction of
// `forEachNext`, counted no further than past `limit`; level by level
// without recursion, since the tree may already be deeper than the stack,
// and each actor once per level, since two ways may lead to it.
template <class ForEachNext> int32_t Levels(const Actor& start, int32_t limit, ForEachNext forEachNext)
{
    std::vector<const Actor*> level{&start};
    std::vector<const Actor*> next;
    int32_t levels = 0;
    while (!level.empty() && levels <= limit)
    {
        ++levels;
        next.clear();
        for (const Actor* actor : level)
            forEachNext(*actor, [&next](const Actor* other) { next.push_back(other); });
        if (next.size() > 1)
        {
            std::sort(next.begin(), next.end());
            next.erase(std::unique(next.begin(), next.end()), next.end());
        }
        level.swap(next);
    }
    return levels;
}

int32_t LevelsAbove(const Actor* holder, int32_t limit)
{
    if (!holder)
        return 0;
    return Levels(*holder, limit, [](const Actor& actor, auto visit) { ForEachAbove(actor, visit); });
}

int32_t LevelsBelow(const Actor& top, int32_t limit)
{
    if (IsLeaf(top))
        return 1;
    return Levels(top, limit, [](const Actor& actor, auto visit) { ForEachBelow(actor, visit); });
}

void CheckLevels(int32_t above, const Actor& subtree)
{
    const int32_t limit = Detail::MaxArchiveNesting;
    if (above > limit || LevelsBelow(subtree, limit - above) > limit - above)
        throw ScriptError("Actors nested too deeply: more than " + std::to_string(limit) + " levels");
}
} // namespace

bool IsWithin(const Actor& actor, const Actor& top)
{
    if (&actor == &top)
        return true;
    if (IsLeaf(top))
        return false;
    // Every actor above, each once: a way up may fork where a script set a
    // link apart from the list.
    std::vector<const Actor*> pending{&actor};
    std::unordered_set<const Actor*> seen{&actor};
    while (!pending.empty())
    {
        const Actor* current = pending.back();
        pending.pop_back();
        bool found = false;
        ForEachAbove(*current,
                     [&](const Actor* above)
                     {
                         found = found || above == &top;
                         if (seen.insert(above).second)
                             pending.push_back(above);
                     });
        if (found)
            return true;
    }
    return false;
}

void CheckActorNesting(const Actor* holder, const Actor& subtree)
{
    CheckLevels(LevelsAbove(holder, Detail::MaxArchiveNesting), subtree);
}

void CheckAdoptedNesting(const Actor& actor, const Actor& subtree)
{
    CheckLevels(LevelsAbove(&actor, Detail::MaxArchiveNesting) - 1, subtree);
}

void CheckAssignable(const Actor& actor, const Actor& source)
{
    CheckAdoptedNesting(actor, source);
    if (&source == &actor)
        return;
    if (IsListedWithin(actor, source))
        throw ScriptError("Actor can't be added to itself or to its descendant");
    // Replacing the actor's children would delete the source on the way.
    if (IsListedWithin(source, actor))
        throw ScriptError("Can't assign an actor from its own subtree");
}

bool IsListedWithin(const Actor& actor, const Actor& top)
{
    for (const Actor* above = &actor; above; above = above->GetListOwner())
        if (above == &top)
            return true;
    return false;
}
} // namespace Binding
} // namespace Qel
