// 500 boxes over a plane stepped through the physics system (kick on the
// worker thread, wait on the main thread) beside Bullet's stepSimulation
// alone on the same scene; and one shift of the floating origin.
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsWorld.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

namespace
{
constexpr int kBoxCount = 500;
constexpr float kStep = 1.0f / 60.0f;

// Boxes in a 25 x 20 grid, one metre apart in height per row so that they
// land at different times.
btVector3 BoxPosition(int i)
{
    // Columns and rows are 1.5 apart, so the unit cubes start with a gap of 0.5. Height cycles
    // through 1 to 4 with the index: box 27 is in column 2, row 1, and 27 % 4 = 3, giving (-15, 4,
    // -13.5).
    return btVector3(float(i % 25) * 1.5f - 18.0f, 1.0f + float(i % 4), float(i / 25) * 1.5f - 15.0f);
}

struct SSystemScene
{
    CPhysicsSystem system;
    std::vector<std::shared_ptr<NPlatform::CPhysicsBody>> bodies;

    SSystemScene()
    {
        auto plane =
            NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreatePlane({0, 1, 0}, 0.0f), 0.0f,
                                            NPlatform::SPhysicsTransform(), NPlatform::EMotionType::Fixed);
        system.GetWorld().Add(plane);
        bodies.push_back(plane);
        // One shape serves all 500 bodies. Its size, the plane, the masses and the positions
        // repeat the numbers in SBulletScene; change them in both or the timings stop being
        // comparable.
        auto shape = NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f});
        for (int i = 0; i < kBoxCount; ++i)
        {
            const btVector3 p = BoxPosition(i);
            NPlatform::SPhysicsTransform t;
            t.SetPosition({p.x(), p.y(), p.z()});
            bodies.push_back(
                NPlatform::CPhysicsBody::Create(shape, 1.0f, t, NPlatform::EMotionType::Dynamic));
            system.GetWorld().Add(bodies.back());
        }
    }
};

// The world is given pointers to the four objects declared above it, so they must come first.
// Members are destroyed in reverse, bodies before world, which is why the destructor takes the
// bodies out of the world beforehand.
struct SBulletScene
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btStaticPlaneShape planeShape{btVector3(0, 1, 0), 0};
    btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    SBulletScene()
    {
        world.setGravity(btVector3(0, -9.82f, 0));
        world.getSolverInfo().m_numIterations = 4;
        Add(&planeShape, 0.0f, btVector3(0, 0, 0));
        for (int i = 0; i < kBoxCount; ++i)
            Add(&boxShape, 1.0f, BoxPosition(i));
    }
    ~SBulletScene()
    {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
    void Add(btCollisionShape* shape, float mass, const btVector3& position)
    {
        btVector3 inertia(0, 0, 0);
        // Mass 0 makes a Bullet body static and leaves its inertia at zero. A box of mass 1 and
        // half extents 0.5 gets (1 + 1) / 12 = 1/6 about each axis.
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        // The body keeps a raw pointer to its motion state. Holding each state by unique_ptr keeps
        // that address valid when the vector grows.
        states.push_back(
            std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), position)));
        bodies.push_back(std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(mass, states.back().get(), shape, inertia)));
        world.addRigidBody(bodies.back().get());
    }
};

void BM_PhysicsSystemUpdateAndWait(benchmark::State& state)
{
    SSystemScene scene;
    for (auto _ : state)
    {
        scene.system.Update(kStep);
        scene.system.WaitForStep();
    }
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}
// Both step benchmarks run 600 steps, 10 s of simulated time. Counts chosen by the library could
// differ and weigh falling and resting boxes differently.
BENCHMARK(BM_PhysicsSystemUpdateAndWait)->Unit(benchmark::kMicrosecond)->Iterations(600);

void BM_BulletStepSimulationAlone(benchmark::State& state)
{
    SBulletScene scene;
    // With zero substeps Bullet takes one step of exactly kStep instead of dividing the time into
    // fixed substeps.
    for (auto _ : state)
        scene.world.stepSimulation(kStep, 0);
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}
BENCHMARK(BM_BulletStepSimulationAlone)->Unit(benchmark::kMicrosecond)->Iterations(600);

void BM_PhysicsSystemOriginShift(benchmark::State& state)
{
    SSystemScene scene;
    float x = 0.0f;
    for (auto _ : state)
    {
        // The shifts run 200, -200, 200, so their sum is either 200 or 0 and does not grow with
        // the iteration count.
        x = x > 0.0f ? -200.0f : 200.0f;
        scene.system.ShiftWorldOrigin({x, 0.0f, 0.0f});
    }
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}
BENCHMARK(BM_PhysicsSystemOriginShift)->Unit(benchmark::kMicrosecond);
} // namespace
