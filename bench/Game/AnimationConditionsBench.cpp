// 100 characters each asking 20 conditions, two of them forward fans of 10
// rays, against a Bullet scene of a plane and 1,000 boxes; beside the same
// rays cast straight through btCollisionWorld::rayTest with the other
// eighteen tests written inline. The ratio is printed at the end.
#include "Base/PropertyContainer.h"
#include "Game/Animation/StateMachine.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Character/Character.h"
#include "Game/Character/Conditions/AnimationConditions.h"
#include "Game/Character/Conditions/RayCastConditions.h"
#include "Game/Character/States/StateOwner.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace NAnimationSystem;

// Characters are laid out ten to a row by i % 10 and i / 10, so 100 fills a 10 by 10 grid.
constexpr int kCharacterCount = 100;
constexpr int kBoxCount = 1000;
// Must be at least 2, because the hand-written fan divides by kFanRays - 1.
constexpr int kFanRays = 10;
constexpr float kFanDistance = 0.2f; // short of the ground 0.25 m below: every ray is cast

// One scene shared by both benchmarks, so that both meet the same bodies and characters. Members
// are destroyed in reverse order: the instances go before the characters whose bases they were
// given, and the physics system goes last.
struct SConditionScene
{
    CPhysicsSystem system;
    std::vector<std::shared_ptr<NPlatform::CPhysicsBody>> bodies;
    std::shared_ptr<CStateMachine> machine = std::make_shared<CStateMachine>();
    std::vector<std::unique_ptr<CCharacter>> characters;
    std::vector<std::unique_ptr<CStateMachineInstance>> instances;
    std::vector<std::shared_ptr<CCondition>> conditions;

    SConditionScene()
    {
        // Set before the conditions are made and evaluated, and put back to null in the destructor
        // while the system it points to still exists.
        CPhysicsSystem::SetInstance(&system);
        bodies.push_back(
            NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreatePlane({0, 1, 0}, 0.0f), 0.0f,
                                            NPlatform::SPhysicsTransform(), NPlatform::EMotionType::Fixed));
        auto shape = NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f});
        for (int i = 0; i < kBoxCount; ++i)
        {
            NPlatform::SPhysicsTransform t;
            // Forty columns and 25 rows, 2 m apart, with heights cycling through 0.5, 1.5 and 2.5.
            // Box 85 gets column 5, row 2 and height step 1, so it sits at (-30, 1.5, -21). Only
            // boxes at the lowest height reach down to the plane.
            t.SetPosition({float(i % 40) * 2.0f - 40.0f, 0.5f + float(i % 3), float(i / 40) * 2.0f - 25.0f});
            bodies.push_back(NPlatform::CPhysicsBody::Create(shape, 0.0f, t, NPlatform::EMotionType::Fixed));
        }
        for (const auto& body : bodies)
            system.GetWorld().Add(body);
        for (int i = 0; i < kCharacterCount; ++i)
        {
            auto character = std::make_unique<CCharacter>();
            CMatrix4f transform;
            // The steps of 7.3 and 5.1 do not match the 2 m box spacing, so characters stand at
            // varying offsets from the boxes. Character 23 lands at x = -12.1, z = -13.8.
            transform.m[3][0] = float(i % 10) * 7.3f - 35.0f + 1.0f;
            transform.m[3][2] = float(i / 10) * 5.1f - 25.0f + 1.0f;
            character->GetBase().SetWorldTransform(transform);
            // Runs from 0 to 6/7, so against the 0.5 limit 4/7 and above pass while 3/7 and below
            // fail; the test gets both outcomes.
            character->GetMotion().inputMagnitude = float(i % 7) / 7.0f;
            // The length is about 0.36 for i % 5 == 1 and 0.67 for 3, on either side of the limit;
            // for 2 it is 0.5 to within rounding.
            character->GetMotion().rawInput = {0.3f, float(i % 5) * 0.2f};
            auto instance = std::make_unique<CStateMachineInstance>(machine);
            // The instance is given the address of the character's base. Moving the unique_ptr
            // into the vector below leaves the character itself in place, so that address stays
            // good.
            SetInstanceOwner(*instance, &character->GetBase());
            characters.push_back(std::move(character));
            instances.push_back(std::move(instance));
        }
        for (int fan = 0; fan < 2; ++fan)
            conditions.push_back(Made<CForwardRayCastFanCondition>([](CPropertyContainerIdString& c) {
                c.SetInt(CPropertyContainerIdString::MakeKey("Rays"), kFanRays);
                c.SetFloat(CPropertyContainerIdString::MakeKey("Distance"), kFanDistance);
            }));
        // Six rounds of three plus the two fans make the 20 conditions that both benchmarks use as
        // a literal in their item counts.
        for (int i = 0; i < 6; ++i)
        {
            conditions.push_back(Made<CRealInputMagnitudeCondition>(nullptr));
            conditions.push_back(Made<CInputMagnitudeCondition>(nullptr));
            conditions.push_back(Made<CCharacterIsAliveCondition>(nullptr));
        }
    }
    ~SConditionScene()
    {
        for (const auto& body : bodies)
            system.GetWorld().Remove(*body);
        CPhysicsSystem::SetInstance(nullptr);
    }

    // Makes a condition and loads it from a fresh container. Every type gets InputLimit 0.5, and
    // keys, which may be null, adds more. It is a plain function pointer, so a lambda passed here
    // cannot capture.
    template <class TCondition>
    static std::shared_ptr<CCondition> Made(void (*keys)(CPropertyContainerIdString&))
    {
        auto condition = std::make_shared<TCondition>("C_BENCH");
        CPropertyContainerIdString settings;
        settings.SetFloat(CPropertyContainerIdString::MakeKey("InputLimit"), 0.5f);
        if (keys)
            keys(settings);
        condition->Load(settings);
        return condition;
    }
};

