#pragma once
#include "Base/Vector.h"

#include <cstddef>

// Bounding volumes and their tests. All queries are pure.

constexpr float kGeometryFloatMax = 3.4028235e38f;
constexpr float kGeometryFloatMinNormal = 1.1754944e-38f;

// The plane (a, b, c, d) through three points, with n . x + d = 0 on it: the
// normal is normalise((second - first) x (third - first)), so corners given
// counter-clockwise seen from outside give an outward normal. Collinear or
// coincident points give all zeros. Callers that want the opposite side swap
// the last two points.
inline CVector4f PlaneFromPoints(const CVector3f& first, const CVector3f& second, const CVector3f& third)
{
    CVector3f normal = CVector3f::Cross(second - first, third - first);
    normal.Normalize();
    return {normal, -CVector3f::Dot(normal, first)};
}

// Axis-aligned box. Contains excludes the max corner so that boxes tiling
// space claim each point once.
class CAABB
{
public:
    CVector3f min;
    CVector3f max;

    constexpr CAABB() = default;
    constexpr CAABB(const CVector3f& min_, const CVector3f& max_) : min(min_), max(max_) {}

    // An empty box: any point added becomes both corners.
    void Reset()
    {
        min = CVector3f(kGeometryFloatMax, kGeometryFloatMax, kGeometryFloatMax);
        max = CVector3f(-kGeometryFloatMax, -kGeometryFloatMax, -kGeometryFloatMax);
    }
    void AddPoint(const CVector3f& p)
    {
        min.Min(p);
        max.Max(p);
    }
    static CAABB FromPoints(const CVector3f* points, size_t count)
    {
        CAABB box;
        box.Reset();
        for (size_t i = 0; i < count; ++i)
            box.AddPoint(points[i]);
        return box;
    }
    static CAABB FromPoints(const CVector3f& a, const CVector3f& b)
    {
        const CVector3f points[2] = {a, b};
        return FromPoints(points, 2);
    }

    bool IsValid() const { return max.x >= min.x && max.y >= min.y && max.z >= min.z; }

    bool Contains(const CVector3f& p) const
    {
        return min.x <= p.x && p.x < max.x && min.y <= p.y && p.y < max.y && min.z <= p.z && p.z < max.z;
    }
    // Through Contains, so a box does not contain itself.
    bool ContainsBox(const CAABB& b) const { return Contains(b.max) && Contains(b.min); }

    // Touching boxes overlap.
    bool Overlaps(const CAABB& b) const
    {
        if (min.x > b.max.x || b.min.x > max.x)
            return false;
        if (min.z > b.max.z || b.min.z > max.z)
            return false;
        return !(min.y > b.max.y || b.min.y > max.y);
    }

    // 0 inside.
    float DistanceSquared(const CVector3f& p) const
    {
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            const float d = MaxF(MaxF(0.0f, p[i] - max[i]), min[i] - p[i]);
            sum += d * d;
        }
        return sum;
    }

    CVector3f ClampPoint(const CVector3f& p) const
    {
        return {ClampF(p.x, min.x, max.x), ClampF(p.y, min.y, max.y), ClampF(p.z, min.z, max.z)};
    }

    float GetMaxExtent() const { return MaxF(MaxF(max.x - min.x, max.y - min.y), max.z - min.z); }
    CVector3f GetCenter() const { return (min + max) * 0.5f; }
    CVector3f GetCorner(int i) const
    {
        return {(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
    }

    // The axis-aligned box around the eight transformed corners.
    static CAABB Transform(const CAABB& box, const CMatrix4f& m)
    {
        CAABB out;
        out.Reset();
        for (int i = 0; i < 8; ++i)
            out.AddPoint(CVector3f::TransformCoord(box.GetCorner(i), m));
        return out;
    }
};

// A ray with its reciprocal direction and per-axis slab order precomputed.
class CRay
{
public:
    CVector3f origin;
    CVector3f direction;
    CVector3f inverse;
    int sign[3] = {0, 0, 0}; // 1 when that reciprocal is negative

    CRay() = default;
    CRay(const CVector3f& direction_, const CVector3f& origin_) { Set(direction_, origin_); }

    void Set(const CVector3f& direction_, const CVector3f& origin_)
    {
        origin = origin_;
        direction = direction_;
        inverse = CVector3f(1.0f / direction.x, 1.0f / direction.y, 1.0f / direction.z);
        sign[0] = inverse.x < 0.0f ? 1 : 0;
        sign[1] = inverse.y < 0.0f ? 1 : 0;
        sign[2] = inverse.z < 0.0f ? 1 : 0;
    }

    CVector3f GetPoint(float t) const { return origin + direction * t; }

    // True when the ray meets the box with parameters overlapping (t0, t1).
    bool IntersectsAABB(const CAABB& box, float t0, float t1) const
    {
        const CVector3f* bounds[2] = {&box.min, &box.max};
        float tmin = (bounds[sign[0]]->x - origin.x) * inverse.x;
        float tmax = (bounds[1 - sign[0]]->x - origin.x) * inverse.x;
        const float tymin = (bounds[sign[1]]->y - origin.y) * inverse.y;
        const float tymax = (bounds[1 - sign[1]]->y - origin.y) * inverse.y;
        if (tmin > tymax || tymin > tmax)
            return false;
        tmin = MaxF(tmin, tymin);
        tmax = MinF(tmax, tymax);
        const float tzmin = (bounds[sign[2]]->z - origin.z) * inverse.z;
        const float tzmax = (bounds[1 - sign[2]]->z - origin.z) * inverse.z;
        if (tmin > tzmax || tzmin > tmax)
            return false;
        tmin = MaxF(tmin, tzmin);
        tmax = MinF(tmax, tzmax);
        return tmin < t1 && tmax > t0;
    }
};

// Oriented box: half extents about a centre, placed by a local transform
// followed by a world transform.
class COBB
{
public:
    CVector3f halfExtents;
    CMatrix4f localTransform;
    CVector3f centre;
    CVector3f axes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

    // box from the local corners min and max placed by m (local transform
    // untouched).
    static void Set(const CVector3f& min, const CVector3f& max, COBB& box, const CMatrix4f& m);
    // World centre and axes from localTransform x m.
    void Update(const CMatrix4f& m);

    // Bounds included.
    bool ContainsPoint(const CVector3f& p) const;
    // Separating-axis test.
    bool Intersects(const COBB& other) const;
    // Slab test; hits behind the origin do not count, and a ray starting
    // inside reports tmin = the smallest positive float.
    bool IntersectRay(const CVector3f& origin, const CVector3f& direction, float& tmin, float& tmax) const;
    // Sign triples (x, z, y) from (+,+,+) to (-,-,-), y changing fastest.
    void GetCorners(CVector3f (&corners)[8]) const;
};
