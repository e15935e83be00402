// One air-vehicle step with three wheels on the ground and four surfaces in
// a 10 m/s air flow (wheel rays through the phantom, suspension, engine,
// rotors, lift and drag, the per-axle friction) against Bullet's raycast
// vehicle update of three wheels on the same chassis resting on the same
// ground. The ratio is the price of the flying parts around the wheels.
#include "Base/PropertyContainer.h"
#include "Physics/AirVehicle.h"
#include "Physics/PfxHelicopter.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include "bench/BenchRatio.h"

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <string>

namespace
{
constexpr float kStep = 1.0f / 60.0f;
constexpr NPlatform::SPhysicsVector kHalf{1.0f, 0.5f, 3.0f};

// Shortens the key lookups below: the container is addressed by the number MakeKey returns, not by
// the text.
uint32_t K(const char* text) { return CPropertyContainer::MakeKey(text); }

NPlatform::SPhysicsTransform PlacedAt(float x, float y, float z)
{
    NPlatform::SPhysicsTransform t;
    t.SetPosition({x, y, z});
    return t;
}

// Three sprung wheels, one rotor, three wings and a rudder.
CPropertyContainer Setup()
{
    // The property tree the vehicle is created from: an engine, three groups of numbered parts,
    // and a wheel with its suspension nested inside it.
    CPropertyContainer c;
    CPropertyContainer& engine = c.CreateChild(K("CHelicopterEngineModule"));
    engine.SetFloat(K("max_trust"), 60000.0f);
    engine.SetFloat(K("max_trust_acc"), 20000.0f);
    // Adds a group with its part count and that many children. For "CHelicopterRotorModule" and 1
    // part it makes "CGroupModule_CHelicopterRotorModule" holding "CHelicopterRotorModule_0". The
    // count and the numbered children have to agree, so both come from parts.
    const auto group = [&c](const std::string& module, int parts) -> CPropertyContainer& {
        CPropertyContainer& g = c.CreateChild(K(("CGroupModule_" + module).c_str()));
        g.SetInt(K("num_parts"), parts);
        for (int i = 0; i < parts; ++i)
        {
            CPropertyContainer& p = g.CreateChild(K((module + "_" + std::to_string(i)).c_str()));
            for (const char* key :
                 {"drag_coeff", "frontal_area", "height_coeff", "lift_coeff", "rotation_speed", "torque"})
                p.SetFloat(K(key), 0.5f);
            // Spreads the parts along x from -1 in steps of 1. Three parts land at -1, 0 and 1,
            // while a single part sits at -1.
            p.SetVec3(K("center_point"), CVector3f(float(i) - 1.0f, 0.0f, 1.0f));
        }
        return g;
    };
    // Three aerodynamic parts and one rudder make up the four surfaces. The rotor in the third
    // group is counted apart from them.
    group("CHelicopterAerodynamicModule", 3);
    group("CHelicopterRudderModule", 1);
    group("CHelicopterRotorModule", 1);
    CPropertyContainer& wheel = c.CreateChild(K("CWheelModule_0_0"));
    for (const char* key : {"width", "mass", "viscosity", "friction", "max_friction"})
        wheel.SetFloat(K(key), 1.0f);
    // The radius of 0.4 and the spring length of 0.3 are the figures given to Bullet's wheels, so
    // both vehicles rest on comparable suspension. Change them in both places.
    wheel.SetFloat(K("radius"), 0.4f);
    CPropertyContainer& spring = wheel.CreateChild(K("CSuspensionModule"));
    spring.SetFloat(K("length"), 0.3f);
    spring.SetFloat(K("strength"), 30.0f);
    return c;
}

struct SScene
{
    // Declared first so that it is destroyed last, after both bodies have been released.
    CPhysicsSystem system;
    std::shared_ptr<NPlatform::CPhysicsBody> ground;
    std::shared_ptr<NPlatform::CPhysicsBody> chassis;

