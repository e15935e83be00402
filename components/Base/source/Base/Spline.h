#pragma once
#include "Base/Vector.h"

#include <cstddef>
#include <span>
#include <vector>

namespace NLibrary
{
class CStream;
}

// A cubic Hermite curve through control points. The tangent at point i is
// its tension times (P[i+1] - P[i-1]), so a tension of 0.5 gives Catmull-Rom.
// The curve runs from point 1 to point count - 2; the end points only shape
// the end tangents. Queries on fewer than 4 points answer zero.
class CSpline
{
public:
    struct SControlPoint
    {
        CVector3f position;
        float tension = 0.0f;
    };
    static_assert(sizeof(SControlPoint) == 16);

    // A u16 count (swapped on big-endian data), then per point 12 bytes of
    // position and 4 of tension as stored. Points closer than the minimum to
    // the last kept one are dropped. Returns the number of points read.
    size_t Load(NLibrary::CStream& stream);
    // Groups of x, y, z, tension; fewer than 16 values or not a multiple of 4
    // leave the curve empty.
    void AssignFromFloats(std::span<const float> values);
    void Clear() { m_points.clear(); }
    void AddPoint(const CVector3f& position, float tension) { m_points.push_back({position, tension}); }

    size_t GetPointCount() const { return m_points.size(); }
    const std::vector<SControlPoint>& GetPoints() const { return m_points; }
    bool IsValid() const { return m_points.size() >= kMinPoints; }

    // t in 0..1 over the whole curve.
    CVector3f GetPosition(float t) const;
    // The derivative; the chord of the segment when either end's tension is
    // below 0.015 (a near-zero tangent would give no usable direction).
    CVector3f GetTangent(float t) const;
    // up x tangent, not normalised.
    CVector3f GetNormal(float t, const CVector3f& up) const;
    // Position on segment i (1 .. count - 3) at local t; point i at 0.
    CVector3f GetSegmentPosition(int segment, float local) const;
    // The summed chord lengths from point 1 to point count - 2.
    float GetLength() const;

    // Segment (1 .. count - 3) and local parameter (0..1) of t; (0, 0) on
    // fewer than 4 points.
    void FindSegment(float t, int& segment, float& local) const;
    // The curve parameter of local t on the segment starting at point i.
    float GetParameterOfPoint(int point, float local) const;
    // The parameter of the inner control point nearest to position. A step
    // above 0.1 leaves out the points within step of either end.
    float FindNearestParameter(const CVector3f& position, float step) const;
    // False when two consecutive points are closer than 1 m.
    bool HasNoOverlappingPoints() const;

    static constexpr size_t kMinPoints = 4;
    static constexpr float kMinPointDistanceSquared = 0.1f;
    static constexpr float kChordTension = 0.015f;

private:
    void GetSegmentTangents(int segment, CVector3f& t0, CVector3f& t1) const;

    std::vector<SControlPoint> m_points;
};

// A curve flattened into segments of known length so that positions can be
// taken by distance along it: each segment starts at an inner control point
// with a direction (the bisector of its two chords) and the chord length.
class CSplinePath
{
public:
    struct SSegment
    {
        CVector3f start;
        CVector3f direction;
        float length = 0.0f;
    };
    static_assert(sizeof(SSegment) == 28);

    // Replaces the segments; a curve of fewer than 4 points leaves none.
    void Build(const CSpline& spline);
    // t is the fraction of the total length. Inside the path the direction is
    // the derivative of the segment's curve (about the segment's length, not
    // normalised); at or past either end it is that end's unit direction.
    // Either output may be null; false (outputs zero) when nothing is built.
    bool GetPointAt(float t, CVector3f* position, CVector3f* direction) const;

    float GetTotalLength() const { return m_totalLength; }
    const std::vector<SSegment>& GetSegments() const { return m_segments; }

private:
    std::vector<SSegment> m_segments;
    float m_totalLength = 0.0f;
};
