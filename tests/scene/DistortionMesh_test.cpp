// Distortion meshes: registration, the grid of points a mesh builds and when
// it rebuilds it, and counts that files may hold.
#include "Common/DistortionMesh.h"
#include "Common/Exception.h"
#include "Common/PointObject.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "tests/scene/SceneTestSupport.h"
#include <gtest/gtest.h>
#include <limits>

using namespace Qel;

namespace
{
// Collects the names of the mesh's direct children in their list order, so a whole grid can be
// compared in one expectation.
std::vector<std::string> Names(const Actor& actor)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < actor.actors.GetCount(); ++i)
        names.push_back(actor.actors[i]->name);
    return names;
}

// Fetches the child at the given index as a mesh point; the tests assert it is not null before
// reading its fields.
MeshPoint* Point(DistortionMesh& mesh, uint32_t index)
{
    return DynamicCast<MeshPoint>(mesh.actors[index]);
}

TEST(DistortionMeshRegistration, PropertiesAnimatorsAndMetadata)
{
    ClassInfo* info = DistortionMesh::GetStaticClassInfo();
    EXPECT_EQ(info->GetBaseClassInfo(), Graphic::GetStaticClassInfo());
    EXPECT_EQ(
        info->GetMetadata(),
        "'Metadata::Class' {\tName 'Qel::DistortionMesh'\tProperties [\t\t'Metadata::PathProperty' { Name "
        "'TexturePath' Wildcard 'Image files (*.png, *.dds)|*.*;*.png;*.dds' }\t\t'Metadata::IntProperty' "
        "{ Name 'NumRows' }\t\t'Metadata::IntProperty' { Name 'NumCols' }\t]}");
    ClassInfo::PropertyList own;
    info->GetProperties(own, false);
    std::vector<std::string> names;
    for (PropertyInfo* property : own)
        names.push_back(property->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"TexturePath", "NumRows", "NumCols"}));
    const AnimatablePropertyRecord* path =
        AnimatablePropertyRegistry::GetInstance().Find(info->GetProperty("TexturePath", false));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->animatorClass, TypedAnimator<std::string>::GetStaticClassInfo());
    EXPECT_EQ(AnimatablePropertyRegistry::GetInstance().Find(info->GetProperty("NumRows", false)), nullptr);
    EXPECT_EQ(AnimatablePropertyRegistry::GetInstance().Find(info->GetProperty("NumCols", false)), nullptr);

    // The rows are written before the columns; a mesh read back is the same.
    DistortionMesh mesh;
    // A 0 by 1 grid gives (0+1)*(1+1) = 2 points, which keeps the written text short.
    mesh.SetNumCols(1);
    mesh.SetNumRows(0);
    mesh.Update(0);
    const std::string text = QelTest::Write(mesh);
    EXPECT_NE(text.find("\tNumRows 0\n\tNumCols 1\n\tActors [\n"), std::string::npos) << text;
    // Reading the text back and writing it again must give the same text, so the count order and
    // the points survive a round trip.
    std::unique_ptr<Object> read = QelTest::Create(text);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(QelTest::Write(*read), text);
}

TEST(DistortionMesh, ANewMeshHasNinePointsRowByRow)
{
    DistortionMesh mesh;
    EXPECT_TRUE(mesh.compound);
    EXPECT_EQ(mesh.GetNumRows(), 2);
    EXPECT_EQ(mesh.GetNumCols(), 2);
    // The default counts of 2 give (2+1)*(2+1) = 9 points, named "row;column" and stored row by
    // row.
    EXPECT_EQ(Names(mesh),
              (std::vector<std::string>{"0;0", "0;1", "0;2", "1;0", "1;1", "1;2", "2;0", "2;1", "2;2"}));
    // Index 4 is row 1, column 1 (4 = 1*3 + 1), so its anchor and uv are 1/2 on both axes.
    const MeshPoint* centre = Point(mesh, 4);
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->anchor, Vector2(0.5f, 0.5f));
    EXPECT_EQ(centre->uv, Vector2(0.5f, 0.5f));
    EXPECT_EQ(centre->position, Vector2(0, 0));
    EXPECT_EQ(centre->color.value, 0xFFFFFFFFu);
    EXPECT_EQ(centre->parent, &mesh);
    EXPECT_EQ(Point(mesh, 5)->anchor, Vector2(1, 0.5f)) << "row 1, column 2";
    EXPECT_TRUE(mesh.IsStructureValid());
}

