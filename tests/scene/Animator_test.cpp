/*
 * Tests the animator layer: the class names each typed animator registers, the registry that maps
 * animatable properties to an animator class and key hook, evaluation and capture of keys against
 * an object, the per-object collection that creates and binds animators by property name, cloning
 * with shared keys, trigger hooks, and parsing of "Property@Class" paths. Failures are compared by
 * the exact text of the thrown exception, built by the support helpers from a source file, line
 * and message, so these expectations follow those sources line for line. Each test builds its own
 * Sprite and binds animators to it.
 */
#include "Common/Animator.h"
#include "Common/Actor.h"
#include "Common/ClassRegistry.h"
#include "Common/Exception.h"
#include "tests/scene/SceneTestClasses.h"
#include "tests/scene/SceneTestSupport.h"
#include <gtest/gtest.h>
#include <memory>
#include <typeinfo>

using namespace Qel;
using QelTest::AssertionText;
using QelTest::PanicText;
using QelTest::Sprite;
using QelTest::ThrownText;

namespace
{
// The text every typed animator throws when handed an object of another class, or when Set binds
// it to a property of another value type, as the Apply, Capture and Set tests below check.
const std::string CastFailure = AssertionText("Common/Object.cpp", 157, "Couldn't process type casting");

// Create hands back the animator already bound to "Alpha" if there is one, and its class comes
// from the property's registered record, so the cast to the float animator holds.
TypedAnimator<float>* AlphaAnimator(Sprite& sprite)
{
    return static_cast<TypedAnimator<float>*>(sprite.animators.Create("Alpha"));
}

// These are the exact names FindClass accepts, so any change to how a template argument is spelled
// breaks lookup by name; the two alignment types are spelled without the namespace prefix.
TEST(Animator, RegisteredNamesArePinned)
{
    const std::pair<ClassInfo*, const char*> classes[] = {
        {TypedAnimator<std::string>::GetStaticClassInfo(),
         "Qel::TypedAnimator<std::basic_string<char,std::char_traits<char>,std::allocator<char>>>"},
        {TypedAnimator<Color>::GetStaticClassInfo(), "Qel::TypedAnimator<Qel::Color>"},
        {TypedAnimator<Vector2>::GetStaticClassInfo(), "Qel::TypedAnimator<Qel::Vector2>"},
        {TypedAnimator<float>::GetStaticClassInfo(), "Qel::TypedAnimator<float>"},
        {TypedAnimator<bool>::GetStaticClassInfo(), "Qel::TypedAnimator<bool>"},
        {TypedAnimator<BlendMode>::GetStaticClassInfo(), "Qel::TypedAnimator<Qel::BlendMode>"},
        {TypedAnimator<EmitterShape>::GetStaticClassInfo(), "Qel::TypedAnimator<Qel::EmitterShape>"},
        {TypedAnimator<EmissionType>::GetStaticClassInfo(), "Qel::TypedAnimator<Qel::EmissionType>"},
        {TypedAnimator<RandomPair>::GetStaticClassInfo(), "Qel::TypedAnimator<Qel::RandomPair>"},
        {TypedAnimator<HorizontalAlignment>::GetStaticClassInfo(), "Qel::TypedAnimator<HorizontalAlignment>"},
        {TypedAnimator<VerticalAlignment>::GetStaticClassInfo(), "Qel::TypedAnimator<VerticalAlignment>"},
        {TypedAnimator<unsigned int>::GetStaticClassInfo(), "Qel::TypedAnimator<unsigned int>"},
        {TypedAnimator<SoundGroupType>::GetStaticClassInfo(), "Qel::TypedAnimator<Qel::SoundGroupType>"},
        {Animator::GetStaticClassInfo(), "Qel::Animator"},
        {AnimableObject::GetStaticClassInfo(), "Qel::AnimableObject"},
        {Actor::GetStaticClassInfo(), "Qel::Actor"},
        {Marker::GetStaticClassInfo(), "Qel::Marker"},
    };
    // Each pair is checked both ways: the class reports the name, and the registry maps that name
    // back to the same ClassInfo.
    for (const auto& [info, name] : classes)
    {
        EXPECT_EQ(info->GetClassName(), name);
        EXPECT_EQ(ClassRegistry::GetInstance().FindClass(name), info) << name;
    }
    EXPECT_TRUE(Animator::GetStaticClassInfo()->IsAbstract());
    EXPECT_EQ(TypedAnimator<float>::GetStaticClassInfo()->GetBaseClassInfo(), Animator::GetStaticClassInfo());
    // Creating by name must panic on the abstract base instead of returning an object, while a
    // concrete typed animator is made unbound, with no property.
    EXPECT_EQ(
        ThrownText<Exception::Panic>([] { ClassRegistry::GetInstance().CreateObject("Qel::Animator"); }),
        PanicText("Common/RTTIClass.h", 117, "Attempt to instantiate abstract class"));
    std::unique_ptr<Object> made(ClassRegistry::GetInstance().CreateObject("Qel::TypedAnimator<Qel::Color>"));
    EXPECT_EQ(static_cast<Animator*>(made.get())->GetProperty(), nullptr);
}

TEST(AnimatablePropertyRegistry, RecordsAreSharedByDerivedClasses)
{
    AnimatablePropertyRegistry& registry = AnimatablePropertyRegistry::GetInstance();
    // Records are keyed by the PropertyInfo, so looking up the inherited "Trigger" through Sprite
    // with base search on finds the same record as through Actor.
    PropertyInfo* trigger = Actor::GetStaticClassInfo()->GetProperty("Trigger", false);
    const AnimatablePropertyRecord* record = registry.Find(trigger);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->animatorClass, TypedAnimator<std::string>::GetStaticClassInfo());
    EXPECT_EQ(record->ownerClass, Actor::GetStaticClassInfo());
    EXPECT_EQ(record->keyHook, &Actor::PlayFromTrigger);
    EXPECT_EQ(registry.Find(Sprite::GetStaticClassInfo()->GetProperty("Trigger", true)), record);
    // Plain properties of Actor that are not animatable have no record, and Find returns null
    // rather than failing.
    for (const char* name : {"Name", "Interior", "Attributes", "Tag"})
        EXPECT_EQ(registry.Find(Actor::GetStaticClassInfo()->GetProperty(name, false)), nullptr) << name;
    EXPECT_EQ(registry.Find(Marker::GetStaticClassInfo()->GetProperty("Frame", false)), nullptr);
}

