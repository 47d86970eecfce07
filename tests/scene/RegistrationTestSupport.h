// One check of a class's reflective surface: its base, metadata, own
// properties in registration order, that a new object writes nothing, and
// which properties animate by which animator class.
#pragma once
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "tests/scene/SceneTestSupport.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QelTest
{
struct RegistrationRow
{
    Qel::ClassInfo* info;
    Qel::ClassInfo* base;
    // Own properties in registration order, each with its animator class
    // (null: not animatable).
    std::vector<std::pair<std::string, Qel::ClassInfo*>> properties;
    std::string metadata;
};

inline void CheckRegistration(const RegistrationRow& row)
{
    using namespace Qel;
    const std::string name = row.info->GetClassName();
    SCOPED_TRACE(name);
    EXPECT_EQ(row.info->GetBaseClassInfo(), row.base);
    EXPECT_EQ(row.info->GetMetadata(), row.metadata);

    ClassInfo::PropertyList own;
    row.info->GetProperties(own, false);
    std::vector<std::string> names;
    for (PropertyInfo* property : own)
        names.push_back(property->GetName());
    std::vector<std::string> expected;
    for (const auto& [property, animatorClass] : row.properties)
        expected.push_back(property);
    EXPECT_THAT(names, testing::ElementsAreArray(expected));

    // A new object writes nothing: every field is at its default. An
    // abstract class makes none.
    std::unique_ptr<Object> object(row.info->IsAbstract() ? nullptr : row.info->CreateInstance());
    if (object)
    {
        EXPECT_EQ(object->GetClassInfo(), row.info);
        EXPECT_EQ(Write(*object), "\"" + name + "\" {\n}\n");
    }

    // Classes outside the animation (font records) have no animatable entry.
    AnimableObject* animable = dynamic_cast<AnimableObject*>(object.get());
    for (const auto& [property, animatorClass] : row.properties)
    {
        const AnimatablePropertyRecord* entry =
            AnimatablePropertyRegistry::GetInstance().Find(row.info->GetProperty(property, false));
        if (!animatorClass)
        {
            EXPECT_EQ(entry, nullptr) << property;
            if (animable)
            {
                EXPECT_EQ(animable->animators.Create(property), nullptr) << property;
            }
            continue;
        }
        ASSERT_NE(animable, nullptr) << property;
        ASSERT_NE(entry, nullptr) << property;
        EXPECT_EQ(entry->animatorClass, animatorClass) << property;
        EXPECT_EQ(entry->ownerClass, row.info) << property;
        EXPECT_EQ(entry->keyHook, nullptr) << property;
        EXPECT_EQ(entry->property->GetFlags(), 0u) << property;
        Animator* animator = animable->animators.Create(property);
        ASSERT_NE(animator, nullptr) << property;
        EXPECT_EQ(animator->GetClassInfo(), animatorClass) << property;
    }
}
} // namespace QelTest
