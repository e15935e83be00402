// One frame of 512 particle systems of 100 live particles each through the
// particle manager (the update job run on this thread, then the post-update,
// reclaim and draw lists), beside a plain loop that integrates the same
// number of particles' positions and velocities under the same force and
// ages them. BM_ParticleFrame / BM_PlainParticleLoop is printed.
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/ParticleSystem/ParticleSystem.h"
#include "Graphics/CameraManager.h"
#include "SampleParticles.h"
#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using NParticleSystem::CParticleManager;

// Fills the manager's whole pool, so raising kPoolSize also raises the load here and in the plain
// loop.
constexpr int kSystems = CParticleManager::kPoolSize;
constexpr int kParticles = 100;
constexpr float kStep = 1.0f / 30.0f;

uint32_t BenchKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// A box emitter that keeps 100 particles alive: 100 a second, a second each.
std::string BusyEmitterBytes()
{
    CPropertyContainer root;
    root.SetInt(BenchKey("emitter_type"), 3);
    CPropertyContainer& emitter = root.CreateChild(BenchKey("emitter"));
    emitter.SetFloat(BenchKey("width"), 4.0f);
    emitter.SetFloat(BenchKey("height"), 1.0f);
    emitter.SetFloat(BenchKey("depth"), 4.0f);
    emitter.SetFloat(BenchKey("velocity"), 2.0f);
    // 100 * 1.2 is 120 births a second. With a life of one second that offers more than the 100
    // set under "particles", so the rate is not what holds the number down.
    emitter.SetFloat(BenchKey("particle_rate"), float(kParticles) * 1.2f);
    root.SetInt(BenchKey("particles"), kParticles);
    root.SetFloat(BenchKey("particle_lifetime"), 1.0f);
    root.SetFloat(BenchKey("system_lifetime"), 0.0f); // emits for ever
    CPropertyContainer& force = root.CreateChild(BenchKey("effect_0"));
    force.SetString(BenchKey("_class"), "CParticlePhysicalForce");
    // The same downward 9.8 that the plain loop applies by hand; change both together or the two
    // loops no longer do the same work.
    force.SetFloat(BenchKey("force_y"), -9.8f);
    return NSampleData::SampleParticleFileBytes(root);
}

void BM_ParticleFrame(benchmark::State& state)
{
    NGraphicsEngine::CCameraManager cameras;
    // The instance is a local of this function, so the pointer set here has to be cleared before
    // the function returns.
    NGraphicsEngine::CCameraManager::SetInstance(&cameras);
    CMatrix4f eye;
    eye.SetTranslation(CVector3f(10.0f, 2.0f, 0.0f));
    cameras.GetActiveCamera().SetWorld(eye);
    {
        // Lives in an inner scope so that it is destroyed while the camera instance is still set.
        auto manager = std::make_unique<CParticleManager>();
        const std::string bytes = BusyEmitterBytes();
        // The stream is given only a pointer and a size, so the string is kept in a named local
        // for as long as the stream.
        NLibrary::CRamStream stream(bytes.data(), bytes.size());
        const auto* data = manager->LoadSystemData(stream, "busy.psmb");
        CMatrix4f at;
        // All systems share one loaded data record and one matrix; only the system objects differ.
        for (int i = 0; i < kSystems; ++i)
            manager->CreateSystem(data, at, false, 0.0f);
        for (int frame = 0; frame < 60; ++frame) // two seconds: every array full
        {
            manager->StartUpdate(kStep);
            manager->FinishUpdate();
        }
        for (auto _ : state)
        {
            // Both halves are timed together, in the same order as in the warm-up. The systems are
            // older than one particle life by now, so births and deaths are part of the measured
            // frame.
            manager->StartUpdate(kStep);
            manager->FinishUpdate();
        }
        // Read from the first pool entry only, so it is the count for one system and not the
        // total. It shows whether the arrays really held the load that the item count assumes.
        state.counters["particles"] = double(manager->GetPoolEntry(0)->Work().liveCount);
    }
    NGraphicsEngine::CCameraManager::SetInstance(nullptr);
    // 512 * 100 makes 51,200 items a frame, the same figure the plain loop reports.
    state.SetItemsProcessed(int64_t(state.iterations()) * kSystems * kParticles);
}
BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMicrosecond);

struct SPlainParticle
{
    float position[3];
    float velocity[3];
    float life;
};

void BM_PlainParticleLoop(benchmark::State& state)
{
    std::vector<SPlainParticle> particles(size_t(kSystems) * kParticles);
    // Spreads the remaining lives from 0.00 to 0.99 so that the resets are shared out over the
    // frames. Particle 25 starts with 0.25, has about 0.017 left after seven steps and is reset on
    // the eighth.
    for (size_t i = 0; i < particles.size(); ++i)
        particles[i] = {{0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 0.5f}, float(i % kParticles) / kParticles};
    for (auto _ : state)
    {
        for (SPlainParticle& p : particles)
        {
            // Velocity changes first and the position then uses the new value. From 2.0 it drops
            // to about 1.673, so the first step moves the particle about 0.056 up.
            p.velocity[1] -= 9.8f * kStep;
            for (int k = 0; k < 3; ++k)
                p.position[k] += p.velocity[k] * kStep;
            p.life -= kStep;
            // A dead particle is restarted in place, which keeps the number of particles per frame
            // constant.
            if (p.life < 0.0f)
                p = {{0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 0.5f}, 1.0f};
        }
        benchmark::DoNotOptimize(particles.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSystems * kParticles);
}
BENCHMARK(BM_PlainParticleLoop)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_ParticleFrame", "BM_PlainParticleLoop"}});
}
