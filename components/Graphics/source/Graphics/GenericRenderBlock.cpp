/*
 * Reads a block's vertices, indices, skin batches and deformation table from a stream, builds
 * boxes and swept tubes on the CPU, and hands tube geometry and bone matrices to the renderer.
 * Tube vertices are first filled in as full SGenericVertex records and then packed to the 40-byte
 * General layout, which the upload's stride must match. Counts taken from a stream are checked
 * against the bytes left before arrays grow to hold them.
 */
#include "Graphics/GenericRenderBlock.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/Stream.h"
#include "Base/StreamWrite.h"
#include "Base/VertexPacking.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockGeneral.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace NGraphicsEngine
{
namespace
{
// Reverses the bytes of each 32-bit word in place.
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
    // The product is taken in 64 bits so that a huge count cannot wrap into a small size. Callers
    // resize only after this check.
    if (FitsInStream(stream, uint64_t(count) * recordBytes))
        return true;
    DebugPrintf("Generic render block: %u %s do not fit in the file\n", count, what);
    return false;
}

float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross3(const float a[3], const float b[3], float out[3])
{
    // The result is built in a local first, so out may be the same array as a or b.
    const float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    std::memcpy(out, r, sizeof(r));
}

void Normalise3(float v[3])
{
    const float length = std::sqrt(Dot3(v, v));
    // A zero vector stays zero instead of turning into NaN.
    if (length <= 0.0f)
        return;
    for (int i = 0; i < 3; ++i)
        v[i] /= length;
}

const float* PointAt(const float* points, uint32_t i) { return points + size_t(i) * 3; }

// The tangent direction of the path at point i, and the path length up to it.
void PathDirection(const float* path, uint32_t count, uint32_t i, float d[3])
{
    // Inner points use both neighbours, the ends only one. Of five points, point 2 takes the
    // direction from 1 to 3, point 0 from 0 to 1 and point 4 from 3 to 4.
    const float* from = PointAt(path, i == 0 ? 0 : i - 1);
    const float* to = PointAt(path, i + 1 == count ? i : i + 1);
    for (int k = 0; k < 3; ++k)
        d[k] = to[k] - from[k];
    Normalise3(d);
}
} // namespace

CSkinBatch::CSkinBatch() : bones(kDefaultBoneCount, kEmptyBone) {}

CSkinBatch::CSkinBatch(uint32_t indices, uint32_t first, std::vector<uint16_t> boneList)
    : boneCount(uint32_t(boneList.size())), indexCount(indices), firstVertex(first),
      bones(std::move(boneList))
{
}

CSkinBatch::CSkinBatch(const CSkinBatch& other) { *this = other; }

CSkinBatch& CSkinBatch::operator=(const CSkinBatch& other)
{
    if (this == &other)
        return *this;
    // The overLongReported flag is not copied; the target keeps its own.
    boneCount = other.boneCount;
    indexCount = other.indexCount;
    firstVertex = other.firstVertex;
    // A new array sized to the bone count, never empty.
    bones.assign(other.bones.begin(),
                 other.bones.begin() + std::min<size_t>(other.boneCount, other.bones.size()));
    // The array has at least two entries: a batch of one bone gets a second, empty one.
    bones.resize(std::max<size_t>(boneCount, 2), kEmptyBone);
    return *this;
}

// The bone array grows when needed but never shrinks, so entries beyond boneCount can be left from
// an earlier read. Only the first boneCount entries count.
bool CSkinBatch::Read(NLibrary::CStream& stream)
{
    uint32_t count = 0;
    if (!ReadGenericWord(stream, indexCount) || !ReadGenericWord(stream, firstVertex) ||
        !ReadGenericCount(stream, count, 2, "bones"))
        return false;
    if (bones.size() < count)
        bones.resize(count, kEmptyBone);
    boneCount = count;
    return NLibrary::ReadUInt16Array(stream, bones.data(), count) == size_t(count) * 2;
}

// Writes the three words and the bone list in the order in which Read takes them.
bool CSkinBatch::Write(NLibrary::CStream& stream) const
{
    for (uint32_t word : {indexCount, firstVertex, boneCount})
        if (NLibrary::WriteInt32(stream, word) != 4)
            return false;
    return NLibrary::WriteUInt16Array(stream, bones.data(), boneCount) == size_t(boneCount) * 2;
}

// The word counts are tied to the layout of SGenericVertex; a field added or moved there has to be
// matched here.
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
    // The packed vertex has no room for the binormal, so the sign of the tangent word keeps its
    // side. With normal (0,0,1) and tangent (1,0,0) the cross product is (0,1,0): a binormal of
    // (0,1,0) keeps the sign, (0,-1,0) flips it.
    if (Dot3(cross, v.binormal) < 0.0f)
        tangent = -tangent;
    const float words[10] = {
        v.position[0], v.position[1],
        v.position[2], v.uv0[0],
        v.uv0[1],      v.uv1[0],
        v.uv1[1],      PackNormalToFloat(n[0], n[1], n[2]),
        tangent,       PackUnitFloatsTo6Bit(v.colour[0], v.colour[1], v.colour[2], v.colour[3])};
    // Writes ten floats, so out must have room for 40 bytes; their order is the General vertex
    // layout.
    std::memcpy(out, words, sizeof(words));
}

