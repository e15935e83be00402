// One frame of the player's aim assistance over 100 registered targets in a
// Bullet scene, beside the same rays cast straight with
// btCollisionWorld::rayTest and the cone test written inline. The ratio is
// printed at the end.
#include "Base/Matrix.h"
#include "Game/Character/Character.h"
#include "Game/Player/AimTarget.h"
#include "Game/Player/PlayerAimControl.h"
#include "Game/World/TargetSystem.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int kTargets = 100;

// Posts in front of the camera and 100 aim points among them, all inside a
// 4 degree cone down -z, 20 to 70 m out.
struct SAimScene
{
    // Members are destroyed in reverse order, so the posts' bodies are released while the physics
    // system that holds the world still exists. Keep physics declared before them.
    CPhysicsSystem physics;
    CTargetSystem targets;
    CPlayerAimControl aim;
    std::shared_ptr<CCharacter> hunter = std::make_shared<CCharacter>();
    std::vector<std::shared_ptr<NPlatform::CPhysicsBody>> posts;
    std::vector<std::shared_ptr<CAimTarget>> points;

    SAimScene()
    {
        // Both instances are set before any target is made. Nothing below adds a point to targets
        // explicitly; the points get there through their own calls, so the instance has to be in
        // place first.
        CPhysicsSystem::SetInstance(&physics);
        CTargetSystem::SetInstance(&targets);
        hunter->SetSelfPointer(hunter);
        auto post = NPlatform::CPhysicsShape::CreateBox({0.3f, 2.0f, 0.3f});
        for (int i = 0; i < 30; ++i)
        {
            NPlatform::SPhysicsTransform at;
            // Five columns from x = -2 to 2, each post 2 m further out than the last, from z = -15
            // to -73. Post 7 stands at x = 0, z = -29.
            at.SetPosition({float(i % 5) - 2.0f, 0.0f, -15.0f - 2.0f * float(i)});
            posts.push_back(NPlatform::CPhysicsBody::Create(post, 0.0f, at, NPlatform::EMotionType::Fixed));
            physics.GetWorld().Add(posts.back());
        }
        for (int i = 0; i < kTargets; ++i)
        {
            // i % 9 - 4 runs from -4 to 4, so the angle stays within 0.0348 radians. Point 4 has
            // angle 0 and distance 22, which puts it straight ahead at (0, 0.5, -22), level with
            // the camera.
            const float angle = (float(i % 9) - 4.0f) * 0.0087f; // within 2 degrees
            const float distance = 20.0f + 0.5f * float(i);
            auto point = std::make_shared<CAimTarget>();
            point->SetSelfPointer(point);
            CMatrix4f at;
            at.SetTranslation(CVector3f(std::sin(angle) * distance, 0.5f, -std::cos(angle) * distance));
            point->SetTransform(at);
            point->PostLoad();
            points.push_back(point);
        }
        CMatrix4f projection;
        projection.SetPerspectiveFov(1.1f, 1.5f, 0.5f, 1000.0f);
        CMatrix4f camera;
        camera.SetTranslation(CVector3f(0.0f, 0.5f, 0.0f));
        // The aim ray is set once and the camera then stays still. BM_BulletRaysAndCone reads the
        // eye and direction back from here, so both benchmarks look along the same line.
        aim.UpdateAimRay(camera, projection);
    }
    ~SAimScene()
    {
        // The points are dropped while both instances are still set. Left to member destruction,
        // they would go only after the instances had been cleared.
        points.clear();
        CTargetSystem::SetInstance(nullptr);
        CPhysicsSystem::SetInstance(nullptr);
    }
};

SAimScene& Scene()
{
    // Both benchmarks share this scene, and it is built on the first call, before either one's
    // timed loop.
    static SAimScene scene;
    return scene;
}

void BM_AimUpdate(benchmark::State& state)
{
    SAimScene& scene = Scene();
    for (auto _ : state)
    {
        scene.aim.Update(scene.hunter.get(), 1.0f / 60.0f);
        benchmark::DoNotOptimize(scene.aim.GetCurrentTarget());
    }
}
BENCHMARK(BM_AimUpdate);

float Cast(btDiscreteDynamicsWorld& world, const CVector3f& from, const CVector3f& direction, float length)
{
    // The ray starts 2 m in front of the eye, but its length is measured from the eye, so
    // direction must have unit length. The returned fraction refers to the shortened ray: with
    // length 100, a hit at 0.5 is 51 m from the eye. A miss returns 1.
    const btVector3 start(from.x + direction.x * 2.0f, from.y + direction.y * 2.0f, from.z + direction.z * 2.0f);
    const btVector3 end(from.x + direction.x * length, from.y + direction.y * length, from.z + direction.z * length);
    btCollisionWorld::ClosestRayResultCallback callback(start, end);
    world.rayTest(start, end, callback);
    return callback.hasHit() ? callback.m_closestHitFraction : 1.0f;
}

// The same work done by hand: the cone test and two rays per target, the
// head-shot ray and the pick ray.
void BM_BulletRaysAndCone(benchmark::State& state)
{
    SAimScene& scene = Scene();
    btDiscreteDynamicsWorld& world = *scene.physics.GetWorld().GetNative();
    const CVector3f eye = scene.aim.GetCameraPosition();
    const CVector3f forward = scene.aim.GetAimDirection();
    // The dot product of unit vectors grows as the angle shrinks, so values below this cosine are
    // outside the cone. The points lie within 2 degrees, so none is skipped at 5: 100 targets cost
    // 200 rays, plus the two outside the loop.
    const float cone = std::cos(5.0f * 3.14159265f / 180.0f);
    for (auto _ : state)
    {
        float best = 2.0f;
        Cast(world, eye, forward, 100.0f);
        for (const STarget* target : scene.targets.GetTargets())
        {
            const CVector3f offset = target->GetPosition() - eye;
            const float distance = offset.Length();
            // A target exactly at the eye would divide by zero; the nearest point here is 20 m
            // away.
            const CVector3f direction = offset * (1.0f / distance);
            const float d = CVector3f::Dot(direction, forward);
            if (d < cone)
                continue;
            Cast(world, eye, direction, distance + 50.0f);
            Cast(world, eye, forward, distance + 50.0f);
            // 1 - d is 0 straight ahead and 2 straight behind, so the starting value of 2 cannot
            // beat any target.
            best = std::min(best, 1.0f - d);
        }
        Cast(world, eye, forward, 60.0f);
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_BulletRaysAndCone);
} // namespace

int main(int argc, char** argv)
{
    // The names must equal the registered ones exactly, since the reporter looks them up as
    // strings and prints no ratio when one is not found.
    return NBench::RunWithRatios(argc, argv, {{"BM_AimUpdate", "BM_BulletRaysAndCone"}});
}