    SScene()
    {
        // With half extents, as kHalf has them, the ground's top is at -1 + 1 = 0 and the chassis
        // underside at 0.6 - 0.5 = 0.1. The chassis hovers clear of the ground and the wheels
        // alone reach it.
        ground = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({300, 1, 300}), 0.0f,
                                                 PlacedAt(0, -1, 0), NPlatform::EMotionType::Fixed);
        system.GetWorld().Add(ground);
        chassis = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox(kHalf), 4000.0f,
                                                  PlacedAt(0, 0.6f, 0), NPlatform::EMotionType::Dynamic);
        system.GetWorld().Add(chassis);
    }
    ~SScene()
    {
        // The bodies leave the world before the shared pointers here let go of them.
        system.GetWorld().Remove(*chassis);
        system.GetWorld().Remove(*ground);
    }
    // The same air flow and resting pose before each measured update.
    void Reset() const
    {
        // An update changes the chassis velocities, so without this each pass would start from a
        // different state. Both benchmarks call it inside the timed loop and carry the same cost.
        chassis->SetTransform(PlacedAt(0, 0.6f, 0));
        chassis->SetLinearVelocity({0.0f, 0.0f, 10.0f});
        chassis->SetAngularVelocity({0.0f, 0.0f, 0.0f});
    }
};

void BM_AirVehicleStep(benchmark::State& state)
{
    SScene scene;
    std::shared_ptr<pfxAiData> ai;
    auto vehicle = CPfxHelicopter::CreateDefaultVehicle(scene.system, Setup(), scene.chassis, false, ai);
    // The engine is switched on by hand, so the step includes its work.
    vehicle->EngineComponent->TurnedOff = false;
    vehicle->Step(kStep);         // the wheel phantom enters the world ...
    scene.system.KickStep(kStep); // ... and finds the ground
    scene.system.WaitForStep();
    for (auto _ : state)
    {
        scene.Reset();
        vehicle->Step(kStep);
    }
    // Guards the figure: if the wheels were in the air, the loop would have skipped the contact
    // work it is meant to measure, so the run is reported as an error.
    if (!vehicle->AnyWheelOnGround())
        state.SkipWithError("the wheels found no ground");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AirVehicleStep);

void BM_BulletRaycastVehicleUpdate(benchmark::State& state)
{
    SScene scene;
    btDiscreteDynamicsWorld* world = scene.system.GetWorld().GetNative();
    btDefaultVehicleRaycaster raycaster(world);
    btRaycastVehicle::btVehicleTuning tuning;
    // The vehicle uses the scene's chassis and is never added to the world as an action. Its
    // update runs when the loop calls it, with no world step around it.
    btRaycastVehicle vehicle(tuning, scene.chassis->GetNativeBody(), &raycaster);
    // Names the axes by index: x is right, y is up and z is forward.
    vehicle.setCoordinateSystem(0, 1, 2);
    const btVector3 hardpoints[] = {{0, 0, -1}, {-1, 0, 1}, {1, 0, 1}};
    // The ray starts at the chassis centre height, 0.6, and is spring length plus radius long, 0.3
    // + 0.4 = 0.7. It ends at -0.1, just under the ground's top at 0, so it hits. The wheel at z =
    // -1 is flagged as the front one.
    for (const btVector3& at : hardpoints)
        vehicle.addWheel(at, btVector3(0, -1, 0), btVector3(-1, 0, 0), 0.3f, 0.4f, tuning, at.z() < 0.0f);
    for (auto _ : state)
    {
        scene.Reset();
        vehicle.updateVehicle(kStep);
    }
    // Wheel 0 stands for all three, as they hang at the same height over the same flat ground. Its
    // ground object is null when the last ray missed.
    if (vehicle.getWheelInfo(0).m_raycastInfo.m_groundObject == nullptr)
        state.SkipWithError("the wheels found no ground");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BulletRaycastVehicleUpdate);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_AirVehicleStep", "BM_BulletRaycastVehicleUpdate"}});
}