CGenericRenderBlock::CGenericRenderBlock() { std::memset(deformTable, 0xFF, sizeof(deformTable)); }

// Empties geometry, batches and table only; the kind name, material, sort key and extra bytes
// stay.
void CGenericRenderBlock::Clear()
{
    vertices.clear();
    indices.clear();
    skinBatches.clear();
    std::memset(deformTable, 0xFF, sizeof(deformTable));
}

// Builds a box from its half extents, centred on the origin. The eight corners are shared by the
// faces, so each normal points along the corner's diagonal, with components of 1/sqrt(3).
void CGenericRenderBlock::MakeBox(float hx, float hy, float hz, float shade)
{
    constexpr float kDiagonal = 0.57735f;
    sortKey = 3;
    vertices.assign(8, SGenericVertex{});
    for (int i = 0; i < 8; ++i)
    {
        // The bits of i choose the signs of x, y and z: corner 5 has bits 1 and 4 set and lies at
        // (-hx, hy, -hz).
        const float sx = (i & 1) ? -1.0f : 1.0f;
        const float sy = (i & 2) ? -1.0f : 1.0f;
        const float sz = (i & 4) ? -1.0f : 1.0f;
        SGenericVertex& v = vertices[size_t(i)];
        const float position[3] = {sx * hx, sy * hy, sz * hz};
        const float normal[3] = {sx * kDiagonal, sy * kDiagonal, sz * kDiagonal};
        const float colour[4] = {shade, shade, shade, 1.0f};
        std::memcpy(v.position, position, sizeof(position));
        std::memcpy(v.normal, normal, sizeof(normal));
        std::memcpy(v.colour, colour, sizeof(colour));
        v.uv0[0] = sx;
        v.uv0[1] = sy;
    }
    // Two triangles per face, wound so that the cross product of the first two edges points out of
    // the box. Triangle 0, 1, 3 gives +z.
    indices = {0, 1, 3, 0, 3, 2, 4, 0, 2, 4, 2, 6, 5, 4, 6, 5, 6, 7,
               1, 5, 7, 1, 7, 3, 1, 0, 4, 1, 4, 5, 7, 6, 2, 7, 2, 3};
}

// The fields must be read in file order. A false return leaves whatever was read so far in the
// block.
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
    // The vertices come in as raw bytes, so the words of a big-endian file are turned here.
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
    skinBatches.clear();
    // One batch is reused for every read. Copying it into the list trims the bones to this batch's
    // count, so leftovers of a longer earlier batch are not carried over.
    CSkinBatch scratch;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!scratch.Read(stream))
            return false;
        skinBatches.push_back(scratch);
    }

    uint32_t table[256] = {};
    if (NLibrary::ReadInt32Array(stream, reinterpret_cast<int32_t*>(table), 256) != sizeof(table))
        return false;
    // The file stores each entry as 32 bits and the low byte is kept: 0xFFFFFFFF becomes 0xFF.
    for (int i = 0; i < 256; ++i)
        deformTable[i] = uint8_t(table[i] & 0xFF);
    return true;
}

// Puts the batch's bone matrices into consecutive vertex shader registers, in the order of its
// bone list, so a vertex's bone number is a position in that list and not in the whole palette.
void UploadBonePalette(SDeviceContext* context, const CSkinBatch& batch, const SBoneMatrix* palette,
                       uint32_t paletteCount)
{
    static constexpr float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    NPlatform::CRenderDevice* device = context ? context->device : nullptr;
    if (!device)
        return;
    // The smaller of the two keeps the loop inside the array if boneCount exceeds it.
    uint32_t slots = std::min<uint32_t>(batch.boneCount, uint32_t(batch.bones.size()));
    if (slots > kBonePaletteSlots)
    {
        // More would overwrite the shared constants above the palette.
        if (!batch.overLongReported)
        {
            DebugPrintf("Skin batch of %u bones: only the first %u are uploaded\n", slots, kBonePaletteSlots);
            // Set on the batch itself, so the message appears once and not at each draw.
            batch.overLongReported = true;
        }
        slots = kBonePaletteSlots;
    }
    for (uint32_t i = 0; i < slots; ++i)
    {
        // A bone takes three registers of four floats; slot 5 starts 15 registers above the first.
        const uint32_t reg = kBonePaletteRegister + 3 * i;
        // Without a palette each slot gets the identity, empty ones included, which draws the skin
        // unposed.
        if (!palette)
        {
            device->SetVertexShaderConstantF(reg, kIdentity, 3);
            continue;
        }
        const uint16_t bone = batch.bones[i];
        // An empty slot is skipped and its registers keep their earlier contents.
        if (bone == CSkinBatch::kEmptyBone)
            continue;
        // A bone the palette does not hold would read past it.
        device->SetVertexShaderConstantF(reg, bone < paletteCount ? &palette[bone].m[0][0] : kIdentity, 3);
    }
}

