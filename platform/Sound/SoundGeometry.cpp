/*
 * Works out how much sound gets through a set of polygons along a straight line. Vertices stay in
 * the geometry's own frame; Occlude has Crosses move each polygon into the world with the current
 * scale, axes and position, then tests it as a fan of triangles. Moving the geometry therefore
 * costs only a few assignments, and each line test pays for the transform. Nothing here locks.
 */
#include "platform/Sound/SoundGeometry.h"

#include "platform/Sound/SoundPlayback.h"
#include "platform/Sound/SoundResult.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace NPlatform
{
namespace
{
using Vec3 = CSoundGeometryImpl::Vec3;

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Normalized(const Vec3& v)
{
    // A zero vector comes back as it is instead of being divided by zero.
    const float length = std::sqrt(Dot(v, v));
    return length > 0.0f ? Vec3{v[0] / length, v[1] / length, v[2] / length} : v;
}

// Moller-Trumbore, for the segment from `from` to `to` (t in [0, 1]).
bool SegmentHitsTriangle(const Vec3& from, const Vec3& to, const Vec3& a, const Vec3& b, const Vec3& c)
{
    constexpr float kEpsilon = 1e-7f;
    const Vec3 direction = Sub(to, from);
    const Vec3 edge1 = Sub(b, a);
    const Vec3 edge2 = Sub(c, a);
    const Vec3 p = Cross(direction, edge2);
    const float determinant = Dot(edge1, p);
    // Near zero the segment runs parallel to the triangle or the triangle has no area, and the
    // division below would blow up. The value also grows with the lengths of the edges and the
    // segment, so it is no pure angle test.
    if (std::fabs(determinant) < kEpsilon)
        return false;
    const float inverse = 1.0f / determinant;
    const Vec3 s = Sub(from, a);
    const float u = Dot(s, p) * inverse;
    if (u < 0.0f || u > 1.0f)
        return false;
    const Vec3 q = Cross(s, edge1);
    const float v = Dot(direction, q) * inverse;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    // The direction is not normalized, so t is the fraction of the segment covered and a triangle
    // beyond either end does not count. For a (0,0,0), b (1,0,0), c (0,1,0) and a segment from
    // (0.25,0.25,1) to (0.25,0.25,-1), the determinant is 2, u and v are 0.25 and t is 0.5: a hit
    // halfway.
    const float t = Dot(edge2, q) * inverse;
    return t >= 0.0f && t <= 1.0f;
}
} // namespace

CSoundGeometryImpl::CSoundGeometryImpl(CSoundPlayback& owner, int32_t maxPolygons, int32_t maxVertices)
    : m_owner(owner), m_maxPolygons(maxPolygons), m_maxVertices(maxVertices)
{
}

int32_t CSoundGeometryImpl::AddPolygon(float directOcclusion, float reverbOcclusion, bool doubleSided,
                                       int32_t vertexCount, const float* vertices, int32_t* index)
{
    if (!vertices || vertexCount < 3)
        return kSoundInvalidHandle;
    // The vertex limit covers all polygons together: with 6 of 8 used, even a triangle is refused.
    // A refusal stores nothing and leaves index untouched.
    if (int32_t(m_polygons.size()) >= m_maxPolygons || m_vertexCount + vertexCount > m_maxVertices)
    {
        m_owner.Diagnostic(("Sound: geometry full (" + std::to_string(m_maxPolygons) + " polygons, " +
                            std::to_string(m_maxVertices) + " vertices)\n")
                               .c_str());
        return kSoundMemory;
    }
    SPolygon polygon;
    polygon.direct = std::clamp(directOcclusion, 0.0f, 1.0f);
    polygon.reverb = std::clamp(reverbOcclusion, 0.0f, 1.0f);
    polygon.doubleSided = doubleSided;
    // Vertices are packed x, y, z triples and are copied, so the caller's array need not outlive
    // the call. Their order matters: Crosses takes the front side from the first three and fans
    // triangles from the first, which fits flat, convex polygons.
    for (int32_t i = 0; i < vertexCount; ++i)
        polygon.vertices.push_back({vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]});
    m_polygons.push_back(std::move(polygon));
    m_vertexCount += vertexCount;
    // The index stays valid for the geometry's lifetime, as polygons are only appended.
    if (index)
        *index = int32_t(m_polygons.size()) - 1;
    return kSoundOk;
}

int32_t CSoundGeometryImpl::GetNumPolygons(int32_t& count) const
{
    count = int32_t(m_polygons.size());
    return kSoundOk;
}

