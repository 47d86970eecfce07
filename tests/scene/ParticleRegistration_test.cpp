// The reflective surface of the particle classes: what files say about them,
// in which order it is written, what animates, and the editor metadata.
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/ParticleEmitter.h"
#include "Common/ParticleTemplate.h"
#include "Common/ParticlesMagnet.h"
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

// One row per particle class: its class info, its base class, each registered property with the
// animator class that animates it (nullptr when it has none) and the expected editor metadata
// text.
std::vector<Row> Rows()
{
    // real and pair are the shared animator classes for float and RandomPair properties, reused
    // across rows.
    ClassInfo* real = TypedAnimator<float>::GetStaticClassInfo();
    ClassInfo* pair = TypedAnimator<RandomPair>::GetStaticClassInfo();
    return {
        {ParticleEmitter::GetStaticClassInfo(),
         Graphic::GetStaticClassInfo(),
         {{"Shape", TypedAnimator<EmitterShape>::GetStaticClassInfo()},
          {"EmissionType", TypedAnimator<EmissionType>::GetStaticClassInfo()},
          {"ParticlesLinkage", nullptr},
          {"Number", real},
          {"Speed", real},
          {"Life", pair},
          {"Velocity", pair},
          {"Zoom", pair},
          {"AspectRatio", pair},
          {"Spin", pair},
          {"AngularVelocity", pair},
          {"Orientation", pair},
          {"Direction", pair},
          {"WindDirection", pair},
          {"WindAmount", pair},
          {"GravityDirection", pair},
          {"GravityAmount", pair},
          {"MagnetAmount", pair},
          {"RandMotionRadius", pair},
          {"RandMotionSpeed", pair}},
         "'Metadata::Class' {\tName 'Qel::ParticleEmitter'\tProperties [\t\t'Metadata::EnumProperty' { Name "
         "'Shape' Values 'Point,Line,Ellipse,Area' }\t\t'Metadata::EnumProperty' { Name 'ParticlesLinkage' "
         "Values 'Root,Parent' }\t\t'Metadata::FloatProperty' { Name 'Number' }\t\t'Metadata::FloatProperty' "
         "{ Name 'Speed' Step 0.1 }\t\t'Metadata::BitMaskProperty' { Name 'EmissionType' BitNames "
         "'Inner,Outer' }\t\t'Metadata::RandomPairProperty' { Name 'Direction' Step[ 1 1 ] "
         "}\t\t'Metadata::RandomPairProperty' { Name 'Orientation' Step[ 1 1 ] "
         "}\t\t'Metadata::RandomPairProperty' { Name 'WindDirection' Step[ 1 1 ] "
         "}\t\t'Metadata::RandomPairProperty' { Name 'WindAmount' Step[ 1 1 ] "
         "}\t\t'Metadata::RandomPairProperty' { Name 'GravityDirection' Step[ 1 1 ] "
         "}\t\t'Metadata::RandomPairProperty' { Name 'GravityAmount' Step[ 1 1 ] "
         "}\t\t'Metadata::RandomPairProperty' { Name 'MagnetAmount' Step[ 1 1 ] "
         "}\t\t'Metadata::RandomPairProperty' { Name 'Life' Step[ 0.1 0.1 ] "
         "}\t\t'Metadata::RandomPairProperty' { Name 'Zoom' Step[ 0.01 0.01 ] "
         "}\t\t'Metadata::RandomPairProperty' { Name 'AspectRatio' Step[ 0.01 0.01 ] "
         "}\t\t'Metadata::RandomPairProperty' { Name 'Velocity' Step[ 1 1 ] "
         "}\t\t'Metadata::RandomPairProperty' { Name 'Spin' Step[ 1 1 ] }\t\t'Metadata::RandomPairProperty' "
         "{ Name 'AngularVelocity' Step[ 1 1 ] }\t\t'Metadata::RandomPairProperty' { Name "
         "'RandMotionRadius' Step[ 0.1 0.1 ] }\t\t'Metadata::RandomPairProperty' { Name 'RandMotionSpeed' "
         "Step[ 0.1 0.1 ] }\t]}"},
        {ParticleTemplate::GetStaticClassInfo(),
         Actor::GetStaticClassInfo(),
         {{"TexturePath", nullptr},
          {"Scale", real},
          {"AspectRatio", real},
          {"Velocity", real},
          {"WindAmount", real},
          {"GravityAmount", real},
          {"MagnetAmount", real},
          {"Spin", real},
          {"AngularVelocity", real},
          {"RandMotionRadius", real},
          {"RandMotionSpeed", real},
          {"Color", TypedAnimator<Color>::GetStaticClassInfo()}},
         "'Metadata::Class' {\tName 'Qel::ParticleTemplate'\tProperties [\t\t'Metadata::PathProperty' { "
         "Name 'TexturePath' Wildcard 'Image files (*.png, *.dds)|*.*;*.png;*.dds' "
         "}\t\t'Metadata::FloatProperty' { Name 'Scale' Step 0.01 Group 1 }\t\t'Metadata::FloatProperty' { "
         "Name 'AspectRatio' Step 0.01 Group 2 }\t\t'Metadata::FloatProperty' { Name 'Velocity' Step 0.01 "
         "Group 3 }\t\t'Metadata::FloatProperty' { Name 'WindAmount' Step 0.01 Group 4 "
         "}\t\t'Metadata::FloatProperty' { Name 'GravityAmount' Step 0.01 Group 5 "
         "}\t\t'Metadata::FloatProperty' { Name 'MagnetAmount' Step 0.01 Group 6 "
         "}\t\t'Metadata::FloatProperty' { Name 'Spin' Step 0.01 Group 7 }\t\t'Metadata::FloatProperty' { "
         "Name 'AngularVelocity' Step 0.01 Group 8 }\t\t'Metadata::FloatProperty' { Name 'RandMotionRadius' "
         "Step 0.01 Group 9 }\t\t'Metadata::FloatProperty' { Name 'RandMotionSpeed' Step 0.01 Group 9 "
         "}\t\t'Metadata::ColorProperty' { Name 'Color' Group 10 }\t]}"},
        {ParticlesMagnet::GetStaticClassInfo(),
         Graphic::GetStaticClassInfo(),
         {{"Attenuation", real}, {"Strength", real}},
         "'Metadata::Class' {\tName 'Qel::ParticlesMagnet'\tProperties [\t\t'Metadata::FloatProperty' { "
         "Name 'Strength' Step 0.01 }\t\t'Metadata::FloatProperty' { Name 'Attenuation' Step 0.01 }\t]}"},
    };
}

