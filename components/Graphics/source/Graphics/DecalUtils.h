#pragma once
// Decal geometry: a decal box projected onto the triangles of a render block.
// Static decals clip the triangles to the box; skinned decals keep whole
// triangles and copy each vertex's skinning data. Each job owns its projector;
// nothing here allocates per triangle.
#include "Base/Vector.h"

#include <cstdint>

class CMatrix4f;

namespace NLibrary
{
class CStream;
}
namespace NModelSystem
{
class CMetaDataDeform;
}

namespace NGraphicsEngine
{
class CRenderBlock;

// Deformation slot j of a deformable block's shader uses the weight named by
// entry j; 0xFF names none.
class CDeformTable
{
public:
    static constexpr uint32_t kSlots = 256;
    static constexpr uint32_t kFileBytes = kSlots * 4;

    CDeformTable();
    virtual ~CDeformTable() = default;
    // 256 u32 values, the low byte of each kept. Exactly 1,024 bytes or false
    // (the table is then left as it was).
    virtual bool Read(NLibrary::CStream& stream);

    uint8_t entries[kSlots];
};

// The process-wide deformation key counter every deformable kind takes its
// blocks' keys from: each call answers the next key.
uint32_t TakeDeformationKey();

// The decal's box: projected along A, B its side. World space for static
// decals, the model's space for skinned ones.
struct SDecalBox
{
    CVector3f centre;
    CVector3f axisA;
    CVector3f axisB;
    float width = 1.0f;
    float height = 1.0f;
    float frontDepth = 0.5f;
    float backDepth = 0.5f;
};

// A texture atlas cell: u start, v start, u size, v size.
struct SDecalAtlasRect
{
    float uStart = 0.0f;
    float vStart = 0.0f;
    float uSize = 1.0f;
    float vSize = 1.0f;
};

struct SDecalProjector
{
    static constexpr uint32_t kMaxVertices = 256;
    static constexpr uint32_t kMaxIndices = 768;
    // The clipped polygons stop one short of the vertex array's end.
    static constexpr uint32_t kClipVertexLimit = 255;
    // No triangle is selected once the list holds more than this.
    static constexpr uint32_t kSelectIndexLimit = 765;

    CVector3f centre;
    CVector3f a;
    CVector3f b;
    CVector3f c;
    // n.x, n.y, n.z, d: inside when n . x + d >= 0. Order: +B, -B, +C, -C,
    // back (A), front (-A).
    float planes[6][4] = {};
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    CVector3f positions[kMaxVertices];
    CVector3f normals[kMaxVertices];
    uint8_t colours[kMaxVertices][4] = {};
    uint16_t indices[kMaxIndices] = {};
    float uScale = 1.0f;
    float vScale = 1.0f;
    float uOffset = 0.5f;
    float vOffset = 0.5f;
};

// A blend element offset of a layout that has none.
constexpr uint32_t kNoDecalElement = UINT32_MAX;

// The vertices and triangles of one block as the fitting reads them.
struct SDecalBlockSource
{
    const uint8_t* positions = nullptr;
    uint32_t positionStride = 0;
    // Where a position-stream vertex keeps its blend weights and indices (4
    // bytes each); kNoDecalElement when the layout has none.
    uint32_t weightsOffset = kNoDecalElement;
    uint32_t bonesOffset = kNoDecalElement;
    const uint8_t* normals = nullptr;
    uint32_t normalStride = 0;
    const uint16_t* indices = nullptr;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    CRenderBlock* block = nullptr;
    bool sharedBuffer = false;
    float weights[256] = {};
};

// 36 bytes: what the DecalSimple kind draws.
struct SStaticDecalVertex
{
    float position[3];
    float colour;
    float u;
    float v;
    float normal;
    float side;
    uint32_t zero;
};
static_assert(sizeof(SStaticDecalVertex) == 36);

// 36 bytes: what the DecalSkinned kind draws.
struct SSkinnedDecalVertex
{
    float position[3];
    uint8_t weights[4];
    uint8_t bones[4];
    uint8_t normal[4];
    uint8_t tangent[4];
    float u;
    float v;
};
static_assert(sizeof(SSkinnedDecalVertex) == 36);

// Where fitted vertices go: a fixed array and how much of it is used.
template <class T> struct TDecalOutput
{
    T* vertices = nullptr;
    uint32_t capacity = 0;
    uint32_t count = 0;
};

// The decal system's vertex builder: position, the colour bytes packed at 6
// bits, (u, v), the packed normal; the side word and the last word 0.
SStaticDecalVertex BuildStaticDecalVertex(const CVector3f& position, const uint8_t colour[4], float u,
                                          float v, const CVector3f& normal);

// Static: the box taken into the target's space by the inverse of its world.
void SetupProjector(SDecalProjector& projector, const CMatrix4f& targetWorld, const SDecalBox& box);
void SetupProjectorInModelSpace(SDecalProjector& projector, const SDecalBox& box);
void ApplyAtlasRect(SDecalProjector& projector, const SDecalAtlasRect& rect);

// Streams 0 and 1 of the block. The vertices are read from the device's CPU
// copies, so worker jobs may read them while the main thread draws: nothing
// is locked on the device. Kinds with the deformation flag get the weights of
// the metadata their table names. False (nothing held) without both streams
// and the indices.
bool LockBlockSource(CRenderBlock& block, const NModelSystem::CMetaDataDeform* metadata,
                     SDecalBlockSource& source);
void UnlockBlockSource(SDecalBlockSource& source);

// Whether each position-stream vertex holds blend weights and indices.
bool HasDecalBlendElements(const SDecalBlockSource& source);
// The bytes of one position-stream vertex the fitting reads: the position,
// and the blend elements where the layout has them.
uint32_t DecalPositionVertexBytes(const SDecalBlockSource& source);

// Clips each front-facing triangle into the box; stops at the vertex cap.
void ClipSourceToProjector(SDecalProjector& projector, const SDecalBlockSource& source);
// Triangles of either facing with a vertex strictly inside every plane.
void SelectSourceTriangles(SDecalProjector& projector, const SDecalBlockSource& source);

// A plain triangle list appended to the output; 0 (nothing appended) when the
// output cannot take it.
uint32_t FitStaticDecal(SDecalProjector& projector, const CMatrix4f& targetWorld, const SDecalBox& box,
                        const SDecalBlockSource& source, const SDecalAtlasRect* atlas,
                        TDecalOutput<SStaticDecalVertex>& output);
// False, with a warning and nothing appended, when the output is too small or
// the source's layout has no blend weights and indices to copy.
bool FitSkinnedDecal(SDecalProjector& projector, const SDecalBox& box, const SDecalBlockSource& source,
                     const SDecalAtlasRect* atlas, TDecalOutput<SSkinnedDecalVertex>& output);
} // namespace NGraphicsEngine
