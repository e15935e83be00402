/*
 * Tests a spline through control points and a path built from it that is walked by distance. The
 * first and last control points shape the ends; the curve itself runs from the second point to the
 * last but one, so four points are the minimum for both types. Expected values are worked out by
 * hand from a few small shapes: an evenly spaced line, where results are linear, and a bend, where
 * each control point has an influence. Loading is tested on byte buffers built here, including
 * truncated ones and ones with a big-endian count.
 */
#include "Base/Spline.h"
#include "Base/Debug.h"
#include "Base/Stream.h"

#include "MathTestUtil.h"

#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Gives the same tension to each point. The default of 0.5 is large enough for the curved form;
// values near zero switch a segment to its straight chord.
CSpline MakeSpline(const std::vector<CVector3f>& positions, float tension = 0.5f)
{
    CSpline spline;
    for (const CVector3f& p : positions)
        spline.AddPoint(p, tension);
    return spline;
}

// Evenly spaced points on the x axis: Catmull-Rom reproduces the line.
CSpline MakeSplineLine(int count)
{
    std::vector<CVector3f> positions;
    for (int i = 0; i < count; ++i)
        positions.emplace_back(static_cast<float>(i), 0.0f, 0.0f);
    return MakeSpline(positions);
}

// A bent curve whose shape depends on every control point.
CSpline MakeSplineBend()
{
    return MakeSpline({{-2.0f, 0.0f, 0.0f},
                       {0.0f, 0.0f, 0.0f},
                       {4.0f, 0.0f, 0.0f},
                       {4.0f, 0.0f, 4.0f},
                       {4.0f, 3.0f, 8.0f}});
}

// Appends the object's bytes as they lie in memory, hence in the byte order of the machine.
void AppendSplineBytes(std::vector<unsigned char>& out, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// Builds the layout Load() reads: a 16-bit count, then 16 bytes per point, three floats of
// position and one of tension. The count is a separate argument so that a test can announce more
// points than follow.
std::vector<unsigned char> SplineFile(uint16_t count, const std::vector<CSpline::SControlPoint>& points)
{
    std::vector<unsigned char> bytes;
    AppendSplineBytes(bytes, &count, sizeof(count));
    for (const auto& point : points)
    {
        AppendSplineBytes(bytes, &point.position, 12);
        AppendSplineBytes(bytes, &point.tension, 4);
    }
    return bytes;
}
} // namespace

class SplineDiagnostics : public ::testing::Test
{
protected:
    // The flag is global. Resetting it here, and not at the end of the test that sets it, also
    // covers a test that leaves early on a failed ASSERT.
    void TearDown() override { NLibrary::g_readBigEndian = false; }

    NTest::CDiagnostics m_diagnostics;
};

TEST(Spline, FewerThanFourPointsAnswerZero)
{
    const CSpline spline = MakeSpline({{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}, {7.0f, 8.0f, 9.0f}});
    // Start values that differ from the expected zeros show that FindSegment writes both outputs
    // even without a curve.
    int segment = -1;
    float local = -1.0f;
    spline.FindSegment(0.5f, segment, local);
    EXPECT_EQ(segment, 0);
    EXPECT_EQ(local, 0.0f);
    EXPECT_EQ(spline.GetPosition(0.5f), CVector3f());
    EXPECT_EQ(spline.GetTangent(0.5f), CVector3f());
    EXPECT_EQ(spline.GetNormal(0.5f, {0.0f, 1.0f, 0.0f}), CVector3f());
    EXPECT_EQ(spline.GetSegmentPosition(1, 0.0f), CVector3f());
    EXPECT_EQ(spline.GetLength(), 0.0f);
    EXPECT_EQ(spline.GetParameterOfPoint(1, 0.5f), 0.0f);
    // Zero is the answer even though the position is exactly that of a control point.
    EXPECT_EQ(spline.FindNearestParameter({4.0f, 5.0f, 6.0f}, 0.0f), 0.0f);
}

