#include "Graphics/GenericRenderBlock.h"

#include "Base/Debug.h"
#include "Base/Stream.h"
#include "Base/VertexPacking.h"
#include "Graphics/VertexStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace NGraphicsEngine
{
namespace
{
void SwapGenericWords(void* words, int count)
{
    auto* bytes = static_cast<uint8_t*>(words);
    for (int i = 0; i < count; ++i, bytes += 4)
    {
        std::swap(bytes[0], bytes[3]);
        std::swap(bytes[1], bytes[2]);
    }
}

bool ReadGenericWord(NLibrary::CStream& stream, uint32_t& value)
{
    return NLibrary::ReadInt32(stream, value) == 4;
}

// A count of records of the given size that the stream can actually hold.
bool ReadGenericCount(NLibrary::CStream& stream, uint32_t& count, uint64_t recordBytes, const char* what)
{
    if (!ReadGenericWord(stream, count))
        return false;
    if (FitsInStream(stream, uint64_t(count) * recordBytes))
        return true;
    DebugPrintf("Generic render block: %u %s do not fit in the file\n", count, what);
    return false;
}

bool ReadSkinBatch(NLibrary::CStream& stream, SGenericSkinBatch& batch)
{
    uint32_t boneCount = 0;
    if (!ReadGenericWord(stream, batch.indexCount) || !ReadGenericWord(stream, batch.firstVertex) ||
        !ReadGenericCount(stream, boneCount, 2, "bones"))
        return false;
    batch.bones.assign(boneCount, 0xFFFF);
    return NLibrary::ReadUInt16Array(stream, batch.bones.data(), boneCount) == size_t(boneCount) * 2;
}

float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
} // namespace

void SwapGenericVertex(SGenericVertex& vertex)
{
    SwapGenericWords(vertex.position, 21);
    SwapGenericWords(vertex.uv0, 13);
    SwapGenericWords(vertex.colour, 8);
}

void GenericToGeneralVertex(const SGenericVertex& v, void* out)
{
    const float* n = v.normal;
    const float* t = v.tangent;
    const float cross[3] = {n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
    float tangent = PackNormalToFloat(t[0], t[1], t[2]);
    if (Dot3(cross, v.binormal) < 0.0f)
        tangent = -tangent;
    const float words[10] = {
        v.position[0], v.position[1],
        v.position[2], v.uv0[0],
        v.uv0[1],      v.uv1[0],
        v.uv1[1],      PackNormalToFloat(n[0], n[1], n[2]),
        tangent,       PackUnitFloatsTo6Bit(v.colour[0], v.colour[1], v.colour[2], v.colour[3])};
    std::memcpy(out, words, sizeof(words));
}

CGenericRenderBlock::CGenericRenderBlock() { std::memset(deformTable, 0xFF, sizeof(deformTable)); }

void CGenericRenderBlock::Clear()
{
    vertices.clear();
    indices.clear();
    skinBatches.clear();
    std::memset(deformTable, 0xFF, sizeof(deformTable));
}

bool CGenericRenderBlock::Read(NLibrary::CStream& stream)
{
    kindName.clear();
    if (NLibrary::ReadString(stream, kindName) == 0 || !material.Read(stream) ||
        !ReadGenericWord(stream, sortKey))
        return false;
    size_t got = 0;
    stream.Read(extra, 1, 2, &got);
    if (got != 2)
        return false;

    uint32_t count = 0;
    if (!ReadGenericCount(stream, count, sizeof(SGenericVertex), "vertices"))
        return false;
    vertices.resize(count);
    stream.Read(vertices.data(), sizeof(SGenericVertex), count, &got);
    if (got != size_t(count) * sizeof(SGenericVertex))
        return false;
    if (NLibrary::g_readBigEndian)
        for (SGenericVertex& vertex : vertices)
            SwapGenericVertex(vertex);

    if (!ReadGenericCount(stream, count, 2, "indices"))
        return false;
    indices.resize(count);
    if (NLibrary::ReadUInt16Array(stream, indices.data(), count) != size_t(count) * 2)
        return false;

    // A batch takes at least its three counts.
    if (!ReadGenericCount(stream, count, 12, "skin batches"))
        return false;
    skinBatches.resize(count);
    for (SGenericSkinBatch& batch : skinBatches)
        if (!ReadSkinBatch(stream, batch))
            return false;

    uint32_t table[256] = {};
    if (NLibrary::ReadInt32Array(stream, reinterpret_cast<int32_t*>(table), 256) != sizeof(table))
        return false;
    for (int i = 0; i < 256; ++i)
        deformTable[i] = uint8_t(table[i] & 0xFF);
    return true;
}
} // namespace NGraphicsEngine