TEST(DistortionMesh, TheGridIsCheckedAtTheUpdateAfterReadingOrResizing)
{
    // Expected point counts are (rows+1)*(cols+1): 3 by 4 gives 20, an empty body keeps the
    // defaults and gives 9, and a negative count gives none.
    const struct
    {
        const char* text;
        size_t before, after;
    } files[] = {
        {"\"Qel::DistortionMesh\" { NumRows 3 NumCols 4 }", 0, 20},
        {"\"Qel::DistortionMesh\" { }", 0, 9},
        // Points that fit are kept, with their own values.
        {"\"Qel::DistortionMesh\" { NumRows 0 NumCols 1 Actors [ \"Qel::MeshPoint\" { Name \"a\" } "
         "\"Qel::MeshPoint\" { Name \"b\" } ] }",
         2, 2},
        {"\"Qel::DistortionMesh\" { NumRows -4 NumCols 7 }", 0, 0},
    };
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.text);
        std::unique_ptr<DistortionMesh> mesh = QelTest::CreateAs<DistortionMesh>(f.text);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->actors.GetCount(), f.before);
        // A mesh read from a file holds only the points the file lists until its first update
        // builds the grid.
        mesh->Update(0);
        EXPECT_EQ(mesh->actors.GetCount(), f.after);
        if (f.after == 2)
        {
            EXPECT_EQ(Names(*mesh), (std::vector<std::string>{"a", "b"}));
        }
    }

    // The mesh starts with 9 points; with 3 rows of 2 columns, the update rebuilds it to 6.
    DistortionMesh mesh;
    mesh.SetNumCols(1);
    EXPECT_EQ(mesh.actors.GetCount(), 9u) << "setting only stores";
    mesh.Update(0);
    EXPECT_EQ(Names(mesh), (std::vector<std::string>{"0;0", "0;1", "1;0", "1;1", "2;0", "2;1"}));

    // Removing a point alone does not rebuild: the gap stays visible.
    mesh.actors.Remove(uint32_t(2));
    // The counts have not changed, so this update leaves the 5 remaining points as they are.
    mesh.Update(0);
    EXPECT_EQ(mesh.actors.GetCount(), 5u);

    // An assignment sets the counts too.
    DistortionMesh copy;
    // The copy starts with 9 points; Assign gives it 2 rows and 1 column, so its update rebuilds
    // it to 6.
    copy.Assign(mesh);
    copy.Update(0);
    EXPECT_EQ(copy.actors.GetCount(), 6u);
}

TEST(DistortionMesh, ACountOfZeroPutsItsPointsAtFractionZero)
{
    DistortionMesh mesh;
    // A count of 0 puts every point at fraction 0 on that axis, so a 0 by 0 grid is one point at
    // anchor (0, 0).
    mesh.SetNumCols(0);
    mesh.SetNumRows(0);
    mesh.Update(0);
    ASSERT_EQ(mesh.actors.GetCount(), 1u);
    EXPECT_EQ(Point(mesh, 0)->anchor.x, 0.0f);
    EXPECT_EQ(Point(mesh, 0)->anchor.y, 0.0f);
    mesh.SetNumRows(2);
    mesh.Update(0);
    ASSERT_EQ(mesh.actors.GetCount(), 3u);
    EXPECT_EQ(Point(mesh, 2)->anchor, Vector2(0, 1));
    // No point's values are NaN after a count of 0, so the written text never contains "nan".
    const std::string text = QelTest::Write(mesh);
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
}

TEST(DistortionMesh, GridsTooLargeForAnyCollectionAreAMemoryFailure)
{
    const int32_t big = std::numeric_limits<int32_t>::max();
    // The counts need 100001 squared points, a product that overflows 32 bits, and 2^31 points
    // even with 0 columns.
    const std::pair<int32_t, int32_t> counts[] = {{100000, 100000}, {big, big}, {big, 0}};
    for (const auto& [rows, cols] : counts)
    {
        SCOPED_TRACE(testing::Message() << rows << " x " << cols);
        DistortionMesh mesh;
        mesh.SetNumRows(rows);
        mesh.SetNumCols(cols);
        EXPECT_FALSE(mesh.IsStructureValid());
        EXPECT_THROW(mesh.Update(0), Exception::Memory);
        // The next update does not try again.
        mesh.Update(0);
        // After the memory failure the mesh is left with no points.
        EXPECT_EQ(mesh.actors.GetCount(), 0u);
    }
}
} // namespace
