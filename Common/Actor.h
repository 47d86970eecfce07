// Qel::Actor: the node of every scene. It owns its children (index 0 is drawn
// on top and hit first), its markers and its animators, and carries a clock
// of 20 frames per second that drives its children's animators, fires its
// markers and its children's key hooks when it enters a frame.
//
// Library qel_scene (fragment 55-scene), with KeySequence (sorted keys with copy-on-write storage and the
// four interpolation kinds), Animator, AnimatablePropertyRegistry, AnimableObject, Marker (reports name
// Common/Actor.cpp, where the timeline lives) and RenderContext. Programs link qel_scene whole, since files
// name its classes only by text; brisko links it whole through qel_bindings.
// - Scene time is computed in 64 bits and saturated: frames stay right past 29.8 hours of play.
// - SetParent outside the add hook (a script's parent, engine code) links without moving the actor into a
//   list; the actor it names records such children (linkOnlyChildren) and, when destroyed, clears their
//   links through their SetParent(null), so no parent dangles. The add hook records the list's owner apart
//   (GetListOwner): a listed actor whose link a script cleared or moved stays in its one list, cannot join
//   a second, and leaves that list when destroyed; leaving a list clears the link wherever it points.
// - The walks over the children that can run script hooks (update, base path, animators, key hooks, cursor
//   and hit test) re-read the list at each step and reach each child at most once (ForEachChildOnce: each
//   actor keeps the number of the last walk of each kind that reached it, and a nested walk that takes over
//   the number of an outer one still under way tells it), so a hook that adds in front of itself, or walks
//   its parent or another parent again, cannot keep a walk going.
// - Interiors load in ReadFromArchive / LoadInterior; they nest at most 64 deep (a file that names itself),
//   and one actor tree's read loads at most 10,000 of them (a panic naming the file).
//
// Tests: tests/scene (test_scene), with test-only classes QelTest::Sprite (animatable float, Vector2 and
// Color properties, a logging key hook) and QelTest::Group (a container that logs updates); the allocation
// test counts operator new, so it is left out of sanitizer builds. Fuzz: fuzz_scene_archive
// (tests/fuzz/SceneArchiveFuzz.cpp, corpus tests/fuzz/corpus/scene_archive). Benchmark: bench_scene
// (bench/SceneBench.cpp): one frame of 10,000 actors with two animators each, in ms per frame, against the
// same key search and blend over plain arrays.
#pragma once
#include "Common/AnimableObject.h"
#include "Common/Collection.h"
#include "Common/Exception.h"
#include "Common/Marker.h"
#include "Common/Math.h"
#include "Common/RenderContext.h"
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Qel
{
class Actor;

// An actor's children; owns them and keeps each child's parent.
class ActorCollection : public Collection<ActorCollection, Actor>
{
public:
    explicit ActorCollection(Actor* owner);
    ~ActorCollection() override { Clear(); }

    Actor* FindByName(const std::string& name) const;
    // "Object not found: <name>" when there is none.
    Actor* FindByNameSafe(const std::string& name) const;

    // The owner must be a container, the child must have no parent, be in
    // no list and must not be the owner or one of its ancestors.
    void OnAdd(uint32_t index);
    // The child leaves the list; once it is out, OnRemoved clears its link,
    // which runs its hooks.
    bool OnRemove(uint32_t index);
    void OnRemoved(Actor* child);

    Actor* GetOwner() const { return owner; }
    // Changes whenever an item comes or goes, so that a walk over the
    // children can be kept until the list changes.
    uint64_t GetVersion() const { return version; }

private:
    Actor* owner;
    uint64_t version = 0;
};

namespace Detail
{
// Scene time: frame = ms × 20 / 1000, frame start = frame × 50 ms, both
// computed in 64 bits and saturated to 32.
int32_t FrameOfTime(int32_t ms);
int32_t FrameStartTime(int32_t frame);
} // namespace Detail

class Actor : public AnimableClass<Actor, AnimableObject>
{
public:
    Actor();
    ~Actor() override;

    // The fields and collections, then the interior file named by
    // "Interior", relative to the directory of the file being read.
    void ReadFromArchive(IArchive& archive) override;

    virtual bool IsStructureValid() { return true; }
    virtual void BuildStructure() {}
    // Takes the source's properties, markers, animators and clock; the
    // source must be of this class or one derived from it.
    virtual void Assign(const Actor& source);
    // Assign, and copies of the source's whole subtree as children.
    virtual void AssignRecursive(const Actor& source);
    // Changes the link only; the actor moves into or out of no list. A link
    // that no list backs is cleared when the actor it names is destroyed.
    virtual void SetParent(Actor* actor);
    // One clock step of less than 50 ms, then the children's.
    virtual void Update(int32_t timeDelta);
    virtual void AcquireResources();
    virtual void ReleaseResources();
    virtual bool HitTestInContext(const RenderContext& context, const Vector2& point);
    // The cursor under the point, 0 for none.
    virtual uint32_t FindCursorInContext(const RenderContext& context, int32_t playerIndex,
                                         const Vector2& point);
    virtual void TransformRenderContext(RenderContext& out, const RenderContext& parentContext);
    virtual Matrix32 CalcTransformMatrix();
    virtual void RenderInContext(const RenderContext& context);
    virtual void OnBasePathChanged();
    virtual bool IsPresented() { return true; }
    virtual void OnInteriorLoaded(Actor* root);

    void Kill() { alive = false; }
    bool IsAlive() const { return alive; }
    // Deletes dead children; true when something was deleted.
    bool Sweep();
    Actor* GetRootActor();
    // Copies without parent; the caller owns them.
    Actor* Clone() const;
    Actor* CloneRecursive() const;
    // While one lives on this thread, a copy (Clone, CloneRecursive,
    // AssignRecursive) whose class cannot make an actor of that class (a
    // script class without factory, or whose factory answers nil or an
    // object reporting another class) throws CopyRefused "class <name>
    // cannot make instances", for the bound call a script made to raise as a
    // script error; elsewhere it stays the checked-cast assertion.
    class CopyRefused : public Exception::RuntimeError
    {
    public:
        using Exception::RuntimeError::RuntimeError;
    };
    class RefusableCopies
    {
    public:
        RefusableCopies();
        ~RefusableCopies();
        RefusableCopies(const RefusableCopies&) = delete;
        RefusableCopies& operator=(const RefusableCopies&) = delete;
    };
    // Replaces this actor's children with the other's, in their order.
    void AdoptChildren(Actor& other);
    // Clears the children and markers, then takes those of the scene file
    // `interiorPath` (relative to `basePath`); a missing file leaves the
    // actor empty. The interior root's own properties are dropped.
    void LoadInterior(const std::string& basePath, const std::string& interiorPath);

    std::string GetCompletePath(const std::string& path) const;
    std::string GetBasePath() const;
    void SetBasePath(const std::string& path);

    // Cuts longer times into updates of at most 49 ms.
    void SafeUpdate(int32_t timeDelta);

    bool HitTest(const Vector2& point);
    void Render();
    RenderContext CalcFullRenderContext();
    Matrix32 CalcFullTransformMatrix();

    void PlayAnimation(int32_t frame);
    // Nothing when there is no marker of that name.
    void PlayAnimation(const std::string& markerName);
    void StopAnimation();

    // A name with '/' is a path of direct children; otherwise a direct child,
    // or with `recursive` the shallowest match at any depth.
    Actor* FindChild(const std::string& name, bool recursive) const;

    bool GetAttribute(uint32_t mask) const { return (attributes & mask) != 0; }
    void SetAttribute(uint32_t mask, bool on);
    bool IsPresentedInTree();

    // The key hook of "Trigger": plays from the marker the trigger names.
    static void PlayFromTrigger(Object* object, Animator* animator, uint32_t keyIndex);

    void SetCurrentTime(int32_t ms);
    int32_t GetCurrentTime() const { return currentTime; }
    int32_t GetCurrentFrame() const { return Detail::FrameOfTime(currentTime); }
    void SetCurrentFrame(int32_t frame) { SetCurrentTime(Detail::FrameStartTime(frame)); }
    bool IsPlaying() const { return playing; }
    int32_t GetLastFiredFrame() const { return lastFiredFrame; }
    // 1 and the children's, recursively.
    int32_t GetTotalActors() const;
    // Actors that exist in the process.
    static int32_t GetLiveActorCount();
    // Whether `actor` lies in this actor's subtree (this one included).
    bool Contains(const Actor* actor) const;
    // The actor whose list holds this one, null when none: `parent`, unless
    // a script set the link alone.
    Actor* GetListOwner() const { return listOwner; }
    // Actors whose parent link names this one while no list of this one
    // backs it (a script or engine code set the link alone).
    const std::vector<Actor*>& GetLinkOnlyChildren() const { return linkOnlyChildren; }

    // The walks over the children that may run script hooks.
    enum class ChildWalk : uint8_t
    {
        Update,
        BasePath,
        Animators,
        Keys,
        Cursor,
        HitTest,
        Count
    };
    // Children first to last, the list re-read at each step so that those
    // added during the walk are reached; each child at most once, so a hook
    // that adds in front of itself cannot keep the walk going. Stops early
    // when `visit` returns true, or when this actor is retired. Each walk
    // keeps its own place: a walk of the same kind nested inside it (a hook
    // that walks this actor again, or walks another actor that a child was
    // moved to) cannot make it meet a child again, and after a visit that
    // changed the list the walk looks again from the first child for one it
    // has not reached.
    template <class Visit> void ForEachChildOnce(ChildWalk walk, Visit visit)
    {
        WalkScope scope(walk);
        for (uint32_t i = 0; i < actors.GetCount() && !IsRetired();)
        {
            Actor* child = actors[i];
            if (!child || scope.Reach(*child))
            {
                ++i;
                continue;
            }
            const uint64_t version = actors.GetVersion();
            if (visit(*child))
                return;
            i = actors.GetVersion() == version ? i + 1 : 0;
        }
    }

    ActorCollection actors;
    MarkerCollection markers;
    std::string name;
    std::string tag;
    std::string interior;
    Actor* parent;
    uint32_t attributes;
    int32_t lastFiredFrame;
    int32_t currentTime;
    bool playing;
    bool alive;
    bool compound;
    std::string trigger;
    std::string basePath;

    static void Register();
    static void SetMetadata(std::string text);

protected:
    void AdvanceTime(int32_t timeDelta);
    void ExecuteMarkers(int32_t frame);
    // The time handed to the children's animators.
    int32_t ApplyEasing(int32_t ms);

private:
    friend class ActorCollection;

    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    // Drops this actor from its parent's link-only children.
    void ForgetLinkOnly();
    // Stores a child that belongs to no list at the empty slot `index`; one
    // that cannot go there (the slot is gone or taken, a hook linked it or
    // put this actor below it) is deleted.
    void PlaceChild(uint32_t index, Actor* child);

    // A number no earlier walk had.
    static uint64_t NextWalkPass();

    // One walk over the children. Each child keeps the number of the last
    // walk of each kind that reached it; a walk that takes over the number of
    // an outer walk still under way tells that walk that it reached the child.
    class WalkScope
    {
    public:
        explicit WalkScope(ChildWalk walk);
        ~WalkScope();
        WalkScope(const WalkScope&) = delete;
        WalkScope& operator=(const WalkScope&) = delete;
        // Marks the child as reached by this walk; true when it was already.
        bool Reach(Actor& child);

    private:
        // The outer walk of this kind, still under way, that `pass` names.
        WalkScope* FindActive(uint64_t pass) const;

        // The innermost walk of each kind under way; plain pointers, so that
        // walks during the process's exit find them.
        static WalkScope* innermost[size_t(ChildWalk::Count)];
        const uint64_t pass;
        const size_t kind;
        // The walk of this kind under way when this one began, and the pass
        // of the outermost one: passes rise inwards.
        WalkScope* const outer;
        const uint64_t outermostPass;
        // Children this walk reached whose mark a nested walk took over; the
        // pointers are only compared, with the stamp, since an actor may go.
        std::unordered_map<const Actor*, uint32_t> takenOver;
    };

    std::vector<Actor*> linkOnlyChildren;
    Actor* listOwner = nullptr;
    // The last walk of each kind that reached this actor.
    uint64_t walkPasses[size_t(ChildWalk::Count)] = {};
    // This actor is among its parent's linkOnlyChildren.
    bool linkOnly = false;
    // Set by the add hook for the SetParent it calls: that link is the list's.
    bool joiningList = false;
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::Actor, Qel::AnimableObject);
