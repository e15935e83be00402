// The full camera collision's test among walls beside nine direct Bullet
// rayTest calls on the same probes (focus toward the eye and its ring,
// 1.2 times the distance long). The ratio is printed at the end.
#include "Base/Matrix.h"
#include "Game/Camera/CameraCollision.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

namespace
{
struct SWallScene
{
    CPhysicsSystem system;
    std::vector<std::shared_ptr<NPlatform::CPhysicsBody>> walls;

    // A street of boxes: walls on both sides and a few across the view.
    SWallScene()
    {
        auto side = NPlatform::CPhysicsShape::CreateBox({0.5f, 4.0f, 4.0f});
        auto across = NPlatform::CPhysicsShape::CreateBox({3.0f, 2.0f, 0.25f});
        for (int i = 0; i < 40; ++i)
        {
            NPlatform::SPhysicsTransform left, right;
            left.SetPosition({-3.0f, 2.0f, float(i) * 8.0f});
            right.SetPosition({3.0f, 2.0f, float(i) * 8.0f});
            walls.push_back(NPlatform::CPhysicsBody::Create(side, 0.0f, left, NPlatform::EMotionType::Fixed));
            walls.push_back(NPlatform::CPhysicsBody::Create(side, 0.0f, right, NPlatform::EMotionType::Fixed));
            if (i % 4 == 0)
            {
                NPlatform::SPhysicsTransform gate;
                gate.SetPosition({0.0f, 1.0f, float(i) * 8.0f + 5.0f});
                walls.push_back(
                    NPlatform::CPhysicsBody::Create(across, 0.0f, gate, NPlatform::EMotionType::Fixed));
            }
        }
        for (const auto& wall : walls)
            system.GetWorld().Add(wall);
    }

    // The focus walks down the street; the eye hangs 4 m behind and 1 m up.
    static void Probe(int i, CVector3f& focus, CVector3f& eye)
    {
        focus = CVector3f(0.3f * float(i % 7) - 1.0f, 1.6f, float(i % 300));
        eye = focus + CVector3f(0.0f, 1.0f, 4.0f);
    }
};

SWallScene& Scene()
{
    static SWallScene scene;
    return scene;
}

// The probe points of the nine-ray test for an identity attach frame with
// near extents 0: the eye and the eye moved by the 0.5 margins.
void ProbePoints(const CVector3f& eye, CVector3f out[9])
{
    const CVector3f r(0.5f, 0.0f, 0.0f), u(0.0f, 0.5f, 0.0f);
    const CVector3f points[9] = {eye, eye + u + r, eye + u - r, eye - u + r, eye - u - r,
                                 eye + r, eye - r, eye + u, eye - u};
    for (int i = 0; i < 9; ++i)
        out[i] = points[i];
}

void BM_CameraCollisionFull(benchmark::State& state)
{
    SWallScene& scene = Scene();
    CCameraCollisionFull collision(nullptr);
    collision.SetPhysics(&scene.system);
    const CMatrix4f attach;
    int i = 0;
    for (auto _ : state)
    {
        CVector3f focus, eye;
        SWallScene::Probe(i++, focus, eye);
        benchmark::DoNotOptimize(
            collision.Test(attach, attach.GetRow(1), attach.GetRow(2), eye, focus, 0, 1.0f / 60.0f));
    }
}
BENCHMARK(BM_CameraCollisionFull);

void BM_BulletNineRays(benchmark::State& state)
{
    SWallScene& scene = Scene();
    btDiscreteDynamicsWorld* world = scene.system.GetWorld().GetNative();
    int i = 0;
    for (auto _ : state)
    {
        CVector3f focus, eye, probes[9];
        SWallScene::Probe(i++, focus, eye);
        ProbePoints(eye, probes);
        const float length = 1.2f * (eye - focus).Length();
        float nearest = 1.0f;
        const btVector3 from(focus.x, focus.y, focus.z);
        for (const CVector3f& probe : probes)
        {
            const CVector3f direction = (probe - focus).Normalized() * length;
            const btVector3 to = from + btVector3(direction.x, direction.y, direction.z);
            btCollisionWorld::ClosestRayResultCallback callback(from, to);
            world->rayTest(from, to, callback);
            if (callback.hasHit() && callback.m_closestHitFraction < nearest)
                nearest = callback.m_closestHitFraction;
        }
        benchmark::DoNotOptimize(nearest);
    }
}
BENCHMARK(BM_BulletNineRays);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_CameraCollisionFull", "BM_BulletNineRays"}});
}