TEST(Animator, ApplyEvaluatesAtTheSceneFrame)
{
    Sprite sprite;
    TypedAnimator<float>* animator = AlphaAnimator(sprite);
    // No keys: nothing changes.
    animator->Apply(&sprite, 500);
    EXPECT_EQ(sprite.alpha, 1.0f);

    // Frames run at 20 per second, so 1234 ms is frame 24.68; between the keys 0 at frame 0 and
    // 100 at frame 100, attribute 0 gives 24.68.
    animator->GetKeys().SetKey(0, 0.0f, 0);
    animator->GetKeys().SetKey(100, 100.0f, 0);
    animator->Apply(&sprite, 1234);
    EXPECT_FLOAT_EQ(sprite.alpha, 24.68f);

    // Past 29.8 hours the 32-bit product of ms × 20 turned negative.
    EXPECT_FLOAT_EQ(Detail::AnimationFrame(200000000), 4000000.0f);
    EXPECT_FLOAT_EQ(Detail::AnimationFrame(-1234), -24.68f);

    Marker marker;
    // A Marker is not a Sprite, so the cast inside Apply and Capture asserts.
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { animator->Apply(&marker, 0); }), CastFailure);
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { animator->Capture(&marker, 0); }), CastFailure);
}

TEST(Animator, CaptureRecordsTheCurrentValue)
{
    Sprite sprite;
    TypedAnimator<float>* animator = AlphaAnimator(sprite);
    sprite.alpha = 3.0f;
    // Capturing twice at frame 10 replaces that key instead of adding one, and the key's
    // attributes default to 0.
    animator->Capture(&sprite, 10);
    sprite.alpha = 4.0f;
    animator->Capture(&sprite, 10);
    ASSERT_EQ(animator->GetKeyCount(), 1u);
    EXPECT_EQ(animator->GetKeys().GetKeyValue(0), 4.0f);
    EXPECT_EQ(animator->GetAttributes(0), 0u);

    sprite.offset = Vector2(1, 2);
    sprite.animators.Create("Offset");
    // CaptureAll captures every animator of the sprite, so Alpha gains a key at frame 4 ahead of
    // the one at 10; the last frame number is the greatest key frame, 10.
    sprite.CaptureAll(4, INTERPOLATION_STEP);
    EXPECT_EQ(animator->GetFrameNumber(0), 4);
    EXPECT_EQ(animator->GetAttributes(0), uint32_t(INTERPOLATION_STEP));
    EXPECT_EQ(sprite.GetLastFrameNumber(), 10);
}

