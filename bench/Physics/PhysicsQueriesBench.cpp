// The queries against Bullet's own: CastRay with the default filter over
// 1,000 boxes and a plane beside Bullet's rayTest with its closest-hit
// callback in the same world; CollideSphere beside Bullet's contactTest
// alone; and gathering 10,000 collision records beside copying them. The
// ratios are printed at the end.
#include "Physics/HavokCollisionListener.h"
#include "Physics/PfxInstance.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "platform/Physics/PhysicsWorld.h"

#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Compares three operations with a bare counterpart each: a filtered ray cast, a sphere overlap
// test and the gathering of collision records. All but the plain record copy use one static scene,
// a plane with 1,000 fixed boxes on and above it. SQueryScene::Ray turns a running index into a
// start point, so both sides of a pair walk through the same sequence of rays or sphere positions.
// Nothing steps the world, so the bodies stay where they were put.
constexpr int kBoxCount = 1000;
constexpr int kRecordCount = 10000;

struct SQueryScene
{
    CPhysicsSystem system;
    std::vector<std::shared_ptr<NPlatform::CPhysicsBody>> bodies;

    SQueryScene()
    {
        auto plane =
            NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreatePlane({0, 1, 0}, 0.0f), 0.0f,
                                            NPlatform::SPhysicsTransform(), NPlatform::EMotionType::Fixed);
        // The plane takes index 0 and the boxes follow from 1; the gathering benchmark picks its
        // two bodies by these indices.
        bodies.push_back(plane);
        auto shape = NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f});
        for (int i = 0; i < kBoxCount; ++i)
        {
            NPlatform::SPhysicsTransform t;
            // A grid of 40 by 25 with 2 metres between centres, x from -40 to 38 and z from -25 to
            // 23. Heights cycle through 0.5, 1.5 and 2.5, so the lowest boxes rest on the plane.
            t.SetPosition({float(i % 40) * 2.0f - 40.0f, 0.5f + float(i % 3), float(i / 40) * 2.0f - 25.0f});
            bodies.push_back(NPlatform::CPhysicsBody::Create(shape, 0.0f, t, NPlatform::EMotionType::Fixed));
        }
        for (const auto& body : bodies)
            system.GetWorld().Add(body);
    }

    // Rays from above down to below the plane, across the field.
    static SPfxRay Ray(int i)
    {
        // 97 and 89 share no factor, so the start points repeat only after 97 * 89 = 8633 rays.
        // The direction is slightly longer than 1; over 25 times its length a ray drops from y =
        // 20 to y = -5, past the plane.
        return {CVector3f(float(i % 97) * 0.83f - 40.0f, 20.0f, float(i % 89) * 0.57f - 25.0f),
                CVector3f(0.1f, -1.0f, 0.05f)};
    }
};

SQueryScene& Scene()
{
    // Shared by the benchmarks and built on first use, so the 1,001 bodies are added once.
    static SQueryScene scene;
    return scene;
}

void BM_CastRayDefaultFilter(benchmark::State& state)
{
    SQueryScene& scene = Scene();
    int i = 0;
    for (auto _ : state)
    {
        SPfxRayResult result;
        benchmark::DoNotOptimize(
            scene.system.CastRay(SQueryScene::Ray(i++), 0.0f, 25.0f, result, 0, true, nullptr, 0));
    }
}
BENCHMARK(BM_CastRayDefaultFilter);

void BM_BulletRayTestClosest(benchmark::State& state)
{
    SQueryScene& scene = Scene();
    btDiscreteDynamicsWorld* world = scene.system.GetWorld().GetNative();
    int i = 0;
    for (auto _ : state)
    {
        const SPfxRay ray = SQueryScene::Ray(i++);
        const btVector3 from(ray.origin.x, ray.origin.y, ray.origin.z);
        // The direction is scaled as it stands, without normalising, to the same 25 that CastRay
        // is given as its far limit.
        const btVector3 to = from + btVector3(ray.direction.x, ray.direction.y, ray.direction.z) * 25.0f;
        // Needs to be new for each ray: it remembers the closest hit fraction, and an old one
        // would cut the next ray short.
        btCollisionWorld::ClosestRayResultCallback callback(from, to);
        world->rayTest(from, to, callback);
        benchmark::DoNotOptimize(callback.hasHit());
    }
}
BENCHMARK(BM_BulletRayTestClosest);

