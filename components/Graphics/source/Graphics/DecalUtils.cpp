/*
 * Makes decal geometry by projecting a box onto the triangles of a render block. A block source
 * first gathers pointers and counts from the block's buffers. A fit then sets up the projector in
 * the target's model space, applies an optional atlas rectangle and appends vertices to the
 * output. The static fit cuts triangles at the six box planes; the skinned fit keeps whole source
 * triangles, so that their vertices keep their weights and bones. The projector is the work area
 * of both, and its setup discards the previous result.
 */
#include "Graphics/DecalUtils.h"

#include "Base/Debug.h"
#include "Base/Matrix.h"
#include "Base/Stream.h"
#include "Base/VertexPacking.h"
#include "Graphics/MetaDataDeform.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace NGraphicsEngine
{
namespace
{
// A triangle clipped by six planes has at most nine corners.
constexpr int kDecalPolygonLimit = 12;

// A convex polygon with its corners in order; positions and normals are parallel arrays of which
// the first count entries are valid.
struct SDecalPolygon
{
    CVector3f positions[kDecalPolygonLimit];
    CVector3f normals[kDecalPolygonLimit];
    int count = 0;
};

// Signed distance for a unit normal: positive or zero is the side that clipping keeps.
float DecalPlaneDistance(const float plane[4], const CVector3f& p)
{
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

void SetDecalPlane(float plane[4], const CVector3f& n, float d)
{
    plane[0] = n.x;
    plane[1] = n.y;
    plane[2] = n.z;
    plane[3] = d;
}

// Sutherland-Hodgman against one plane; the normals follow the positions.
void ClipDecalPolygon(const SDecalPolygon& in, const float plane[4], SDecalPolygon& out)
{
    // The output must be a different polygon from the input, since it is written while the input
    // is still being read. An empty input gives an empty output, so the caller can run all planes
    // without testing in between.
    out.count = 0;
    if (in.count == 0)
        return;
    float distances[kDecalPolygonLimit];
    for (int i = 0; i < in.count; ++i)
        distances[i] = DecalPlaneDistance(plane, in.positions[i]);
    for (int i = 0; i < in.count; ++i)
    {
        const int previous = i == 0 ? in.count - 1 : i - 1;
        const bool inside = distances[i] >= 0.0f;
        const bool previousInside = distances[previous] >= 0.0f;
        if (inside != previousInside && out.count < kDecalPolygonLimit)
        {
            // The two distances have different sides, so the divisor is not zero. With distances 3
            // and -1 the cut lies at t = 3 / (3 - -1) = 0.75 of the way from the previous corner.
            const float t = distances[previous] / (distances[previous] - distances[i]);
            out.positions[out.count] =
                in.positions[previous] + (in.positions[i] - in.positions[previous]) * t;
            // Interpolated normals are not brought back to unit length here.
            out.normals[out.count] = in.normals[previous] + (in.normals[i] - in.normals[previous]) * t;
            ++out.count;
        }
        if (inside && out.count < kDecalPolygonLimit)
        {
            out.positions[out.count] = in.positions[i];
            out.normals[out.count] = in.normals[i];
            ++out.count;
        }
    }
}

CVector3f ReadDecalPosition(const SDecalBlockSource& source, uint32_t index)
{
    float p[3];
    std::memcpy(p, source.positions + size_t(index) * source.positionStride, sizeof(p));
    return CVector3f(p[0], p[1], p[2]);
}

CVector3f ReadDecalNormal(const SDecalBlockSource& source, uint32_t index)
{
    // The four bytes are copied into a float because the unpacking function takes the packed
    // normal in that form.
    float packed = 0.0f;
    std::memcpy(&packed, source.normals + size_t(index) * source.normalStride, 4);
    CVector3f n;
    UnpackNormalFromFloat(packed, n.x, n.y, n.z);
    return n;
}

// The triangle's indices, false when one names a vertex the source lacks.
bool ReadDecalTriangle(const SDecalBlockSource& source, uint32_t first, uint32_t out[3])
{
    for (int k = 0; k < 3; ++k)
    {
        out[k] = source.indices[first + uint32_t(k)];
        if (out[k] >= source.vertexCount)
            return false;
    }
    return true;
}

// Not normalised: its length is twice the triangle's area, so a degenerate triangle gives zero and
// fails the callers' tests.
CVector3f DecalFaceNormal(const CVector3f p[3]) { return CVector3f::Cross(p[1] - p[0], p[2] - p[0]); }

// The polygon as a fan after the stored vertices; false at the vertex cap.
bool AppendDecalPolygon(SDecalProjector& projector, const SDecalPolygon& polygon)
{
    const uint32_t n = uint32_t(polygon.count);
    const uint32_t base = projector.vertexCount;
    // Needs at least three corners, or n - 2 would wrap. Both limits are tested before anything is
    // written, so a polygon goes in whole or not at all.
    if (base + n > SDecalProjector::kClipVertexLimit ||
        projector.indexCount + (n - 2) * 3 > SDecalProjector::kMaxIndices)
        return false;
    // A fan around the first corner: five corners give (0,1,2), (0,2,3), (0,3,4), which is n - 2 =
    // 3 triangles and 9 indices.
    for (uint32_t i = 2; i < n; ++i)
    {
        projector.indices[projector.indexCount++] = uint16_t(base);
        projector.indices[projector.indexCount++] = uint16_t(base + i - 1);
        projector.indices[projector.indexCount++] = uint16_t(base + i);
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        projector.positions[base + i] = polygon.positions[i];
        projector.normals[base + i] = polygon.normals[i];
        std::memset(projector.colours[base + i], 255, 4);
    }
    projector.vertexCount += n;
    return true;
}

// Usable elements of a stream from its byte offset: each needs `need` bytes.
uint32_t DecalStreamElements(const NPlatform::CBuffer& buffer, uint32_t offset, uint32_t stride,
                             uint32_t need)
{
    const uint32_t size = buffer.GetDesc().size;
    // The size test comes first so that the unsigned subtraction below cannot wrap. For size 100,
    // offset 4, stride 16 and need 12 the result is 84 / 16 + 1 = 6, and the sixth element ends at
    // byte 96.
    if (stride == 0 || size < offset + need)
        return 0;
    return (size - offset - need) / stride + 1;
}
} // namespace

uint32_t TakeDeformationKey()
{
    static std::atomic<uint32_t> counter{0};
    // Returns the value before the increment, so the first key is 0 and keys repeat only after the
    // 32-bit counter wraps. Relaxed order is enough because only the uniqueness of the number
    // matters, not the order of other memory.
    return counter.fetch_add(1, std::memory_order_relaxed);
}

CDeformTable::CDeformTable() { std::memset(entries, 0xFF, sizeof(entries)); }

bool CDeformTable::Read(NLibrary::CStream& stream)
{
    int32_t words[kSlots];
    // A short read leaves the entries as they were, since they are written only after the whole
    // table has arrived.
    if (NLibrary::ReadInt32Array(stream, words, kSlots) != kFileBytes)
        return false;
    for (uint32_t j = 0; j < kSlots; ++j)
        entries[j] = uint8_t(uint32_t(words[j]) & 0xFF);
    return true;
}

SStaticDecalVertex BuildStaticDecalVertex(const CVector3f& position, const uint8_t colour[4], float u,
                                          float v, const CVector3f& normal)
{
    // Zeroes the fields not set below, among them side, which FitStaticDecal fills in afterwards.
    SStaticDecalVertex out{};
    out.position[0] = position.x;
    out.position[1] = position.y;
    out.position[2] = position.z;
    out.colour =
        PackUnitFloatsTo6Bit(colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, colour[3] / 255.0f);
    out.u = u;
    out.v = v;
    out.normal = PackNormalToFloat(normal.x, normal.y, normal.z);
    return out;
}

void SetupProjectorInModelSpace(SDecalProjector& projector, const SDecalBox& box)
{
    const CVector3f centre = box.centre;
    CVector3f a = box.axisA.Normalized();
    CVector3f b = box.axisB.Normalized();
    // The given axes need not be perpendicular: a keeps its direction, c is made perpendicular to
    // both, and b is then rebuilt from c and a. They must not be parallel, as their cross product
    // then has no direction.
    const CVector3f c = CVector3f::Cross(a, b).Normalized();
    b = CVector3f::Cross(c, a);
    projector.centre = centre;
    projector.a = a;
    projector.b = b;
    projector.c = c;
    const float halfWidth = box.width * 0.5f;
    const float halfHeight = box.height * 0.5f;
    const float bc = CVector3f::Dot(b, centre);
    const float cc = CVector3f::Dot(c, centre);
    const float ac = CVector3f::Dot(a, centre);
    // The planes face inwards, so a point in the box has no negative distance. For the first, b.p
    // + halfWidth - b.centre >= 0 means that the point lies at most halfWidth behind the centre
    // along b. Along a the box reaches frontDepth forward and backDepth backward.
    SetDecalPlane(projector.planes[0], b, halfWidth - bc);
    SetDecalPlane(projector.planes[1], -b, halfWidth + bc);
    SetDecalPlane(projector.planes[2], c, halfHeight - cc);
    SetDecalPlane(projector.planes[3], -c, halfHeight + cc);
    SetDecalPlane(projector.planes[4], -a, box.frontDepth + ac);
    SetDecalPlane(projector.planes[5], a, box.backDepth - ac);
    projector.vertexCount = 0;
    projector.indexCount = 0;
    // A box without width or height gets scale 0 instead of a division by zero; the coordinate
    // then stays at its offset.
    projector.uScale = box.width != 0.0f ? 1.0f / box.width : 0.0f;
    projector.vScale = box.height != 0.0f ? 1.0f / box.height : 0.0f;
    projector.uOffset = 0.5f;
    projector.vOffset = 0.5f;
}

void SetupProjector(SDecalProjector& projector, const CMatrix4f& targetWorld, const SDecalBox& box)
{
    CMatrix4f inverse = targetWorld;
    inverse.Invert();
    SDecalBox local = box;
    // Only the centre and the axes are transformed. Width, height and depths are taken over as
    // they are and so count in model units.
    local.centre = CVector3f::TransformCoord(box.centre, inverse);
    local.axisA = CVector3f::TransformNormal(box.axisA, inverse);
    local.axisB = CVector3f::TransformNormal(box.axisB, inverse);
    SetupProjectorInModelSpace(projector, local);
}

void ApplyAtlasRect(SDecalProjector& projector, const SDecalAtlasRect& rect)
{
    // Maps the 0 to 1 range of the box into the rectangle, so it must follow the projector setup,
    // which resets these values. With uSize 0.25 and uStart 0.5 the offset becomes 0.25 * 0.5 +
    // 0.5 = 0.625, the middle of 0.5 to 0.75. A second call would nest one rectangle in the other.
    projector.uScale *= rect.uSize;
    projector.vScale *= rect.vSize;
    projector.uOffset = rect.uSize * projector.uOffset + rect.uStart;
    projector.vOffset = rect.vSize * projector.vOffset + rect.vStart;
}

bool LockBlockSource(CRenderBlock& block, const NModelSystem::CMetaDataDeform* metadata,
                     SDecalBlockSource& source)
{
    // Starts from a cleared source, so a false return leaves no pointers of an earlier block in
    // it.
    source = SDecalBlockSource();
    SVertexBufferResource* positionBuffer = nullptr;
    SVertexBufferResource* normalBuffer = nullptr;
    uint32_t positionStride = 0, positionOffset = 0, normalStride = 0, normalOffset = 0;
    if (!block.GetStream(0, positionBuffer, positionStride, positionOffset) ||
        !block.GetStream(1, normalBuffer, normalStride, normalOffset))
        return false;
    SIndexBufferResource* indexBuffer = block.GetIndexBuffer();
    const NPlatform::CBuffer* positions = positionBuffer ? positionBuffer->Buffer() : nullptr;
    const NPlatform::CBuffer* normals = normalBuffer ? normalBuffer->Buffer() : nullptr;
    const NPlatform::CBuffer* indices = indexBuffer ? indexBuffer->Buffer() : nullptr;
    if (!positions || !normals || !indices)
        return false;
    uint32_t weightsOffset = kNoDecalElement, bonesOffset = kNoDecalElement;
    if (block.GetBlendElements(weightsOffset, bonesOffset))
    {
        source.weightsOffset = weightsOffset;
        source.bonesOffset = bonesOffset;
    }
    // Must be set before the vertex count is worked out: DecalPositionVertexBytes compares the
    // blend offsets with this stride.
    source.positionStride = positionStride;
    // Counts as far as the bytes really go, so a short buffer is never read past.
    const uint32_t vertexCount = std::min(
        {uint32_t(std::max(positionBuffer->vertexCount, 0)),
         DecalStreamElements(*positions, positionOffset, positionStride, DecalPositionVertexBytes(source)),
         DecalStreamElements(*normals, normalOffset, normalStride, 4)});
    // The index data is read as 16-bit values, hence the division by 2. A negative count is raised
    // to 0 before the cast, which would otherwise make it huge.
    const uint32_t indexCount =
        std::min(uint32_t(std::max(indexBuffer->indexCount, 0)), indices->GetDesc().size / 2);
    // These pointers refer to the buffers' own copies and are not owned, so the source must not be
    // used after the buffers are gone.
    source.positions = positions->GetCopy() + positionOffset;
    source.normals = normals->GetCopy() + normalOffset;
    source.normalStride = normalStride;
    source.indices = reinterpret_cast<const uint16_t*>(indices->GetCopy());
    source.vertexCount = vertexCount;
    // Drops an incomplete triangle at the end: 100 indices become 99.
    source.indexCount = indexCount - indexCount % 3;
    source.block = &block;
    source.sharedBuffer = positionBuffer == normalBuffer;
    const IRenderBlockType* type = block.GetType();
    const CDeformTable* table = block.GetDeformTable();
    // Weights are looked up only for a deforming block type that has both metadata and a table;
    // otherwise they keep their default values.
    if (type && (type->GetFlags() & kRenderFlagDeformation) && metadata && table)
        for (uint32_t j = 0; j < CDeformTable::kSlots; ++j)
            source.weights[j] = metadata->GetWeight(table->entries[j]);
    return true;
}

// Nothing has to be released, as the source only borrows pointers; clearing it makes later fits
// find no positions and stop.
void UnlockBlockSource(SDecalBlockSource& source) { source = SDecalBlockSource(); }

bool HasDecalBlendElements(const SDecalBlockSource& source)
{
    const auto fits = [&](uint32_t offset) {
        // Each element takes 4 bytes and must end within the stride: with stride 20, offset 16
        // fits and 17 does not. Testing offset <= stride first keeps the subtraction from
        // wrapping.
        return offset != kNoDecalElement && offset <= source.positionStride &&
               source.positionStride - offset >= 4;
    };
    return fits(source.weightsOffset) && fits(source.bonesOffset);
}

uint32_t DecalPositionVertexBytes(const SDecalBlockSource& source)
{
    if (!HasDecalBlendElements(source))
        return 12;
    // The bytes of a vertex that are really read, up to the end of its furthest element: weights
    // at 12 and bones at 16 give 20.
    return std::max({12u, source.weightsOffset + 4, source.bonesOffset + 4});
}

void ClipSourceToProjector(SDecalProjector& projector, const SDecalBlockSource& source)
{
    if (!source.positions || !source.normals || !source.indices)
        return;
    for (uint32_t first = 0; first + 3 <= source.indexCount; first += 3)
    {
        uint32_t corners[3];
        if (!ReadDecalTriangle(source, first, corners))
            continue;
        SDecalPolygon polygon;
        CVector3f p[3];
        for (int k = 0; k < 3; ++k)
        {
            p[k] = ReadDecalPosition(source, corners[k]);
            polygon.positions[k] = p[k];
            polygon.normals[k] = ReadDecalNormal(source, corners[k]);
        }
        polygon.count = 3;
        // Keeps only triangles whose face normal points along a. Written as a negated greater-than
        // so that a NaN is rejected too, along with edge-on and degenerate triangles.
        if (!(CVector3f::Dot(projector.a, DecalFaceNormal(p)) > 0.0f))
            continue;
        SDecalPolygon scratch;
        SDecalPolygon* in = &polygon;
        SDecalPolygon* out = &scratch;
        // The two polygons swap roles after each plane, so in always points to the latest result,
        // also after the last one.
        for (const float* plane : projector.planes)
        {
            ClipDecalPolygon(*in, plane, *out);
            std::swap(in, out);
        }
        if (in->count < 3)
            continue;
        // Stops at the first polygon that does not fit; the pieces stored before it remain and are
        // still used.
        if (!AppendDecalPolygon(projector, *in))
            return;
    }
}

void SelectSourceTriangles(SDecalProjector& projector, const SDecalBlockSource& source)
{
    if (!source.positions || !source.indices)
        return;
    for (uint32_t first = 0; first + 3 <= source.indexCount; first += 3)
    {
        // Tested once per triangle, before its three indices are added, so the final count can
        // pass the limit by up to three.
        if (projector.indexCount > SDecalProjector::kSelectIndexLimit)
            return;
        uint32_t corners[3];
        if (!ReadDecalTriangle(source, first, corners))
            continue;
        CVector3f p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = ReadDecalPosition(source, corners[k]);
        if (!(std::fabs(CVector3f::Dot(projector.a, DecalFaceNormal(p))) > 0.0f))
            continue;
        // A triangle is dropped only if all its corners are on or behind one and the same plane.
        // This is a coarse test: a triangle near a box edge can pass without touching the box, but
        // none that reaches inside is lost.
        bool touches = true;
        for (const float* plane : projector.planes)
            touches =
                touches && (DecalPlaneDistance(plane, p[0]) > 0.0f ||
                            DecalPlaneDistance(plane, p[1]) > 0.0f || DecalPlaneDistance(plane, p[2]) > 0.0f);
        if (!touches)
            continue;
        // These are indices into the source's vertices, not into the projector's own, which this
        // path leaves empty.
        for (uint32_t corner : corners)
            projector.indices[projector.indexCount++] = uint16_t(corner);
    }
}

uint32_t FitStaticDecal(SDecalProjector& projector, const CMatrix4f& targetWorld, const SDecalBox& box,
                        const SDecalBlockSource& source, const SDecalAtlasRect* atlas,
                        TDecalOutput<SStaticDecalVertex>& output)
{
    SetupProjector(projector, targetWorld, box);
    if (atlas)
        ApplyAtlasRect(projector, *atlas);
    ClipSourceToProjector(projector, source);
    // Testing count against capacity first keeps the subtraction from wrapping. When there is no
    // room the output is left untouched, and the result 0 is the same as for a box that hits
    // nothing.
    if (!output.vertices || output.count > output.capacity ||
        projector.indexCount > output.capacity - output.count)
        return 0;
    const float sidePacked = PackNormalToFloat(projector.b.x, projector.b.y, projector.b.z);
    // The output has no index buffer, so shared corners are written once per index: a clipped
    // polygon of five corners takes 9 vertices.
    for (uint32_t i = 0; i < projector.indexCount; ++i)
    {
        const uint32_t index = projector.indices[i];
        // Coordinates are measured from the box centre, which gets (0.5, 0.5) when no atlas
        // rectangle is given; the sides of the box get 0 and 1.
        const CVector3f d = projector.positions[index] - projector.centre;
        const float u = -CVector3f::Dot(projector.b, d) * projector.uScale + projector.uOffset;
        const float v = CVector3f::Dot(projector.c, d) * projector.vScale + projector.vOffset;
        SStaticDecalVertex vertex = BuildStaticDecalVertex(
            projector.positions[index], projector.colours[index], u, v, projector.normals[index]);
        vertex.side = sidePacked;
        output.vertices[output.count++] = vertex;
    }
    return projector.indexCount;
}

bool FitSkinnedDecal(SDecalProjector& projector, const SDecalBox& box, const SDecalBlockSource& source,
                     const SDecalAtlasRect* atlas, TDecalOutput<SSkinnedDecalVertex>& output)
{
    if (!HasDecalBlendElements(source))
    {
        DebugPrintf(
            "Graphics/DecalUtils: WARNING: Unable to fit skinned decal; its source has no blend weights "
            "and indices (stride %u)\n",
            source.positionStride);
        return false;
    }
    // The box must already be in the model space of the source; unlike the static fit, this one
    // takes no world matrix.
    SetupProjectorInModelSpace(projector, box);
    if (atlas)
        ApplyAtlasRect(projector, *atlas);
    SelectSourceTriangles(projector, source);
    const uint32_t needed = projector.indexCount;
    if (!output.vertices || output.count > output.capacity || needed > output.capacity - output.count)
    {
        // Free entries, or 0 if the count is already past the capacity. With 30 needed and 12 free
        // the message asks for another 18.
        const uint32_t free = output.count <= output.capacity ? output.capacity - output.count : 0;
        DebugPrintf("%s(%i): WARNING: Unable to fit decal in array; need another %i entries (current: %i)\n",
                    "Graphics/DecalUtils", 167, int(needed - std::min(needed, free)), int(output.count));
        return false;
    }
    for (uint32_t i = 0; i < needed; ++i)
    {
        const uint32_t index = projector.indices[i];
        const uint8_t* skin = source.positions + size_t(index) * source.positionStride;
        const uint8_t* packedNormal = source.normals + size_t(index) * source.normalStride;
        SSkinnedDecalVertex vertex{};
        // Position, weights, bones and normal are copied byte for byte, so the decal vertex
        // carries the same skinning data as the source vertex under it.
        std::memcpy(vertex.position, skin, 12);
        std::memcpy(vertex.weights, skin + source.weightsOffset, 4);
        std::memcpy(vertex.bones, skin + source.bonesOffset, 4);
        std::memcpy(vertex.normal, packedNormal, 4);
        // Maps bytes to -1 to 1: 0 gives -1 and 255 gives 1.
        const CVector3f n(packedNormal[0] / 127.5f - 1.0f, packedNormal[1] / 127.5f - 1.0f,
                          packedNormal[2] / 127.5f - 1.0f);
        // Takes the part of b along the normal away, which leaves a tangent lying in the surface.
        const CVector3f t = (projector.b - n * CVector3f::Dot(n, projector.b)).Normalized();
        // Packs -1 to 1 into 1 to 255, with 0 at 128; adding 128 before the cast keeps the value
        // positive.
        vertex.tangent[0] = uint8_t(127.0f * t.x + 128.0f);
        vertex.tangent[1] = uint8_t(127.0f * t.y + 128.0f);
        vertex.tangent[2] = uint8_t(127.0f * t.z + 128.0f);
        vertex.tangent[3] = 0x80;
        const CVector3f position(vertex.position[0], vertex.position[1], vertex.position[2]);
        const CVector3f d = position - projector.centre;
        vertex.u = CVector3f::Dot(projector.b, d) * projector.uScale + projector.uOffset;
        vertex.v = CVector3f::Dot(projector.c, d) * projector.vScale + projector.vOffset;
        output.vertices[output.count++] = vertex;
    }
    return true;
}
} // namespace NGraphicsEngine
