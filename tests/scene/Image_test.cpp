// Images: registration, texture names from paths and base paths, the texture
// held for one frame, the default size, and the alpha hit test.
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/ClassRegistry.h"
#include "Common/Image.h"
#include "Common/NineGrid.h"
#include "tests/scene/ImageTestSupport.h"
#include "tests/scene/SceneTestSupport.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qel;
using testing::ElementsAreArray;

namespace
{
// For Image and NineGrid, checks several things: the Graphic base, the exact metadata text, and
// the own properties in registration order. It also checks a registry entry per property, with the
// expected animator and the class itself as owner, and that an instance created by class name
// hit-tests by alpha.
TEST(TexturedRegistration, PropertiesAnimatorsAndMetadata)
{
    ClassInfo* floats = TypedAnimator<float>::GetStaticClassInfo();
    ClassInfo* strings = TypedAnimator<std::string>::GetStaticClassInfo();
    ClassInfo* vectors = TypedAnimator<Vector2>::GetStaticClassInfo();
    struct Case
    {
        ClassInfo* info;
        std::vector<std::pair<std::string, ClassInfo*>> properties;
        const char* metadata;
    } cases[] = {
        {Image::GetStaticClassInfo(),
         {{"TexturePath", strings}, {"TexCoordForMins", vectors}, {"TexCoordForMaxs", vectors}},
         "'Metadata::Class' {\tName 'Qel::Image'\tProperties [\t\t'Metadata::PathProperty' { Name "
         "'TexturePath' "
         "Wildcard 'Image files (*.png, *.dds)|*.*;*.png,*.dds' }\t\t'Metadata::Vector2Property' { Name "
         "'TexCoordForMins' Step [ 0.001 0.001 ] }\t\t'Metadata::Vector2Property' { Name 'TexCoordForMaxs' "
         "Step "
         "[ 0.001 0.001 ] }\t]}"},
        {NineGrid::GetStaticClassInfo(),
         {{"TexturePath", strings},
          {"LeftOffset", floats},
          {"TopOffset", floats},
          {"RightOffset", floats},
          {"BottomOffset", floats}},
         "'Metadata::Class' {\tName 'Qel::NineGrid'\tProperties [\t\t'Metadata::PathProperty' { Name "
         "'TexturePath' Wildcard 'Image files (*.png, *.dds)|*.*;*.png;*.dds' }\t\t'Metadata::FloatProperty' "
         "{ "
         "Name 'LeftOffset' Step 0.001 }\t\t'Metadata::FloatProperty' { Name 'TopOffset' Step 0.001 "
         "}\t\t'Metadata::FloatProperty' { Name 'RightOffset' Step 0.001 }\t\t'Metadata::FloatProperty' { "
         "Name "
         "'BottomOffset' Step 0.001 }\t]}"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.info->GetBaseClassInfo(), Graphic::GetStaticClassInfo());
        EXPECT_EQ(c.info->GetMetadata(), c.metadata);
        ClassInfo::PropertyList own;
        c.info->GetProperties(own, false);
        std::vector<std::string> names;
        for (PropertyInfo* property : own)
            names.push_back(property->GetName());
        std::vector<std::string> expected;
        for (const auto& [name, animatorClass] : c.properties)
        {
            expected.push_back(name);
            const AnimatablePropertyRecord* entry =
                AnimatablePropertyRegistry::GetInstance().Find(c.info->GetProperty(name, false));
            // ASSERT_NE returns from the whole test, so a missing entry also skips the remaining
            // properties and cases.
            ASSERT_NE(entry, nullptr) << name;
            EXPECT_EQ(entry->animatorClass, animatorClass) << name;
            EXPECT_EQ(entry->ownerClass, c.info) << name;
        }
        // Compared after the loop, so a missing, extra or misordered property is reported with the
        // class name.
        EXPECT_THAT(names, ElementsAreArray(expected)) << c.info->GetClassName();
        std::unique_ptr<Object> made(ClassRegistry::GetInstance().CreateObject(c.info->GetClassName()));
        // The cast to Graphic rests on the base checked at the top of the loop.
        EXPECT_EQ(static_cast<Graphic*>(made.get())->GetHitTestMethod(), HIT_TEST_ALPHA);
    }
}

TEST(ImageFile, WrittenAndReadWithItsSuffix)
{
    Image image;
    EXPECT_EQ(QelTest::Write(image), "\"Qel::Image\" {\n}\n") << "alpha hit test is the image's default";
    // A mixed-case path with a UV suffix, plus mirrored texture coordinates, shows what survives a
    // write and read.
    image.SetTexturePath("Gfx/Ball.png?000000400800");
    image.SetTexCoordForMins(Vector2(1, 0));
    image.SetTexCoordForMaxs(Vector2(0, 1));
    std::unique_ptr<Image> copy = QelTest::CreateAs<Image>(QelTest::Write(image));
    ASSERT_NE(copy, nullptr);
    // The path is kept verbatim, suffix included, while the texture name is lower-cased and loses
    // both extension and suffix.
    EXPECT_EQ(copy->GetTexturePath(), "Gfx/Ball.png?000000400800");
    EXPECT_EQ(copy->GetImageTexture().GetName(), "gfx/ball");
    EXPECT_EQ(copy->GetTexCoordForMins(), Vector2(1, 0));
    // Texture coordinates are fractions of the suffix's rectangle: u 1 lands on its right edge at
    // 0.5 and u 0 on its left edge at 0, so mins (1, 0) give (0.5, 0).
    EXPECT_EQ(copy->CalcUVMin(), Vector2(0.5f, 0));
    EXPECT_EQ(copy->CalcUVMax(), Vector2(0, 1));
}

TEST(ImagePath, NameFollowsPathAndBasePath)
{
    Actor scene;
    scene.compound = true;
    scene.SetBasePath("Scenes/Menu/");
    Image* image = new Image;
    scene.actors.Add(image);
    EXPECT_EQ(image->GetImageTexture().GetName(), "");
    EXPECT_EQ(image->CalcUVMax(), Vector2(1, 1)) << "no path: the whole texture";

    image->SetTexturePath("../Gfx/Back.png?000000800400");
    // "../" climbs from Scenes/Menu/ to Scenes/, and the result is lower-cased without its
    // extension: "scenes/gfx/back". The suffix puts the rectangle's lower edge at v 0.5.
    EXPECT_EQ(image->GetImageTexture().GetName(), "scenes/gfx/back");
    EXPECT_EQ(image->GetImageTexture().GetUVRect().maxs, Vector2(1, 0.5f));

    // The same text again recomputes nothing, even though the base path moved.
    scene.basePath = "Other/";
    image->SetTexturePath("../Gfx/Back.png?000000800400");
    EXPECT_EQ(image->GetImageTexture().GetName(), "scenes/gfx/back");
    // A base-path change that is announced does.
    scene.SetBasePath("Levels/One/");
    // SetBasePath on the parent re-resolves the child's name without a new SetTexturePath: "../"
    // from Levels/One/ gives levels/.
    EXPECT_EQ(image->GetImageTexture().GetName(), "levels/gfx/back");
    // A path starting with '#' keeps its extension, and without a suffix the rectangle reverts to
    // the whole texture.
    image->SetTexturePath("#Gfx/Abs.png");
    EXPECT_EQ(image->GetImageTexture().GetName(), "#gfx/abs.png"); // not resolved against the base path
    EXPECT_EQ(image->GetImageTexture().GetUVRect().maxs, Vector2(1, 1));
}

class ImageTextured : public QelTest::TexturedTest
{
protected:
    // steps.png stretches 4 texels over a 40-wide image, so each texel covers 10 units: x 0–10 has
    // alpha 0, 10–20 alpha 3, 20–30 alpha 4 and 30–40 alpha 255.
    void SetUp() override
    {
        TexturedTest::SetUp();
        // Alpha 0, 3, 4 and 255 from left to right.
        WriteImage("steps.png", 4, 1, {0x00FF0000u, 0x03FF0000u, 0x04FF0000u, 0xFFFF0000u});
        image.SetTexturePath("steps.png");
        image.size = Vector2(40, 10);
        // One Update lays the image out; the pending child in the next test never updates and
        // acquires no texture.
        image.Update(0);
    }