void BM_CollideSphere(benchmark::State& state)
{
    SQueryScene& scene = Scene();
    int i = 0;
    for (auto _ : state)
    {
        // Lowers the start point from y = 20 to 0.8. A sphere of radius 0.5 then spans 0.3 to 1.3,
        // clear of the plane but able to touch boxes of the two lower heights. The same point is
        // passed twice, so the sphere does not travel.
        const CVector3f at = SQueryScene::Ray(i++).origin - CVector3f(0, 19.2f, 0);
        benchmark::DoNotOptimize(scene.system.CollideSphere(at, at, 0.5f, true, true));
    }
}
BENCHMARK(BM_CollideSphere);

// Records whether anything was touched, not how often. Bullet does not use the returned value.
struct CAnyContact : btCollisionWorld::ContactResultCallback
{
    bool touched = false;
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override
    {
        touched = true;
        return 0;
    }
};

void BM_BulletContactTestAlone(benchmark::State& state)
{
    SQueryScene& scene = Scene();
    btDiscreteDynamicsWorld* world = scene.system.GetWorld().GetNative();
    btSphereShape sphere(0.5f);
    // Not added to the world: contactTest takes the object directly, so moving it needs no update
    // of the world's own bodies.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    int i = 0;
    for (auto _ : state)
    {
        const CVector3f at = SQueryScene::Ray(i++).origin - CVector3f(0, 19.2f, 0);
        probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
        // A new callback clears the flag, so a touch at one position does not carry over to the
        // next.
        CAnyContact callback;
        world->contactTest(&probe, callback);
        benchmark::DoNotOptimize(callback.touched);
    }
}
BENCHMARK(BM_BulletContactTestAlone);

void BM_GatherCollisions(benchmark::State& state)
{
    SQueryScene& scene = Scene();
    CHavokCollisionListener& listener = scene.system.GetCollisionListener();
    // Drops earlier records, since the library may run this function more than once on the same
    // listener.
    listener.ClearCollisions();
    auto& a = *scene.bodies[0];
    auto& b = *scene.bodies[1];
    b.SetFilterWord(24);
    NPlatform::SPhysicsContact contact;
    contact.a = &a;
    contact.b = &b;
    // Filled before the timed loop. The item count below takes each report as one record.
    for (int i = 0; i < kRecordCount; ++i)
        listener.Report(contact, 1.0f);
    std::vector<SCollisionInfo> out;
    for (auto _ : state)
    {
        // Clearing keeps the vector's capacity, so after the first pass the loop no longer pays
        // for growing it. The copy benchmark does the same.
        out.clear();
        listener.GatherCollisions(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecordCount);
}
BENCHMARK(BM_GatherCollisions);

void BM_CopyRecordsAlone(benchmark::State& state)
{
    // Default records are enough here, as the copy's cost is what is measured, not the contents.
    const std::vector<SCollisionInfo> records(kRecordCount);
    std::vector<SCollisionInfo> out;
    for (auto _ : state)
    {
        out.clear();
        out.insert(out.end(), records.begin(), records.end());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecordCount);
}
BENCHMARK(BM_CopyRecordsAlone);

} // namespace

int main(int argc, char** argv)
{
    // In each pair the system's own operation comes first and its reference second.
    return NBench::RunWithRatios(argc, argv,
                                 {{"BM_CastRayDefaultFilter", "BM_BulletRayTestClosest"},
                                  {"BM_CollideSphere", "BM_BulletContactTestAlone"},
                                  {"BM_GatherCollisions", "BM_CopyRecordsAlone"}});
}