int32_t CSoundGeometryImpl::SetPolygonAttributes(int32_t index, float directOcclusion, float reverbOcclusion,
                                                 bool doubleSided)
{
    if (index < 0 || size_t(index) >= m_polygons.size())
        return kSoundInvalidHandle;
    SPolygon& polygon = m_polygons[size_t(index)];
    polygon.direct = std::clamp(directOcclusion, 0.0f, 1.0f);
    polygon.reverb = std::clamp(reverbOcclusion, 0.0f, 1.0f);
    polygon.doubleSided = doubleSided;
    return kSoundOk;
}

int32_t CSoundGeometryImpl::SetPosition(const float* position)
{
    if (!position)
        return kSoundInvalidHandle;
    m_position = {position[0], position[1], position[2]};
    return kSoundOk;
}

int32_t CSoundGeometryImpl::SetRotation(const float* forward, const float* up)
{
    if (!forward || !up)
        return kSoundInvalidHandle;
    m_forward = Normalized({forward[0], forward[1], forward[2]});
    m_up = Normalized({up[0], up[1], up[2]});
    // Up cross forward gives right: (0,1,0) and (0,0,1) yield (1,0,0), matching the defaults. Up
    // is not made perpendicular to forward, so skewed input shears the geometry, and parallel
    // vectors give a zero right axis that flattens it.
    m_right = Normalized(Cross(m_up, m_forward));
    return kSoundOk;
}

int32_t CSoundGeometryImpl::SetScale(const float* scale)
{
    if (!scale)
        return kSoundInvalidHandle;
    m_scale = {scale[0], scale[1], scale[2]};
    return kSoundOk;
}

int32_t CSoundGeometryImpl::SetActive(bool active)
{
    m_active = active;
    return kSoundOk;
}

int32_t CSoundGeometryImpl::GetActive(bool& active) const
{
    active = m_active;
    return kSoundOk;
}

int32_t CSoundGeometryImpl::Release()
{
    // No member may be touched after this line.
    m_owner.RemoveGeometry(this); // destroys this
    return kSoundOk;
}

Vec3 CSoundGeometryImpl::ToWorld(const Vec3& local) const
{
    Vec3 world = m_position;
    // Scale comes first, then the axes, then the position. With scale (2,1,1), position (10,0,0)
    // and default axes, local (1,0,0) lands on (12,0,0).
    const Vec3 scaled = {local[0] * m_scale[0], local[1] * m_scale[1], local[2] * m_scale[2]};
    for (int i = 0; i < 3; ++i)
        world[size_t(i)] +=
            m_right[size_t(i)] * scaled[0] + m_up[size_t(i)] * scaled[1] + m_forward[size_t(i)] * scaled[2];
    return world;
}

bool CSoundGeometryImpl::Crosses(const SPolygon& polygon, const Vec3& from, const Vec3& to) const
{
    std::vector<Vec3> world;
    world.reserve(polygon.vertices.size());
    for (const Vec3& vertex : polygon.vertices)
        world.push_back(ToWorld(vertex));
    if (!polygon.doubleSided)
    {
        // Only a line arriving from the front side is blocked.
        const Vec3 normal = Cross(Sub(world[1], world[0]), Sub(world[2], world[0]));
        // Only the side that `from` lies on counts, so swapping the ends can change the answer. A
        // start point exactly in the plane is not blocked. A mirroring scale such as (-1,1,1) also
        // swaps front and back.
        if (Dot(normal, Sub(from, world[0])) <= 0.0f)
            return false;
    }
    // A quad is tested as vertices 0,1,2 and 0,2,3. AddPolygon's minimum of three vertices
    // guarantees at least one triangle.
    for (size_t i = 1; i + 1 < world.size(); ++i)
        if (SegmentHitsTriangle(from, to, world[0], world[i], world[i + 1]))
            return true;
    return false;
}

void CSoundGeometryImpl::Occlude(const Vec3& from, const Vec3& to, float& directPass, float& reverbPass) const
{
    for (const SPolygon& polygon : m_polygons)
    {
        if (!Crosses(polygon, from, to))
            continue;
        // The caller's values are scaled, not set, so the results of several geometries can be
        // chained. Starting from 1, crossing polygons with direct 0.5 and 0.25 leaves 0.5 * 0.75 =
        // 0.375.
        directPass *= 1.0f - polygon.direct;
        reverbPass *= 1.0f - polygon.reverb;
    }
}
} // namespace NPlatform
