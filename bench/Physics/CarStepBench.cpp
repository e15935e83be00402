// 20 cars driving on a flat ground for 120 steps: our vehicle action (drive
// parts, ground-material factors, the yaw-assist step action) against
// Bullet's raycast vehicle alone on the same chassis and wheels, in the same
// kind of world. The ratio is the price of our step around Bullet's. The
// parked case (argument 0: no throttle) adds the wheels' positional friction.
#include "Physics/PfxCar.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include "bench/BenchRatio.h"

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

namespace
{
// Times 120 fixed steps of a world with 20 chassis, driven once by CPfxCar and once by
// btRaycastVehicle. Both benchmarks build a fresh SScene for each iteration with the timer paused,
// put their vehicles on its chassis, resume the timer for the steps alone, and pause it again to
// take everything down. Teardown order matters: vehicles leave before the scene whose system or
// world they were built on.
constexpr int kCars = 20;
constexpr int kStepsPerRun = 120;
constexpr float kStep = 1.0f / 60.0f;
constexpr NPlatform::SPhysicsVector kHalf{0.9f, 0.4f, 2.0f};

NPlatform::SPhysicsTransform PlacedAt(float x, float y, float z)
{
    NPlatform::SPhysicsTransform t;
    t.SetPosition({x, y, z});
    return t;
}

// The chassis are created here but not added to the world, since each benchmark brings them in its
// own way. The system is declared first, so it is destroyed after the bodies.
struct SScene
{
    CPhysicsSystem system;
    std::shared_ptr<NPlatform::CPhysicsBody> ground;
    std::vector<std::shared_ptr<NPlatform::CPhysicsBody>> chassis;

    SScene()
    {
        // Half a height of 1 centred at y = -1 puts the top of the ground at y = 0. The chassis
        // centres start at 1.2, so their undersides are at 0.8.
        ground = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({300, 1, 300}), 0.0f,
                                                 PlacedAt(0, -1, 0), NPlatform::EMotionType::Fixed);
        system.GetWorld().Add(ground);
        for (int i = 0; i < kCars; ++i)
            chassis.push_back(NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox(kHalf), 1200.0f,
                                                              PlacedAt(float(i) * 4.0f - 40.0f, 1.2f, 0.0f),
                                                              NPlatform::EMotionType::Dynamic));
    }
    // Takes out the ground alone; whoever added the chassis must have removed them by now.
    ~SScene() { system.GetWorld().Remove(*ground); }
    // Waits for each kicked step to finish, so the steps run one after another and their full cost
    // falls inside the timed loop.
    void Step()
    {
        system.KickStep(kStep);
        system.WaitForStep();
    }
};

void BM_CarsOurVehicle(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto scene = std::make_unique<SScene>();
        std::vector<std::shared_ptr<CPfxCar>> cars;
        for (const auto& body : scene->chassis)
        {
            auto car = MakePfxInstance<CPfxCar>(scene->system, nullptr,
                                                CreateFourWheelVehicle(scene->system, body, kHalf), body);
            car->SetYawAssist(1.0f);
            car->AddToWorld();
            // The benchmark argument is the throttle: 1 drives, 0 leaves the car parked.
            car->SetAccelerator(static_cast<float>(state.range(0)));
            cars.push_back(std::move(car));
        }
        state.ResumeTiming();
        for (int step = 0; step < kStepsPerRun; ++step)
            scene->Step();
        state.PauseTiming();
        // The cars were made with a reference to the scene's system, so they must go before it.
        cars.clear();
        scene.reset();
        state.ResumeTiming();
    }
    // One item is one world step, not one car: 5 iterations of 120 steps make 600 items.
    state.SetItemsProcessed(state.iterations() * kStepsPerRun);
}
BENCHMARK(BM_CarsOurVehicle)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CarsBulletRaycastVehicle(benchmark::State& state)
{
    // Hardpoints, suspension lengths, radii and driven wheels come from the record for the same
    // half extents, which keeps the two setups alike.
    const SPfxVehicleInstanceRecord setup = MakeFourWheelCarRecord(kHalf);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto scene = std::make_unique<SScene>();
        btDiscreteDynamicsWorld* world = scene->system.GetWorld().GetNative();
        // Bound to this scene's world, so it is made anew in each iteration. The vehicles keep a
        // pointer to it and must not outlive it.
        btDefaultVehicleRaycaster raycaster(world);
        std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;
        btRaycastVehicle::btVehicleTuning tuning;
        for (const auto& body : scene->chassis)
        {
            scene->system.GetWorld().Add(body);
            auto vehicle = std::make_unique<btRaycastVehicle>(tuning, body->GetNativeBody(), &raycaster);
            // Axis indices for right, up and forward: x, y and z, matching the chassis, whose
            // longest half extent is 2.0 along z.
            vehicle->setCoordinateSystem(0, 1, 2);
            for (size_t w = 0; w < setup.suspension.wheelParams.size(); ++w)
            {
                const auto& s = setup.suspension.wheelParams[w];
                // The wheel's ray points straight down and its axle along -x. The last argument
                // marks wheels 0 and 1 as front wheels.
                vehicle->addWheel(btVector3(s.hardpointChassisSpace.x, s.hardpointChassisSpace.y,
                                            s.hardpointChassisSpace.z),
                                  btVector3(0, -1, 0), btVector3(-1, 0, 0), s.length, setup.data.wheelParams[w].radius,
                                  tuning, w < 2);
                // Bullet keeps a wheel's engine force until it is set again, so one call lasts for
                // all 120 steps.
                if (setup.transmission.wheelsTorqueRatio[w] > 0.0f)
                    vehicle->applyEngineForce(4000.0f, int(w));
            }
            body->SetNeverSleeps(true);
            // As an action, the vehicle is updated by the world inside every simulation step, with
            // no call from the loop below.
            world->addAction(vehicle.get());
            vehicles.push_back(std::move(vehicle));
        }
        state.ResumeTiming();
        for (int step = 0; step < kStepsPerRun; ++step)
            scene->Step();
        state.PauseTiming();
        // The world holds plain pointers to its actions, so they are taken out before the vehicles
        // are freed.
        for (auto& vehicle : vehicles)
            world->removeAction(vehicle.get());
        for (const auto& body : scene->chassis)
            scene->system.GetWorld().Remove(*body);
        vehicles.clear();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStepsPerRun);
}
BENCHMARK(BM_CarsBulletRaycastVehicle)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char** argv)
{
    // The names must match the registered ones in full, with the argument and the fixed iteration
    // count. The parked run, argument 0, is reported without a ratio.
    return NBench::RunWithRatios(
        argc, argv, {{"BM_CarsOurVehicle/1/iterations:5", "BM_CarsBulletRaycastVehicle/iterations:5"}});
}