    // Fills the context from the image with a default-constructed context as the second argument,
    // then sets its colour, whose alpha modulates the texel's; y 5 is mid-height.
    bool Hit(float x, float y = 5, Color colour = Color(0xFFFFFFFFu))
    {
        Qel::RenderContext context;
        image.TransformRenderContext(context, Qel::RenderContext());
        context.color = colour;
        return image.HitTestInContext(context, Vector2(x, y));
    }

    Image image;
};

TEST_F(ImageTextured, HeldForOneFrameWhilePresented)
{
    image.AcquireResources();
    // AcquireResources takes one reference to the texture, and calling it twice still holds just
    // one. ReleaseResources gives exactly that one back and clears the held pointer.
    ManagedTexture* held = image.GetImageTexture().GetHeld();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetName(), "steps");
    const int references = held->GetReferenceCount();
    image.AcquireResources(); // a frame that was never released leaks nothing
    EXPECT_EQ(held->GetReferenceCount(), references);
    image.ReleaseResources();
    EXPECT_EQ(image.GetImageTexture().GetHeld(), nullptr);
    EXPECT_EQ(held->GetReferenceCount(), references - 1);

    // An invisible image acquires nothing.
    image.visible = false;
    image.AcquireResources();
    EXPECT_EQ(image.GetImageTexture().GetHeld(), nullptr);
    image.visible = true;
    Actor parent;
    parent.compound = true;
    Image* pending = new Image;
    pending->SetTexturePath("steps.png");
    parent.actors.Add(pending);
    pending->AcquireResources();
    EXPECT_EQ(pending->GetImageTexture().GetHeld(), nullptr) << "layout pending";

