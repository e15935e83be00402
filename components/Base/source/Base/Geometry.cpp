/*
 * Places an oriented box in the world and tests it against points, other boxes and rays. Set and
 * Update write the centre and axes that the queries project onto and compare with halfExtents,
 * which takes the axes to be of unit length. Update leaves halfExtents alone, so scale in its
 * matrix does not reach them.
 */
#include "Base/Geometry.h"

void COBB::Set(const CVector3f& min, const CVector3f& max, COBB& box, const CMatrix4f& m)
{
    box.halfExtents = (max - min) * 0.5f;
    // TransformNormal turns the local centre without moving it, so the translation is added once.
    // Corners at 2 and 6 on an axis give half extent 2 and local centre 4.
    box.centre = CVector3f::TransformNormal(min + box.halfExtents, m) + m.GetTranslation();
    for (int i = 0; i < 3; ++i)
        box.axes[i] = m.GetRow(i);
}

void COBB::Update(const CMatrix4f& m)
{
    const CMatrix4f world = localTransform * m;
    centre = world.GetRow(3);
    for (int i = 0; i < 3; ++i)
        axes[i] = world.GetRow(i);
}

bool COBB::ContainsPoint(const CVector3f& p) const
{
    const CVector3f offset = p - centre;
    for (int i = 0; i < 3; ++i)
        if (AbsF(CVector3f::Dot(offset, axes[i])) > halfExtents[i])
            return false;
    return true;
}

bool COBB::Intersects(const COBB& other) const
{
    const CVector3f between = other.centre - centre;
    const auto separates = [&](const CVector3f& axis) {
        float reach = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            reach += halfExtents[i] * AbsF(CVector3f::Dot(axes[i], axis));
            reach += other.halfExtents[i] * AbsF(CVector3f::Dot(other.axes[i], axis));
        }
        // Strictly greater, so touching boxes intersect and a zero cross product of parallel axes
        // separates nothing.
        return AbsF(CVector3f::Dot(between, axis)) > reach;
    };

    for (const CVector3f& axis : axes)
        if (separates(axis))
            return false;
    for (const CVector3f& axis : other.axes)
        if (separates(axis))
            return false;
    for (const CVector3f& a : axes)
        for (const CVector3f& b : other.axes)
            if (separates(CVector3f::Cross(a, b)))
                return false;
    return true;
}

bool COBB::IntersectRay(const CVector3f& origin, const CVector3f& direction, float& tminOut,
                        float& tmaxOut) const
{
    float tmin = kGeometryFloatMinNormal;
    float tmax = kGeometryFloatMax;
    const CVector3f toCentre = centre - origin;
    for (int i = 0; i < 3; ++i)
    {
        const float h = halfExtents[i];
        const float e = CVector3f::Dot(axes[i], toCentre);
        const float f = CVector3f::Dot(axes[i], direction);
        if (AbsF(f) > 0.000001f)
        {
            // The ray crosses the slab's two planes at these parameters: e = 5, h = 1 and f = 1
            // give 6 and 4, swapped below into entry 4 and exit 6.
            float t1 = (e + h) / f;
            float t2 = (e - h) / f;
            if (t1 > t2)
            {
                const float swap = t1;
                t1 = t2;
                t2 = swap;
            }
            if (t1 > tmin)
                tmin = t1;
            if (t2 < tmax)
                tmax = t2;
            if (tmin > tmax || tmax < 0.0f)
                return false;
        }
        else if (-e - h > 0.0f || -e + h < 0.0f)
        {
            // The ray runs parallel to the slab and starts outside it, so no parameter can bring
            // it in.
            return false;
        }
    }
    // Reached on a hit only; a miss leaves both outputs unwritten.
    tminOut = tmin;
    tmaxOut = tmax;
    return true;
}

void COBB::GetCorners(CVector3f (&corners)[8]) const
{
    const CVector3f ex = axes[0] * halfExtents.x;
    const CVector3f ey = axes[1] * halfExtents.y;
    const CVector3f ez = axes[2] * halfExtents.z;
    int n = 0;
    for (float sx : {1.0f, -1.0f})
        for (float sz : {1.0f, -1.0f})
            for (float sy : {1.0f, -1.0f})
                corners[n++] = centre + ex * sx + ey * sy + ez * sz;
}
