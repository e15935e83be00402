/*
 * Drops a four-wheeled car onto flat ground and checks what its wheel rays hit, that it stays put
 * without input and that it stops acting once it has left the world. The scene puts ground,
 * chassis and a ghost into a world, fills in the vehicle's parts, and only then calls Init and
 * AddToWorld. While the world steps, the vehicle reports wheel contacts to the counting callback,
 * whose tallies the tests read.
 */
#include "platform/Physics/PhysicsVehicle.h"

#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"
#include "platform/Physics/tests/PhysicsTestPlaces.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace NPlatform;

using NPhysicsTest::At;

// Counts the wheels whose rays hit, and what they hit.
class CCountingCollide final : public CPhysicsWheelCollide
{
public:
    // The friction is handed back through the reference; the callback sets it to 1 at each
    // contact.
    void CollideCallback(CPhysicsVehicle&, int wheel, const SVehicleWheelHit& hit, float& friction) override
    {
        ++hits;
        lastWheel = wheel;
        lastObject = hit.object;
        friction = 1.0f;
    }
    int hits = 0;
    int lastWheel = -1;
    CPhysicsObject* lastObject = nullptr;
};

// Members are destroyed in reverse order, so the vehicle goes before the chassis and the world it
// refers to.
struct SVehicleScene
{
    CPhysicsWorld world;
    std::shared_ptr<CPhysicsBody> ground = CPhysicsBody::Create(CPhysicsShape::CreateBox({100, 1, 100}), 0.0f,
                                                                At(0, -1, 0), EMotionType::Fixed);
    std::shared_ptr<CPhysicsBody> chassis = CPhysicsBody::Create(CPhysicsShape::CreateBox({0.9f, 0.4f, 2.0f}),
                                                                 1200.0f, At(0, 1.2f, 0), EMotionType::Dynamic);
    // A ghost the wheels must not stand on.
    std::shared_ptr<CPhysicsGhost> ghost = CPhysicsGhost::CreateAabb({-5, 0, -5}, {5, 0.6f, 5});
    CPhysicsVehicle vehicle{chassis};
    CCountingCollide* collide = nullptr;

    SVehicleScene()
    {
        world.Add(ground);
        world.Add(chassis);
        world.Add(ghost);
        auto data = std::make_shared<SVehicleData>();
        data->numWheels = 4;
        data->numWheelsPerAxle = {2, 2};
        auto suspension = std::make_shared<SVehicleSuspension>();
        auto transmission = std::make_shared<SVehicleTransmission>();
        for (int w = 0; w < 4; ++w)
        {
            // Wheels 0 and 1 form axle 0 at z = 1.6 and get no torque; wheels 2 and 3 form axle 1
            // at z = -1.6 and get half each, so the ratios add up to 1. Even wheels sit at x =
            // -0.9, odd ones at 0.9.
            SVehicleWheelParams wheel;
            wheel.radius = 0.35f;
            wheel.axle = w / 2;
            data->wheelParams.push_back(wheel);
            SVehicleSuspension::SWheel s;
            s.hardpointChassisSpace = {w % 2 ? 0.9f : -0.9f, -0.2f, w < 2 ? 1.6f : -1.6f};
            suspension->wheelParams.push_back(s);
            transmission->wheelsTorqueRatio.push_back(w < 2 ? 0.0f : 0.5f);
        }
        vehicle.m_data = data;
        vehicle.m_suspension = suspension;
        vehicle.m_transmission = transmission;
        vehicle.m_engine = std::make_shared<SVehicleEngine>();
        auto wheels = std::make_shared<CCountingCollide>();
        // A plain pointer is enough for reading the tallies, because the vehicle shares ownership
        // of the callback.
        collide = wheels.get();
        vehicle.m_wheelCollide = wheels;
        vehicle.Init();
        vehicle.AddToWorld(world);
    }
    ~SVehicleScene() { vehicle.RemoveFromWorld(); }

    void Step(int steps)
    {
        for (int i = 0; i < steps; ++i)
        {
            world.BeginStep();
            world.Step(1.0f / 60.0f);
            world.EndStep();
        }
    }
};

// The ghost reaches up to y = 0.6, between the hardpoints, which start at 1.2 - 0.2 = 1.0, and the
// ground's top at 0. The count restarts once the car has settled: four wheels over 30 steps give
// 120 calls, and wheel 3 comes last.
TEST(PhysicsVehicle, WheelRaysStandOnBodiesPastTheChassisAndGhosts)
{
    SVehicleScene scene;
    scene.Step(60); // dropped onto its springs
    scene.collide->hits = 0;
    scene.Step(30);
    EXPECT_EQ(scene.collide->hits, 4 * 30);
    EXPECT_EQ(scene.collide->lastWheel, 3);
    EXPECT_EQ(scene.collide->lastObject, scene.ground.get());
    for (const SVehicleWheelInfo& wheel : scene.vehicle.m_wheelsInfo)
    {
        EXPECT_TRUE(wheel.inContact);
        EXPECT_GT(wheel.currentSuspensionLength, 0.0f);
    }
    // Sprung above the ground, not sunk onto it.
    EXPECT_GT(scene.chassis->GetTransform().GetPosition().y, 0.4f + 0.35f);
}

TEST(PhysicsVehicle, ACarAtRestWithoutInputStaysWhereItIs)
{
    SVehicleScene scene;
    scene.Step(300);
    const SPhysicsVector p = scene.chassis->GetTransform().GetPosition();
    EXPECT_NEAR(p.x, 0.0f, 0.05f);
    EXPECT_NEAR(p.z, 0.0f, 0.05f);
}

// The vehicle leaves before the first step, so a single hit would mean it was still being updated.
// The scene's destructor then removes it a second time, which has to be harmless.
TEST(PhysicsVehicle, TheActionLeavesTheWorld)
{
    SVehicleScene scene;
    scene.vehicle.RemoveFromWorld();
    EXPECT_FALSE(scene.vehicle.IsInWorld());
    scene.Step(10);
    EXPECT_EQ(scene.collide->hits, 0);
}
} // namespace
