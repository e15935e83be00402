#pragma once
// The kind-neutral, editable form of a render block: what generic model files
// hold and what a kind's CreateFromGeneric turns into a drawable block.
#include "Graphics/Material.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NLibrary
{
class CStream;
}

namespace NGraphicsEngine
{
struct SDeviceContext;
struct SBoneMatrix;
class IRenderBlock;

// 196 bytes in memory and in files. The two byte ranges are never swapped.
struct SGenericVertex
{
    float position[3];
    float normal[3];
    float tangent[3];
    float binormal[3];
    float values0[9];
    uint8_t bytes0[12];
    float uv0[2];
    float uv1[2];
    float values1[9];
    uint8_t bytes1[16];
    float colour[4];
    float values2[4];
};
static_assert(sizeof(SGenericVertex) == 196, "generic vertices are 196 bytes in files");

// Big-endian data: every 32-bit word swapped, the byte ranges left alone.
void SwapGenericVertex(SGenericVertex& vertex);

// The 40-byte General vertex: position, both UV pairs, packed normal, packed
// tangent (negated for a left-handed frame), packed colour.
void GenericToGeneralVertex(const SGenericVertex& vertex, void* out);

// One draw call of a skinned block: a range of geometry and the palette
// indices of its bones (0xFFFF marks an empty slot).
class CSkinBatch
{
public:
    static constexpr uint32_t kDefaultBoneCount = 42;
    static constexpr uint16_t kEmptyBone = 0xFFFF;

    CSkinBatch();
    CSkinBatch(uint32_t indices, uint32_t first, std::vector<uint16_t> boneList);
    CSkinBatch(const CSkinBatch& other);
    CSkinBatch& operator=(const CSkinBatch& other);
    virtual ~CSkinBatch() = default;

    // Index count, first vertex, bone count and the bones; a count the stream
    // cannot hold fails. The array only grows, so a smaller batch read after
    // a larger one keeps its storage.
    virtual bool Read(NLibrary::CStream& stream);
    virtual bool Write(NLibrary::CStream& stream) const;

    uint32_t boneCount = kDefaultBoneCount;
    uint32_t indexCount = 0;
    uint32_t firstVertex = 0;
    // At least boneCount entries.
    std::vector<uint16_t> bones;
    // An upload that had to cut the bones has said so.
    mutable bool overLongReported = false;
};

// A named material parameter; integers, floats and three-float vectors.
struct SGenericParameter
{
    std::string name;
    int32_t integer = 0;
    float values[3] = {};
};

class CGenericRenderBlock
{
public:
    CGenericRenderBlock();
    virtual ~CGenericRenderBlock() = default;

    // Field by field; a field cut short or a count the stream cannot hold
    // fails the read instead of leaving garbage behind.
    virtual bool Read(NLibrary::CStream& stream);
    virtual bool Write(NLibrary::CStream&) { return false; }
    void Clear();
    // Eight corners (minus signs from bits 0, 1, 2 of the corner number),
    // diagonal normals, UVs from x and y, grey colour s; twelve triangles.
    void MakeBox(float hx, float hy, float hz, float shade);

    std::string kindName = "Diffuse";
    CMaterial material;
    uint32_t sortKey = 0;
    std::vector<SGenericVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<CSkinBatch> skinBatches;
    uint8_t deformTable[256];
    uint8_t extra[2] = {0, 0};
    // Filled by generic models once they carry material types.
    std::string materialType;
    std::vector<SGenericParameter> parameters;
};

// Vertex registers of a batch's bones: three per bone from register 10. A
// batch addresses at most 42 bones, so it never reaches the constants above.
constexpr uint32_t kBonePaletteRegister = 10;
constexpr uint32_t kBonePaletteSlots = 42;

// Slot i gets the palette's matrix of bone i (empty slots stay as they are)
// or, without a palette, the identity. A bone past the palette's count gets
// the identity too.
void UploadBonePalette(SDeviceContext* context, const CSkinBatch& batch, const SBoneMatrix* palette,
                       uint32_t paletteCount);

// A tube along a path: one ring of cross-section points per path point (the
// ring closes on its first point), P x (R + 1) General vertices and
// (P - 1) x R x 6 indices.
struct SExtrudedMesh
{
    std::vector<uint8_t> vertices; // 40 bytes each
    std::vector<uint16_t> indices;
    uint32_t VertexCount() const { return uint32_t(vertices.size() / 40); }
};
// False (nothing built) with fewer than two path points, no cross-section
// point, or more vertices than 16-bit indices reach.
bool BuildExtrudedMesh(const float* path, uint32_t pathCount, const float* section, uint32_t sectionCount,
                       float uScale, float vScale, SExtrudedMesh& out);
// The owner's General block gets static buffers of the mesh (the old ones
// released); a null block is created through the factory's General kind.
// False when there is no General kind or nothing to build.
bool UploadExtrudedMesh(const SExtrudedMesh& mesh, IRenderBlock*& block);
} // namespace NGraphicsEngine
