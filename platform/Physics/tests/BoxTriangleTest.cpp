/*
 * Checks a replacement for Bullet's box-against-triangle algorithm by running the same box over
 * the same height field through two dispatchers and demanding identical contact points. Bullet
 * splits the height field into triangles itself and asks the dispatcher in use for an algorithm
 * for each one, so only that inner lookup differs between the two runs. The fixture builds the
 * ground and both dispatchers; the test draws random boxes, takes Bullet's points as the expected
 * answer and compares ours one by one.
 */
#include "platform/Physics/BoxTriangle.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletCollisionCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace NPlatform;

// Holds copies, so the points outlive the algorithm and the manifold they came from.
struct SPoint
{
    // World space; the normal points from B to A, so which shape was passed first decides its
    // sign.
    btVector3 onA, onB, normal;
    btScalar distance;
};

// Every point of every manifold a pair's algorithm made, in order.
std::vector<SPoint> Points(btCollisionAlgorithm& algorithm)
{
    btManifoldArray manifolds;
    // This gathers only pointers; the manifolds still belong to the algorithm.
    algorithm.getAllContactManifolds(manifolds);
    std::vector<SPoint> points;
    for (int m = 0; m < manifolds.size(); ++m)
        for (int i = 0; i < manifolds[m]->getNumContacts(); ++i)
        {
            const btManifoldPoint& p = manifolds[m]->getContactPoint(i);
            points.push_back({p.m_positionWorldOnA, p.m_positionWorldOnB, p.m_normalWorldOnB, p.m_distance1});
        }
    return points;
}

// A bumpy ground, Bullet's plain dispatcher and one with the box-triangle
// algorithm, which must answer every pair as the plain one does.
class BoxTriangle : public testing::Test
{
protected:
    static constexpr int kSide = 17;

    void SetUp() override
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> bump(-0.6f, 0.6f);
        for (float& h : heights)
            h = bump(random);
        // The shape keeps the pointer to the heights without copying them. Bullet centres the
        // field midway between the minimum and maximum height, here -1 and 1, so a sample of 0.3
        // lies at world height 0.3.
        ground = std::make_unique<btHeightfieldTerrainShape>(kSide, kSide, heights.data(), 1.0f, -1.0f, 1.0f, 1,
                                                             PHY_FLOAT, false);
        groundObject.setCollisionShape(ground.get());
        groundObject.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(3, 0, -2)));
        info.m_enableSatConvex = true;
        // Changes the table of this dispatcher alone, although both share one configuration. Box
        // first is enough even when the ground leads the pair, as Bullet puts the convex shape
        // first when it looks up each triangle.
        ours.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE, &boxTriangle);
    }

    // The points the pair's algorithm leaves after processing it twice (the
    // second time a manifold already holds points, and the triangles are
    // cached on our side).
    std::vector<SPoint> Collide(btCollisionDispatcher& dispatcher, btCollisionObject& box, bool groundFirst)
    {
        const btCollisionObjectWrapper boxWrap(nullptr, box.getCollisionShape(), &box, box.getWorldTransform(), -1,
                                               -1);
        const btCollisionObjectWrapper groundWrap(nullptr, ground.get(), &groundObject,
                                                  groundObject.getWorldTransform(), -1, -1);
        const btCollisionObjectWrapper* first = groundFirst ? &groundWrap : &boxWrap;
        const btCollisionObjectWrapper* second = groundFirst ? &boxWrap : &groundWrap;
        btCollisionAlgorithm* algorithm =
            dispatcher.findAlgorithm(first, second, nullptr, BT_CONTACT_POINT_ALGORITHMS);
        // Must get the pair in the same order as findAlgorithm, or A and B would be swapped in the
        // points.
        btManifoldResult result(first, second);
        for (int pass = 0; pass < 2; ++pass)
            algorithm->processCollision(first, second, info, &result);
        std::vector<SPoint> points = Points(*algorithm);
        // The algorithm lives in the dispatcher's memory, so it is destroyed by hand and then
        // handed back, never deleted. The points are copied first because its manifold goes with
        // it.
        algorithm->~btCollisionAlgorithm();
        dispatcher.freeCollisionAlgorithm(algorithm);
        return points;
    }

    // Declared before the shape that points into it, so it is destroyed after it.
    std::vector<float> heights = std::vector<float>(kSide * kSide);
    std::unique_ptr<btHeightfieldTerrainShape> ground;
    btCollisionObject groundObject;
    btDispatcherInfo info;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher plain{&configuration};
    btCollisionDispatcher ours{&configuration};
    // Built from the configuration and the address of info, so both must be declared above it.
    CBoxTriangleCreateFunc boxTriangle{
        configuration.getCollisionAlgorithmCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE), &info};
};

// The remainders of n mix the variants: case 12 has faces, is not turned and puts the ground
// first, while case 9 has no faces, is not turned and puts the box first.
TEST_F(BoxTriangle, BoxesMeetTheGroundExactlyAsBulletsConvexAlgorithmHasThem)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int touching = 0;
    for (int n = 0; n < 600; ++n)
    {
        const btVector3 half(0.05f + 0.6f * unit(random), 0.05f + 0.6f * unit(random), 0.05f + 0.6f * unit(random));
        btBoxShape shape(half);
        // A box without faces takes Bullet's own path on both sides.
        if (n % 10 != 9)
            shape.initializePolyhedralFeatures();
        btCollisionObject box;
        box.setCollisionShape(&shape);
        const btQuaternion turn = n % 3 == 0 ? btQuaternion::getIdentity()
                                             : btQuaternion(btVector3(unit(random) - 0.5f, unit(random) - 0.5f,
                                                                      unit(random) - 0.5f),
                                                            6.3f * unit(random));
        // Above, on and sunk into the ground, which lies within 0.6 of the
        // ground object's height.
        const btVector3 at(3 + 12 * (unit(random) - 0.5f), 1.8f * (unit(random) - 0.5f) + half.length() * 0.3f,
                           -2 + 12 * (unit(random) - 0.5f));
        box.setWorldTransform(btTransform(turn, at));
        const bool groundFirst = n % 4 == 0;

        const std::vector<SPoint> expected = Collide(plain, box, groundFirst);
        // Each call makes a new algorithm, but boxTriangle stays, so what it kept from the first
        // pass must not alter the second.
        for (int pass = 0; pass < 2; ++pass)
        {
            const std::vector<SPoint> got = Collide(ours, box, groundFirst);
            // Stops the test on a mismatch, since the loop below indexes both lists by the same i.
            ASSERT_EQ(got.size(), expected.size()) << "case " << n << " pass " << pass;
            for (size_t i = 0; i < got.size(); ++i)
            {
                SCOPED_TRACE(testing::Message() << "case " << n << " pass " << pass << " point " << i);
                // Exact equality, with no tolerance, and in the same order of points.
                EXPECT_EQ(got[i].distance, expected[i].distance);
                for (int axis = 0; axis < 3; ++axis)
                {
                    EXPECT_EQ(got[i].onA[axis], expected[i].onA[axis]);
                    EXPECT_EQ(got[i].onB[axis], expected[i].onB[axis]);
                    EXPECT_EQ(got[i].normal[axis], expected[i].normal[axis]);
                }
            }
        }
        // A pair without points on either side agrees trivially, so only cases where Bullet found
        // contact are counted.
        touching += expected.empty() ? 0 : 1;
    }
    // The cases reach the ground often enough to mean something.
    EXPECT_GT(touching, 200);
}
} // namespace