TEST(Spline, FindSegmentMapsTheParameterOntoInnerSegments)
{
    struct SCase
    {
        int points;
        float t;
        int segment;
        float local;
    };
    // n points give n - 3 segments, numbered from 1, and t is clamped to 0..1 first. For 6 points,
    // 0.9 * 3 = 2.7 lands in segment 3 at 0.7. At t = 1 the answer is the end of the last segment,
    // local 1, and not the start of one beyond it.
    const SCase cases[] = {
        {4, 0.0f, 1, 0.0f}, {4, 1.0f, 1, 1.0f}, {4, 0.25f, 1, 0.25f}, {4, -3.0f, 1, 0.0f},
        {4, 7.0f, 1, 1.0f}, {6, 0.0f, 1, 0.0f}, {6, 0.5f, 2, 0.5f},   {6, 2.0f / 3.0f, 3, 0.0f},
        {6, 0.9f, 3, 0.7f}, {6, 1.0f, 3, 1.0f},
    };
    for (const SCase& c : cases)
    {
        const CSpline spline = MakeSplineLine(c.points);
        int segment;
        float local;
        spline.FindSegment(c.t, segment, local);
        EXPECT_EQ(segment, c.segment) << c.points << " points, t " << c.t;
        EXPECT_NEAR(local, c.local, 1e-5f) << c.points << " points, t " << c.t;
    }
}

