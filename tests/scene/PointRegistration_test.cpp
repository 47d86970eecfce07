// The reflective surface of the point classes, the spline and the gear: what
// files may say about them, in which order it is written, and what animates.
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/Gear.h"
#include "Common/PointObject.h"
#include "Common/Spline.h"
#include "tests/scene/RegistrationTestSupport.h"
#include "tests/scene/SceneTestSupport.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

using namespace Qel;

namespace
{
using Row = QelTest::RegistrationRow;

// Each row gives a class, its base, its own properties in registration order with the animator
// class each uses, and the exact metadata text. SplinePoint registers Straight first but its
// metadata lists it last, so the two orders are checked separately.
std::vector<Row> Rows()
{
    // Animator classes of the shared value types, reused across rows.
    ClassInfo* vector2 = TypedAnimator<Vector2>::GetStaticClassInfo();
    ClassInfo* real = TypedAnimator<float>::GetStaticClassInfo();
    ClassInfo* text = TypedAnimator<std::string>::GetStaticClassInfo();
    // Spline has no own properties, and its metadata is the class name alone. Gear's two names
    // animate with string animators and its offset with a float one.
    return {
        {PointObject::GetStaticClassInfo(),
         Actor::GetStaticClassInfo(),
         {{"Position", vector2}, {"Anchor", vector2}},
         "'Metadata::Class' {\tName 'Qel::PointObject'\tProperties [\t\t'Metadata::Vector2Property' { Name "
         "'Position' Group 5 }\t\t'Metadata::Vector2Property' { Name 'Anchor' Group 6 Step [ 0.5 0.5 ] "
         "}\t]}"},
        {MeshPoint::GetStaticClassInfo(),
         PointObject::GetStaticClassInfo(),
         {{"Color", TypedAnimator<Color>::GetStaticClassInfo()}, {"UV", vector2}},
         "'Metadata::Class' {\tName 'Qel::MeshPoint'\tProperties [\t\t'Metadata::ColorProperty' { Name "
         "'Color' "
         "}\t\t'Metadata::Vector2Property' { Name 'UV' Step [0.1 0.1] }\t]}"},
        {SplinePoint::GetStaticClassInfo(),
         PointObject::GetStaticClassInfo(),
         {{"Straight", TypedAnimator<bool>::GetStaticClassInfo()},
          {"TangentAngle", real},
          {"TangentWeight", real}},
         "'Metadata::Class' {\tName 'Qel::SplinePoint'\tProperties [\t\t'Metadata::FloatProperty' { Name "
         "'TangentAngle' Step 10 }\t\t'Metadata::FloatProperty' { Name 'TangentWeight' Step 0.5 "
         "}\t\t'Metadata::BoolProperty' { Name 'Straight' }\t]}"},
        {Spline::GetStaticClassInfo(),
         Graphic::GetStaticClassInfo(),
         {},
         "'Metadata::Class' {\tName 'Qel::Spline'}"},
        {Gear::GetStaticClassInfo(),
         Actor::GetStaticClassInfo(),
         {{"WidgetName", text}, {"SplineName", text}, {"SplineOffset", real}},
         "'Metadata::Class' {\tName 'Qel::Gear'\tProperties [\t\t'Metadata::StringProperty' { Name "
         "'WidgetName' "
         "}\t\t'Metadata::StringProperty' { Name 'SplineName' }\t\t'Metadata::FloatProperty' { Name "
         "'SplineOffset' Step 0.001 }\t]}"},
    };
}

// CheckRegistration also creates each concrete class and expects a new object to write an empty
// block.
TEST(PointRegistration, PropertiesAnimatorsAndMetadataPerClass)
{
    for (const Row& row : Rows())
        QelTest::CheckRegistration(row);
}

// Each text is read, written again, and must come back byte for byte. So field order and number
// format must be those the writer produces: PointObject's Position and Anchor come before
// MeshPoint's Color and UV.
TEST(PointRegistration, ChangedFieldsAreWrittenBaseFirstAndReadBack)
{
    const std::pair<const char*, const char*> cases[] = {
        {"MeshPoint", "\"Qel::MeshPoint\" {\n\tName \"1;1\"\n\tPosition [ 10.00000 0.00000 ]\n\tAnchor [ "
                      "0.50000 0.50000 ]\n"
                      "\tColor 0x80FF0000\n\tUV [ 0.25000 0.75000 ]\n}\n"},
        // Only the changed fields; the rest keep their defaults.
        {"MeshPoint", "\"Qel::MeshPoint\" {\n\tColor 0x80FF0000\n}\n"},
        {"SplinePoint",
         "\"Qel::SplinePoint\" {\n\tPosition [ 1.00000 2.00000 ]\n\tAnchor [ 1.00000 0.00000 ]\n"
         "\tStraight true\n\tTangentAngle 45.00000\n\tTangentWeight 0.50000\n}\n"},
        {"Spline",
         "\"Qel::Spline\" {\n\tSize [ 200.00000 50.00000 ]\n\tActors [\n\t\t\"Qel::SplinePoint\" {\n"
         "\t\t\tStraight true\n\t\t}\n\t]\n}\n"},
        {"Gear", "\"Qel::Gear\" {\n\tName \"g\"\n\tWidgetName \"Thumb\"\n\tSplineName \"Rail\"\n"
                 "\tSplineOffset 0.25000\n}\n"},
    };
    for (const auto& [label, text] : cases)
    {
        std::unique_ptr<Object> read = QelTest::Create(text);
        // Reading must yield an object before it can be written back.
        ASSERT_NE(read, nullptr) << label;
        EXPECT_EQ(QelTest::Write(*read), text) << label;
    }

    // Fields in any order reach the right members.
    std::unique_ptr<SplinePoint> point =
        QelTest::CreateAs<SplinePoint>("\"Qel::SplinePoint\" { TangentWeight 2 Straight true Anchor [ 0.5 1 "
                                       "] TangentAngle 30 Position [ 3 4 ] }");
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->position, Vector2(3, 4));
    EXPECT_EQ(point->anchor, Vector2(0.5f, 1));
    EXPECT_TRUE(point->straight);
    EXPECT_EQ(point->tangentAngle, 30.0f);
    EXPECT_EQ(point->tangentWeight, 2.0f);