    // No path: no texture at all, not the manager's placeholder.
    Image empty;
    empty.Update(0);
    empty.AcquireResources();
    EXPECT_EQ(empty.GetImageTexture().GetHeld(), nullptr);
}

TEST_F(ImageTextured, DefaultSizeIsTheTextures)
{
    // With a texture, the default size is its texel size, 4 by 1; with no path it falls back to
    // 100 by 100.
    EXPECT_EQ(image.GetDefaultSize(), Vector2(4, 1));
    image.SetTexturePath("");
    EXPECT_EQ(image.GetDefaultSize(), Vector2(100, 100));
}

TEST_F(ImageTextured, AlphaHitTest)
{
    struct Case
    {
        float x;
        bool hit;
    } cases[] = {{5, false}, {15, false}, {25, true}, {35, true}, {20, true}, {-0.01f, false}, {40, false}};
    for (const Case& c : cases)
        EXPECT_EQ(Hit(c.x), c.hit) << c.x;
    EXPECT_FALSE(Hit(35, 10)) << "bottom edge";
    // The context colour's alpha modulates the texel's: 4 × 128 gives 2.
    EXPECT_FALSE(Hit(25, 5, Color(0x80FFFFFFu)));
    // The opaque texel's 255 modulated by alpha 0x80 gives about 127, well above the 4 that hit at
    // full colour.
    EXPECT_TRUE(Hit(35, 5, Color(0x80FFFFFFu)));

    // A negative width mirrors the area: x from 0 down to -40.
    image.size = Vector2(-40, 10);
    EXPECT_TRUE(Hit(-35));
    EXPECT_FALSE(Hit(-5));
    EXPECT_FALSE(Hit(35));

    // Texture coordinates (1, 0)-(0, 1) mirror the picture instead.
    image.size = Vector2(40, 10);
    image.SetTexCoordForMins(Vector2(1, 0));
    image.SetTexCoordForMaxs(Vector2(0, 1));
    EXPECT_TRUE(Hit(5));
    EXPECT_FALSE(Hit(35));

    // The UV suffix picks the right half.
    image.SetTexCoordForMins(Vector2(0, 0));
    image.SetTexCoordForMaxs(Vector2(1, 1));
    image.SetTexturePath("steps.png?400000800800");
    // With only the right half, each of its two texels covers 20 units, so x 1 falls on the
    // alpha-4 texel.
    EXPECT_TRUE(Hit(1));

    // Other methods are Graphic's.
    image.hitTestMethod = HIT_TEST_BOUNDING_RECT;
    image.SetTexturePath("steps.png");
    // The bounding rectangle hits at x 5 although that texel has alpha 0; SKIP misses even at the
    // opaque x 35.
    EXPECT_TRUE(Hit(5));
    image.hitTestMethod = HIT_TEST_SKIP;
    EXPECT_FALSE(Hit(35));
    image.hitTestMethod = HIT_TEST_ALPHA;
    image.SetTexturePath("");
    EXPECT_FALSE(Hit(35)) << "no texture, nothing to hit";
    image.SetTexturePath("steps.png");
    image.color = Color(0x03FFFFFFu);
    EXPECT_FALSE(Hit(35)) << "not presented";
}
} // namespace
