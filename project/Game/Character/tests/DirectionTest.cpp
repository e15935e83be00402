/*
 * Pins down two helpers on unit directions: SlerpDirection, which turns by a fraction of the
 * angle, and RotateDirectionTowards, which turns by a limited step. The inputs are axes, so the
 * expected results can be worked out by hand, and ExpectNear compares them component by component
 * within 1e-5.
 */
#include "Game/Character/Direction.h"

#include <gtest/gtest.h>

#include <cmath>

namespace NDirectionTest
{
void ExpectNear(const CVector3f& a, const CVector3f& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

TEST(Direction, SlerpTurnsAlongTheArcAndOppositesTakeTheDetour)
{
    const CVector3f x(1.0f, 0.0f, 0.0f), z(0.0f, 0.0f, 1.0f), s = CVector3f(1.0f, 0.0f, 1.0f).Normalized();
    ExpectNear(SlerpDirection(x, z, 0.5f), s, "a quarter turn halved");
    ExpectNear(SlerpDirection(x, z, 0.0f), x, "t = 0");
    ExpectNear(SlerpDirection(x, z, 1.0f), z, "t = 1");

    // Opposites: the half-way point is at right angles to both and of unit length.
    const CVector3f half = SlerpDirection(x, -x, 0.5f);
    EXPECT_NEAR(half.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(CVector3f::Dot(half, x), 0.0f, 1e-5f);
    ExpectNear(half, z, "x cross (x + 7 up) points along +z");
    ExpectNear(SlerpDirection(x, -x, 1.0f), -x, "the detour still ends at b");
    const CVector3f quarter = SlerpDirection(x, -x, 0.25f);
    // A quarter of the half turn is 45 degrees, so the dot product is cos(pi / 4), about 0.7071:
    // the detour is passed at an even angular rate.
    EXPECT_NEAR(CVector3f::Dot(quarter, x), std::cos(0.25f * 3.14159265f), 1e-5f);

    // Straight up has no x + z: the detour starts from x instead.
    const CVector3f up(0.0f, 1.0f, 0.0f);
    const CVector3f side = SlerpDirection(up, -up, 0.5f);
    EXPECT_NEAR(side.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(side.y, 0.0f, 1e-5f);
}

TEST(Direction, RotateTowardsMovesByAtMostTheChord)
{
    const CVector3f x(1.0f, 0.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
    ExpectNear(RotateDirectionTowards(x, x, 1.0f, 1.0f), x, "equal directions stay");
    ExpectNear(RotateDirectionTowards(x, z, 100.0f, 1.0f), z, "a large step arrives");
    const float chord = std::sqrt(2.0f);
    // The step is half of the chord between x and z, 0.7071 of 1.4142, so the turn is half of the
    // 90 degrees.
    const CVector3f step = RotateDirectionTowards(x, z, chord * 0.5f, 1.0f);
    ExpectNear(step, CVector3f(1.0f, 0.0f, 1.0f).Normalized(), "half the chord is half the arc");
}
} // namespace NDirectionTest