TEST(ParticleRegistration, PropertiesAnimatorsAndMetadataPerClass)
{
    // CheckRegistration compares everything in a row against what the class actually registers.
    for (const Row& row : Rows())
        QelTest::CheckRegistration(row);
}

TEST(ParticleRegistration, ChangedFieldsAreWrittenInRegistrationOrder)
{
    // Only fields that differ from their defaults are written: strength is no longer 1000, while
    // attenuation is still 0 and is left out.
    ParticlesMagnet magnet;
    magnet.strength = 500.0f;
    EXPECT_EQ(QelTest::Write(magnet), "\"Qel::ParticlesMagnet\" {\n\tStrength 500.00000\n}\n");
    // Once attenuation changes it is written before Strength, following the order in Rows rather
    // than the order in the metadata text.
    magnet.attenuation = 2.0f;
    EXPECT_EQ(QelTest::Write(magnet),
              "\"Qel::ParticlesMagnet\" {\n\tAttenuation 2.00000\n\tStrength 500.00000\n}\n");

    // Each text is read and written back and must come out byte for byte, so field order, number
    // format, nested actors and colors all survive a round trip.
    const char* const texts[] = {
        "\"Qel::ParticleEmitter\" {\n\tShape 2\n\tEmissionType 3\n\tParticlesLinkage 0\n\tNumber 20.00000\n"
        "\tSpeed 0.50000\n\tLife [ 2.00000 0.50000 ]\n\tVelocity [ 50.00000 10.00000 ]\n"
        "\tRandMotionSpeed [ 1.00000 0.00000 ]\n\tActors [\n\t\t\"Qel::ParticleTemplate\" {\n"
        "\t\t\tName \"spark\"\n\t\t\tScale 2.00000\n\t\t\tColor 0x80FF0000\n\t\t}\n\t]\n}\n",
        "\"Qel::ParticleTemplate\" {\n\tTexturePath \"gfx/spark.png\"\n\tAspectRatio 0.50000\n"
        "\tWindAmount 3.00000\n\tRandMotionSpeed 0.25000\n}\n",
    };
    for (const char* text : texts)
    {
        std::unique_ptr<Object> read = QelTest::Create(text);
        ASSERT_NE(read, nullptr) << text;
        // Output equal to input also shows that no field at its default value is added.
        EXPECT_EQ(QelTest::Write(*read), text);
    }
}

TEST(ParticleRegistration, DefaultsOfNewObjects)
{
    ParticleEmitter emitter;
    EXPECT_TRUE(emitter.compound);
    EXPECT_EQ(emitter.shape, EMITTER_POINT);
    EXPECT_EQ(emitter.emissionType, EMISSION_OUTER);
    EXPECT_EQ(emitter.particlesLinkage, PARTICLES_LINKAGE_PARENT);
    // A new emitter's debt starts at 1.0, which is why its first update can make a particle at
    // once.
    EXPECT_EQ(emitter.GetAccumulator(), 1.0f);
    EXPECT_EQ(emitter.gravityDirection.median, 90.0f);
    EXPECT_EQ(emitter.direction.variation, 360.0f);
    EXPECT_EQ(emitter.velocity.median, 100.0f);
    EXPECT_EQ(emitter.randMotionRadius.median, 20.0f);

    ParticleTemplate look;
    EXPECT_FALSE(look.compound);
    EXPECT_EQ(look.scale, 1.0f);
    EXPECT_EQ(look.magnetAmount, 1.0f);
    EXPECT_EQ(look.color.value, 0xFFFFFFFFu);
    // A new template has no texture path, so it loads nothing until one is set.
    EXPECT_EQ(look.GetTexturePath(), "");

    ParticlesMagnet magnet;
    // These are the values that ChangedFieldsAreWrittenInRegistrationOrder relies on to leave
    // fields out.
    EXPECT_EQ(magnet.attenuation, 0.0f);
    EXPECT_EQ(magnet.strength, 1000.0f);
}
} // namespace
