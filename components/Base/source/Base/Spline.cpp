/*
 * Evaluates piecewise cubic Hermite curves and flattens them into tables that can be walked by
 * distance. CSpline queries by t map it to a segment and a local value with FindSegment, then
 * blend two control points and two tangents with Hermite weights. A segment also needs one
 * neighbour on either side for its tangents, so segments run from 1 to count - 3.
 * CSplinePath::Build copies what it needs, so later edits to the curve reach the path only through
 * another Build.
 */
#include "Base/Spline.h"

#include "Base/Debug.h"
#include "Base/Stream.h"

#include <cmath>
#include <cstring>

namespace
{
struct SHermiteWeights
{
    float p0, p1, t0, t1;
};

// The two point weights sum to 1, so shifting all control points shifts the curve with them. At t
// = 0.5 the weights are 0.5, 0.5, 0.125 and -0.125.
SHermiteWeights HermitePositionWeights(float t)
{
    const float t2 = t * t, t3 = t2 * t;
    return {2.0f * t3 - 3.0f * t2 + 1.0f, 3.0f * t2 - 2.0f * t3, t3 - 2.0f * t2 + t, t3 - t2};
}

// Term-by-term derivatives of the position weights. At t = 0 they are 0, 0, 1, 0, so the curve
// leaves p0 exactly along t0; at t = 1 just t1 counts.
SHermiteWeights HermiteDerivativeWeights(float t)
{
    const float t2 = t * t;
    return {6.0f * t2 - 6.0f * t, 6.0f * t - 6.0f * t2, 3.0f * t2 - 4.0f * t + 1.0f, 3.0f * t2 - 2.0f * t};
}

CVector3f HermiteCombine(const SHermiteWeights& w, const CVector3f& p0, const CVector3f& p1,
                         const CVector3f& t0, const CVector3f& t1)
{
    return p0 * w.p0 + p1 * w.p1 + t0 * w.t0 + t1 * w.t1;
}

CVector3f NormalizedSplineVector(CVector3f v)
{
    v.Normalize();
    return v;
}
} // namespace

// A stream that ends early keeps the points read so far. The return value counts dropped points
// too, so it can exceed GetPointCount; use IsValid to learn whether enough points remain for a
// curve.
size_t CSpline::Load(NLibrary::CStream& stream)
{
    m_points.clear();
    uint16_t count = 0;
    if (NLibrary::ReadUInt16Array(stream, &count, 1) != sizeof(count))
    {
        DebugPrintf("CSpline::Load: '%s' ends before the point count\n", stream.GetName().c_str());
        return 0;
    }
    m_points.reserve(count);

    size_t read = 0;
    for (; read < count; ++read)
    {
        unsigned char bytes[16];
        size_t got = 0;
        stream.Read(bytes, 1, sizeof(bytes), &got);
        if (got != sizeof(bytes))
        {
            DebugPrintf("CSpline::Load: '%s' ends after %zu of %u control points\n", stream.GetName().c_str(),
                        read, static_cast<unsigned>(count));
            break;
        }
        SControlPoint point;
        std::memcpy(&point.position.x, bytes + 0, 4);
        std::memcpy(&point.position.y, bytes + 4, 4);
        std::memcpy(&point.position.z, bytes + 8, 4);
        std::memcpy(&point.tension, bytes + 12, 4);

        // Compared with the last kept point, so a tight cluster shrinks to its first member. A
        // spacing of 0.3 gives 0.09 and is dropped; 0.4 gives 0.16 and stays.
        if (!m_points.empty() &&
            CVector3f::DistanceSquared(point.position, m_points.back().position) < kMinPointDistanceSquared)
        {
            DebugPrintf("grr... two controlpoints too close...\n");
            continue;
        }
        m_points.push_back(point);
    }
    return read;
}

// Unlike Load, this keeps points however close they lie. 20 floats make 5 points.
void CSpline::AssignFromFloats(std::span<const float> values)
{
    m_points.clear();
    if (values.size() < 4 * kMinPoints || values.size() % 4 != 0)
        return;
    m_points.reserve(values.size() / 4);
    for (size_t i = 0; i < values.size(); i += 4)
        m_points.push_back({CVector3f(values[i], values[i + 1], values[i + 2]), values[i + 3]});
}

