/*
 * Implements the scene node: its place in the tree, its clock, copying and interior loading.
 * Membership goes through the ActorCollection hooks: OnAdd records listOwner and calls SetParent
 * with joiningList set, and OnRemove and OnRemoved undo both. Links set outside a list are
 * recorded in the parent's linkOnlyChildren, and the destructor clears them. AdvanceTime fires
 * markers on entering a frame, hands eased time to the children's animators and runs their key
 * hooks. Shared state is kept in file-level counters for live actors and interior nesting and
 * loads, a per-thread count of RefusableCopies scopes, and the static innermost walk of each kind.
 */
#include "Common/Actor.h"
#include "Common/BundleSystem.h"
#include "Common/DeferredDeletion.h"
#include "Common/Exception.h"
#include "Common/FileSystem.h"
#include "Common/NoThrowScope.h"
#include "Common/PropertyInfo.h"
#include "Common/Path.h"
#include "Common/SceneFile.h"
#include <algorithm>
#include <deque>
#include <memory>

QEL_IMPLEMENT_CLASS(Qel::Actor, Qel::AnimableObject, &Qel::Actor::Register);

namespace Qel
{
namespace
{
// Raised by every constructor and lowered by every destructor; GetLiveActorCount reports it.
int32_t liveActorCount = 0;
// Interior files being read, one inside the other.
int32_t interiorDepth = 0;
// LoadInterior checks the depth before entering, so the 65th nested level panics.
const int32_t MaxInteriorDepth = 64;
// Interiors loaded since the outermost actor began to read: files that each
// name the next ten times would describe billions of actors.
int32_t actorReadDepth = 0;
// Reset to zero only when actorReadDepth is zero, so one outermost read and every interior under
// it share a single budget.
int32_t interiorLoads = 0;
// The check is ++interiorLoads > MaxInteriorLoads, so the 10,001st load panics.
const int32_t MaxInteriorLoads = 10000;

// Scoped counter: the depth drops back even when the nested read throws.
struct Nesting
{
    explicit Nesting(int32_t& counter) : depth(counter) { ++depth; }
    ~Nesting() { --depth; }
    int32_t& depth;
};

// A retired actor leaves its parent's list at once.
void LeaveParent(Object* object)
{
    Actor* actor = DynamicCast<Actor>(object);
    if (!actor)
        return;
    // The list that holds it, wherever a script pointed its link; leaving
    // the list clears the link.
    Actor* owner = actor->GetListOwner();
    // IndexOf gives -1 when the list no longer holds the actor, and then only a remaining link is
    // cleared.
    const int32_t index = owner ? owner->actors.IndexOf(actor) : -1;
    if (index >= 0)
        owner->actors.Extract(index);
    else if (actor->parent)
        actor->SetParent(nullptr);
}

// Built at static initialization, so LeaveParent is handed to DeferredDeletion before any actor
// exists.
const DeferredDeletion::RetireListener actorRetireListener(LeaveParent);

// Number of live RefusableCopies scopes on this thread; while it is above zero, NewActorOfClass
// throws CopyRefused instead of asserting.
thread_local int refusableCopies = 0;

// A new object of the actor's class; the caller owns it.
Actor* NewActorOfClass(const Actor& actor)
{
    ClassInfo* info = actor.GetClassInfo();
    // The deferred deleter holds the made object, so a refused object goes through deferred
    // deletion rather than a plain delete.
    if (refusableCopies > 0)
    {
        // What a script's factory made may still be in the script's hands.
        std::unique_ptr<Object, DeferredDeletion::Deleter> made(info->CreateInstance());
        Actor* copy = DynamicCast<Actor>(made.get());
        // A null result, an object that is not an Actor and an Actor of another class (a derived
        // one included) are all refused.
        if (!copy || copy->GetClassInfo() != info)
            throw Actor::CopyRefused("class " + info->GetClassName() + " cannot make instances");
        made.release();
        return copy;
    }
    // The unique_ptr deletes the object if TypeCastFailed throws.
    std::unique_ptr<Object> object(info->CreateInstance());
    Actor* copy = CheckedCast<Actor>(object.get());
    if (!copy)
        Detail::TypeCastFailed();
    object.release();
    return copy;
}
} // namespace

namespace Detail
{
// Twenty frames per second, truncating: 149 ms gives 149*20/1000 = 2. The 64-bit product keeps
// large times from overflowing.
int32_t FrameOfTime(int32_t ms)
{
    return SaturateToInt32(int64_t(ms) * 20 / 1000);
}

// Fifty ms per frame: frame 3 starts at 150 ms, and frames above INT32_MAX/50 saturate to
// INT32_MAX.
int32_t FrameStartTime(int32_t frame)
{
    return SaturateToInt32(int64_t(frame) * 1000 / 20);
}
} // namespace Detail

ActorCollection::ActorCollection(Actor* ownerActor) : Collection(true), owner(ownerActor) {}

// Linear scan in list order that skips empty slots; with duplicate names the first one wins.
Actor* ActorCollection::FindByName(const std::string& name) const
{
    for (uint32_t i = 0; i < GetCount(); ++i)
        if (Actor* actor = Get(i); actor && actor->name == name)
            return actor;
    return nullptr;
}

Actor* ActorCollection::FindByNameSafe(const std::string& name) const
{
    Actor* actor = FindByName(name);
    if (!actor)
        QEL_ASSERTION_FAILED_AT(262, "Object not found: " + name);
    return actor;
}

// The version rises before any check, so a walk under way starts over even when the add is
// refused.
void ActorCollection::OnAdd(uint32_t index)
{
    ++version;
    Actor* child = Get(index);
    if (!child)
        return;
    // True when the child is the owner or holds the owner somewhere in its subtree.
    if (child->Contains(owner))
    {
        // Left in the list, the cycle would delete the actor twice.
        Extract(index);
        QEL_ASSERTION_FAILED("Actor can't be added to itself or to its descendant");
    }
    if (!owner->compound)
        QEL_PANIC_AT(204, "Owner actor isn't a container");
    // A script may have cleared the link of an actor that a list holds.
    if (child->parent || child->listOwner)
        QEL_ASSERTION_FAILED_AT(208, "Actor already in collection");
    // Kept apart from parent, so a script that later changes the link cannot change which list
    // holds the child.
    child->listOwner = owner;
    // Actor::SetParent takes the flag first: this link is the list's, so the
    // owner keeps no record of it.
    child->joiningList = true;
    child->SetParent(owner);
}

// False for an empty slot or a child this list never took; otherwise clears listOwner, so the
// child may join another list.
bool ActorCollection::OnRemove(uint32_t index)
{
    ++version;
    // Not when the add hook refused the child: this list never took it.
    Actor* child = Get(index);
    if (!child || child->listOwner != owner)
        return false;
    child->listOwner = nullptr;
    return true;
}

void ActorCollection::OnRemoved(Actor* child)
{
    // Also a link a script moved elsewhere: the actor leaves the tree whole,
    // free to join another list.
    child->SetParent(nullptr);
}

// lastFiredFrame of -1 means no frame has fired yet, so the first frame entered can fire.
Actor::Actor()
    : actors(this), markers(this), parent(nullptr), attributes(0), lastFiredFrame(-1), currentTime(0),
      playing(false), alive(true), compound(false)
{
    ++liveActorCount;
}

Actor::~Actor()
{
    // Detaching the children runs their hooks: what they reach of this actor
    // must be gone.
    DeferredDeletion::BeginDestruction(this);
    NoThrowScope noThrow;
    --liveActorCount;
    // Those linked to this actor alone would keep a dangling parent. Their
    // own SetParent runs, which keeps a graphic's layout state coherent: they
    // are whole objects, and none of this actor's virtuals is called.
    while (!linkOnlyChildren.empty())
    {
        Actor* child = linkOnlyChildren.back();
        linkOnlyChildren.pop_back();
        // Cleared first, so the child's SetParent finds linkOnly false and skips ForgetLinkOnly's
        // search of a vector that no longer holds it.
        child->linkOnly = false;
        child->SetParent(nullptr);
    }
    // Removes this actor from its own parent's record when it was linked there alone.
    ForgetLinkOnly();
    // The list that holds this actor, whatever the link names.
    if (listOwner)
    {
        const int32_t index = listOwner->actors.IndexOf(this);
        if (index >= 0)
            listOwner->actors.Extract(index);
        listOwner = nullptr;
    }
    parent = nullptr;
    // Clearing runs each child's remove hooks, which clear their links to this actor.
    actors.Clear();
    markers.Clear();
}

// interior is filled when Object::ReadFromArchive reads the "Interior" field; the interior then
// loads inside the Nesting scope, so it counts as part of this read.
void Actor::ReadFromArchive(IArchive& archive)
{
    if (actorReadDepth == 0)
        interiorLoads = 0;
    Nesting reading(actorReadDepth);
    Object::ReadFromArchive(archive);
    if (!interior.empty())
        LoadInterior(ExtractBranch(archive.GetName()), interior);
}

void Actor::Assign(const Actor& source)
{
    if (&source == this)
        return;
    // IsKindOf accepts a source of this class or of a class derived from it.
    if (!source.GetClassInfo()->IsKindOf(GetClassInfo()))
        QEL_ASSERTION_FAILED_AT(279, "Can't assign " + source.GetClassName() + " to " + GetClassName());

    // Copies every writable property, then the state that is not registered as a property. The
    // effective base path is stored, so an inherited one becomes this actor's own.
    ClassInfo::PropertyList properties;
    GetClassInfo()->GetProperties(properties, true);
    for (PropertyInfo* property : properties)
        if (!(property->GetFlags() & PROPERTY_READONLY))
            property->Copy(&source, this);
    compound = source.compound;
    animators.AssignFrom(source.animators);
    markers.AssignFrom(source.markers);
    currentTime = source.currentTime;
    playing = source.playing;
    lastFiredFrame = source.lastFiredFrame;
    attributes = source.attributes;
    basePath = source.GetBasePath();
    OnBasePathChanged();
}

void Actor::AssignRecursive(const Actor& source)
{
    if (&source == this)
        return;
    // Replacing the children would delete the source on the way.
    if (Contains(&source))
        QEL_ASSERTION_FAILED("Can't assign an actor from its own subtree");
    Assign(source);
    // The list is sized to the source's count first, then filled one slot at a time.
    actors.SetCount(source.actors.GetCount());
    // Hooks of the copies and of the children they replace may change both
    // lists: each step reads them again.
    for (uint32_t i = 0; i < source.actors.GetCount() && i < actors.GetCount(); ++i)
    {
        Actor* copy = nullptr;
        if (const Actor* child = source.actors[i])
        {
            // The copy is built before the old child leaves; the unique_ptr deletes it if its own
            // AssignRecursive throws.
            std::unique_ptr<Actor> made(NewActorOfClass(*child));
            made->AssignRecursive(*child);
            copy = made.release();
        }
        // The child it replaces leaves first.
        if (i < actors.GetCount() && actors.Put(i, nullptr))
            PlaceChild(i, copy);
        else
            PlaceChild(UINT32_MAX, copy);
    }
    basePath = source.GetBasePath();
    OnBasePathChanged();
}

void Actor::PlaceChild(uint32_t index, Actor* child)
{
    // A hook gave it a list of its own, or deleted it.
    if (!child || child->listOwner || child->IsRetired())
        return;
    // Free only when the child has no link and is neither this actor nor any actor on its chain of
    // list owners. For example, if a hook listed this actor under the child, the walk meets the
    // child and the child is deleted.
    bool free = !child->parent;
    // A hook may have placed this actor below the child.
    for (const Actor* above = this; above && free; above = above->listOwner)
        free = above != child;
    if (free && index < actors.GetCount() && !actors[index])
        actors.Put(index, child);
    else
        // Nobody else holds it: it goes as a child dropped from this list would.
        DeferredDeletion::Delete(child);
}

// A call from OnAdd (listed) records nothing and drops any earlier link-only record. Linking twice
// to the same parent from outside a list keeps a single record: the second call skips the block.
void Actor::SetParent(Actor* actor)
{
    const bool listed = joiningList;
    joiningList = false;
    const bool record = actor && !listed;
    if (!(record && linkOnly && parent == actor))
    {
        // Before anything changes: the only step that can throw.
        if (record)
            actor->linkOnlyChildren.push_back(this);
        ForgetLinkOnly();
        linkOnly = record;
    }
    parent = actor;
    // Only an actor without its own base path inherits the parent's, so only it is told of the
    // change.
    if (basePath.empty())
        OnBasePathChanged();
}

// Requires parent to be non-null while linkOnly is set. Removal swaps the last entry into the
// found slot, so the order of the records is not kept.
void Actor::ForgetLinkOnly()
{
    if (!linkOnly)
        return;
    linkOnly = false;
    // The latest record is the likeliest, and the last when a parent goes.
    std::vector<Actor*>& records = parent->linkOnlyChildren;
    const auto found = std::find(records.rbegin(), records.rend(), this);
    if (found == records.rend())
        return;
    *found = records.back();
    records.pop_back();
}

// Allows 0 to 49 ms. This actor's clock and markers advance before any child updates.
void Actor::Update(int32_t timeDelta)
{
    if (timeDelta < 0)
        QEL_ASSERTION_FAILED_AT(606, "Negative timeDelta");
    if (timeDelta >= 50)
        QEL_ASSERTION_FAILED_AT(607, "timeDelta too large");
    AdvanceTime(timeDelta);
    // A child's hook may retire this actor: its children are out of the tree.
    ForEachChildOnce(ChildWalk::Update,
                     [timeDelta](Actor& child)
                     {
                         child.Update(timeDelta);
                         return false;
                     });
}

// One function-local counter shared by all walk kinds, so every walk gets a larger number than all
// walks before it.
uint64_t Actor::NextWalkPass()
{
    static uint64_t passes = 0;
    return ++passes;
}

Actor::WalkScope* Actor::WalkScope::innermost[size_t(ChildWalk::Count)] = {};

// A nested walk is numbered later than the walk that encloses it, and it inherits the outermost
// pass of its chain.
Actor::WalkScope::WalkScope(ChildWalk walk)
    : pass(NextWalkPass()), kind(size_t(walk)), outer(innermost[kind]),
      outermostPass(outer ? outer->outermostPass : pass)
{
    innermost[kind] = this;
}

Actor::WalkScope::~WalkScope()
{
    innermost[kind] = outer;
}

// Passes fall going outward, so the search stops at the first outer walk older than the mark.
Actor::WalkScope* Actor::WalkScope::FindActive(uint64_t other) const
{
    // The usual mark is a walk's of an earlier frame, older than all of them.
    if (other < outermostPass)
        return nullptr;
    for (WalkScope* walk = outer; walk && walk->pass >= other; walk = walk->outer)
        if (walk->pass == other)
            return walk;
    return nullptr;
}

// Example: an outer walk with pass 5 reaches A, and a hook starts a nested walk with pass 6 that
// also reaches A. FindActive(5) finds the outer walk, which stores A with its stamp. When the
// outer walk scans from the first child again, A's mark is 6, but the stored stamp matches, so A
// is marked 5 again and skipped.
bool Actor::WalkScope::Reach(Actor& child)
{
    uint64_t& mark = child.walkPasses[kind];
    if (mark == pass)
        return true;
    if (!takenOver.empty())
    {
        const auto found = takenOver.find(&child);
        if (found != takenOver.end() && found->second == child.GetStamp())
        {
            mark = pass;
            return true;
        }
    }
    if (WalkScope* outer = FindActive(mark))
        outer->takenOver[&child] = child.GetStamp();
    mark = pass;
    return false;
}

// Plain recursion rather than ForEachChildOnce; the count is read again at each step.
void Actor::AcquireResources()
{
    for (uint32_t i = 0; i < actors.GetCount(); ++i)
        if (Actor* child = actors[i])
            child->AcquireResources();
}

void Actor::ReleaseResources()
{
    for (uint32_t i = 0; i < actors.GetCount(); ++i)
        if (Actor* child = actors[i])
            child->ReleaseResources();
}

bool Actor::HitTestInContext(const RenderContext&, const Vector2&)
{
    return false;
}

// Child 0 is asked first, and the first nonzero cursor ends the walk.
uint32_t Actor::FindCursorInContext(const RenderContext& context, int32_t playerIndex, const Vector2& point)
{
    if (!IsPresented())
        return 0;
    uint32_t cursor = 0;
    ForEachChildOnce(ChildWalk::Cursor,
                     [&](Actor& child)
                     {
                         RenderContext childContext;
                         child.TransformRenderContext(childContext, context);
                         cursor = child.FindCursorInContext(childContext, playerIndex, point);
                         return cursor != 0;
                     });
    return cursor;
}

// By default a child draws in its parent's context unchanged.
void Actor::TransformRenderContext(RenderContext& out, const RenderContext& parentContext)
{
    out = parentContext;
}

Matrix32 Actor::CalcTransformMatrix()
{
    return Matrix32();
}

// The index is checked again because drawing a child may shrink the list.
void Actor::RenderInContext(const RenderContext& context)
{
    if (!IsPresented())
        return;
    // Child 0 last, on top.
    for (uint32_t i = actors.GetCount(); i-- > 0;)
    {
        if (i >= actors.GetCount())
            continue;
        Actor* child = actors[i];
        if (!child)
            continue;
        RenderContext childContext;
        child->TransformRenderContext(childContext, context);
        child->RenderInContext(childContext);
    }
}

void Actor::OnBasePathChanged()
{
    ForEachChildOnce(ChildWalk::BasePath,
                     [](Actor& child)
                     {
                         child.OnBasePathChanged();
                         return false;
                     });
}

void Actor::OnInteriorLoaded(Actor*) {}

// Goes backward, so extracting a child does not shift the children not yet visited. Once something
// is deleted, later live children are no longer descended into, but dead direct children are still
// removed.
bool Actor::Sweep()
{
    bool changed = false;
    for (uint32_t i = actors.GetCount(); i-- > 0;)
    {
        if (i >= actors.GetCount())
            continue;
        Actor* child = actors[i];
        if (!child)
            continue;
        if (!child->alive)
        {
            // Out of this list first: its parent link may point elsewhere.
            actors.Extract(i);
            DeferredDeletion::Delete(child);
            changed = true;
        }
        else if (!changed)
            changed = child->Sweep();
    }
    return changed;
}

// Follows the parent link, link-only ones included, not the list owners.
Actor* Actor::GetRootActor()
{
    Actor* actor = this;
    while (actor->parent)
        actor = actor->parent;
    return actor;
}

// Scoped: the count falls again when the scope ends, even during unwinding.
Actor::RefusableCopies::RefusableCopies()
{
    ++refusableCopies;
}

Actor::RefusableCopies::~RefusableCopies()
{
    --refusableCopies;
}

// Assign copies no children, so the copy starts empty. It is deleted if Assign throws.
Actor* Actor::Clone() const
{
    std::unique_ptr<Actor> copy(NewActorOfClass(*this));
    copy->Assign(*this);
    return copy.release();
}

Actor* Actor::CloneRecursive() const
{
    std::unique_ptr<Actor> copy(NewActorOfClass(*this));
    copy->AssignRecursive(*this);
    return copy.release();
}

// Goes backward, extracting each of the other's children and placing it at the same index; the
// other actor is left without children.
void Actor::AdoptChildren(Actor& other)
{
    if (&other == this)
        return;
    // Clearing the children would delete the other actor on the way.
    if (Contains(&other))
        QEL_ASSERTION_FAILED("Can't adopt the children of an actor from its own subtree");
    actors.Clear();
    actors.SetCount(other.actors.GetCount());
    // Each child's hooks, as it leaves, may change both lists: each step
    // reads them again.
    for (uint32_t i = other.actors.GetCount(); i-- > 0;)
        if (i < other.actors.GetCount())
            if (Actor* child = other.actors.Extract(i))
                PlaceChild(i, child);
}

// The path is checked before the limits, so a missing file neither counts as a load nor panics.
void Actor::LoadInterior(const std::string& base, const std::string& interiorPath)
{
    interior = interiorPath;
    basePath = base;
    OnBasePathChanged();
    actors.Clear();
    markers.Clear();
    if (interiorPath.empty())
        return;
    const std::string file = ConcatPaths(base, interiorPath);
    if (!BundleSystem::GetInstance()->PathExists(file, FIND_FILE))
        return;
    // A file that names itself, directly or through others, would recurse
    // until the stack runs out.
    if (interiorDepth >= MaxInteriorDepth)
        QEL_PANIC("Interiors nested too deeply: " + file);
    if (actorReadDepth == 0)
        interiorLoads = 0;
    if (++interiorLoads > MaxInteriorLoads)
        QEL_PANIC("Too many interiors in one scene: " + file);
    std::unique_ptr<Actor> root;
    {
        Nesting loading(interiorDepth);
        root.reset(CreateSceneFromFile(file));
    }
    // Called before the markers and children are taken, so an override sees the loaded root
    // complete. The root is deleted at scope end, together with whatever it still holds.
    OnInteriorLoaded(root.get());
    markers.AssignFrom(root->markers);
    AdoptChildren(*root);
}

// Empty paths and paths starting with '#' are returned unchanged; anything else is joined to the
// effective base path.
std::string Actor::GetCompletePath(const std::string& path) const
{
    if (path.empty() || path[0] == '#')
        return path;
    return ConcatPaths(GetBasePath(), path);
}

// The nearest non-empty basePath up the parent links; empty when none has one.
std::string Actor::GetBasePath() const
{
    for (const Actor* actor = this; actor; actor = actor->parent)
        if (!actor->basePath.empty())
            return actor->basePath;
    return std::string();
}

void Actor::SetBasePath(const std::string& path)
{
    basePath = path;
    OnBasePathChanged();
}

// Example: 120 ms runs as Update(49), Update(49), Update(22). It stops early if an update retires
// this actor.
void Actor::SafeUpdate(int32_t timeDelta)
{
    if (timeDelta < 0)
        QEL_ASSERTION_FAILED_AT(617, "Negative timeDelta");
    while (timeDelta > 49)
    {
        Update(49);
        timeDelta -= 49;
        if (IsRetired())
            return;
    }
    Update(timeDelta);
}

bool Actor::HitTest(const Vector2& point)
{
    if (!IsPresentedInTree())
        return false;
    // The parent's context is rebuilt through the whole chain of ancestors for each call.
    const RenderContext base = parent ? parent->CalcFullRenderContext() : RenderContext();
    RenderContext own;
    TransformRenderContext(own, base);
    return HitTestInContext(own, point);
}

void Actor::Render()
{
    const RenderContext base = parent ? parent->CalcFullRenderContext() : RenderContext();
    RenderContext own;
    TransformRenderContext(own, base);
    RenderInContext(own);
}

RenderContext Actor::CalcFullRenderContext()
{
    const RenderContext base = parent ? parent->CalcFullRenderContext() : RenderContext();
    RenderContext own;
    TransformRenderContext(own, base);
    return own;
}

// This actor's matrix comes first, then each ancestor's is multiplied on the right, nearest first.
Matrix32 Actor::CalcFullTransformMatrix()
{
    Matrix32 m = CalcTransformMatrix();
    for (Actor* ancestor = parent; ancestor; ancestor = ancestor->parent)
        m = m * ancestor->CalcTransformMatrix();
    return m;
}

// Resetting lastFiredFrame lets the start frame fire. Frame 3 sets 150 ms, and Update(0) then sees
// 150 <= 150 <= 150, so it runs frame 3's markers.
void Actor::PlayAnimation(int32_t frame)
{
    playing = true;
    lastFiredFrame = -1;
    SetCurrentTime(Detail::FrameStartTime(frame));
    Update(0);
}

void Actor::PlayAnimation(const std::string& markerName)
{
    if (Marker* marker = markers.FindByName(markerName))
        PlayAnimation(marker->frame);
}

void Actor::StopAnimation()
{
    playing = false;
    lastFiredFrame = -1;
}

// Path case: "a/b" finds the direct child a, then a's child b. A trailing slash, as in "a/", ends
// the loop and returns a.
Actor* Actor::FindChild(const std::string& childName, bool recursive) const
{
    if (childName.find('/') == std::string::npos)
    {
        if (!recursive)
            return actors.FindByName(childName);
        // Breadth first: the shallowest match, the first in child order.
        std::deque<const Actor*> queue(1, this);
        while (!queue.empty())
        {
            const Actor* actor = queue.front();
            queue.pop_front();
            if (Actor* found = actor->actors.FindByName(childName))
                return found;
            for (uint32_t i = 0; i < actor->actors.GetCount(); ++i)
                if (const Actor* child = actor->actors[i])
                    queue.push_back(child);
        }
        return nullptr;
    }
    const Actor* current = this;
    size_t start = 0;
    while (start < childName.size())
    {
        const size_t slash = childName.find('/', start);
        const std::string segment =
            childName.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        current = current->actors.FindByName(segment);
        if (!current || slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return const_cast<Actor*>(current);
}

void Actor::SetAttribute(uint32_t mask, bool on)
{
    if (on)
        attributes |= mask;
    else
        attributes &= ~mask;
}

bool Actor::IsPresentedInTree()
{
    for (Actor* actor = this; actor; actor = actor->parent)
        if (!actor->IsPresented())
            return false;
    return true;
}

// An empty trigger plays from frame 0; a trigger naming no marker does nothing.
void Actor::PlayFromTrigger(Object* object, Animator*, uint32_t)
{
    Actor* actor = CheckedCast<Actor>(object);
    if (!actor)
        return;
    if (actor->trigger.empty())
    {
        actor->PlayAnimation(0);
        return;
    }
    if (Marker* marker = actor->markers.FindByName(actor->trigger))
        actor->PlayAnimation(marker->frame);
}

// The stored time stays unchanged; only the children's animators get the eased value.
void Actor::SetCurrentTime(int32_t ms)
{
    currentTime = ms;
    const int32_t eased = ApplyEasing(ms);
    ForEachChildOnce(ChildWalk::Animators,
                     [eased](Actor& child)
                     {
                         child.ApplyAnimators(eased);
                         return false;
                     });
}

// Empty slots add nothing.
int32_t Actor::GetTotalActors() const
{
    int32_t total = 1;
    for (uint32_t i = 0; i < actors.GetCount(); ++i)
        if (const Actor* child = actors[i])
            total += child->GetTotalActors();
    return total;
}

int32_t Actor::GetLiveActorCount()
{
    return liveActorCount;
}

// Example: old 140 ms plus 20 ms gives t = 160, frame 3, start 150. Since 140 <= 150 <= 160, frame
// 3 fires once. lastFiredFrame stops a later Update(0) at 150 ms from firing it again.
void Actor::AdvanceTime(int32_t timeDelta)
{
    if (!playing)
        return;
    const int32_t old = currentTime;
    const int32_t t = SaturateToInt32(int64_t(old) + timeDelta);
    const int32_t frame = Detail::FrameOfTime(t);
    const int32_t start = Detail::FrameStartTime(frame);
    currentTime = t;
    bool entered = false;
    if (old <= start && start <= t && lastFiredFrame != frame)
    {
        lastFiredFrame = frame;
        ExecuteMarkers(frame);
        entered = true;
    }
    // Uses currentTime as the markers left it, which a stop or goto may have moved.
    SetCurrentTime(currentTime);
    if (!entered)
        return;
    ForEachChildOnce(ChildWalk::Keys,
                     [this](Actor& child)
                     {
                         // Reads currentTime when each child is visited, so the key frame follows
                         // a goto.
                         child.TriggerKeys(Detail::FrameOfTime(currentTime));
                         return false;
                     });
}

void Actor::ExecuteMarkers(int32_t frame)
{
    Marker* marker = markers.FindForFrame(frame);
    if (!marker)
        return;
    switch (marker->command)
    {
    case MARKER_STOP:
        // Stop snaps the clock back to the start of the frame it is in.
        currentTime = Detail::FrameStartTime(Detail::FrameOfTime(currentTime));
        lastFiredFrame = -1;
        playing = false;
        break;
    case MARKER_GOTO:
        // A goto naming no marker leaves the clock where it is.
        if (Marker* target = markers.FindByName(marker->otherMarkerName))
            currentTime = Detail::FrameStartTime(target->frame);
        break;
    case MARKER_DESTROY:
        lastFiredFrame = -1;
        playing = false;
        // The actor stays in place until its parent's Sweep deletes it.
        alive = false;
        break;
    default:
        break;
    }
}

// The segment starts at the last marker in list order whose frame is at or before the current one
// and ends at the next non-empty marker in list order. Example: markers at frames 2 and 6 with ms
// 200 give t = (200-100)/200 = 0.5 and eased = curve(0.5)*200+100.
int32_t Actor::ApplyEasing(int32_t ms)
{
    const int32_t frame = Detail::FrameOfTime(ms);
    int32_t found = -1;
    for (uint32_t i = 0; i < markers.GetCount(); ++i)
        if (Marker* marker = markers[i]; marker && marker->frame <= frame)
            found = int32_t(i);
    if (found < 0)
        return ms;
    const Marker* marker = markers[uint32_t(found)];
    const Marker* next = nullptr;
    for (uint32_t i = uint32_t(found) + 1; i < markers.GetCount() && !next; ++i)
        next = markers[i];
    if (!next || !marker->easeInterpolation)
        return ms;
    const int32_t start = Detail::FrameStartTime(marker->frame);
    const int32_t end = Detail::FrameStartTime(next->frame);
    // A script may have moved a marker: such a segment is not eased.
    if (end <= start)
        return ms;
    const float duration = float(int64_t(end) - start);
    const EaseCurve curve(marker->easeParameters);
    const float t = float(int64_t(ms) - start) / duration;
    const double eased = double(curve.Evaluate(t)) * double(duration) + double(start);
    // Saturates to the int32 range; a NaN also falls into the INT32_MIN branch.
    if (!(eased > double(INT32_MIN)))
        return INT32_MIN;
    if (eased >= double(INT32_MAX))
        return INT32_MAX;
    return int32_t(eased);
}

// Depth-first over the list slots, this actor included.
bool Actor::Contains(const Actor* actor) const
{
    if (actor == this)
        return true;
    for (uint32_t i = 0; i < actors.GetCount(); ++i)
        if (const Actor* child = actors[i]; child && child->Contains(actor))
            return true;
    return false;
}

void Actor::Register()
{
    // The field names given here are the keys read by ReadFromArchive.
    RegisterClassField<Actor>("Name", &Actor::name);
    RegisterClassField<Actor>("Interior", &Actor::interior);
    RegisterClassField<Actor>("Attributes", &Actor::attributes);
    RegisterClassField<Actor>("Trigger", &Actor::trigger);
    // Makes Trigger animatable, with PlayFromTrigger as its key hook.
    RegisterAnimatableProperty(GetStaticClassInfo(), "Trigger",
                               TypedAnimator<std::string>::GetStaticClassInfo(), &Actor::PlayFromTrigger);
    GetStaticClassInfo()->RegisterCollection(
        new TypedCollectionInfo<Actor, ActorCollection>("Actors", &Actor::actors));
    GetStaticClassInfo()->RegisterCollection(
        new TypedCollectionInfo<Actor, MarkerCollection>("Markers", &Actor::markers));
    RegisterClassField<Actor>("Tag", &Actor::tag);
    SetMetadata(
        "'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::StringProperty' { Name "
        "'Name' }\t\t'Metadata::InteriorProperty' { Name 'Interior' }\t\t'Metadata::StringProperty' { "
        "Name 'Trigger' Group 1 }\t\t'Metadata::StringProperty' { Name 'Tag' }\t]}");
}

void Actor::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
