// Qel::DistortionMesh: a texture drawn as a grid of cells whose corners are
// the mesh's Qel::MeshPoint children, row by row. Moving, tinting or
// changing the texture coordinates of the points bends, tints or scrolls
// the picture.
//
// Fragment 59-particles. The grid is checked at the first update after the mesh was read or its counts set,
// and rebuilt when its children do not fit; counts are multiplied in 64 bits (a grid no collection can hold
// is the memory failure), a count of 0 puts its points at fraction 0. Tests: test_distortion_mesh
// (tests/scene/DistortionMesh_test.cpp, DistortionMeshRender_test.cpp, golden frame
// tests/scene/reference/mesh.png). Fuzz: seeds meshes, mesh_huge of fuzz_scene_archive.
#pragma once
#include "Common/Graphic.h"
#include "Common/ImageTexture.h"
#include <string>

namespace Qel
{
class DistortionMesh : public AnimableClass<DistortionMesh, Graphic>
{
public:
    // Builds the default grid of 2 x 2 cells.
    DistortionMesh();
    ~DistortionMesh() override;

    // Reading replaces the children; the grid is checked at the next update.
    void ReadFieldsFromArchive(IArchive& archive) override;
    // A grid whose size was set or read since the last update is rebuilt
    // first when its children do not fit it.
    void Update(int32_t timeDelta) override;
    bool IsStructureValid() override;
    // Replaces the children with (NumRows + 1) x (NumCols + 1) points named
    // "row;column", anchored at their fraction of the mesh.
    void BuildStructure() override;
    void AcquireResources() override;
    void ReleaseResources() override;
    void RenderInContext(const RenderContext& context) override;
    void OnBasePathChanged() override;
    Vector2 GetDefaultSize() override;

    const std::string& GetTexturePath() const { return texture.GetPath(); }
    void SetTexturePath(const std::string& path);
    const ImageTexture& GetImageTexture() const { return texture; }

    int32_t GetNumRows() const { return numRows; }
    void SetNumRows(int32_t value);
    int32_t GetNumCols() const { return numCols; }
    void SetNumCols(int32_t value);

    static void Register();
    static void SetMetadata(std::string text);

protected:
    ImageTexture texture;
    int32_t numCols;
    int32_t numRows;
    bool structureCheckPending;
};
} // namespace Qel

QEL_DECLARE_CLASS(Qel::DistortionMesh, Qel::Graphic);
