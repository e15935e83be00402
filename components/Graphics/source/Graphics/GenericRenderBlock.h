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

// One draw call of a skinned block: a range of geometry and its bones.
struct SGenericSkinBatch
{
    uint32_t indexCount = 0;
    uint32_t firstVertex = 0;
    std::vector<uint16_t> bones;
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

    std::string kindName = "Diffuse";
    CMaterial material;
    uint32_t sortKey = 0;
    std::vector<SGenericVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<SGenericSkinBatch> skinBatches;
    uint8_t deformTable[256];
    uint8_t extra[2] = {0, 0};
    // Filled by generic models once they carry material types.
    std::string materialType;
    std::vector<SGenericParameter> parameters;
};
} // namespace NGraphicsEngine