void CSpline::FindSegment(float t, int& segment, float& local) const
{
    if (!IsValid())
    {
        segment = 0;
        local = 0.0f;
        return;
    }
    const int count = static_cast<int>(m_points.size());
    // The curve has count - 3 segments, numbered from 1. With 6 points, t = 0.5 gives u = 2.5:
    // segment 2 at local 0.5.
    const float u = 1.0f + SaturateF(t) * static_cast<float>(count - 3);
    segment = static_cast<int>(std::floor(u));
    local = u - static_cast<float>(segment);
    // t = 1 lands one segment too far: with 6 points u is 4, which becomes segment 3 at local 1,
    // the same place on the curve.
    if (segment >= count - 2)
    {
        local = 1.0f;
        segment = count - 3;
    }
    local = SaturateF(local);
    if (segment < 1)
        segment = 1;
    if (segment > count - 3)
        segment = count - 3;
}

// Reads points segment - 1 to segment + 2 unchecked, so callers must pass 1 to count - 3.
// Neighbouring segments get the same tangent at their shared point, which keeps the derivative
// continuous there.
void CSpline::GetSegmentTangents(int segment, CVector3f& t0, CVector3f& t1) const
{
    const auto& p = m_points;
    t0 = (p[segment + 1].position - p[segment - 1].position) * p[segment].tension;
    t1 = (p[segment + 2].position - p[segment].position) * p[segment + 1].tension;
}

CVector3f CSpline::GetSegmentPosition(int segment, float local) const
{
    if (!IsValid() || segment < 1 || segment > static_cast<int>(m_points.size()) - 3)
        return {};
    CVector3f t0, t1;
    GetSegmentTangents(segment, t0, t1);
    return HermiteCombine(HermitePositionWeights(local), m_points[segment].position,
                          m_points[segment + 1].position, t0, t1);
}

CVector3f CSpline::GetPosition(float t) const
{
    if (!IsValid())
        return {};
    int segment;
    float local;
    FindSegment(t, segment, local);
    return GetSegmentPosition(segment, local);
}

CVector3f CSpline::GetTangent(float t) const
{
    if (!IsValid())
        return {};
    int segment;
    float local;
    FindSegment(t, segment, local);
    const SControlPoint& a = m_points[segment];
    const SControlPoint& b = m_points[segment + 1];
    // The chord ignores local, so the result is constant over such a segment and may jump at its
    // ends.
    if (AbsF(a.tension) < kChordTension || AbsF(b.tension) < kChordTension)
        return b.position - a.position;
    CVector3f t0, t1;
    GetSegmentTangents(segment, t0, t1);
    return HermiteCombine(HermiteDerivativeWeights(local), a.position, b.position, t0, t1);
}

CVector3f CSpline::GetNormal(float t, const CVector3f& up) const
{
    return CVector3f::Cross(up, GetTangent(t));
}

// A chord is never longer than the curve between its points, so this is a lower bound of the true
// length.
float CSpline::GetLength() const
{
    if (!IsValid())
        return 0.0f;
    float length = 0.0f;
    for (size_t i = 1; i + 2 < m_points.size(); ++i)
        length += CVector3f::Distance(m_points[i].position, m_points[i + 1].position);
    return length;
}

// The inverse of FindSegment: with 6 points, point 2 at local 0.5 gives (0.5 + 1) / 3 = 0.5.
float CSpline::GetParameterOfPoint(int point, float local) const
{
    const int count = static_cast<int>(m_points.size());
    if (point <= 0 || !IsValid())
        return 0.0f;
    if (point >= count - 2)
        return 1.0f;
    return (SaturateF(local) + static_cast<float>(point - 1)) / static_cast<float>(count - 3);
}

