#include "platform/Physics/CapsuleTriangle.h"

#include "platform/Physics/PhysicsWorld.h"
#include "platform/Physics/tests/PhysicsTestPlaces.h"

#include <BulletCollision/CollisionShapes/btMultiSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <btBulletCollisionCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using namespace NPlatform;
using NPhysicsTest::At;

btVector3 NearestOnSegment(const btVector3& p, const btVector3& a, const btVector3& b)
{
    const btVector3 ab = b - a;
    const btScalar length2 = ab.length2();
    const btScalar t = length2 > 0 ? std::clamp((p - a).dot(ab) / length2, btScalar(0), btScalar(1)) : 0;
    return a + ab * t;
}

// Distance from p to the triangle, by sampling nothing: the closed form's own
// point-triangle answer is not used, so this checks it independently.
btScalar DistanceToTriangle(const btVector3& p, const btVector3 t[3])
{
    const btVector3 normal = (t[1] - t[0]).cross(t[2] - t[0]).normalized();
    const btVector3 inPlane = p - normal * normal.dot(p - t[0]);
    bool inside = true;
    for (int i = 0; i < 3; ++i)
        if ((t[(i + 1) % 3] - t[i]).cross(inPlane - t[i]).dot(normal) < 0)
            inside = false;
    if (inside)
        return std::abs(normal.dot(p - t[0]));
    btScalar best = BT_LARGE_FLOAT;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, (p - NearestOnSegment(p, t[i], t[(i + 1) % 3])).length());
    return best;
}

struct SRandomCase
{
    SCapsuleCore capsule;
    btVector3 triangle[3];
    btScalar triangleMargin;
    btVector3 motion;
};

SRandomCase MakeCase(std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const auto vector = [&](float scale) { return btVector3(unit(random), unit(random), unit(random)) * scale; };
    SRandomCase c;
    const btVector3 centre = vector(1.5f);
    const btVector3 axis = vector(0.8f);
    c.capsule.a = centre - axis;
    c.capsule.b = centre + axis;
    c.capsule.radius = 0.2f + 0.3f * (unit(random) + 1.0f);
    c.capsule.margin = 0.04f;
    for (btVector3& corner : c.triangle)
        corner = vector(2.0f);
    c.triangleMargin = (random() % 3 == 0) ? 0.02f : 0.0f;
    c.motion = vector(3.0f);
    return c;
}

std::unique_ptr<btMultiSphereShape> BulletCapsule(const SCapsuleCore& c)
{
    const btVector3 centres[2] = {c.a, c.b};
    const btScalar radii[2] = {c.radius, c.radius};
    auto shape = std::make_unique<btMultiSphereShape>(centres, radii, 2);
    shape->setMargin(c.margin);
    return shape;
}
} // namespace

