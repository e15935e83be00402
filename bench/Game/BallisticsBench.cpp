// A thousand bullets for 300 frames through the ammunition manager, against
// a plain loop over the same closed-form positions with Bullet's own closest
// hit ray test over each stretch, in one physics world: a height field and a
// thousand boxes.
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/Vector.h"
#include "Game/Equipment/Item/Ammunition.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Physics/PfxHeightFieldInstance.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include "bench/BenchRatio.h"
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int kBullets = 1000;
// At 1/60 s a frame this is 5 s of flight, or 1500 units along the line of fire at kSpeed.
constexpr int kFrames = 300;
constexpr float kFrameTime = 1.0f / 60.0f;
constexpr float kSpeed = 300.0f;
constexpr float kGravity = 9.81f;
// The type is registered and its projectiles are created under this same key.
constexpr int32_t kKey = 40;

// Rolling ground between 280 and 320. It gives the field its heights and also places the boxes and
// shots, so they follow the same surface.
float BallisticsGround(float x, float z)
{
    return 300.0f + 20.0f * std::sin(x * 0.05f) * std::cos(z * 0.04f);
}

class CBallisticsGround final : public CPfxSampledHeightField
{
public:
    using CPfxSampledHeightField::CPfxSampledHeightField;
    // Reads as 0 until HasBody() is true, and as the rolling surface from then on.
    float GetHeightAt(int x, int z) const override
    {
        return HasBody() ? BallisticsGround(float(x), float(z)) : 0.0f;
    }
};

struct SShot
{
    CVector3f start;
    CVector3f direction;
};

struct SBallisticsWorld
{
    SBallisticsWorld()
    {
        ground = std::make_shared<CPfxHeightFieldInstance>(
            physics, CVector3f(516.0f, 2200.0f, 516.0f), CVector3f(1.0f, 1.0f, 1.0f),
            [](CPhysicsSystem& owner, const SPfxHeightFieldInfo& info, IPfxInstance* instance) {
                return std::make_unique<CBallisticsGround>(owner, info, CVector3f(0.0f, 0.0f, 0.0f),
                                                           instance);
            });
        // Done once during setup, so its cost stays out of both timings.
        ground->GetShape()->BuildRayAccelerator();
        const auto box = NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f});
        for (int i = 0; i < 1000; ++i)
        {
            // The remainders scatter the boxes over 8 to 508 on both axes, the same way on each
            // run. Box 10 gets 973.1 mod 500 = 473.1, so x = 481.1.
            const float x = 8.0f + std::fmod(float(i) * 97.31f, 500.0f);
            const float z = 8.0f + std::fmod(float(i) * 61.77f, 500.0f);
            NPlatform::SPhysicsTransform at;
            // Raised by the box's half height, so its base meets the ground at its centre.
            at.SetPosition({x, BallisticsGround(x, z) + 0.5f, z});
            boxes.push_back(NPlatform::CPhysicsBody::Create(box, 0.0f, at, NPlatform::EMotionType::Fixed));
            physics.GetWorld().Add(boxes.back());
        }
        for (int i = 0; i < kBullets; ++i)
        {
            // Shots start between 20 and 490, 1.7 above the ground. Each is turned 0.61 radians
            // from the one before and tilted slightly upward.
            const float x = 20.0f + std::fmod(float(i) * 37.7f, 470.0f);
            const float z = 20.0f + std::fmod(float(i) * 53.3f, 470.0f);
            const float angle = float(i) * 0.61f;
            const CVector3f direction = CVector3f(std::cos(angle), 0.02f, std::sin(angle)).Normalized();
            shots.push_back({CVector3f(x, BallisticsGround(x, z) + 1.7f, z), direction});
        }
    }

    // Declared first, so it exists before the ground is built on it and outlives the ground and
    // the boxes.
    CPhysicsSystem physics;
    std::shared_ptr<CPfxHeightFieldInstance> ground;
    std::vector<std::shared_ptr<NPlatform::CPhysicsBody>> boxes;
    std::vector<SShot> shots;
};

SBallisticsWorld& BallisticsWorld()
{
    static SBallisticsWorld world;
    return world;
}

// The game's world, counting the rays and sending no events.
class CCountingProjectileWorld final : public CGameProjectileWorld
{
public:
    using CGameProjectileWorld::CGameProjectileWorld;
    // Counts the cast, then passes it on unchanged, so hits are those of the base class. The
    // method is const, hence the mutable counter.
    bool CastRay(const SPfxRay& ray, float length, SPfxRayResult& result,
                 CRaycastFilter& filter) const override
    {
        ++rays;
        return CGameProjectileWorld::CastRay(ray, length, result, filter);
    }
    void SendEvent(const char*) override {}
    mutable int64_t rays = 0;
};

