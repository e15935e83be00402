// A particle effect file, loaded by the particle manager under two names (so
// the second can be linked or spawned from the first), started following an
// owner, run for a few frames, stopped and unloaded while running.
#include "Base/Matrix.h"
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/ParticleSystem/ParticleSystem.h"
#include "Game/ParticleSystem/ParticleSystemData.h"
#include "Graphics/CameraManager.h"

// Loads the effect into a fresh manager, starts one system that follows a moving owner and creates
// another at a fixed place, then steps both while checking the live particle counts. The camera
// manager outlives the runs and is placed once, on the first input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    static NGraphicsEngine::CCameraManager cameras;
    static const bool installed = [] {
        NGraphicsEngine::CCameraManager::SetInstance(&cameras);
        CMatrix4f at;
        at.SetTranslation(CVector3f(3.0f, 2.0f, 1.0f));
        cameras.GetActiveCamera().SetWorld(at);
        return true;
    }();
    (void)installed;

    NParticleSystem::CParticleManager manager;
    NLibrary::CRamStream first(data, size);
    const NParticleSystem::CParticleSystemData* loaded = manager.LoadSystemData(first, "box_emitter.psmb");
    // A second stream over the same bytes, so this load starts at the beginning however far the
    // first one read.
    NLibrary::CRamStream second(data, size);
    manager.LoadSystemData(second, "spark_trail.psmb");
    if (!loaded)
        return 0;
    CMatrix4f owner;
    // The system is given the owner's address, which is how the moves made in the frame loop can
    // reach it.
    NParticleSystem::CParticleSystem* system = manager.StartSystem(loaded, &owner, true, 0.0f);
    FUZZ_CHECK(system != nullptr);
    manager.CreateSystem(loaded, owner, false, 0.5f);
    for (int frame = 0; frame < 8; ++frame)
    {
        owner.SetTranslation(CVector3f(float(frame), 0.0f, 0.0f));
        manager.StartUpdate(0.1f);
        manager.FinishUpdate();
        // Counts are read after FinishUpdate, once the update begun by StartUpdate is complete.
        for (int i = 0; i < manager.GetUsedCount(); ++i)
        {
            const NParticleSystem::CParticleSystem& running = *manager.GetPoolEntry(i);
            FUZZ_CHECK(running.Work().liveCount >= 0 &&
                       running.Work().liveCount <= running.Work().maxParticles);
        }
    }
    manager.StopSystems(loaded, nullptr);
    // The key is read from loaded here for the last time; the pointer is not used after the
    // unload.
    manager.UnloadSystemData(loaded->key);
    // One more frame runs so that the manager updates after its data has been unloaded.
    manager.StartUpdate(0.1f);
    manager.FinishUpdate();
    return 0;
}
