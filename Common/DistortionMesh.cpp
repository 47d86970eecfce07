/*
 * Draws a texture as a grid of cells whose corners are the mesh's MeshPoint children, stored row
 * by row, so the child at index r * (numCols + 1) + c is the point of row r, column c. Setting a
 * count or reading the archive only marks a pending check. Update runs that check before the base
 * update and rebuilds the children when their number differs from (numRows + 1) * (numCols + 1).
 * RenderInContext relies on the row-major order and skips any cell whose corners are missing or
 * are not MeshPoints. The texture is acquired only while the mesh is presented.
 */
#include "Common/DistortionMesh.h"
#include "Common/AnimatablePropertyRegistry.h"
#include "Common/Animator.h"
#include "Common/PointObject.h"
#include "Common/PropertyInfo.h"
#include "Common/TextureManager.h"
#include "TeskSources/Common/PlatformRenderer.h"

QEL_IMPLEMENT_CLASS(Qel::DistortionMesh, Qel::Graphic, &Qel::DistortionMesh::Register);

namespace Qel
{
namespace
{
// Points of a grid; counts read from files may be anything, so the product
// is taken in 64 bits.
int64_t PointCount(int32_t rows, int32_t cols)
{
    // Adding 1 in 64 bits keeps the largest counts exact. A 2 x 2 grid gives 3 * 3 = 9 points,
    // rows of -1 give 0, and 2147483647 on both sides gives 2^62 without overflow.
    return (int64_t(rows) + 1) * (int64_t(cols) + 1);
}

// The fraction of the mesh the i-th line of n lies at; with no cells, 0.
float Fraction(int64_t i, int32_t n)
{
    // With n = 0 the loops only reach i = 0, and this avoids a division by zero. Fraction(1, 2) is
    // 0.5.
    return n == 0 ? 0.0f : float(i) / float(n);
}
} // namespace

DistortionMesh::DistortionMesh() : numCols(2), numRows(2), structureCheckPending(false)
{
    compound = true;
    // The default 2 x 2 cells give 9 children.
    BuildStructure();
}

DistortionMesh::~DistortionMesh() = default;

void DistortionMesh::SetNumRows(int32_t value)
{
    numRows = value;
    // The rebuild waits for the next Update, so setting rows and then columns builds the grid only
    // once.
    structureCheckPending = true;
}

void DistortionMesh::SetNumCols(int32_t value)
{
    numCols = value;
    structureCheckPending = true;
}

void DistortionMesh::ReadFieldsFromArchive(IArchive& archive)
{
    Graphic::ReadFieldsFromArchive(archive);
    structureCheckPending = true;
}

void DistortionMesh::Update(int32_t timeDelta)
{
    if (structureCheckPending)
    {
        // The flag is cleared before the rebuild, so a count set by hooks during the rebuild marks
        // the mesh again for the next update and is not lost.
        structureCheckPending = false;
        if (!IsStructureValid())
            BuildStructure();
    }
    Graphic::Update(timeDelta);
}

bool DistortionMesh::IsStructureValid()
{
    // Only the number of children is compared, not their kind or names. A wrong child passes here,
    // and rendering skips its cells.
    return int64_t(actors.GetCount()) == PointCount(numRows, numCols);
}

void DistortionMesh::BuildStructure()
{
    actors.Clear();
    // A negative count builds no points.
    if (numRows < 0 || numCols < 0)
        return;
    const int64_t total = PointCount(numRows, numCols);
    // Too many for any collection: the memory failure, not a wrapped count.
    if (total > int64_t(Detail::MaxCollectionCapacity))
        Detail::CollectionTooLarge(uint64_t(total));
    // Children are made row by row. For a 2 x 2 grid, point "1;2" goes to index 1 * 3 + 2 = 5 with
    // anchor (1.0, 0.5).
    actors.SetCount(uint32_t(total));
    uint32_t index = 0;
    for (int64_t i = 0; i <= numRows; ++i)
        for (int64_t j = 0; j <= numCols; ++j)
        {
            MeshPoint* point = new MeshPoint;
            point->anchor = point->uv = Vector2(Fraction(j, numCols), Fraction(i, numRows));
            point->name = Sprintf("%lld;%lld", static_cast<long long>(i), static_cast<long long>(j));
            // Hooks of the children it replaces may have shortened the list.
            if (index >= actors.GetCount() || !actors.Put(index, point))
                delete point;
            // The index advances even for a discarded point, so later points keep their row-major
            // slots.
            ++index;
        }
}

void DistortionMesh::SetTexturePath(const std::string& path)
{
    texture.SetPath(path, *this);
}

void DistortionMesh::OnBasePathChanged()
{
    // The texture path is resolved against the new base path before the base class reacts.
    texture.Resolve(*this);
    Graphic::OnBasePathChanged();
}

void DistortionMesh::AcquireResources()
{
    if (IsPresented())
        texture.Acquire();
}

void DistortionMesh::ReleaseResources()
{
    texture.Release();
}

Vector2 DistortionMesh::GetDefaultSize()
{
    Vector2 result;
    // Without a known texture size, the base class's default size is used.
    return texture.GetTextureSize(result) ? result : Graphic::GetDefaultSize();
}

void DistortionMesh::RenderInContext(const RenderContext& context)
{
    ManagedTexture* held = texture.GetHeld();
    // Nothing is drawn without a held texture, and BeginDraw is not called, so there is no EndDraw
    // to pair.
    if (!held)
        return;
    BeginDraw(context);
    PlatformRenderer* renderer = RendererSubsystem.GetInstance();
    const int64_t count = actors.GetCount();
    // Take 2 x 2 cells and stride 3. With 9 children, cell (1,1) uses corners 4, 5, 8 and 7. With
    // only 8 children, cell (1,0) still draws, but cell (1,1) stops the loop because 6 + 1 + 1 = 8
    // is not below 8.
    const int64_t stride = int64_t(numCols) + 1;
    const int silhouette = IsSilhouette(context.blendMode) ? 1 : 0;
    // Corner indices grow with the row and the column: once a cell's last
    // corner lies past the children, so do those of every later cell.
    for (int64_t r = 0; r < numRows && stride * (r + 1) < count; ++r)
        for (int64_t c = 0; c < numCols && stride * (r + 1) + c + 1 < count; ++c)
        {
            // The corners run (r,c), (r,c+1), (r+1,c+1), (r+1,c), going round the cell.
            const int64_t corners[4] = {stride * r + c, stride * r + c + 1, stride * (r + 1) + c + 1,
                                        stride * (r + 1) + c};
            Vector2 positions[4], uvs[4];
            Color colors[4];
            bool complete = true;
            for (int k = 0; k < 4 && complete; ++k)
            {
                // A child that is not a MeshPoint drops its whole cell.
                MeshPoint* point = DynamicCast<MeshPoint>(actors[uint32_t(corners[k])]);
                if (!point)
                {
                    complete = false;
                    break;
                }
                positions[k] = point->CalcPositionInContainer();
                uvs[k] = texture.MapUV(point->uv);
                // Each point's colour is tinted by the context's colour.
                colors[k] = point->color * context.color;
            }
            if (complete)
                renderer->DrawTexturedQuad2D(held, positions, uvs, colors, silhouette);
        }
    EndDraw();
}

void DistortionMesh::Register()
{
    ClassInfo* info = GetStaticClassInfo();
    RegisterClassProperty<std::string, DistortionMesh>("TexturePath", &DistortionMesh::GetTexturePath,
                                                       [](DistortionMesh& mesh, std::string path)
                                                       { mesh.SetTexturePath(path); });
    RegisterAnimatableProperty(info, "TexturePath", TypedAnimator<std::string>::GetStaticClassInfo());
    RegisterClassProperty<int32_t, DistortionMesh>(
        "NumRows", &DistortionMesh::GetNumRows, [](DistortionMesh& mesh, int32_t n) { mesh.SetNumRows(n); });
    RegisterClassProperty<int32_t, DistortionMesh>(
        "NumCols", &DistortionMesh::GetNumCols, [](DistortionMesh& mesh, int32_t n) { mesh.SetNumCols(n); });
    SetMetadata("'Metadata::Class' {\tName '$CLASS_NAME$'\tProperties [\t\t'Metadata::PathProperty' { Name "
                "'TexturePath' Wildcard 'Image files (*.png, *.dds)|*.*;*.png;*.dds' "
                "}\t\t'Metadata::IntProperty' { Name 'NumRows' }\t\t'Metadata::IntProperty' { Name 'NumCols' "
                "}\t]}");
}

void DistortionMesh::SetMetadata(std::string text)
{
    GetStaticClassInfo()->SetMetadata(std::move(text));
}
} // namespace Qel
