#include "Bindings/ActorNesting.h"
#include "Bindings/Binding.h"
#include "Common/Actor.h"
#include <string>
#include <vector>

namespace Qel
{
namespace Binding
{
namespace
{
// Levels of the subtree (itself one), counted no further than past `limit`;
// without recursion, since the tree may already be deeper than the stack.
int32_t LevelsBelow(const Actor& top, int32_t limit)
{
    if (top.actors.IsEmpty())
        return 1;
    std::vector<const Actor*> level{&top};
    std::vector<const Actor*> next;
    int32_t levels = 0;
    while (!level.empty() && levels <= limit)
    {
        ++levels;
        next.clear();
        for (const Actor* actor : level)
            for (uint32_t i = 0; i < actor->actors.GetCount(); ++i)
                if (const Actor* child = actor->actors[i])
                    next.push_back(child);
        level.swap(next);
    }
    return levels;
}
} // namespace

void CheckActorNesting(const Actor* holder, const Actor& subtree)
{
    const int32_t limit = Detail::MaxArchiveNesting;
    int32_t above = 0;
    // A loop of parent links ends the count too.
    for (const Actor* actor = holder; actor && above <= limit; actor = actor->parent)
        ++above;
    if (above > limit || LevelsBelow(subtree, limit - above) > limit - above)
        throw ScriptError("Actors nested too deeply: more than " + std::to_string(limit) + " levels");
}
} // namespace Binding
} // namespace Qel
