// The sample shot impact through the effect system: in the RUN frame after
// the request it places its decal, runs its dust and is heard.
#include "EffectTestSupport.h"
#include "SoundPlaybackFixture.h"
#include "Base/PathManager.h"
#include "Base/Stream.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Effects/DecalComponent.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Effects/SoundComponent.h"
#include "Game/Effects/SoundPostEffectComponent.h"
#include "Game/Equipment/Item/Bullet.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/ParticleSystem/ParticleSystem.h"
#include "Game/ParticleSystem/ParticleSystemData.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "SampleEffects.h"
#include "SampleParticles.h"
#include "SoundLibrary/Mixer.h"

#include <gtest/gtest.h>

using namespace NEffectTest;

namespace NShotImpactTest
{
// Flat ground at height 250 with its normal straight up, whatever point is asked for. The impact
// below is placed at that same height, so the decal lands exactly on the surface.
class CImpactGround final : public IDecalTerrain
{
public:
    float GetHeight(const CVector3f&) const override { return 250.0f; }
    CVector3f GetNormal(const CVector3f&) const override { return {0.0f, 1.0f, 0.0f}; }
};
} // namespace NShotImpactTest

using namespace NShotImpactTest;

// Adds cameras, particles, decals and the effect system to the sound playback fixture, so that one
// effect can reach all its targets in a single test.
class ShotImpactEffectTest : public SoundPlayback
{
protected:
    void SetUp() override
    {
        CCameraControlManager::SetInstance(&m_control);
        NGraphicsEngine::CCameraManager::SetInstance(&m_cameras);
        // The eye stands 2 above the ground and 5 back from the impact point at x 0, z 0.
        CMatrix4f eye;
        eye.SetTranslation(CVector3f(0.0f, 252.0f, -5.0f));
        m_cameras.GetActiveCamera().SetWorld(eye);
        NParticleSystem::CParticleManager::SetInstance(&m_particles);
        m_decals.SetTerrain(&m_ground);
        m_decals.Init();
        m_decals.SetEnabled(true);
    }
    void TearDown() override
    {
        // The effect system shuts down first, while the test's camera and particle managers are
        // still installed for whatever it has left to release.
        m_effects.ShutdownSystem();
        NParticleSystem::CParticleManager::SetInstance(m_oldParticles);
        NGraphicsEngine::CCameraManager::SetInstance(m_oldCameras);
        CCameraControlManager::SetInstance(m_oldControl);
        // SetUp does not install the path manager; the test does so after Start, and it is undone
        // here.
        CPathManager::SetInstance(m_oldPaths);
    }

    // These are read before SetUp runs and before the managers below are constructed, so they hold
    // the instances from outside the test.
    CPathManager* m_oldPaths = CPathManager::GetInstance();
    CCameraControlManager* m_oldControl = CCameraControlManager::GetInstance();
    NGraphicsEngine::CCameraManager* m_oldCameras = NGraphicsEngine::CCameraManager::GetInstance();
    NParticleSystem::CParticleManager* m_oldParticles = NParticleSystem::CParticleManager::GetInstance();

    CPathManager m_paths;
    CCameraControlManager m_control;
    NGraphicsEngine::CCameraManager m_cameras;
    NParticleSystem::CParticleManager m_particles;
    // Destruction runs in reverse order: the effects go first, then the decals, then the ground
    // whose address the decal manager was given.
    CImpactGround m_ground;
    CDecalManager m_decals;
    CEffectSystem m_effects;
};