TEST(Spline, PassesThroughInnerPointsAndInterpolatesBetween)
{
    const CSpline bend = MakeSplineBend();
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(
            VectorNear(bend.GetPosition(bend.GetParameterOfPoint(i, 0.0f)), bend.GetPoints()[i].position))
            << i;

    // Midway on segment 1: (P1 + P2) / 2 + (T0 - T1) / 8 with T0 = (P2 - P0) / 2 = (3, 0, 0),
    // T1 = (P3 - P1) / 2 = (2, 0, 2).
    EXPECT_TRUE(VectorNear(bend.GetPosition(0.25f), {2.125f, 0.0f, -0.25f}));
    // Five points make two segments, so t = 0.25 is the middle of segment 1, and both calls must
    // agree.
    EXPECT_TRUE(VectorNear(bend.GetSegmentPosition(1, 0.5f), {2.125f, 0.0f, -0.25f}));
    // Derivative there: 1.5 (P2 - P1) - (T0 + T1) / 4.
    EXPECT_TRUE(VectorNear(bend.GetTangent(0.25f), {4.75f, 0.0f, -0.5f}));
    // At the ends the tangent is half the difference of the neighbouring points: (P2 - P0) / 2 at
    // the start and (P4 - P2) / 2 = (0, 1.5, 4) at the end. This is how the outer points affect
    // the curve.
    EXPECT_TRUE(VectorNear(bend.GetTangent(0.0f), {3.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(VectorNear(bend.GetTangent(1.0f), {0.0f, 1.5f, 4.0f}));

    const CSpline line = MakeSplineLine(5);
    for (float t : {0.0f, 0.1f, 0.37f, 0.5f, 0.8f, 1.0f})
    {
        // The five points leave a curve from x = 1 to x = 3. The tangent is taken in the segment's
        // local parameter, so it stays 1 although x grows by 2 over the whole range of t. The
        // normal is the up vector crossed with the tangent.
        EXPECT_TRUE(VectorNear(line.GetPosition(t), {1.0f + 2.0f * t, 0.0f, 0.0f})) << t;
        EXPECT_TRUE(VectorNear(line.GetTangent(t), {1.0f, 0.0f, 0.0f})) << t;
        EXPECT_TRUE(VectorNear(line.GetNormal(t, {0.0f, 1.0f, 0.0f}), {0.0f, 0.0f, -1.0f})) << t;
    }
}

TEST(Spline, LowTensionAtEitherEndGivesTheChord)
{
    struct SCase
    {
        float start, end;
        bool chord;
    };
    // The magnitude of the tension counts: -0.014 gives the chord and -0.5 does not. The value
    // 0.015 itself is already on the curved side, and a low value at one end is enough.
    const SCase cases[] = {
        {0.01f, 0.5f, true},   {0.5f, -0.014f, true}, {0.0f, 0.0f, true},
        {0.015f, 0.5f, false}, {0.5f, -0.5f, false},
    };
    const CVector3f chord(4.0f, 0.0f, 0.0f);
    for (const SCase& c : cases)
    {
        CSpline spline;
        spline.AddPoint({-2.0f, 0.0f, 0.0f}, 0.5f);
        spline.AddPoint({0.0f, 0.0f, 0.0f}, c.start);
        spline.AddPoint({4.0f, 0.0f, 0.0f}, c.end);
        spline.AddPoint({4.0f, 0.0f, 4.0f}, 0.5f);
        const CVector3f tangent = spline.GetTangent(0.3f);
        EXPECT_EQ(VectorNear(tangent, chord), c.chord) << c.start << ", " << c.end;
    }
}

TEST(Spline, LengthAndParametersCoverInnerPointsOnly)
{
    const CSpline bend = MakeSplineBend();
    // The length adds the straight distances between inner points, 4 + 4. It is not the arc
    // length, and the stretches to the outer points do not count.
    EXPECT_FLOAT_EQ(bend.GetLength(), 8.0f);

    struct SCase
    {
        int point;
        float local, expected;
    };
    // The parameter is (point - 1 + local) / 2 for the two segments, with local clamped to 0..1
    // first: point 2 with local 3 gives (1 + 1) / 2 = 1. Points before the first inner one give 0,
    // and points from the last inner one on give 1, whatever local is.
    const SCase cases[] = {{0, 0.7f, 0.0f},  {-2, 0.7f, 0.0f}, {1, 0.0f, 0.0f},
                           {1, 0.5f, 0.25f}, {2, 0.0f, 0.5f},  {2, 3.0f, 1.0f},
                           {2, -1.0f, 0.5f}, {3, 0.2f, 1.0f},  {4, 0.0f, 1.0f}};
    for (const SCase& c : cases)
        EXPECT_FLOAT_EQ(bend.GetParameterOfPoint(c.point, c.local), c.expected) << c.point << ", " << c.local;
}

TEST(Spline, FindNearestParameterPicksTheClosestInnerPoint)
{
    // Inner points 1..5 at x = 0, 1, 2, 3, 10; point 6 sits at x = 11.
    const CSpline spline = MakeSpline({{-1.0f, 0.0f, 0.0f},
                                       {0.0f, 0.0f, 0.0f},
                                       {1.0f, 0.0f, 0.0f},
                                       {2.0f, 0.0f, 0.0f},
                                       {3.0f, 0.0f, 0.0f},
                                       {10.0f, 0.0f, 0.0f},
                                       {11.0f, 0.0f, 0.0f}});
    struct SCase
    {
        float x, step, expected;
    };
    // Five inner points span four segments, so the answer for point i is (i - 1) / 4. With a step
    // of 1.5, x = 1.1 skips point 2 and then prefers point 3, at distance 0.9, to point 1, at
    // distance 1.1.
    const SCase cases[] = {
        {2.2f, 0.0f, 0.5f},   // point 3
        {-5.0f, 0.0f, 0.0f},  // before the start: point 1
        {0.5f, 0.0f, 0.0f},   // tie between points 1 and 2: point 1
        {50.0f, 0.0f, 1.0f},  // past the end: point 5
        {50.0f, 1.5f, 0.75f}, // point 5 lies within 1.5 of the last point
        {1.1f, 1.5f, 0.5f},   // point 2 lies within 1.5 of point 1 and is passed over
        {-0.2f, 1.5f, 0.0f},  // point 1 stays the starting candidate
        {0.9f, 0.1f, 0.25f},  // a step of 0.1 leaves nothing out
    };
    for (const SCase& c : cases)
        EXPECT_FLOAT_EQ(spline.FindNearestParameter({c.x, 0.0f, 0.0f}, c.step), c.expected)
            << c.x << ", " << c.step;

    // A step spanning the whole curve leaves no range.
    EXPECT_FLOAT_EQ(spline.FindNearestParameter({2.0f, 0.0f, 0.0f}, 20.0f), 0.5f);
}

TEST(Spline, AssignFromFloatsNeedsWholeGroupsOfFourPoints)
{
    struct SCase
    {
        size_t floats;
        size_t points;
    };
    // Four floats make a point, so the size must be a multiple of 4 and at least 16. Other sizes
    // leave the spline empty: 12 is too few points, and 18 is not a whole number of them.
    const SCase cases[] = {{0, 0}, {12, 0}, {15, 0}, {16, 4}, {17, 0}, {18, 0}, {20, 5}, {400, 100}};
    for (const SCase& c : cases)
    {
        std::vector<float> values(c.floats);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<float>(i);
        // Starts with six points, so a count of 0 afterwards shows that a refused assignment also
        // drops the old ones.
        CSpline spline = MakeSplineLine(6);
        spline.AssignFromFloats(values);
        ASSERT_EQ(spline.GetPointCount(), c.points) << c.floats;
        if (c.points > 0)
        {
            EXPECT_EQ(spline.GetPoints()[1].position, CVector3f(4.0f, 5.0f, 6.0f));
            EXPECT_EQ(spline.GetPoints()[1].tension, 7.0f);
        }
    }
}

TEST(Spline, OverlappingPointsAreThoseUnderOneMetreApart)
{
    EXPECT_TRUE(MakeSplineLine(5).HasNoOverlappingPoints());
    // The middle pair is sqrt(0.5), about 0.71, apart. A distance of exactly 1, as on the line
    // above, does not count as overlapping.
    EXPECT_FALSE(MakeSpline({{0, 0, 0}, {1, 0, 0}, {1.5f, 0.5f, 0}, {3, 0, 0}}).HasNoOverlappingPoints());
    EXPECT_TRUE(CSpline().HasNoOverlappingPoints());
}

TEST_F(SplineDiagnostics, LoadDropsPointsTooCloseToTheLastKept)
{
    const std::vector<unsigned char> file =
        SplineFile(4, {{{0, 0, 0}, 0.5f}, {{0.2f, 0, 0}, 0.1f}, {{1, 0, 0}, 0.25f}, {{1, 0.3f, 0}, 0.5f}});
    NLibrary::CRamStream stream(file.data(), file.size());
    CSpline spline = MakeSplineLine(8);
    // Returns the number of points read, 4, not the number kept. The third point is measured from
    // the first, the last one kept, and not from the dropped second; the fourth is 0.3 from the
    // third and is dropped. The eight earlier points are replaced.
    EXPECT_EQ(spline.Load(stream), 4u);
    ASSERT_EQ(spline.GetPointCount(), 2u);
    EXPECT_EQ(spline.GetPoints()[1].position, CVector3f(1, 0, 0));
    EXPECT_EQ(spline.GetPoints()[1].tension, 0.25f);
    EXPECT_EQ(m_diagnostics.Text(),
              "grr... two controlpoints too close...\ngrr... two controlpoints too close...\n");
}

TEST_F(SplineDiagnostics, LoadSwapsOnlyTheCountOnBigEndianData)
{
    std::vector<unsigned char> file =
        SplineFile(0, {{{0, 0, 0}, 0.5f}, {{1, 0, 0}, 0.5f}, {{2, 0, 0}, 0.5f}, {{3, 0, 0}, 0.75f}});
    // Writes 4 with the high byte first. The floats keep the machine's byte order, so swapping
    // them too would spoil the positions and tensions checked below.
    file[0] = 0;
    file[1] = 4;
    NLibrary::g_readBigEndian = true;
    NLibrary::CRamStream stream(file.data(), file.size());
    CSpline spline;
    EXPECT_EQ(spline.Load(stream), 4u);
    ASSERT_EQ(spline.GetPointCount(), 4u);
    EXPECT_EQ(spline.GetPoints()[3].position, CVector3f(3, 0, 0));
    EXPECT_EQ(spline.GetPoints()[3].tension, 0.75f);
}

TEST_F(SplineDiagnostics, LoadStopsAtTheEndOfATruncatedStream)
{
    std::vector<unsigned char> file =
        SplineFile(60000, {{{0, 0, 0}, 0.5f}, {{1, 0, 0}, 0.5f}, {{2, 0, 0}, 0.5f}});
    // The buffer was 2 + 3 * 16 = 50 bytes and is now 45, which leaves the third point 11 of its
    // 16 bytes. An incomplete point is not stored.
    file.resize(file.size() - 5);
    NLibrary::CRamStream stream(file.data(), file.size());
    CSpline spline;
    EXPECT_EQ(spline.Load(stream), 2u);
    EXPECT_EQ(spline.GetPointCount(), 2u);
    EXPECT_NE(m_diagnostics.Text().find("ends after 2 of 60000"), std::string::npos) << m_diagnostics.Text();

    // One byte cannot hold the 16-bit count. The load answers 0 and also clears the two points
    // left from the load before.
    const unsigned char oneByte = 4;
    NLibrary::CRamStream empty(&oneByte, 1);
    EXPECT_EQ(spline.Load(empty), 0u);
    EXPECT_EQ(spline.GetPointCount(), 0u);
}

TEST(SplinePath, NeedsFourPoints)
{
    CSplinePath path;
    path.Build(MakeSplineLine(3));
    EXPECT_TRUE(path.GetSegments().empty());
    // Non-zero start values show that a failed query sets its outputs to zero instead of leaving
    // them alone.
    CVector3f position(1, 1, 1), direction(1, 1, 1);
    EXPECT_FALSE(path.GetPointAt(0.5f, &position, &direction));
    EXPECT_EQ(position, CVector3f());
    EXPECT_EQ(direction, CVector3f());
}

TEST(SplinePath, BuildsSegmentsFromTheInnerPoints)
{
    CSplinePath path;
    path.Build(MakeSplineBend());
    const auto& segments = path.GetSegments();
    // There is one entry per inner point, not per stretch between them. The last entry marks the
    // end of the path, which is why its length is 0.
    ASSERT_EQ(segments.size(), 3u);
    const float diagonal = 1.0f / std::sqrt(2.0f);
    EXPECT_TRUE(VectorNear(segments[0].start, {0, 0, 0}));
    EXPECT_TRUE(VectorNear(segments[0].direction, {1, 0, 0}));
    EXPECT_FLOAT_EQ(segments[0].length, 4.0f);
    EXPECT_TRUE(VectorNear(segments[1].start, {4, 0, 0}));
    // At an inner corner the direction halves the angle between the incoming (1, 0, 0) and the
    // outgoing (0, 0, 1).
    EXPECT_TRUE(VectorNear(segments[1].direction, {diagonal, 0, diagonal}));
    EXPECT_FLOAT_EQ(segments[1].length, 4.0f);
    EXPECT_TRUE(VectorNear(segments[2].start, {4, 0, 4}));
    // The last entry points towards the outer control point: (0, 3, 4) / 5.
    EXPECT_TRUE(VectorNear(segments[2].direction, {0, 0.6f, 0.8f}));
    EXPECT_EQ(segments[2].length, 0.0f);
    EXPECT_FLOAT_EQ(path.GetTotalLength(), 8.0f);
}

TEST(SplinePath, GetPointAtWalksByDistance)
{
    CSplinePath path;
    path.Build(MakeSplineBend());
    struct SCase
    {
        float t;
        CVector3f position, direction;
    };
    const float d = 4.0f / std::sqrt(2.0f); // the bisector scaled by the segment length
    // The distance t * 8 picks the segment, and t = 0.25 is the middle of the first one. Between
    // the ends, the position is a Hermite curve whose end tangents are the stored directions times
    // the segment length, and the returned direction is its derivative, which is not of unit
    // length. At or beyond either end of the path the stored unit direction is returned as it is.
    const SCase cases[] = {
        {-1.0f, {0, 0, 0}, {1, 0, 0}},
        {0.0f, {0, 0, 0}, {1, 0, 0}},
        {0.5f, {4, 0, 0}, {d, 0, d}},
        {0.25f, {2.0f + (4.0f - d) / 8.0f, 0, -d / 8.0f}, {6.0f - (4.0f + d) / 4.0f, 0, -d / 4.0f}},
        {0.75f, {4.0f + d / 8.0f, -0.3f, 1.6f + d / 8.0f}, {-d / 4.0f, -0.6f, 5.2f - d / 4.0f}},
        {1.0f, {4, 0, 4}, {0, 0.6f, 0.8f}},
        {3.0f, {4, 0, 4}, {0, 0.6f, 0.8f}},
    };
    for (const SCase& c : cases)
    {
        CVector3f position, direction;
        EXPECT_TRUE(path.GetPointAt(c.t, &position, &direction));
        EXPECT_TRUE(VectorNear(position, c.position, 1e-4f)) << c.t;
        EXPECT_TRUE(VectorNear(direction, c.direction, 1e-4f)) << c.t;
    }
    CVector3f position;
    // Either output may be null; the return value still tells whether there is a path.
    EXPECT_TRUE(path.GetPointAt(0.5f, &position, nullptr));
    EXPECT_TRUE(path.GetPointAt(0.5f, nullptr, nullptr));
}

TEST(SplinePath, StraightEvenPathIsLinearInDistance)
{
    CSplinePath path;
    path.Build(MakeSplineLine(6));
    // Six points leave inner points at x = 1 to 4, hence a length of 3 and x = 1 + 3t.
    EXPECT_FLOAT_EQ(path.GetTotalLength(), 3.0f);
    for (float t : {0.1f, 0.3f, 0.5f, 0.61f, 0.99f})
    {
        CVector3f position, direction;
        path.GetPointAt(t, &position, &direction);
        EXPECT_TRUE(VectorNear(position, {1.0f + 3.0f * t, 0, 0}, 1e-5f)) << t;
        EXPECT_TRUE(VectorNear(direction, {1, 0, 0}, 1e-5f)) << t;
    }
}

TEST(SplinePath, CoincidentPointsGiveNoNaNs)
{
    CSplinePath path;
    path.Build(MakeSpline({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
    // With no distance between the points, neither a direction nor a share of the length can be
    // had by division. The path still counts as built, since there are four points, so GetPointAt
    // answers true, with zero vectors and not NaNs.
    EXPECT_EQ(path.GetTotalLength(), 0.0f);
    CVector3f position(1, 1, 1), direction(1, 1, 1);
    EXPECT_TRUE(path.GetPointAt(0.5f, &position, &direction));
    EXPECT_EQ(position, CVector3f());
    EXPECT_EQ(direction, CVector3f());
}