TEST(AnimatorCollection, CreateFindSetErase)
{
    Sprite sprite;
    Animator* alpha = sprite.animators.Create("Alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->GetClassInfo(), TypedAnimator<float>::GetStaticClassInfo());
    EXPECT_EQ(alpha->GetPropertyPath(), "Alpha@QelTest::Sprite");
    EXPECT_EQ(sprite.animators.Create("Alpha"), alpha);
    EXPECT_EQ(sprite.animators.Find("Alpha"), alpha);
    // "Caption" is a property but not animatable, so Create returns null and adds nothing, while
    // an unknown name panics.
    EXPECT_EQ(sprite.animators.Create("Caption"), nullptr);
    EXPECT_EQ(sprite.animators.GetCount(), 1u);
    EXPECT_EQ(ThrownText<Exception::Panic>([&] { sprite.animators.Create("Nope"); }),
              PanicText("Common/ClassInfo.cpp", 171, "Unknown property 'Nope' in QelTest::Sprite"));

    // Set binds by name, searching the bases.
    auto* trigger = new TypedAnimator<std::string>;
    // Set searches the base classes by name, so the path names Actor, where "Trigger" is declared.
    sprite.animators.Set("Trigger", trigger);
    EXPECT_EQ(trigger->GetPropertyPath(), "Trigger@Qel::Actor");

    // A second animator of an animated property fails the add hook.
    std::unique_ptr<TypedAnimator<float>> second(new TypedAnimator<float>);
    // The add hook asserts when the property already has an animator; the animator was stored
    // first, so ownership passes to the collection and its last entry is removed.
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { sprite.animators.Set("Alpha", second.get()); }),
              "Assertion failed in file \"Common/Animator.cpp\", line 100");
    second.release(); // stored before the hook failed; the collection owns it
    sprite.animators.Remove(sprite.animators.GetCount() - 1);

    // An animator of another value type would write through the wrong type.
    std::unique_ptr<TypedAnimator<Vector2>> wrong(new TypedAnimator<Vector2>);
    // Erasing "Alpha" first leaves the value type as the only reason to fail; afterwards "Alpha"
    // is still unbound and only the trigger remains, so the unique_ptr still owns the mismatched
    // animator.
    sprite.animators.Erase("Alpha");
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { sprite.animators.Set("Alpha", wrong.get()); }),
              CastFailure);
    EXPECT_EQ(sprite.animators.Find("Alpha"), nullptr);
    EXPECT_EQ(sprite.animators.GetCount(), 1u);
}