bool BuildExtrudedMesh(const float* path, uint32_t pathCount, const float* section, uint32_t sectionCount,
                       float uScale, float vScale, SExtrudedMesh& out)
{
    out.vertices.clear();
    out.indices.clear();
    const uint64_t vertexCount = uint64_t(pathCount) * (sectionCount + 1);
    // 65,536 vertices are the limit because the highest 16-bit index is 65,535.
    if (!path || !section || pathCount < 2 || sectionCount < 1 || vertexCount > 0x10000)
        return false;
    out.vertices.resize(size_t(vertexCount) * 40);
    float length = 0.0f;
    for (uint32_t i = 0; i < pathCount; ++i)
    {
        const float* p = PointAt(path, i);
        if (i > 0)
        {
            const float* q = PointAt(path, i - 1);
            const float step[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
            // The running distance along the path becomes u, so the texture follows the path's
            // length and not the number of points.
            length += std::sqrt(Dot3(step, step));
        }
        float d[3];
        PathDirection(path, pathCount, i, d);
        float up[3] = {0.0f, 1.0f, 0.0f};
        // For a path running up the y axis the cross product of up and d would be close to zero
        // and give no side vector, so x serves as up instead.
        if (Dot3(d, up) > 0.99f)
        {
            up[0] = 1.0f;
            up[1] = 0.0f;
        }
        float side[3], ringUp[3];
        // Side and ringUp span the ring's plane at right angles to the path. For d = (0,0,1) they
        // come out as (1,0,0) and (0,1,0).
        Cross3(up, d, side);
        Normalise3(side);
        Cross3(d, side, ringUp);
        Normalise3(ringUp);
        // The ring closes with an extra vertex that repeats the first position with its own v.
        // With four section points, j = 4 reads point 0 again but has v = 2 * vScale where j = 0
        // has 1 * vScale; sharing one vertex would run the whole texture backwards across the last
        // side.
        for (uint32_t j = 0; j <= sectionCount; ++j)
        {
            const float* c = PointAt(section, j % sectionCount);
            // The normal is the section point's direction from the section's origin, so the
            // section should surround its origin.
            float n[3] = {c[0], c[1], c[2]};
            Normalise3(n);
            SGenericVertex v{};
            for (int k = 0; k < 3; ++k)
            {
                v.position[k] = p[k] + c[0] * side[k] + c[1] * ringUp[k] + c[2] * d[k];
                v.normal[k] = n[0] * side[k] + n[1] * ringUp[k] + n[2] * d[k];
                v.binormal[k] = d[k];
            }
            // For a section with z = 0, normal x tangent is -d while the binormal is d, so
            // GenericToGeneralVertex negates the packed tangent.
            Cross3(v.normal, d, v.tangent);
            v.uv0[0] = length * uScale;
            v.uv0[1] = (float(j) / float(sectionCount) + 1.0f) * vScale;
            v.colour[0] = v.colour[1] = v.colour[2] = v.colour[3] = 1.0f;
            GenericToGeneralVertex(v, out.vertices.data() + (size_t(i) * (sectionCount + 1) + j) * 40);
        }
    }
    // Six indices for each quad between neighbouring rings: three path points and four section
    // points make 2 * 4 * 6 = 48.
    out.indices.reserve(size_t(pathCount - 1) * sectionCount * 6);
    for (uint32_t i = 0; i + 1 < pathCount; ++i)
        for (uint32_t j = 0; j < sectionCount; ++j)
        {
            // The vertex limit above keeps these casts from cutting anything off. With four
            // section points the first quad has a = 0 and b = 5, giving triangles 5, 0, 6 and 6,
            // 0, 1.
            const auto a = uint16_t(i * (sectionCount + 1) + j);
            const auto b = uint16_t((i + 1) * (sectionCount + 1) + j);
            const uint16_t triangles[6] = {b, a, uint16_t(b + 1), uint16_t(b + 1), a, uint16_t(a + 1)};
            out.indices.insert(out.indices.end(), triangles, triangles + 6);
        }
    return true;
}

// Fills the given block, or creates a General one when the pointer is null and leaves it there for
// the caller to own.
bool UploadExtrudedMesh(const SExtrudedMesh& mesh, IRenderBlock*& block)
{
    if (mesh.vertices.empty())
        return false;
    if (!block)
    {
        CRenderBlockFactory* factory = CRenderBlockFactory::GetInstance();
        block = factory ? factory->CreateRenderBlock(MakeKeyFromString(std::string("General"))) : nullptr;
    }
    // The cast of a null pointer is null too, so one test covers a missing factory, a failed
    // creation and a block of another kind.
    auto* general = dynamic_cast<CRenderBlockGeneral*>(block);
    if (!general)
        return false;
    general->ReplaceBuffers(mesh.vertices.data(), 40, mesh.VertexCount(), mesh.indices.data(),
                            uint32_t(mesh.indices.size()));
    return true;
}
} // namespace NGraphicsEngine