TEST_F(ShotImpactEffectTest, TheSampleImpactPlacesItsDecalRunsItsDustAndIsHeard)
{
    Start();
    // After the sound project: its path is already whole.
    m_paths.SetMasterRoot(m_folder / "");
    CPathManager::SetInstance(&m_paths);
    std::string error;
    // The files must be on disk and the path manager installed before InitializeSystem, which is
    // told to read its settings from one of them.
    ASSERT_TRUE(NSampleData::WriteSampleEffects(m_folder / "", error)) << error;
    CPropertyContainer settings;
    settings.SetString(Key("settings_file"), NSampleData::kEffectSystemFile);
    ASSERT_TRUE(m_effects.InitializeSystem(&settings));
    CPropertyContainer dust;
    NSampleData::SampleImpactDustParticles(dust);
    const std::string bytes = NSampleData::SampleParticleFileBytes(dust);
    NLibrary::CRamStream stream(bytes.data(), bytes.size());
    // The particle data comes from memory instead of a file. It is loaded as "impact_dust.psmb"
    // and looked up further down as "impact_dust", without the extension.
    ASSERT_NE(m_particles.LoadSystemData(stream, "impact_dust.psmb"), nullptr);

    const std::shared_ptr<CEffectDescription> impact = m_effects.FindDescription(2);
    ASSERT_NE(impact, nullptr);
    auto* decal = dynamic_cast<CECD_VisualDecal*>(impact->GetComponent(4));
    auto* sound = dynamic_cast<CECD_Sound*>(impact->GetComponent(2));
    ASSERT_TRUE(decal && sound);
    // The decal manager and the sound factory are handed to the component descriptions before the
    // effect is requested, so that the instances made from them use the test's objects.
    decal->SetDecalManager(&m_decals);
    std::shared_ptr<NSoundLibrary::IMixer> master;
    m_core->GetMixer(0, master);
    // Bank and sound ids are ignored: whatever the effect asks for, the test's "tone" plays on
    // mixer 0, where its level can be measured.
    sound->SetSoundFactory([this, master](int32_t, int32_t) -> std::shared_ptr<NSoundLibrary::ISoundInstance> {
        return Instance("tone", master);
    });
    // The listener is 1 above and 2 back from the impact, near enough for a 3D sound to be heard.
    m_core->GetListenerPointer()->SetPosition({0.0f, 251.0f, -2.0f});

    // Where a bullet strikes the ground: the frame the bullet builds.
    const CVector3f normal(0.0f, 1.0f, 0.0f);
    const CMatrix4f at = CBullet::BuildImpactFrame(CVector3f(0.0f, 250.0f, 0.0f), normal);
    // A weak handle leaves the effect system in charge of the lifetime; the lock after PlayEffects
    // shows that the effect was really made.
    std::weak_ptr<CEffect> handle;
    const CVector3f along(1.0f, 0.0f, 0.0f);
    // PlayEffect just queues the request, as the empty diagnostics below confirm. PlayEffects then
    // starts it.
    ASSERT_TRUE(m_effects.PlayEffect(2, SEffectInteractionKey{SEffectInteractionKey::kMaterial, 7}, &at, nullptr,
                                     nullptr, &handle, {}, &along));
    EXPECT_EQ(m_diagnostics.CountContaining("CECI_Sound:"), 0u) << "nothing before the next RUN frame";
    m_effects.PlayEffects();
    const std::shared_ptr<CEffect> effect = handle.lock();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetState(), CEffect::STATE_PLAYING);

    int world = 0;
    // Goes through all records, not just the first, so a second world decal would fail the test
    // too.
    for (int i = 0; i < CDecalManager::kRecordCount; ++i)
        world += m_decals.GetRecord(i).kind == DECAL_WORLD ? 1 : 0;
    EXPECT_EQ(world, 1) << "the hole in the ground";
    const NParticleSystem::CParticleSystemData* data =
        m_particles.GetSystemData(NParticleSystem::CParticleSystemData::MakeKey("impact_dust"));
    NParticleSystem::CParticleSystem* system = nullptr;
    ASSERT_TRUE(m_particles.FindSystem(data, nullptr, &system)) << "the dust runs";
    // Emission may need some time, so up to 20 steps of 0.01 are run, 0.2 in all, ending at the
    // first live particle. The assertion after the loop catches the case where none appears.
    for (int step = 0; step < 20 && system->Work().liveCount == 0; ++step)
    {
        m_particles.StartUpdate(0.01f);
        m_particles.FinishUpdate();
    }
    ASSERT_GT(system->Work().liveCount, 0);
    // A positive dot product with the ground normal means the particle moves upwards, away from
    // the surface.
    for (int16_t i = 0; i < system->Work().liveCount; ++i)
        EXPECT_GT(CVector3f::Dot(system->GetParticles()[size_t(i)].velocity, normal), 0.0f)
            << "the dust rises out of the ground";
    EXPECT_GT(Rms(Play(0.2)), 0.005) << "the impact is heard";
    // The counts are exact, so a component that started twice would fail as well as one that did
    // not start.
    EXPECT_EQ(m_diagnostics.CountContaining("CECI_Sound: effect 2 plays bank 0 sound 2 (3D, 1 parts)"), 1u);
    EXPECT_EQ(m_diagnostics.CountContaining("CECI_VisualDecal: effect 2 placed 1 world, 0 deformable, 0 skinned"), 1u);
    EXPECT_EQ(m_diagnostics.CountContaining("CECI_SoundPostEffect: effect 2 drives 0 mixer envelopes [2]"), 1u)
        << "the test's project has no effects mixer";
}