float CSpline::FindNearestParameter(const CVector3f& position, float step) const
{
    if (!IsValid())
        return 0.0f;
    const int count = static_cast<int>(m_points.size());
    int first = 1;
    int last = count - 2;
    if (step > 0.1f)
    {
        const float stepSquared = step * step;
        const CVector3f& head = m_points[1].position;
        const CVector3f& tail = m_points[count - 1].position;
        while (first <= last && CVector3f::DistanceSquared(m_points[first].position, head) < stepSquared)
            ++first;
        while (last >= first && CVector3f::DistanceSquared(m_points[last].position, tail) < stepSquared)
            --last;
        if (first > last)
            return 0.5f;
    }

    int best = 1;
    float bestDistance = CVector3f::DistanceSquared(m_points[1].position, position);
    for (int i = first; i <= last; ++i)
    {
        const float distance = CVector3f::DistanceSquared(m_points[i].position, position);
        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    // Point 1 maps to 0 and point count - 2 to 1, matching GetParameterOfPoint at local 0.
    return static_cast<float>(best - 1) / static_cast<float>(count - 3);
}

// Includes the two outer points. The limit is wider than the one in Load, so a loaded curve can
// still fail.
bool CSpline::HasNoOverlappingPoints() const
{
    for (size_t i = 1; i < m_points.size(); ++i)
        if (CVector3f::DistanceSquared(m_points[i - 1].position, m_points[i].position) < 1.0f)
            return false;
    return true;
}

void CSplinePath::Build(const CSpline& spline)
{
    m_segments.clear();
    m_totalLength = 0.0f;
    if (!spline.IsValid())
        return;

    const auto& points = spline.GetPoints();
    const auto P = [&](size_t i) -> const CVector3f& { return points[i].position; };
    // 6 points make 4 entries: three with a chord length and a last one of length zero that holds
    // the end of the curve.
    const size_t n = points.size() - 2;
    m_segments.resize(n);
    for (size_t l = 0; l < n; ++l)
    {
        SSegment& segment = m_segments[l];
        segment.start = P(l + 1);
        if (l == 0)
        {
            segment.direction = NormalizedSplineVector(P(1) - P(0));
            segment.length = CVector3f::Distance(P(1), P(2));
        }
        else if (l < n - 1)
        {
            const CVector3f ahead = NormalizedSplineVector(P(l + 2) - P(l + 1));
            const CVector3f back = NormalizedSplineVector(P(l) - P(l + 1));
            // back points to the previous point, so subtracting it adds the incoming direction.
            // Both are unit vectors, so the sum bisects them whatever the chord lengths.
            segment.direction = NormalizedSplineVector(ahead - back);
            segment.length = CVector3f::Distance(P(l + 1), P(l + 2));
        }
        else
        {
            segment.direction = NormalizedSplineVector(P(l + 2) - P(l + 1));
            segment.length = 0.0f;
        }
        m_totalLength += segment.length;
    }
}

bool CSplinePath::GetPointAt(float t, CVector3f* position, CVector3f* direction) const
{
    const auto output = [&](const CVector3f& p, const CVector3f& d) {
        if (position)
            *position = p;
        if (direction)
            *direction = d;
    };
    if (m_segments.empty())
    {
        output({}, {});
        return false;
    }
    if (t <= 0.0f)
    {
        output(m_segments.front().start, m_segments.front().direction);
        return true;
    }
    if (t >= 1.0f)
    {
        output(m_segments.back().start, m_segments.back().direction);
        return true;
    }

    // The last segment has no length; every walk ends before it.
    float distance = t * m_totalLength;
    size_t i = 0;
    // With lengths 10, 20 and 0, t = 0.5 gives 15: the first segment uses up 10 and 5 remain on
    // the second, local 0.25. Stopping at the last but one keeps i + 1 valid.
    while (i + 2 < m_segments.size() && distance > m_segments[i].length)
    {
        distance -= m_segments[i].length;
        ++i;
    }
    const SSegment& a = m_segments[i];
    const SSegment& b = m_segments[i + 1];
    const float length = a.length;
    // Keeps the division below from dividing by zero when two points coincide.
    if (!(length > 0.0f))
    {
        output(a.start, a.direction);
        return true;
    }
    const float local = SaturateF(distance / length);
    // Scaling the unit directions by the chord length keeps the speed along the segment roughly
    // even.
    const CVector3f t0 = a.direction * length;
    const CVector3f t1 = b.direction * length;
    output(HermiteCombine(HermitePositionWeights(local), a.start, b.start, t0, t1),
           HermiteCombine(HermiteDerivativeWeights(local), a.start, b.start, t0, t1));
    return true;
}
