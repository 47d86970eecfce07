// Distortion meshes drawn by the Direct3D renderer over the stand-in: a flat
// mesh is an image, a moved point bends only its cells, missing points leave
// holes, and a bent, tinted mesh is compared with a golden frame in
// tests/scene/reference (see the README there).
#include "Common/DistortionMesh.h"
#include "Common/Image.h"
#include "Common/PointObject.h"
#include "tests/render/GoldenFrames.h"
#include "tests/scene/ImageTestSupport.h"
#include <gtest/gtest.h>

using namespace Qel;

namespace
{
class MeshRender : public QelTest::TexturedTest
{
protected:
    void SetUp() override
    {
        windowWidth = 160;
        windowHeight = 120;
        TexturedTest::SetUp();
        // A checker of 4 x 4 texel squares with a colour ramp, so that any
        // bend shows.
        std::vector<uint32_t> checker;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const uint32_t shade = (x / 4 + y / 4) % 2 ? 4 : 1;
                checker.push_back(0xFF000000u | uint32_t(x * 16 + 15) / shade << 16 |
                                  uint32_t(y * 16 + 15) / shade << 8 | 0xC0u / shade);
            }
        WriteImage("gfx/checker.png", 16, 16, checker);
        D3D8StandIn::SetCaptureForTesting((capture.Path() + "/frame%d.png").c_str(), 0);
    }

    void TearDown() override
    {
        D3D8StandIn::SetCaptureForTesting("", 0);
        TexturedTest::TearDown();
    }

    // One frame of the actor alone on a black screen; its pixels.
    std::vector<uint32_t> Frame(Graphic& actor)
    {
        actor.Update(0);
        actor.AcquireResources();
        Begin();
        actor.Render();
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> pixels = Capture(w, h);
        renderer->EndFrame();
        actor.ReleaseResources();
        return pixels;
    }

    static DistortionMesh* Mesh()
    {
        DistortionMesh* mesh = new DistortionMesh;
        mesh->SetTexturePath("gfx/checker.png");
        mesh->position = Vector2(20, 10);
        mesh->size = Vector2(120, 90);
        return mesh;
    }

    uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) const
    {
        return pixels[size_t(y) * size_t(windowWidth) + size_t(x)] & 0x00FFFFFFu;
    }

    QelTest::TemporaryDirectory capture{"mesh_render_"};
};

TEST_F(MeshRender, AFlatMeshDrawsLikeAnImage)
{
    std::unique_ptr<DistortionMesh> mesh(Mesh());
    Image image;
    image.SetTexturePath("gfx/checker.png");
    image.position = mesh->position;
    image.size = mesh->size;
    const std::vector<uint32_t> meshPixels = Frame(*mesh);
    EXPECT_EQ(meshPixels, Frame(image));
    EXPECT_NE(At(meshPixels, 80, 55), 0u);
}

TEST_F(MeshRender, MovingAPointBendsTheFourCellsAroundIt)
{
    std::unique_ptr<DistortionMesh> mesh(Mesh());
    mesh->SetNumRows(3);
    mesh->SetNumCols(3);
    const std::vector<uint32_t> flat = Frame(*mesh);
    MeshPoint* point = DynamicCast<MeshPoint>(mesh->FindChild("1;1", false));
    ASSERT_NE(point, nullptr);
    point->position = Vector2(10, 0);
    const std::vector<uint32_t> bent = Frame(*mesh);
    // Cells are 40 x 30 from (20, 10); the point lies at (60, 40), now (70, 40).
    bool changed[3][3] = {};
    for (int y = 0; y < windowHeight; ++y)
        for (int x = 0; x < windowWidth; ++x)
            if (At(flat, x, y) != At(bent, x, y))
            {
                ASSERT_TRUE(x >= 20 && x < 140 && y >= 10 && y < 100) << x << ", " << y;
                changed[(y - 10) / 30][(x - 20) / 40] = true;
            }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(changed[r][c], r < 2 && c < 2) << "cell " << r << ", " << c;
}

TEST_F(MeshRender, CellsWithoutTheirFourPointsAreSkipped)
{
    // Left half, right half: probes in each of the four cells.
    const int probes[4][2] = {{50, 30}, {110, 30}, {50, 80}, {110, 80}};
    const struct
    {
        const char* label;
        void (*change)(DistortionMesh&);
        bool drawn[4];
    } cases[] = {
        {"whole", [](DistortionMesh&) {}, {true, true, true, true}},
        {"no columns", [](DistortionMesh& m) { m.SetNumCols(0); }, {false, false, false, false}},
        // The last cell has no bottom-right corner any more.
        {"last point removed",
         [](DistortionMesh& m) { m.actors.Remove(uint32_t(8)); },
         {true, true, true, false}},
        // Not a mesh point: the cells that share it are left out.
        {"corner replaced",
         [](DistortionMesh& m) { m.actors.Put(uint32_t(2), new PointObject); },
         {true, false, true, true}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::unique_ptr<DistortionMesh> mesh(Mesh());
        mesh->Update(0);
        c.change(*mesh);
        const std::vector<uint32_t> pixels = Frame(*mesh);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(At(pixels, probes[i][0], probes[i][1]) != 0, c.drawn[i]) << "cell " << i;
    }
}

TEST_F(MeshRender, GoldenFrame)
{
    std::unique_ptr<Graphic> root(new Graphic);
    root->compound = true;
    root->size = Vector2(160, 120);
    DistortionMesh* mesh = Mesh();
    mesh->SetNumRows(3);
    mesh->SetNumCols(4);
    mesh->color = Color(0xFFFFE0C0u);
    root->actors.Add(mesh);
    mesh->Update(0);
    // A wave along the rows, a tinted corner and a texture scrolled at the bottom.
    for (uint32_t i = 0; i < mesh->actors.GetCount(); ++i)
    {
        MeshPoint* point = DynamicCast<MeshPoint>(mesh->actors[i]);
        const int row = int(i) / 5, col = int(i) % 5;
        point->position = Vector2(row % 2 ? 6.0f : -6.0f, col % 2 ? -8.0f : 8.0f);
        if (row == 3)
            point->uv.x += 0.25f;
    }
    DynamicCast<MeshPoint>(mesh->FindChild("0;4", false))->color = Color(0x8000FF80u);
    Frame(*root);
    RenderTest::CompareWithReference(capture.Path() + "/frame0.png", QEL_SCENE_REFERENCES, "mesh");
}
} // namespace