TEST(Animator, CloneSharesKeysAndSurvivesItsSource)
{
    Sprite sprite;
    auto* source = new TypedAnimator<float>;
    source->SetBinding(AlphaAnimator(sprite)->GetBinding());
    source->GetKeys().SetKey(0, 1.0f, 0);
    source->GetKeys().SetKey(10, 2.0f, 0);
    // The clone shares the source's key storage and stamp until one side changes: removing a key
    // from the clone leaves the source with 2 keys, and deleting the source leaves the clone's
    // keys intact.
    std::unique_ptr<TypedAnimator<float>> clone(static_cast<TypedAnimator<float>*>(source->Clone()));
    EXPECT_EQ(clone->GetStamp(), source->GetStamp());
    EXPECT_TRUE(clone->GetKeys().SharesKeysWith(source->GetKeys()));
    clone->RemoveKey(0);
    EXPECT_EQ(source->GetKeyCount(), 2u);
    delete source;
    EXPECT_EQ(clone->GetKeyCount(), 1u);
    // With the frame-0 key gone, the only key is 2.0 at frame 10, and applying at frame 0, before
    // it, yields 2.0.
    clone->Apply(&sprite, 0);
    EXPECT_EQ(sprite.alpha, 2.0f);

    TypedAnimator<float> assigned;
    assigned.Assign(*clone);
    EXPECT_EQ(assigned.GetProperty(), clone->GetProperty());
    EXPECT_TRUE(assigned.GetKeys().SharesKeysWith(clone->GetKeys()));
    TypedAnimator<Vector2> other;
    // Assign takes the binding and shares the keys, but between different value types it throws
    // std::bad_cast.
    EXPECT_THROW(assigned.Assign(other), std::bad_cast);
}

TEST(Animator, TriggerKeyCallsTheHookAtExactKeys)
{
    Sprite sprite;
    sprite.name = "s";
    auto* cue = static_cast<TypedAnimator<float>*>(sprite.animators.Create("Cue"));
    cue->GetKeys().SetKey(2, 0.0f, 0);
    cue->GetKeys().SetKey(6, 0.0f, 0);
    QelTest::CueLog().clear();
    // The hook fires only on frames that hold a key exactly, 2 and 6, so frames 0, 3 and 7 log
    // nothing and two entries result.
    for (int32_t frame : {0, 2, 3, 6, 7})
        sprite.TriggerKeys(frame);
    EXPECT_EQ(QelTest::CueLog(), (std::vector<std::string>{"s:0", "s:1"}));

    TypedAnimator<float> unbound;
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { unbound.TriggerKey(&sprite, 0); }),
              "Assertion failed in file \"Common/Animator.cpp\", line 262");
    EXPECT_EQ(ThrownText<Exception::Assertion>([&] { unbound.GetPropertyPath(); }),
              "Assertion failed in file \"Common/Animator.cpp\", line 231");
}

// A path must be exactly "Property@Class": a missing or extra '@' asserts, an unknown class panics
// in the registry, and the property is looked up without the base search Set uses.
TEST(Animator, PropertyPaths)
{
    struct Case
    {
        const char* path;
        std::string failure;
    } cases[] = {
        {"Alpha@QelTest::Sprite", ""},
        {"OldAlpha@QelTest::Sprite", ""},
        {"Alpha", "Assertion failed in file \"Common/Animator.cpp\", line 240"},
        {"Alpha@QelTest::Sprite@x", "Assertion failed in file \"Common/Animator.cpp\", line 240"},
        {"Alpha@QelTest::Nothing",
         PanicText("Common/ClassRegistry.cpp", 60, "Unknown class: QelTest::Nothing")},
        // No search of the bases.
        {"Trigger@QelTest::Sprite",
         PanicText("Common/ClassInfo.cpp", 203, "Unknown property 'Trigger' in QelTest::Sprite")},
    };
    for (const Case& c : cases)
    {
        TypedAnimator<float> animator;
        std::string thrown;
        try
        {
            // Assertions and panics both derive from Exception::Generic; an empty failure means
            // success, and then the path must read back unchanged.
            animator.ResolveProperty(c.path);
        }
        catch (const Exception::Generic& e)
        {
            thrown = e.what();
        }
        EXPECT_EQ(thrown, c.failure) << c.path;
        if (c.failure.empty())
        {
            EXPECT_EQ(animator.GetPropertyPath(), c.path);
        }
    }
    // A property that is not animatable leaves the animator unbound.
    TypedAnimator<std::string> caption;
    // A property that exists but is not animatable still resolves, but no binding is made.
    caption.ResolveProperty("Caption@QelTest::Sprite");
    EXPECT_EQ(caption.GetBinding(), nullptr);
    EXPECT_EQ(caption.GetResolvedProperty()->GetName(), "Caption");
}
} // namespace