CMatrix4f BallisticsMuzzle(const SShot& shot)
{
    CMatrix4f muzzle;
    // The point looked at comes first, then the matrix to fill, then the position. The shots are
    // nearly level, so their direction is never parallel to the up vector.
    CMatrix4f::SetLookAtWorld(shot.start + shot.direction, muzzle, shot.start, CVector3f(0.0f, 1.0f, 0.0f));
    return muzzle;
}

void BM_AmmunitionManagerUpdate(benchmark::State& state)
{
    SBallisticsWorld& world = BallisticsWorld();
    // Declared before the manager, which is built on it, so it is destroyed after it.
    CCountingProjectileWorld projectiles(&world.physics);
    CPropertyContainer settings;
    // Speed and gravity are the constants the plain loop uses, and zero spread keeps bullets on
    // their given directions. The range of 10000 is well beyond the 1500 units flown, so it does
    // not cut a flight short.
    settings.SetFloat(CPropertyContainer::MakeKey("ammo_velocity"), kSpeed);
    settings.SetFloat(CPropertyContainer::MakeKey("max_bullet_spread"), 0.0f);
    settings.SetFloat(CPropertyContainer::MakeKey("ammo_max_range"), 10000.0f);
    settings.SetFloat(CPropertyContainer::MakeKey("gravity"), kGravity);
    int64_t projectileFrames = 0;
    std::unique_ptr<CAmmunitionManager> manager;
    for (auto _ : state)
    {
        // Destroying the last round's manager, creating the new one and launching the thousand
        // bullets all happen with the clock stopped; only the 300 updates are timed.
        state.PauseTiming();
        manager.reset();
        manager = std::make_unique<CAmmunitionManager>(projectiles);
        manager->AddAmmunitionType(kKey, settings);
        for (const SShot& shot : world.shots)
        {
            std::unique_ptr<CAmmunition> bullet =
                manager->CreateProjectile(kKey, 0, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
            bullet->Launch(BallisticsMuzzle(shot));
            // The manager takes ownership here, after the launch.
            manager->AddLaunched(std::move(bullet));
        }
        state.ResumeTiming();
        for (int frame = 0; frame < kFrames; ++frame)
        {
            // Read before the update, so a bullet that ends during this frame is still counted for
            // it.
            projectileFrames += int64_t(manager->GetLaunchedCount());
            manager->Update(kFrameTime);
        }
    }
    // Both totals run over all iterations, so their quotient needs no division by the iteration
    // count, unlike the counter below.
    state.counters["rays_per_projectile_frame"] =
        projectileFrames > 0 ? double(projectiles.rays) / double(projectileFrames) : 0.0;
    state.counters["projectile_frames"] = double(projectileFrames) / double(state.iterations());
}
BENCHMARK(BM_AmmunitionManagerUpdate)->Unit(benchmark::kMillisecond);

// The same positions in a plain loop, one Bullet ray test a stretch; a hit
// ends the bullet, as it does for a bullet that stops.
void BM_BulletRayTestLoop(benchmark::State& state)
{
    SBallisticsWorld& world = BallisticsWorld();
    btDiscreteDynamicsWorld* native = world.physics.GetWorld().GetNative();
    int64_t projectileFrames = 0;
    for (auto _ : state)
    {
        std::vector<CVector3f> previous;
        std::vector<bool> alive(world.shots.size(), true);
        for (const SShot& shot : world.shots)
            previous.push_back(shot.start);
        float age = 0.0f;
        for (int frame = 0; frame < kFrames; ++frame)
        {
            // Advanced before the positions are worked out, so the first stretch runs from the
            // muzzle to the place at 1/60 s, 5 units on.
            age += kFrameTime;
            for (size_t i = 0; i < world.shots.size(); ++i)
            {
                // A stopped bullet costs no more rays and adds nothing to the frame count.
                if (!alive[i])
                    continue;
                ++projectileFrames;
                const SShot& shot = world.shots[i];
                // Worked out from the start and the age rather than from the last position, so
                // step errors do not build up. At age 1 the bullet is 300 units along and 4.905
                // down.
                const CVector3f position = shot.start + shot.direction * (kSpeed * age) +
                                           CVector3f(0.0f, -kGravity, 0.0f) * (age * age * 0.5f);
                // Each ray begins where the last one ended, so the path is tested without gaps.
                const btVector3 from(previous[i].x, previous[i].y, previous[i].z);
                const btVector3 to(position.x, position.y, position.z);
                btCollisionWorld::ClosestRayResultCallback closest(from, to);
                native->rayTest(from, to, closest);
                previous[i] = position;
                if (closest.hasHit())
                    alive[i] = false;
            }
        }
        benchmark::DoNotOptimize(alive);
    }
    state.counters["projectile_frames"] = double(projectileFrames) / double(state.iterations());
}
BENCHMARK(BM_BulletRayTestLoop)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_AmmunitionManagerUpdate", "BM_BulletRayTestLoop"}});
}
