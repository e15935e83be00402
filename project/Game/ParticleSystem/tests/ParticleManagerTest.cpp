/*
 * Exercises the particle manager from loading through updating to release, with no renderer. The
 * fixture owns a camera manager and a particle manager; its loaders turn property trees into file
 * bytes and feed them through the manager's own loading, and Frame runs one start and finish of
 * the update. Tests start systems on the loaded data, step a known number of frames and compare
 * live counts, pool use and reports with the arithmetic of rates and lifetimes. The last test
 * stands apart and checks the shared random generator under two threads.
 */
#include "Game/ParticleSystem/ParticleManager.h"
#include "Base/Conc.h"
#include "Base/Lcg.h"
#include "Base/MemoryManager.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Game/ParticleSystem/ParticleSystem.h"
#include "Game/ParticleSystem/ParticleSystemData.h"
#include "Graphics/CameraManager.h"
#include "SampleParticles.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/FakeTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace NParticleManagerTest
{
using NParticleSystem::CParticleManager;
using NParticleSystem::CParticleSystem;
using NParticleSystem::CParticleSystemData;

uint32_t PK(const char* name) { return CPropertyContainer::MakeKey(name); }

class ParticleManagerTest : public ::testing::Test
{
protected:
    ParticleManagerTest()
    {
        NGraphicsEngine::CCameraManager::SetInstance(&m_cameras);
        // The position must not be the origin: with the camera there no update runs, and tests
        // that count particles would see none.
        PlaceCamera(CVector3f(10.0f, 2.0f, 0.0f));
    }

    void PlaceCamera(const CVector3f& at)
    {
        CMatrix4f world;
        world.SetTranslation(at);
        m_cameras.GetActiveCamera().SetWorld(world);
    }

    // Goes through serialised bytes so that reading the file format is covered as well. The bytes
    // are a local that outlives the stream and the load call, since the stream is built on their
    // address.
    const CParticleSystemData* Load(const CPropertyContainer& root, const char* name)
    {
        const std::string bytes = NSampleData::SampleParticleFileBytes(root);
        NLibrary::CRamStream stream(bytes.data(), bytes.size());
        return m_manager.LoadSystemData(stream, name);
    }
    const CParticleSystemData* LoadSample(void (*build)(CPropertyContainer&), const char* name)
    {
        CPropertyContainer root;
        build(root);
        return Load(root, name);
    }
    // An endless point emitter of four long-lived particles.
    const CParticleSystemData* LoadSpawner(const char* name, const char* spawn, const char* link = nullptr)
    {
        CPropertyContainer root;
        root.SetInt(PK("emitter_type"), 0);
        root.CreateChild(PK("emitter")).SetFloat(PK("particle_rate"), 20.0f);
        root.SetInt(PK("particles"), 4);
        root.SetFloat(PK("particle_lifetime"), 100.0f);
        // A system lifetime of 0 means no end, so these systems emit until they are stopped.
        root.SetFloat(PK("system_lifetime"), 0.0f);
        // With a null argument the key is left out entirely, which differs from storing an empty
        // name.
        if (spawn)
            root.SetString(PK("particle_spawn_system"), spawn);
        if (link)
            root.SetString(PK("linked_system_0"), link);
        return Load(root, name);
    }
    // The default step of 0.05 s makes 20 frames a second, so an emitter with a rate of 20 gives
    // about one particle a frame.
    void Frame(float dt = 0.05f)
    {
        m_manager.StartUpdate(dt);
        m_manager.FinishUpdate();
    }

    // Declared before the manager and so destroyed after it.
    NGraphicsEngine::CCameraManager m_cameras;
    CParticleManager m_manager;
    CMatrix4f m_owner;
};

TEST_F(ParticleManagerTest, TheBoxEmitterRisesAtItsRateHoldsAtItsCountAndDrains)
{
    const CParticleSystemData* box = LoadSample(&NSampleData::SampleBoxEmitterParticles, "box_emitter.psmb");
    ASSERT_NE(box, nullptr);
    CParticleSystem* system = m_manager.StartSystem(box, &m_owner, true, 0.0f);
    ASSERT_NE(system, nullptr);
    for (int frame = 0; frame < 10; ++frame) // 0.5 s at 20 a second
        Frame();
    EXPECT_NEAR(system->Work().liveCount, 10, 1);
    // The peak is taken over the whole run, as the count falls again once emission ends. It has to
    // reach about rate times lifetime, 20 x 1, and stay within the particle limit.
    int peak = 0;
    for (int frame = 0; frame < 50; ++frame) // to 3 s
    {
        Frame();
        peak = std::max<int>(peak, system->Work().liveCount);
    }
    EXPECT_LE(peak, NSampleData::kSampleBoxParticles);
    EXPECT_GE(peak, 19) << "one-second particles at 20 a second";
    // At most 1.5 s more, which is enough for the last one-second particles to die; the loop stops
    // as soon as the system is gone.
    for (int frame = 0; frame < 30 && m_manager.IsActive(system); ++frame)
        Frame();
    EXPECT_FALSE(m_manager.IsActive(system)) << "drained after its lifetime and released";
    EXPECT_EQ(m_manager.GetUsedCount(), 0);
}

TEST_F(ParticleManagerTest, ThePoolRefusesTheFiveHundredThirteenthAndReclaimsBySwap)
{
    // One particle for each system keeps the full pool far from the particle budget, so the pool
    // size is the limit being hit. With no emitter in the file nothing is emitted.
    CPropertyContainer root;
    root.SetInt(PK("particles"), 1);
    const CParticleSystemData* data = Load(root, "tiny.psmb");
    std::vector<CParticleSystem*> started;
    for (int i = 0; i < CParticleManager::kPoolSize; ++i)
        started.push_back(m_manager.CreateSystem(data, m_owner, true, 0.0f));
    // Both ways of starting must return null when the pool is full, and StartSystem must also
    // accept null data.
    EXPECT_EQ(m_manager.CreateSystem(data, m_owner, true, 0.0f), nullptr);
    EXPECT_EQ(m_manager.StartSystem(data, &m_owner, true, 0.0f), nullptr);
    EXPECT_EQ(m_manager.StartSystem(nullptr, &m_owner, true, 0.0f), nullptr);
    EXPECT_EQ(m_manager.GetUsedCount(), CParticleManager::kPoolSize);
    // An entry near the front is stopped while the last one is checked below, because filling the
    // hole from the end must not lose the system that moves.
    started[3]->Stop(true);
    Frame();
    EXPECT_FALSE(m_manager.IsActive(started[3]));
    EXPECT_TRUE(m_manager.IsActive(started.back()));
    EXPECT_GT(started.back()->Work().elapsed, 0.0f) << "the running ones were updated";
    EXPECT_FALSE(m_manager.IsActive(nullptr));
    EXPECT_EQ(m_manager.GetUsedCount(), CParticleManager::kPoolSize - 1);
}

TEST_F(ParticleManagerTest, TheParticleBudgetRefusesSystemsPastItWhileTheRunningOnesGoOn)
{
    NTest::CFakeTime time;
    NTest::CDiagnostics diagnostics;
    EXPECT_EQ(m_manager.GetParticleBudget(), CParticleManager::kDefaultParticleBudget);
    const CParticleSystemData* box = LoadSample(&NSampleData::SampleBoxEmitterParticles, "box_emitter.psmb");
    // Room for three box systems and five particles over, so a fourth is refused while a system of
    // exactly five still fits.
    m_manager.SetParticleBudget(3 * NSampleData::kSampleBoxParticles + 5);
    std::vector<CParticleSystem*> running;
    for (int i = 0; i < 3; ++i)
        running.push_back(m_manager.StartSystem(box, &m_owner, false, 0.0f));
    ASSERT_EQ(std::count(running.begin(), running.end(), nullptr), 0);
    // No frame has run yet, so nothing is alive: the budget counts the capacity each system
    // reserves, not its live particles.
    EXPECT_EQ(m_manager.GetHeldParticles(), 3 * NSampleData::kSampleBoxParticles);

    EXPECT_EQ(m_manager.StartSystem(box, &m_owner, false, 0.0f), nullptr);
    EXPECT_EQ(m_manager.CreateSystem(box, m_owner, false, 0.0f), nullptr);
    // Two refusals fell in the same instant of the fake clock and gave one report; after the clock
    // moves on by 1000 ms the next refusal is reported again.
    EXPECT_EQ(diagnostics.CountContaining("would pass the budget"), 1u) << "once a second at most";
    time.AdvanceMs(1000);
    EXPECT_EQ(m_manager.CreateSystem(box, m_owner, false, 0.0f), nullptr);
    EXPECT_EQ(diagnostics.CountContaining("would pass the budget"), 2u);
    EXPECT_EQ(m_manager.GetUsedCount(), 3);

    CPropertyContainer small;
    small.SetInt(PK("particles"), 5);
    EXPECT_NE(m_manager.CreateSystem(Load(small, "small.psmb"), m_owner, false, 0.0f), nullptr)
        << "a system that fits still starts";
    for (int frame = 0; frame < 10; ++frame)
        Frame();
    for (const CParticleSystem* system : running)
        EXPECT_GT(system->Work().liveCount, 0) << "the running ones emit on";

    // A reclaimed system gives its particles back.
    running[0]->Stop(true);
    Frame();
    EXPECT_EQ(running[0]->GetParticles().size(), 0u);
    EXPECT_EQ(m_manager.GetHeldParticles(), 2 * NSampleData::kSampleBoxParticles + 5);
    // With one box system gone the held count is two boxes plus five, so another box brings it
    // exactly to the budget, which is still allowed.
    EXPECT_NE(m_manager.StartSystem(box, &m_owner, false, 0.0f), nullptr);
}

TEST_F(ParticleManagerTest, ASpawnChainEndsAtTheFirstKindAlreadyInIt)
{
    // One data file for LoadSpawner; spawn or link is null when the file has no such key.
    struct SFile
    {
        const char* name;
        const char* spawn;
        const char* link;
    };
    const struct
    {
        const char* label;
        std::vector<SFile> files; // the first is started
        // Names, without extension, of the kinds whose particles are expected to carry trails.
        std::set<std::string> spawning;
        // Expected number of reports made while the files load, before anything is started. The
        // linked case expects 0: there the loop closes through a link, not through spawn names
        // alone, and it is cut only while running.
        size_t cycleReports;
    } cases[] = {
        {"itself", {{"a.psmb", "a.psmb", nullptr}}, {}, 1},
        {"a pair", {{"a.psmb", "b.psmb", nullptr}, {"b.psmb", "a.psmb", nullptr}}, {"a"}, 1},
        {"one file under two names",
         {{"box_emitter.psmb", "spark_trail.psmb", nullptr}, {"spark_trail.psmb", "spark_trail.psmb", nullptr}},
         {"box_emitter"},
         1},
        {"through a link", {{"a.psmb", nullptr, "l.psmb"}, {"l.psmb", "a.psmb", nullptr}}, {}, 0},
        {"a chain without a cycle",
         {{"a.psmb", "b.psmb", nullptr}, {"b.psmb", "c.psmb", nullptr}, {"c.psmb", nullptr, nullptr}},
         {"a", "b"},
         0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The cases reuse names such as "a.psmb", so data and systems of the case before must go
        // first.
        m_manager.ReleaseAll();
        NTest::CDiagnostics diagnostics;
        const CParticleSystemData* first = nullptr;
        for (const SFile& file : c.files)
        {
            const CParticleSystemData* data = LoadSpawner(file.name, file.spawn, file.link);
            first = first ? first : data;
        }
        EXPECT_EQ(diagnostics.CountContaining("spawns systems of its own kind"), c.cycleReports);
        ASSERT_NE(m_manager.StartSystem(first, &m_owner, false, 0.0f), nullptr);
        // One second in all: the first system has time to emit, and so have the trails it spawns,
        // down the whole chain.
        for (int frame = 0; frame < 20; ++frame)
            Frame();
        std::set<std::string> spawning;
        // Used entries sit at the front of the pool, so counting up to GetUsedCount visits each
        // running system, trails included.
        for (int i = 0; i < m_manager.GetUsedCount(); ++i)
        {
            const CParticleSystem& system = *m_manager.GetPoolEntry(i);
            const bool trails = std::any_of(system.GetParticles().begin(), system.GetParticles().end(),
                                            [](const NParticleSystem::SParticle& p) { return p.trail != nullptr; });
            // The pool knows systems by key only, so each file name is hashed and compared, then
            // cut at its dot: "a.psmb" is noted as "a".
            for (const SFile& file : c.files)
                if (trails && system.GetKey() == CParticleSystemData::MakeKey(file.name))
                    spawning.insert(std::string(file.name, std::string(file.name).find('.')));
        }
        EXPECT_EQ(spawning, c.spawning);
    }
}

TEST_F(ParticleManagerTest, NoUpdateRunsWithTheCameraAtTheOrigin)
{
    const CParticleSystemData* box = LoadSample(&NSampleData::SampleBoxEmitterParticles, "box_emitter.psmb");
    CParticleSystem* system = m_manager.StartSystem(box, &m_owner, true, 0.0f);
    // Moved only after the start, so the test covers the update and not the starting of a system.
    PlaceCamera(CVector3f());
    for (int frame = 0; frame < 5; ++frame)
        Frame();
    EXPECT_EQ(system->Work().liveCount, 0);
    // Time must stand still too; had only emission been skipped, elapsed would be 0.25 after the
    // five frames.
    EXPECT_FLOAT_EQ(system->Work().elapsed, 0.0f);
}

TEST_F(ParticleManagerTest, EmissionRules)
{
    CPropertyContainer root;
    root.SetInt(PK("emitter_type"), 0);
    CPropertyContainer& emitter = root.CreateChild(PK("emitter"));
    // Speed and lifetime are set far beyond their limits on purpose: 500 has to come out as 127,
    // and 20000 s as 10000 s.
    emitter.SetFloat(PK("velocity"), 500.0f);
    emitter.SetFloat(PK("particle_rate"), 1.0f);
    root.SetInt(PK("inherit_velocity"), 0);
    root.SetInt(PK("particles"), 40);
    root.SetFloat(PK("particle_lifetime"), 20000.0f);
    root.SetFloat(PK("system_lifetime"), 0.0f);
    const CParticleSystemData* data = Load(root, "fast.psmb");
    CParticleSystem* system = m_manager.StartSystem(data, &m_owner, true, 0.0f);
    // Set on the running copy, so the loaded data keeps its interval of 1 s. At that interval the
    // 40 particles would take 40 s instead of one frame.
    system->Work().intervalOverride = 0.0f;
    Frame();
    ASSERT_EQ(system->Work().liveCount, 40) << "an interval of 0 fills the array in one frame";
    const NParticleSystem::SParticle& p = system->GetParticles()[0];
    EXPECT_NEAR(p.velocity.Length(), 127.0f, 1e-3f) << "speed clamped";
    // The particle stores the reciprocal of its lifetime, so the limit shows as 1/10000.
    EXPECT_FLOAT_EQ(p.lifeRate, 1.0f / 10000.0f);
    // Endless: emits until stopped; a graceful stop ends emission at once.
    for (int frame = 0; frame < 50; ++frame)
        Frame();
    EXPECT_TRUE(m_manager.IsActive(system));
    // The system was started with an owner and is still found, so a null owner does not narrow the
    // stop to one owner.
    m_manager.StopSystems(data, nullptr);
    Frame();
    // The endless system gets a finite lifetime of 1 s on being stopped. About 2.6 s have passed
    // by now, so it is already beyond its end and emits nothing more.
    EXPECT_FLOAT_EQ(system->Work().systemLifetime, 1.0f);
    EXPECT_FALSE(system->Work().elapsed < system->Work().systemLifetime);
}

TEST_F(ParticleManagerTest, AGracefulStopOfAFiniteSystemEmitsToItsLifetime)
{
    CPropertyContainer root;
    root.SetInt(PK("emitter_type"), 5);
    root.CreateChild(PK("emitter")).SetFloat(PK("particle_rate"), 10.0f);
    // A limit of 1000 and a life of 100 s keep both the cap and dying particles out of the count,
    // so each difference is pure emission.
    root.SetInt(PK("particles"), 1000);
    root.SetFloat(PK("particle_lifetime"), 100.0f);
    root.SetFloat(PK("system_lifetime"), 5.0f);
    const CParticleSystemData* data = Load(root, "five.psmb");
    CParticleSystem* system = m_manager.StartSystem(data, &m_owner, true, 0.0f);
    // Twenty frames of 0.1 s bring the system to 2 s, well inside its lifetime of 5 s.
    for (int frame = 0; frame < 20; ++frame)
        Frame(0.1f);
    m_manager.StopSystems(data, &m_owner);
    const int atStop = system->Work().liveCount;
    // These 3.5 s end at 5.5 s, past the lifetime. From 2 s to 5 s at 10 a second makes 30
    // particles.
    for (int frame = 0; frame < 35; ++frame)
        Frame(0.1f);
    EXPECT_NEAR(system->Work().liveCount - atStop, 30, 2) << "emission goes on to 5 s";
    const int atEnd = system->Work().liveCount;
    Frame(0.1f);
    EXPECT_EQ(system->Work().liveCount, atEnd);
}

TEST_F(ParticleManagerTest, LinkedChildrenStartAndParticlesSpawnTrails)
{
    // The files reached by link and by spawn are loaded first, because the loaded data holds only
    // their keys and the systems must be found when needed.
    LoadSample(&NSampleData::SampleBoxEmitterParticles, "box_emitter.psmb");
    LoadSample(&NSampleData::SampleSparkTrailParticles, "spark_trail.psmb");
    const CParticleSystemData* linked = LoadSample(&NSampleData::SampleLinkedParticles, "sparks_linked.psmb");
    CParticleSystem* system = m_manager.StartSystem(linked, &m_owner, true, 0.0f);
    ASSERT_EQ(system->GetChildren().size(), 1u);
    EXPECT_EQ(system->GetChildren()[0]->GetOwner(), &m_owner);
    for (int frame = 0; frame < 6; ++frame)
        Frame(0.1f);
    ASSERT_GT(system->Work().liveCount, 0);
    EXPECT_NE(system->GetParticles()[0].trail, nullptr);
    // More than parent and child means that at least one trail occupies a pool entry of its own.
    EXPECT_GT(m_manager.GetUsedCount(), 2);
    // Stopping by owner reaches parent and child, which share it. The loop then allows up to 10 s
    // for the remaining particles and trails to run out.
    m_manager.StopSystemsOfOwner(&m_owner);
    for (int frame = 0; frame < 100 && m_manager.GetUsedCount() > 0; ++frame)
        Frame(0.1f);
    EXPECT_EQ(m_manager.GetUsedCount(), 0) << "parent, child and trails all end";
}

TEST_F(ParticleManagerTest, UnloadingSharedDataReleasesTheSystemsUsingIt)
{
    const CParticleSystemData* box = LoadSample(&NSampleData::SampleBoxEmitterParticles, "box_emitter.psmb");
    CParticleSystem* system = m_manager.StartSystem(box, &m_owner, true, 0.0f);
    Frame();
    // From here on neither box nor system may be dereferenced for its data; system is passed on as
    // a bare pointer to IsActive.
    m_manager.UnloadSystemData(box->key);
    EXPECT_FALSE(m_manager.IsActive(system));
    EXPECT_EQ(m_manager.GetDataCount(), 0u);
    // The name without extension gives the same key as the loaded "box_emitter.psmb".
    EXPECT_EQ(m_manager.GetSystemData(NParticleSystem::CParticleSystemData::MakeKey("box_emitter")), nullptr);
    // An update after the unloading must cope with a pool that has become empty.
    Frame();
}

TEST_F(ParticleManagerTest, DrawListsSortFarFirstThenByPriority)
{
    CPropertyContainer root;
    root.SetString(PK("texture"), "Textures/x.dds");
    const CParticleSystemData* untextured = Load(CPropertyContainer(), "plain.psmb");
    const CParticleSystemData* data = Load(root, "tex.psmb");
    ASSERT_NE(data, nullptr);
    CParticleSystem* a = m_manager.CreateSystem(data, m_owner, false, 0.0f);
    CParticleSystem* b = m_manager.CreateSystem(data, m_owner, false, 0.0f);
    m_manager.CreateSystem(untextured, m_owner, false, 0.0f);
    a->Work().cameraDistanceSquared = 5.0f;
    b->Work().cameraDistanceSquared = 9.0f;
    EXPECT_TRUE(CParticleManager::CompareForDrawing(b, a)) << "farther first";
    // 5.05 against 5 counts as the same distance. If it did not, b would come first whatever the
    // addresses are.
    b->Work().cameraDistanceSquared = 5.05f;
    EXPECT_EQ(CParticleManager::CompareForDrawing(a, b), a < b) << "equal priority: lower address first";
    // No texture manager here: no system has a texture, none is drawn.
    Frame();
    EXPECT_EQ(m_manager.GetDrawCount(CParticleManager::DRAW_BLENDED), 0);
}

TEST_F(ParticleManagerTest, FramesAfterTheFirstAllocateNothing)
{
    CPropertyContainer root;
    NSampleData::SampleBoxEmitterParticles(root);
    root.SetFloat(PK("system_lifetime"), 0.0f); // emits for ever
    const CParticleSystemData* data = Load(root, "busy.psmb");
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_NE(m_manager.StartSystem(data, &m_owner, false, 0.0f), nullptr);
    // The first frame is left out of the measurement, so whatever it allocates does not count.
    Frame();
    // Particles are born, die and are born again in the arrays made at the start.
    const uint32_t before = CMemoryManager::GetInstance().GetAllocationsMade();
    // Five seconds, several generations of the one-second particles, so births into reused places
    // are covered.
    for (int frame = 0; frame < 100; ++frame)
        Frame();
    EXPECT_EQ(CMemoryManager::GetInstance().GetAllocationsMade(), before);
    // Guards against passing for the wrong reason: systems that emit nothing would not allocate
    // either.
    EXPECT_GT(m_manager.GetPoolEntry(0)->Work().liveCount, 0);
}

TEST_F(ParticleManagerTest, TheJobRunsOnAWorkerWhileTheMainThreadStartsAndStopsSystems)
{
    Conc::Init();
    const CParticleSystemData* box = LoadSample(&NSampleData::SampleBoxEmitterParticles, "box_emitter.psmb");
    ASSERT_NE(box, nullptr);
    // Sized once and not changed afterwards, because systems keep the addresses of its elements as
    // owners.
    std::vector<CMatrix4f> owners(8);
    for (int frame = 0; frame < 60; ++frame)
    {
        CMatrix4f& owner = owners[size_t(frame) % owners.size()];
        // The calls below fall between start and finish on purpose, while the job may still be
        // running on a worker.
        m_manager.StartUpdate(0.05f);
        // Locked calls wait for the job; the unlocked start takes a free entry only.
        if (frame % 3 == 0)
            m_manager.StartSystem(box, &owner, true, 0.0f);
        else if (frame % 3 == 1)
            m_manager.StopSystemsOfOwner(&owners[size_t(frame + 4) % owners.size()]);
        else
            m_manager.SetInheritedVelocity(m_manager.GetPoolEntry(0), CVector3f(0.0f, 1.0f, 0.0f));
        m_manager.FinishUpdate();
    }
    EXPECT_GT(m_manager.GetUsedCount(), 0);
    Conc::Shutdown();
}

TEST(ParticleRandomTest, TheSharedGeneratorLosesNoDrawAcrossThreads)
{
    // Both generators start from the same seed, so the 2000 values drawn by one thread are what
    // the two threads must share out between them.
    CAtomicLcg random(7);
    CAtomicLcg reference(7);
    std::vector<uint32_t> expected;
    for (int i = 0; i < 2000; ++i)
        expected.push_back(reference.Next());
    std::vector<uint32_t> a, b;
    // The new thread alone writes a until the join, and the main thread alone writes b, so the
    // vectors need no lock.
    std::thread other([&] {
        for (int i = 0; i < 1000; ++i)
            a.push_back(random.Next());
    });
    for (int i = 0; i < 1000; ++i)
        b.push_back(random.Next());
    // Must come before a is read, both to have all its values and to make them visible to this
    // thread.
    other.join();
    a.insert(a.end(), b.begin(), b.end());
    // Which thread gets which value varies from run to run, so only the sorted sets are compared.
    // A lost step would show as one value drawn twice and the last expected one missing.
    std::sort(a.begin(), a.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(a, expected);
}
} // namespace NParticleManagerTest