// The closed form against Bullet's GJK and continuous collision on random
// capsules and triangles. GJK stops once its estimate is good enough, so its
// distance is an upper bound that can be a few millimetres long; ours must be
// at most it and not far below, with its nearest points on both shapes. The
// sweeps must agree on hit or miss and on where.
TEST(CapsuleTriangle, GapsAndSweepsAgreeWithBulletsConvexTests)
{
    std::mt19937 random(7);
    int answered = 0, unsure = 0, hits = 0, castsAnswered = 0, grazes = 0;
    for (int i = 0; i < 3000; ++i)
    {
        const SRandomCase c = MakeCase(random);
        const auto capsule = BulletCapsule(c.capsule);
        btTriangleShape triangle(c.triangle[0], c.triangle[1], c.triangle[2]);
        triangle.setMargin(c.triangleMargin);

        SCapsuleTriangleGap gap;
        if (CapsuleTriangleGap(c.capsule, c.triangle, c.triangleMargin, gap))
        {
            ++answered;
            btVoronoiSimplexSolver simplex;
            btGjkEpaPenetrationDepthSolver penetration;
            btGjkPairDetector gjk(capsule.get(), &triangle, &simplex, &penetration);
            btGjkPairDetector::ClosestPointInput input;
            input.m_transformA.setIdentity();
            input.m_transformB.setIdentity();
            btPointCollector bullet;
            gjk.getClosestPoints(input, bullet, nullptr);
            ASSERT_TRUE(bullet.m_hasResult) << i;
            EXPECT_LE(gap.distance, bullet.m_distance + 1e-4f) << i;
            EXPECT_GE(gap.distance, bullet.m_distance - 1e-2f) << i;
            EXPECT_NEAR(gap.normal.length(), 1.0f, 1e-5f) << i;
            EXPECT_NEAR(DistanceToTriangle(gap.onTriangle, c.triangle), c.triangleMargin, 1e-4f) << i;
            const btVector3 onCapsule = gap.onTriangle + gap.normal * gap.distance;
            EXPECT_NEAR((onCapsule - NearestOnSegment(onCapsule, c.capsule.a, c.capsule.b)).length(),
                        c.capsule.radius, 1e-4f)
                << i;
        }
        else
            ++unsure;

        SCapsuleTriangleCast cast;
        const ECapsuleCast ours = CapsuleTriangleCast(c.capsule, c.motion, c.triangle, c.triangleMargin, cast);
        if (ours == ECapsuleCast::Unsure)
            continue;
        ++castsAnswered;
        btVoronoiSimplexSolver simplex;
        btGjkEpaPenetrationDepthSolver penetration;
        btContinuousConvexCollision caster(capsule.get(), &triangle, &simplex, &penetration);
        btConvexCast::CastResult result;
        result.m_fraction = 1;
        btTransform from, to;
        from.setIdentity();
        to.setIdentity();
        to.setOrigin(c.motion);
        const bool bulletHit = caster.calcTimeOfImpact(from, to, from, from, result);
        // Bullet's distance where ours stops: GJK's estimates run up to a
        // centimetre long, so it may stop later, or in a graze not at all,
        // but it must see the capsule touching where ours stops.
        const auto bulletGapAt = [&](btScalar fraction) {
            btVoronoiSimplexSolver simplex2;
            btGjkPairDetector gjk(capsule.get(), &triangle, &simplex2, &penetration);
            btGjkPairDetector::ClosestPointInput input;
            input.m_transformA.setIdentity();
            input.m_transformA.setOrigin(c.motion * fraction);
            input.m_transformB.setIdentity();
            btPointCollector there;
            gjk.getClosestPoints(input, there, nullptr);
            return there.m_distance;
        };
        if (ours == ECapsuleCast::Hit)
        {
            EXPECT_TRUE(cast.fraction >= 0 && cast.fraction <= 1) << i;
        }
        if ((ours == ECapsuleCast::Hit) != bulletHit)
        {
            ++grazes;
            EXPECT_LT(bulletGapAt(bulletHit ? result.m_fraction : cast.fraction), 1e-2f) << i;
            continue;
        }
        if (!bulletHit)
            continue;
        ++hits;
        EXPECT_LE(cast.fraction, result.m_fraction + 1e-3f) << i;
        EXPECT_LT(bulletGapAt(cast.fraction), 1e-2f) << i;
        EXPECT_GT(cast.normal.dot(result.m_normal.normalized()), 0.97f) << i;
        EXPECT_LT(cast.normal.dot(c.motion), 0.0f) << i;
    }
    // Both answers and both kinds of sweep occur in the set.
    EXPECT_GT(answered, 1000);
    EXPECT_GT(unsure, 100);
    EXPECT_GT(hits, 200);
    EXPECT_GT(castsAnswered - hits, 200);
    EXPECT_LT(grazes, castsAnswered / 100);
}

namespace
{
struct CBumpyGround : IPhysicsHeightSamples
{
    float GetHeightAt(int x, int z) const override
    {
        return 1.0f + 0.6f * std::sin(float(x) * 0.9f) * std::cos(float(z) * 0.6f) + 0.1f * float((x * 7 + z * 3) % 5);
    }
};


struct CClosest : IPhysicsCastCollector
{
    bool found = false;
    SPhysicsCastHit hit;
    void AddHit(const SPhysicsCastHit& h) override
    {
        found = true;
        hit = h;
    }
};
} // namespace