    // Gear fields are given in the reverse of their registration order.
    std::unique_ptr<Gear> gear = QelTest::CreateAs<Gear>(
        "\"Qel::Gear\" { SplineOffset 0.75 SplineName \"Rail\" WidgetName \"Thumb\" }");
    ASSERT_NE(gear, nullptr);
    EXPECT_EQ(gear->widgetName, "Thumb");
    EXPECT_EQ(gear->splineName, "Rail");
    EXPECT_EQ(gear->splineOffset, 0.75f);
}

// These are the values a new object starts with, and so the values the writer leaves out.
TEST(PointRegistration, DefaultsOfNewObjects)
{
    MeshPoint mesh;
    EXPECT_EQ(mesh.position, Vector2(0, 0));
    EXPECT_EQ(mesh.anchor, Vector2(0, 0));
    EXPECT_EQ(mesh.color.value, 0xFFFFFFFFu);
    EXPECT_EQ(mesh.uv, Vector2(0, 0));
    EXPECT_FALSE(mesh.compound);

    SplinePoint point;
    EXPECT_FALSE(point.straight);
    EXPECT_EQ(point.tangentAngle, 0.0f);
    // tangentWeight starts at 1, unlike the other numeric fields.
    EXPECT_EQ(point.tangentWeight, 1.0f);

    // Splines hold their points as children; gears hold nothing.
    EXPECT_TRUE(Spline().compound);
    Gear gear;
    // A gear holds no children.
    EXPECT_FALSE(gear.compound);
    EXPECT_EQ(gear.widgetName, "");
    EXPECT_EQ(gear.splineName, "");
    EXPECT_EQ(gear.splineOffset, 0.0f);
}
} // namespace
