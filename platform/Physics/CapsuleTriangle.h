#pragma once
// Exact capsule-against-triangle distance and sweep, for the characters'
// contact queries against the ground. Bullet answers the same questions with
// GJK and conservative advancement, iterating; a capsule's core is a segment,
// so the nearest points have a closed form. Both answer "unsure" where the
// cores come close enough that Bullet's penetration solver would decide.
#include <LinearMath/btVector3.h>

namespace NPlatform
{
// A capsule as Bullet's convex shapes see it: a segment, the full radius, and
// the margin by which GJK shrinks it to its core.
struct SCapsuleCore
{
    btVector3 a;
    btVector3 b;
    btScalar radius = 0;
    btScalar margin = 0;
};

struct SCapsuleTriangleGap
{
    btScalar distance = 0; // between the surfaces, the triangle's margin included
    btVector3 normal;      // from the triangle towards the capsule
    btVector3 onTriangle;  // on the triangle's surface (its margin included)
};

// The gap between a capsule and a triangle grown by its margin. False when the
// triangle has no area or the capsule's core comes within a centimetre of the
// triangle: there the caller asks Bullet, as its penetration solver decides.
bool CapsuleTriangleGap(const SCapsuleCore& capsule, const btVector3 triangle[3], btScalar triangleMargin,
                        SCapsuleTriangleGap& out);

enum class ECapsuleCast
{
    Miss,
    Hit,
    Unsure, // the caller asks Bullet
};

struct SCapsuleTriangleCast
{
    btScalar fraction = 1;
    btVector3 normal;
    btVector3 point; // on the triangle
};

// A capsule moved by motion (no rotation) against a triangle, by conservative
// advancement with exact gaps: Bullet's steps (advance by gap over approach
// speed, stop within a millimetre, give up after 64), without its iterations
// inside each step.
ECapsuleCast CapsuleTriangleCast(const SCapsuleCore& capsule, const btVector3& motion, const btVector3 triangle[3],
                                 btScalar triangleMargin, SCapsuleTriangleCast& out);
} // namespace NPlatform
