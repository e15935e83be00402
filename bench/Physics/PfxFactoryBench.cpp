// The factory's clone of a live prototype against building the same body
// straight on Bullet; a 500-body file's load against a plain copy of its
// bytes.
#include "Base/Stream.h"
#include "Physics/PfxBuilder.h"
#include "Physics/PfxFactory.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxRigidBodyBuilder.h"
#include "Physics/PhysicsSystem.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Sets two costs beside plain references: creating a body through the factory against building it
// on Bullet, and loading a physics file against copying its bytes. BodiesFile makes the input in
// memory: one box shape, shared by all the bodies, then a data record listing them, saved to a
// byte vector. The factory and load benchmarks also need the shared system from System, which
// registers itself as the current instance.
std::vector<uint8_t> BodiesFile(int bodies)
{
    CPfxRigidBodyBuilder builder(nullptr, nullptr, 4);
    SPfxShapeRecord box;
    box.halfExtents = {0.5f, 0.5f, 0.5f};
    const uint32_t shape = builder.AddObject(box);
    SPfxPhysicsDataRecord data;
    for (int i = 0; i < bodies; ++i)
    {
        SPfxRigidBodyRecord body;
        body.shape = shape;
        body.mass = 10.0f;
        body.transform.SetPosition({float(i), 0.0f, 0.0f});
        data.bodies.push_back(builder.AddObject(body));
    }
    // Added last because the data record carries the ids that AddObject returned for the bodies.
    builder.SetPhysicsDataObject(builder.AddObject(data));
    std::vector<uint8_t> file;
    SavePfxFile(builder, 4, file);
    return file;
}

// One system serves the whole run. Each call sets it as the instance again, so a benchmark may
// call this for that effect alone.
CPhysicsSystem& System()
{
    static CPhysicsSystem system;
    CPhysicsSystem::SetInstance(&system);
    return system;
}

void BM_FactoryCreateFromLivePrototype(benchmark::State& state)
{
    CPhysicsSystem& system = System();
    const std::vector<uint8_t> file = BodiesFile(1);
    NLibrary::CRamStream stream(static_cast<const void*>(file.data()), file.size());
    // Filled from the stream once and held through the loop, so the prototype stays alive while
    // clones are made from it.
    CPfxInstance keep;
    system.CreatePfx("bench_crate.pfx", keep, CMatrix4f(), &stream);
    CMatrix4f at;
    for (auto _ : state)
    {
        CPfxInstance clone;
        // The translation is in row 3 of the matrix, so each clone lands one unit further along x:
        // 1, 2, 3 and so on.
        at.m[3][0] += 1.0f;
        // No stream is passed here, so there is no file to read. The clone dies at the end of the
        // pass, which puts its destruction in the measured time.
        benchmark::DoNotOptimize(system.CreatePfx("bench_crate.pfx", clone, at, nullptr));
    }
}
BENCHMARK(BM_FactoryCreateFromLivePrototype);

// Reference: the same box body made directly with Bullet, shape shared.
void BM_BulletBodyDirect(benchmark::State& state)
{
    // Shape and inertia are worked out once, outside the loop.
    btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
    btVector3 inertia;
    shape.calculateLocalInertia(10.0f, inertia);
    btTransform at = btTransform::getIdentity();
    for (auto _ : state)
    {
        at.getOrigin().setX(at.getOrigin().x() + 1.0f);
        // Declared before the body, which points to it, so the body is destroyed first.
        auto motion = std::make_unique<btDefaultMotionState>(at);
        btRigidBody::btRigidBodyConstructionInfo info(10.0f, motion.get(), &shape, inertia);
        auto body = std::make_unique<btRigidBody>(info);
        body->setFriction(0.5f);
        body->setRestitution(0.4f);
        benchmark::DoNotOptimize(body.get());
    }
}
BENCHMARK(BM_BulletBodyDirect);

void BM_LoadFileOf500Bodies(benchmark::State& state)
{
    // Called for its side effect: the instance is set before the first load.
    System();
    const std::vector<uint8_t> file = BodiesFile(500);
    for (auto _ : state)
    {
        // A new stream and loader for each pass, so every load starts at the first byte.
        NLibrary::CRamStream stream(static_cast<const void*>(file.data()), file.size());
        CInplacePhysicsLoader loader(file.size(), file.data());
        benchmark::DoNotOptimize(CPfxBuilder::Load(&stream, &loader));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_LoadFileOf500Bodies);

// Reference: copying the file's bytes.
void BM_CopyFileOf500Bodies(benchmark::State& state)
{
    const std::vector<uint8_t> file = BodiesFile(500);
    for (auto _ : state)
    {
        // The reference includes allocating and zero-filling the buffer as well as the copy.
        std::vector<uint8_t> copy(file.size());
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_CopyFileOf500Bodies);
} // namespace

// The plain main prints no ratios; compare the pairs by their times.
BENCHMARK_MAIN();
