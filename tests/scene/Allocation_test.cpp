// Applying animators runs for every animated object in every update: apart
// from string values it must not allocate. This program counts the blocks
// the global operator new hands out on the testing thread.
#include "Common/Actor.h"
#include "tests/scene/SceneTestClasses.h"
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

// The sanitizers own operator new, so there the test does not exist.
#if !defined(__SANITIZE_ADDRESS__)
namespace
{
thread_local long allocations = 0;
} // namespace

void* operator new(std::size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    ++allocations;
    return block;
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace
{
using namespace Qel;
using QelTest::Sprite;

TEST(AnimatorAllocation, ApplyingNonStringValuesAllocatesNothing)
{
    Actor root;
    root.compound = true;
    auto* sprite = new Sprite;
    root.actors.Add(sprite);
    auto* alpha = static_cast<TypedAnimator<float>*>(sprite->animators.Create("Alpha"));
    auto* offset = static_cast<TypedAnimator<Vector2>*>(sprite->animators.Create("Offset"));
    auto* tint = static_cast<TypedAnimator<Color>*>(sprite->animators.Create("Tint"));
    for (int32_t frame = 0; frame <= 40; frame += 10)
    {
        alpha->GetKeys().SetKey(frame, float(frame),
                                frame % 20 ? INTERPOLATION_SPLINE : INTERPOLATION_LINEAR);
        offset->GetKeys().SetKey(frame, Vector2(float(frame), 1), INTERPOLATION_SPLINE_LOOPED);
        tint->GetKeys().SetKey(frame, Color(uint32_t(frame) * 0x01010101u), INTERPOLATION_LINEAR);
    }
    root.PlayAnimation(0);

    const long before = allocations;
    for (int32_t ms = 0; ms < 2500; ms += 7)
        alpha->Apply(sprite, ms);
    EXPECT_EQ(allocations - before, 0);
    sprite->ApplyAnimators(1234);
    EXPECT_EQ(allocations - before, 0);
    for (int step = 0; step < 60; ++step)
        root.SafeUpdate(33);
    EXPECT_EQ(allocations - before, 0);
    EXPECT_NE(sprite->offset, Vector2());
}
} // namespace
#endif