SConditionScene& Scene()
{
    // Built on the first call, which both benchmarks make ahead of their timed loop, so the setup
    // is not measured.
    static SConditionScene scene;
    return scene;
}

void BM_CharacterConditions(benchmark::State& state)
{
    SConditionScene& scene = Scene();
    for (auto _ : state)
    {
        // Summing the results and handing the sum to DoNotOptimize keeps the evaluations from
        // being dropped as unused.
        int held = 0;
        for (const auto& instance : scene.instances)
            for (const auto& condition : scene.conditions)
                held += condition->Evaluate(*instance) ? 1 : 0;
        benchmark::DoNotOptimize(held);
    }
    state.SetItemsProcessed(state.iterations() * kCharacterCount * 20);
}
BENCHMARK(BM_CharacterConditions);

// The same work by hand: the fans' rays through Bullet, the rest inline.
void BM_BulletRaysAndInlineTests(benchmark::State& state)
{
    SConditionScene& scene = Scene();
    btDiscreteDynamicsWorld* world = scene.system.GetWorld().GetNative();
    for (auto _ : state)
    {
        int held = 0;
        for (const auto& character : scene.characters)
        {
            const CMatrix4f& transform = character->GetBase().GetWorldTransform();
            // Starts 0.25 above the character's origin, so even the ray pointing straight down
            // ends 0.05 above it.
            const btVector3 from(transform.m[3][0], transform.m[3][1] + 0.25f, transform.m[3][2]);
            for (int fan = 0; fan < 2; ++fan)
            {
                bool hit = false;
                // Stops at the first hit, so a blocked fan costs fewer than ten rays.
                for (int ray = 0; ray < kFanRays && !hit; ++ray)
                {
                    // Sweeps from straight ahead along -z at g = 0 to straight down at g = 1. Ray
                    // 3 has g = 1/3 and, once normalized, points along about (0, -0.45, -0.89).
                    const float g = float(ray) / float(kFanRays - 1);
                    btVector3 direction(0.0f, -g, -(1.0f - g));
                    // Between the two ends the blend is shorter than 1, about 0.71 near the
                    // middle; without this those rays would fall short of kFanDistance.
                    direction.normalize();
                    const btVector3 to = from + direction * kFanDistance;
                    btCollisionWorld::ClosestRayResultCallback callback(from, to);
                    world->rayTest(from, to, callback);
                    hit = callback.hasHit();
                }
                // A fan counts as held when none of its rays hit.
                held += hit ? 0 : 1;
            }
            const SCharacterMotion& motion = character->GetMotion();
            for (int i = 0; i < 6; ++i)
            {
                held += motion.inputMagnitude > 0.5f ? 1 : 0;
                held += std::sqrt(motion.rawInput.x * motion.rawInput.x +
                                  motion.rawInput.y * motion.rawInput.y) > 0.5f
                            ? 1
                            : 0;
                held += character->GetHealth() > 0.0f ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(held);
    }
    state.SetItemsProcessed(state.iterations() * kCharacterCount * 20);
}
BENCHMARK(BM_BulletRaysAndInlineTests);

} // namespace

int main(int argc, char** argv)
{
    // These strings are the names the BENCHMARK lines register, so renaming a function means
    // changing it here too.
    return NBench::RunWithRatios(argc, argv, {{"BM_CharacterConditions", "BM_BulletRaysAndInlineTests"}});
}