// Through the world: a capsule's contacts and sweeps against a height field
// match Bullet's own, which the same capsule inside a list still gets (and a
// direct sweep of Bullet's), including where a capsule sinks into the ground
// and Bullet's penetration solver answers for the nearest triangles.
TEST(CapsuleTriangle, TheWorldAnswersCapsulesOnTheGroundAsBulletDoes)
{
    CBumpyGround samples;
    SPhysicsHeightFieldInfo info;
    info.xResolution = info.zResolution = 33;
    info.minHeight = 0.0f;
    info.maxHeight = 2.5f;
    info.scale = {1.0f, 1.0f, 1.0f};
    CPhysicsWorld world;
    const SPhysicsVector centre = CPhysicsShape::GetHeightFieldCentre(info);
    auto ground = CPhysicsBody::Create(CPhysicsShape::CreateHeightField(info, &samples), 0.0f,
                                       At(centre.x, centre.y, centre.z), EMotionType::Fixed);
    world.Add(ground);
    const auto capsule = CPhysicsShape::CreateCapsule({0, 0.3f, 0}, {0, 1.5f, 0}, 0.3f);
    const auto wrapped = CPhysicsShape::CreateList({{capsule, At(0, 0, 0), 0}});
    const float reach = 0.1f;

    std::mt19937 random(11);
    std::uniform_real_distribution<float> across(4.0f, 28.0f), above(-0.4f, 0.6f), swing(-2.0f, 2.0f);
    int contactsSeen = 0, sweepsHit = 0;
    for (int i = 0; i < 300; ++i)
    {
        const float x = across(random), z = across(random);
        const float y = samples.GetHeightAt(int(x), int(z)) + above(random);
        std::vector<SPhysicsContact> ours, bullet;
        world.CollectContacts(*capsule, At(x, y, z), 0, reach, nullptr, ours);
        world.CollectContacts(*wrapped, At(x, y, z), 0, reach, nullptr, bullet);
        contactsSeen += int(ours.size());
        // Each point of one has its match in the other, but for those whose
        // distance lies at the reach, where GJK's longer estimate may drop
        // them. GJK stops with an estimate up to several millimetres long
        // and its normal a little off; the closed form is never longer.
        const auto matched = [&](const SPhysicsContact& c, const std::vector<SPhysicsContact>& in, bool exact) {
            for (const SPhysicsContact& d : in)
            {
                const float longer = exact ? d.distance - c.distance : c.distance - d.distance;
                if (longer > -1e-4f && longer < 1e-2f &&
                    c.normal.x * d.normal.x + c.normal.y * d.normal.y + c.normal.z * d.normal.z > 0.98f)
                    return true;
            }
            return std::abs(c.distance - reach) < 1e-2f;
        };
        for (const SPhysicsContact& c : ours)
        {
            EXPECT_EQ(c.b, ground.get());
            EXPECT_TRUE(matched(c, bullet, true)) << i << " ours at " << c.distance;
        }
        for (const SPhysicsContact& c : bullet)
            EXPECT_TRUE(matched(c, ours, false)) << i << " Bullet's at " << c.distance;
        const SPhysicsVector to{x + swing(random), y - 2.5f, z + swing(random)};
        CClosest cast;
        world.CastShape(*capsule, At(x, y + 1.0f, z), to, 0, nullptr, cast);
        btTransform from, end;
        from.setIdentity();
        from.setOrigin(btVector3(x, y + 1.0f, z));
        end = from;
        end.setOrigin(btVector3(to.x, to.y, to.z));
        btCollisionWorld::ClosestConvexResultCallback direct(from.getOrigin(), end.getOrigin());
        btCollisionObject* native = ground->GetNative();
        btCollisionWorld::objectQuerySingle(static_cast<const btConvexShape*>(capsule->GetNative()), from, end,
                                            native, native->getCollisionShape(), native->getWorldTransform(),
                                            direct, 0.0f);
        ASSERT_EQ(cast.found, direct.hasHit()) << i;
        if (!cast.found)
            continue;
        ++sweepsHit;
        EXPECT_EQ(cast.hit.object, ground.get());
        const btVector3 motion = end.getOrigin() - from.getOrigin();
        const btVector3 normal(cast.hit.normal.x, cast.hit.normal.y, cast.hit.normal.z);
        EXPECT_LT(normal.dot(motion), 0.0f) << i;
        if (direct.m_closestHitFraction == 0.0f)
            continue; // started touching: any triangle at the start may answer
        EXPECT_LE(cast.hit.fraction, direct.m_closestHitFraction + 1e-3f) << i;
        EXPECT_GE(cast.hit.fraction, direct.m_closestHitFraction - 1e-2f) << i;
        EXPECT_GT(normal.dot(direct.m_hitNormalWorld), 0.95f) << i;
    }
    EXPECT_GT(contactsSeen, 100);
    EXPECT_GT(sweepsHit, 200);
}
