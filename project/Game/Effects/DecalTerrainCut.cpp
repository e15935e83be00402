/*
 * Cuts a world decal out of the terrain surface as a plain triangle list. The tables must be built
 * first: a walk over a bit tree splits a square grid into triangles and files their corner indices
 * under four quadrant lists. A cut then lifts that grid to the terrain height around the decal,
 * clips the triangles that face the decal against its box and appends the pieces to the record.
 * Cutting only reads the tables, so one build serves many decals.
 */
#include "Game/Effects/DecalTerrainCut.h"

#include "Base/BitArray.h"
#include "Base/VertexPacking.h"
#include "Game/Effects/DecalManager.h"
#include "System/Landscape/TerrainData.h"

#include <algorithm>
#include <cmath>

namespace NDecalTerrainCut
{
// A triangle clipped by six planes keeps at most nine corners.
constexpr int kPolygonLimit = 12;
constexpr uint32_t kVertexLimit = 256;
// Both trees of a terrain node split down to one grid cell.
constexpr int kFullDepth = 12;

struct SPolygon
{
    CVector3f points[kPolygonLimit];
    int count = 0;
};

// A zero vector comes back unchanged instead of being divided by its length.
CVector3f Unit(const CVector3f& v)
{
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : v;
}

float Distance(const float plane[4], const CVector3f& p)
{
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

void SetPlane(float plane[4], const CVector3f& n, float d)
{
    plane[0] = n.x;
    plane[1] = n.y;
    plane[2] = n.z;
    plane[3] = d;
}

// A pair of opposite planes per axis at half the matching size: inside when
// every distance is 0 or more.
void BuildBoxPlanes(float planes[6][4], const CVector3f& origin, const CVector3f axes[3], const float size[3])
{
    // With the origin at 10 along an axis and a size of 4, the two distances are p - 8 and 12 - p,
    // so 8 to 12 is kept.
    for (int axis = 0; axis < 3; ++axis)
    {
        const float half = 0.5f * size[axis];
        const float at = CVector3f::Dot(axes[axis], origin);
        SetPlane(planes[2 * axis], axes[axis], half - at);
        SetPlane(planes[2 * axis + 1], -axes[axis], half + at);
    }
}

// Walks the edges a to b, starting with the one that closes the polygon, and emits a crossing
// before b so the corners stay in order. With da = 1 and db = -3 the crossing lies a quarter of
// the way along. The divisor cannot be zero because the signs differ.
void ClipAgainst(const SPolygon& in, const float plane[4], SPolygon& out)
{
    out.count = 0;
    for (int i = 0; i < in.count; ++i)
    {
        const CVector3f& a = in.points[i == 0 ? in.count - 1 : i - 1];
        const CVector3f& b = in.points[i];
        const float da = Distance(plane, a);
        const float db = Distance(plane, b);
        if ((da >= 0.0f) != (db >= 0.0f) && out.count < kPolygonLimit)
            out.points[out.count++] = a + (b - a) * (da / (da - db));
        if (db >= 0.0f && out.count < kPolygonLimit)
            out.points[out.count++] = b;
    }
}

// Nothing is left when all three corners lie outside one plane.
bool OutsideOnePlane(const float planes[6][4], const CVector3f& a, const CVector3f& b, const CVector3f& c)
{
    for (int i = 0; i < 6; ++i)
        if (Distance(planes[i], a) < 0.0f && Distance(planes[i], b) < 0.0f && Distance(planes[i], c) < 0.0f)
            return true;
    return false;
}
} // namespace NDecalTerrainCut

struct CDecalTerrainTables::SWalk
{
    const CBitArray& bits;
    uint32_t next = 0;
};

// Triangles that meet at a grid point share one vertex; -1 marks a point not used yet. The index
// equals the position in m_vertices, which lets the cutter address its lifted points straight from
// the lists.
int CDecalTerrainTables::VertexAt(int x, int z)
{
    int16_t& slot = m_indexMap[size_t(x + kSide * z)];
    if (slot < 0)
    {
        slot = int16_t(m_vertices.size());
        m_vertices.push_back({uint8_t(x), uint8_t(z), uint16_t(slot)});
    }
    return slot;
}

// Consumes one bit per triangle, parent before children: 0 files the triangle, 1 splits it.
// Running out of bits fails the build and leaves the lists partly filled.
bool CDecalTerrainTables::Refine(SWalk& walk, int apex, int left, int right)
{
    if (walk.next >= walk.bits.GetCount())
        return false;
    // Copies, not references: VertexAt may grow m_vertices and move its elements.
    const SGridVertex a = m_vertices[size_t(apex)];
    const SGridVertex l = m_vertices[size_t(left)];
    const SGridVertex r = m_vertices[size_t(right)];
    if (walk.bits.Get(walk.next++) == 0)
    {
        // A triangle counts as east or north only when all its corners reach 32; x of 32, 33, 32
        // with z of 0, 0, 1 goes to list 1.
        const bool east = a.x >= 32 && l.x >= 32 && r.x >= 32;
        const bool north = a.z >= 32 && l.z >= 32 && r.z >= 32;
        std::vector<uint16_t>& list = m_lists[size_t((east ? 1 : 0) + (north ? 2 : 0))];
        if (list.size() + 3 <= kMaxListIndices)
            list.insert(list.end(), {uint16_t(apex), uint16_t(left), uint16_t(right)});
        return true;
    }
    // The long edge runs from left to right; its midpoint must be a grid point.
    if (((l.x + r.x) | (l.z + r.z)) & 1)
        return false;
    // The midpoint becomes the apex of both halves, and the corner order keeps the parent's
    // winding. The left half must be walked first, since both halves read from the same bit
    // cursor.
    const int middle = VertexAt((l.x + r.x) / 2, (l.z + r.z) / 2);
    return Refine(walk, middle, apex, left) && Refine(walk, middle, right, apex);
}

bool CDecalTerrainTables::Build(const CBitArray& bits)
{
    m_indexMap.fill(-1);
    m_vertices.clear();
    for (auto& list : m_lists)
        list.clear();
    // These calls fix the corner indices 0 to 3 that the two root triangles below name. Both roots
    // share the diagonal 0 to 3 and are wound to face up, which the cutter's facing test relies
    // on.
    for (const auto& [x, z] : {std::pair{0, 0}, {kGridUnits, 0}, {0, kGridUnits}, {kGridUnits, kGridUnits}})
        VertexAt(x, z);
    SWalk walk{bits};
    return Refine(walk, 1, 0, 3) && Refine(walk, 2, 3, 0);
}

// Two splits halve a triangle's legs, so twelve levels halve them six times.
bool CDecalTerrainTables::BuildFromTerrainMesh()
{
    STerrainMeshData mesh;
    mesh.BuildFull(NDecalTerrainCut::kFullDepth);
    return Build(mesh.GetBits());
}

// Returns how many vertices were added, not the record's total; vertices already there are kept.
uint32_t CutWorldDecal(SDecalRecord& record, const CDecalTerrainTables& tables, const IDecalTerrain& terrain)
{
    using namespace NDecalTerrainCut;
    if (!record.description)
        return 0;
    // The decal frame: facing, side and up, square to each other.
    const CVector3f origin = record.position;
    const CVector3f direction = Unit(record.facing);
    CVector3f tangent = Unit(record.tangent);
    const CVector3f bitangent = Unit(CVector3f::Cross(direction, tangent));
    tangent = CVector3f::Cross(bitangent, direction);
    const CVector3f axes[3] = {tangent, bitangent, direction};
    const float extent[3] = {record.size[0], record.size[1], record.size[2]};
    // Both extents are divisors in the texture mapping below. The negated form also refuses NaN.
    if (!(extent[0] > 0.0f) || !(extent[1] > 0.0f))
        return 0;
    float planes[6][4];
    BuildBoxPlanes(planes, origin, axes, extent);

    const SDecalDescription& description = *record.description;
    const float rect[4] = {description.uvMin[0], description.uvMin[1], description.uvMax[0] - description.uvMin[0],
                           description.uvMax[1] - description.uvMin[1]};

    // The 8 x 8 square around the decal, from the truncated position.
    const float x0 = std::trunc(origin.x) - 4.0f;
    // Truncation goes toward zero: 10.7 starts the square at 6, -10.7 at -14.
    const float z0 = std::trunc(origin.z) - 4.0f;
    const std::vector<CDecalTerrainTables::SGridVertex>& grid = tables.GetVertices();
    std::vector<CVector3f> points(grid.size());
    for (const CDecalTerrainTables::SGridVertex& vertex : grid)
    {
        CVector3f p(x0 + float(vertex.x) * CDecalTerrainTables::kSpacing, 0.0f,
                    z0 + float(vertex.z) * CDecalTerrainTables::kSpacing);
        p.y = terrain.GetHeight(p);
        points[vertex.index] = p;
    }

    const float packedTangent = PackNormalToFloat(tangent.x, tangent.y, tangent.z);
    const size_t first = record.vertices.size();
    uint32_t total = 0;
    const auto append = [&](const CVector3f& p) {
        const CVector3f normal = terrain.GetNormal(p);
        const float length = normal.Length();
        const float facing = length > 0.0f ? 255.0f * CVector3f::Dot(normal, direction) / length : 0.0f;
        // Alpha fades the decal as the ground turns away from its facing: at 60 degrees 127.5
        // becomes 127, and from 90 degrees on it is 0.
        const uint8_t colour[4] = {255, 255, 255, uint8_t(facing > 0.0f ? std::min(std::trunc(facing), 255.0f) : 0)};
        const CVector3f d = p - origin;
        const float t = CVector3f::Dot(d, tangent);
        const float b = CVector3f::Dot(d, bitangent);
        // u runs against the tangent and v along the bitangent. With an extent of 2 and a full
        // rectangle, t = 1 gives u = 0 and t = -1 gives u = 1.
        const float u = rect[0] + rect[2] * (0.5f - t / extent[0]);
        const float v = rect[1] + rect[3] * (0.5f + b / extent[1]);
        NGraphicsEngine::SStaticDecalVertex vertex = NGraphicsEngine::BuildStaticDecalVertex(p, colour, u, v, normal);
        vertex.side = packedTangent;
        vertex.zero = 0;
        record.vertices.push_back(vertex);
    };
    for (int quadrant = 0; quadrant < 4; ++quadrant)
    {
        const std::vector<uint16_t>& list = tables.GetList(quadrant);
        for (size_t i = 0; i + 3 <= list.size(); i += 3)
        {
            const CVector3f& a = points[list[i]];
            const CVector3f& b = points[list[i + 1]];
            const CVector3f& c = points[list[i + 2]];
            // Drops triangles that face away or have no area, then those a single plane rejects,
            // before the costlier clipping.
            if (!(CVector3f::Dot(CVector3f::Cross(b - a, c - a), direction) > 0.0f) ||
                OutsideOnePlane(planes, a, b, c))
                continue;
            SPolygon polygon;
            polygon.points[0] = a;
            polygon.points[1] = b;
            polygon.points[2] = c;
            polygon.count = 3;
            SPolygon scratch;
            SPolygon* in = &polygon;
            SPolygon* out = &scratch;
            for (const auto& plane : planes)
            {
                ClipAgainst(*in, plane, *out);
                std::swap(in, out);
            }
            // A triangle can pass the quick test and still miss the box near a corner, leaving too
            // few corners here.
            if (in->count < 3)
                continue;
            const uint32_t fan = 3u * uint32_t(in->count - 2);
            // Five corners make three triangles, so nine vertices. The total stays below 256, at
            // most 255 or 85 triangles; the first polygon that would pass that ends the whole cut,
            // and what was appended stays.
            if (total + fan >= kVertexLimit)
                return uint32_t(record.vertices.size() - first);
            // A triangle clipped by planes stays convex, so a fan around its first corner covers
            // it.
            for (int k = 2; k < in->count; ++k)
            {
                append(in->points[0]);
                append(in->points[k - 1]);
                append(in->points[k]);
            }
            total += fan;
        }
    }
    return uint32_t(record.vertices.size() - first);
}
