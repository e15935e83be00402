// A box's contacts with a bumpy height field, as the physics step makes them
// for every moving box in every step: through our box-against-triangle
// algorithm, against Bullet's own convex algorithm on the same pairs.
#include "platform/Physics/BoxTriangle.h"

#include "bench/BenchRatio.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletCollisionCommon.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// 33 samples a side make 32 cells of one unit, so the field covers -16 to 16 in x and z once
// Bullet has centred it.
constexpr int kSide = 33;
constexpr int kPlaces = 64;

struct SBoxGround
{
    SBoxGround()
    {
        // Samples go row by row with x running fastest, the order the height field reads. The
        // array must be complete here, because the shape keeps a pointer to it and makes no copy.
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x)
                heights.push_back(0.4f * std::sin(float(x) * 0.7f) * std::cos(float(z) * 0.5f));
        // The heights stay within 0.4 of zero, inside the declared range of -1 to 1. As that range
        // is symmetric, Bullet's centring leaves the surface at its computed height. The up axis
        // is 1, which is y.
        ground = std::make_unique<btHeightfieldTerrainShape>(kSide, kSide, heights.data(), 1.0f, -1.0f, 1.0f, 1,
                                                             PHY_FLOAT, false);
        groundObject.setCollisionShape(ground.get());
        // The separating-axis path switched on below through m_enableSatConvex needs the box's
        // faces and edges, which a box shape doesn't build by itself.
        box.initializePolyhedralFeatures();
        boxObject.setCollisionShape(&box);
        info.m_enableSatConvex = true;
        // Replaces the box-against-triangle entry in one dispatcher, while plain keeps Bullet's.
        // That entry is the whole difference between the two benchmarks.
        ours.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE, &boxTriangle);
        // Crates resting on the ground, a little tilted, slightly sunk in.
        for (int i = 0; i < kPlaces; ++i)
        {
            // The fractional part of a multiple scatters the boxes without a random generator.
            // Place 1 gives -12 + 24 * 0.618 = 2.832. Staying within 12 of the centre keeps them
            // off the field's edge at 16.
            const float x = -12.0f + 24.0f * std::fmod(float(i) * 0.618f, 1.0f);
            const float z = -12.0f + 24.0f * std::fmod(float(i) * 0.377f, 1.0f);
            // Adding 16 turns a centred position back into a sample index, so this is the height
            // formula used for the field. The box's half height is 0.25, so an offset of 0.24
            // would put an upright box 0.01 into the surface.
            const float y = 0.4f * std::sin((x + 16.0f) * 0.7f) * std::cos((z + 16.0f) * 0.5f) + 0.24f;
            places.emplace_back(btQuaternion(btVector3(0.3f, 1.0f, 0.2f), float(i)), btVector3(x, y, z));
        }
    }

    // Every pair made anew, as the step does for the triangles under a box.
    int Contacts(btCollisionDispatcher& dispatcher, const btTransform& place)
    {
        boxObject.setWorldTransform(place);
        const btCollisionObjectWrapper boxWrap(nullptr, &box, &boxObject, place, -1, -1);
        const btCollisionObjectWrapper groundWrap(nullptr, ground.get(), &groundObject,
                                                  groundObject.getWorldTransform(), -1, -1);
        // A box against a height field gets Bullet's algorithm for concave shapes, which asks the
        // same dispatcher for an algorithm for each triangle under the box. That is where the
        // replaced entry takes effect.
        btCollisionAlgorithm* algorithm =
            dispatcher.findAlgorithm(&boxWrap, &groundWrap, nullptr, BT_CONTACT_POINT_ALGORITHMS);
        btManifoldResult result(&boxWrap, &groundWrap);
        algorithm->processCollision(&boxWrap, &groundWrap, info, &result);
        btManifoldArray manifolds;
        algorithm->getAllContactManifolds(manifolds);
        // Counted before the algorithm is destroyed, because the manifolds belong to it.
        int points = 0;
        for (int m = 0; m < manifolds.size(); ++m)
            points += manifolds[m]->getNumContacts();
        // The dispatcher supplied the memory, so destruction takes two steps: the destructor runs
        // by hand, then the block goes back to the same dispatcher.
        algorithm->~btCollisionAlgorithm();
        dispatcher.freeCollisionAlgorithm(algorithm);
        return points;
    }

    // Members are built in this order, and later ones use earlier ones: the dispatchers need the
    // configuration, and boxTriangle needs it and info. Keep the order when adding members.
    std::vector<float> heights;
    std::unique_ptr<btHeightfieldTerrainShape> ground;
    btCollisionObject groundObject;
    btBoxShape box{btVector3(0.3f, 0.25f, 0.4f)};
    btCollisionObject boxObject;
    btDispatcherInfo info;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher plain{&configuration};
    btCollisionDispatcher ours{&configuration};
    NPlatform::CBoxTriangleCreateFunc boxTriangle{
        configuration.getCollisionAlgorithmCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE), &info};
    std::vector<btTransform> places;
};

// One scene, built on first use, serves both benchmarks, so they meet the same ground and the same
// 64 boxes.
SBoxGround& Scene()
{
    static SBoxGround scene;
    return scene;
}

void Run(benchmark::State& state, bool own)
{
    SBoxGround& scene = Scene();
    btCollisionDispatcher& dispatcher = own ? scene.ours : scene.plain;
    size_t i = 0;
    long points = 0;
    for (auto _ : state)
    {
        points += scene.Contacts(dispatcher, scene.places[i]);
        i = (i + 1) % kPlaces;
    }
    // The average number of contact points per call. Comparing it between the two benchmarks shows
    // whether a faster time comes with fewer contacts.
    state.counters["points"] = double(points) / double(state.iterations());
}

void BM_BoxOnGroundContacts(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_BoxOnGroundContacts);

void BM_BulletBoxOnGroundContacts(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_BulletBoxOnGroundContacts);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_BoxOnGroundContacts", "BM_BulletBoxOnGroundContacts"}});
}
