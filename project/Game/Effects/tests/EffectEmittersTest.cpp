/*
 * Drives the effect emitters and the particle object by events and updates, with event, effect,
 * camera and particle managers owned by the fixtures and installed as the global instances. An
 * event makes an emitter start or release the effect it holds, the effect system's update carries
 * a release through to stopped, and only the emitter's next update lets the effect go. The order
 * of those two updates therefore matters in the tests. The particle object starts its system from
 * its own update, and the system follows the object's matrix until the object is gone. The
 * previous global instances are put back after each test.
 */
#include "EffectTestSupport.h"
#include "Base/EventSystem.h"
#include "Base/Hash.h"
#include "Base/SendEvent.h"
#include "Base/Stream.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectPointEmitter.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Effects/InputControlledEffectPE.h"
#include "Game/Effects/ParticleObject.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/ParticleSystem/ParticleSystem.h"
#include "Game/ParticleSystem/ParticleSystemData.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/WorldEventData.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "SampleParticles.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <memory>

using namespace NEffectTest;

namespace NEffectEmittersTest
{
constexpr int32_t kHeldEffect = 5;

CMatrix4f EmitterAt(const CVector3f& position)
{
    CMatrix4f matrix;
    matrix.SetTranslation(position);
    return matrix;
}

// The event data lives on this function's stack, which is enough because the events here are
// handled inside SendMsg: the tests see their effect as soon as the call returns. The cast is
// needed because SendMsg takes a pointer to non-const data.
void SendInput(float value)
{
    const SWorldEventData data = MakeWorldEventData(value);
    CSendEvent::SendMsg("fx_input", "", const_cast<SWorldEventData*>(&data));
}
} // namespace NEffectEmittersTest

using namespace NEffectEmittersTest;

// The event system and an effect system holding one effect that plays until
// it is released.
class EffectEmittersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CEventSystem::SetInstance(&m_events);
        CEffectSystem::SetInstance(&m_effects);
        m_effects.AddDescription(AreaDamageEffect(kHeldEffect, 0.0f));
    }
    // The emitters go first, while the event and effect systems they were made under are still
    // installed. The effect system is shut down next, and the old instances come back last.
    void TearDown() override
    {
        m_point.reset();
        m_input.reset();
        m_effects.ShutdownSystem();
        CEffectSystem::SetInstance(m_oldEffects);
        CEventSystem::SetInstance(m_oldEvents);
        // The playing count is static, so it outlives the fixture's system; a difference from the
        // starting value means that a playing effect was left behind or counted down twice.
        EXPECT_EQ(CEffectSystem::GetPlayingCount(), m_playingBefore);
    }

    // Makes an enabled emitter at (1, 2, 3) that obeys the fx_ events. The effect id is a
    // parameter so that a test can also pass one that is no effect.
    std::shared_ptr<CEffectPointEmitter> MakePoint(int32_t effectId)
    {
        CPropertyContainer node;
        node.SetInt(Key("_object_id"), 31);
        node.SetInt(Key("_instance_id"), 4);
        node.SetInt(Key("enabled"), 1);
        node.SetString(Key("event_play"), "fx_play");
        node.SetString(Key("event_stop"), "fx_stop");
        node.SetString(Key("event_disable"), "fx_off");
        node.SetString(Key("event_finished_playing"), "fx_done");
        node.SetInt(Key("effect_id"), effectId);
        node.SetMatrix(Key("world"), EmitterAt({1.0f, 2.0f, 3.0f}));
        auto emitter = std::make_shared<CEffectPointEmitter>();
        // The emitter already has its self pointer when SetProperties runs.
        emitter->SetSelfPointer(emitter);
        emitter->SetProperties(node);
        return emitter;
    }
    std::shared_ptr<CInputControlledEffectPE> MakeInput()
    {
        CPropertyContainer node;
        node.SetInt(Key("enabled"), 1);
        node.SetInt(Key("effect_id"), kHeldEffect);
        // The gap between the two thresholds keeps an input that wavers between 0.2 and 0.5 from
        // starting and releasing the effect over and over.
        node.SetFloat(Key("threshold_enter"), 0.5f);
        node.SetFloat(Key("threshold_exit"), 0.2f);
        node.SetString(Key("input_value_event"), "fx_input");
        node.SetString(Key("disable_event"), "fx_off");
        auto emitter = std::make_shared<CInputControlledEffectPE>();
        emitter->SetSelfPointer(emitter);
        emitter->SetProperties(node);
        return emitter;
    }

    // These initialisers run when the fixture is constructed, before SetUp installs its own
    // systems, so they catch the outer state that TearDown restores and compares with.
    uint32_t m_playingBefore = CEffectSystem::GetPlayingCount();
    CEffectSystem* m_oldEffects = CEffectSystem::GetInstance();
    CEventSystem* m_oldEvents = CEventSystem::GetInstance();
    CEventSystem m_events;
    CEffectSystem m_effects;
    std::shared_ptr<CEffectPointEmitter> m_point;
    std::shared_ptr<CInputControlledEffectPE> m_input;
};

TEST_F(EffectEmittersTest, APointEmitterPlaysAndStopsItsEffectByEvent)
{
    m_point = MakePoint(kHeldEffect);
    EXPECT_TRUE(m_point->IsEnabled());
    // The return value says whether the emitter still needs updates: true while it holds an
    // effect, false once it has none.
    EXPECT_FALSE(m_point->Update(0.1f)) << "nothing held: out of the update list";
    CSendEvent::SendMsg("fx_play", "", nullptr);
    // This second reference keeps the effect alive after the emitter drops it, so its state can be
    // read throughout the test.
    const std::shared_ptr<CEffect> effect = m_point->GetHeldEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetState(), CEffect::STATE_PLAYING);
    EXPECT_FLOAT_EQ(effect->GetTransform().GetTranslation().z, 3.0f);
    // Moving the emitter moves the held effect at once; no update lies between the call and the
    // check.
    m_point->SetTransform(EmitterAt({9.0f, 0.0f, 0.0f}));
    EXPECT_FLOAT_EQ(effect->GetTransform().GetTranslation().x, 9.0f);
    EXPECT_TRUE(m_point->Update(0.1f));

    // A stop only begins the release. The effect system's update finishes it, the emitter's next
    // update drops the stopped effect but still returns true, and the one after that returns
    // false.
    CSendEvent::SendMsg("fx_stop", "", nullptr);
    EXPECT_EQ(effect->GetState(), CEffect::STATE_RELEASING);
    m_effects.Update(0.1f);
    EXPECT_EQ(effect->GetState(), CEffect::STATE_STOPPED);
    EXPECT_TRUE(m_point->Update(0.1f));
    EXPECT_EQ(m_point->GetHeldEffect(), nullptr) << "a finished effect is let go";
    EXPECT_FALSE(m_point->Update(0.1f));

    CSendEvent::SendMsg("fx_play", "", nullptr);
    ASSERT_NE(m_point->GetHeldEffect(), nullptr);
    CSendEvent::SendMsg("fx_off", "", nullptr);
    // Disabling skips the releasing state, yet the emitter goes on holding the stopped effect,
    // since no update has run to let it go.
    EXPECT_EQ(m_point->GetHeldEffect()->GetState(), CEffect::STATE_STOPPED) << "disabling ends it at once";
}

TEST_F(EffectEmittersTest, ANegativeEffectIdPlaysNothingAndTheEnabledFlagIsSaved)
{
    NTest::CDiagnostics diagnostics;
    m_point = MakePoint(-5);
    // The unusable id -5 is stored as -1 and reported once; the play event then finds nothing to
    // start.
    EXPECT_EQ(m_point->GetEffectId(), -1);
    CSendEvent::SendMsg("fx_play", "", nullptr);
    EXPECT_EQ(m_point->GetHeldEffect(), nullptr);
    EXPECT_EQ(diagnostics.CountContaining("\"effect_id\" -5 is no effect"), 1u);

    CSaveContainer container;
    m_point->SaveState(container);
    // The flag is flipped between saving and loading, here and in the reverse direction below, so
    // a LoadState that did nothing would fail.
    m_point->SetEnabled(false);
    m_point->LoadState(container);
    EXPECT_TRUE(m_point->IsEnabled());
    m_point->SetEnabled(false);
    CSaveContainer off;
    m_point->SaveState(off);
    m_point->SetEnabled(true);
    m_point->LoadState(off);
    EXPECT_FALSE(m_point->IsEnabled());
}

TEST_F(EffectEmittersTest, AnInputEmitterStartsOnTheSecondUpdateAndDecays)
{
    m_input = MakeInput();
    // One update above the enter threshold only makes the start pending; the effect is created on
    // the second. The input is sent again in between because it decays with each update.
    SendInput(1.0f);
    m_input->Update(0.01f);
    EXPECT_EQ(m_input->GetState(), CInputControlledEffectPE::STATE_PENDING_HOLD);
    EXPECT_EQ(m_input->GetHeldEffect(), nullptr);
    SendInput(1.0f);
    m_input->Update(0.01f);
    EXPECT_EQ(m_input->GetState(), CInputControlledEffectPE::STATE_STARTING);
    ASSERT_NE(m_input->GetHeldEffect(), nullptr);
    EXPECT_EQ(m_input->GetHeldEffect()->GetState(), CEffect::STATE_PLAYING);
    m_input->Update(0.01f);
    m_input->Update(0.01f);
    EXPECT_EQ(m_input->GetState(), CInputControlledEffectPE::STATE_HOLDING);

    CSendEvent::SendMsg("fx_off", "", nullptr);
    // Unlike the point emitter, which keeps its stopped effect until the next update, this one
    // holds nothing as soon as the event is handled.
    EXPECT_EQ(m_input->GetHeldEffect(), nullptr) << "disabling while holding drops the effect";
    EXPECT_EQ(m_input->GetState(), CInputControlledEffectPE::STATE_IDLE);
    EXPECT_FALSE(m_input->Update(0.1f));

    m_input->SetEnabled(true);
    SendInput(-1.0f);
    m_input->Update(0.1f);
    // The input moves towards 0 by 4 per second: 0.1 s takes -1.0 to -0.6, and the next 0.1 s
    // takes it to -0.2. The following 0.06 s would add 0.24 and overshoot, so the value is held at
    // 0.
    EXPECT_NEAR(m_input->GetInput(), -0.6f, 1e-6f);
    m_input->Update(0.1f);
    m_input->Update(0.06f);
    EXPECT_FLOAT_EQ(m_input->GetInput(), 0.0f);
    m_input->Update(0.5f);
    EXPECT_FLOAT_EQ(m_input->GetInput(), 0.0f) << "never crosses 0";
    // The smoothed input trails the raw one and is still negative after the raw value has reached
    // 0.
    EXPECT_LT(m_input->GetSmoothedInput(), 0.0f);
}

TEST_F(EffectEmittersTest, AnInputEmitterReleasesBelowTheExitThreshold)
{
    m_input = MakeInput();
    // Four updates lead from idle to holding, as in the test above; here the input is set directly
    // instead of by event, and topped up before each step.
    for (int i = 0; i < 4; ++i)
    {
        m_input->SetInput(1.0f);
        m_input->Update(0.01f);
    }
    ASSERT_EQ(m_input->GetState(), CInputControlledEffectPE::STATE_HOLDING);
    const std::shared_ptr<CEffect> effect = m_input->GetHeldEffect();
    // The loop waits for the state instead of counting on a fixed number of steps. Its limit of
    // ten makes an emitter that never releases fail the check below rather than hang the test.
    for (int i = 0; i < 10 && m_input->GetState() != CInputControlledEffectPE::STATE_RELEASING; ++i)
        m_input->Update(0.1f);
    EXPECT_EQ(m_input->GetState(), CInputControlledEffectPE::STATE_RELEASING);
    EXPECT_EQ(effect->GetState(), CEffect::STATE_RELEASING);
    // The effect has to reach its stopped state here before the emitter's update can drop it and
    // return to idle.
    m_effects.Update(0.1f);
    m_input->Update(0.1f);
    EXPECT_EQ(m_input->GetState(), CInputControlledEffectPE::STATE_IDLE);
    EXPECT_EQ(m_input->GetHeldEffect(), nullptr);
}

TEST(EffectEmitterFactoryTest, TheFactoryMakesTheThreeEmitters)
{
    CGameObjectFactory factory;
    factory.RegisterCreators();
    for (const char* name : {"CEffectPointEmitter", "CInputControlledEffectPE", "CParticleObject"})
    {
        const auto object = factory.CreateObject(name);
        ASSERT_NE(object, nullptr) << name;
        // Comparing the object's own class name with the requested one catches a creator
        // registered under the wrong name. EXPECT_STREQ compares the text; EXPECT_EQ would compare
        // the pointers.
        EXPECT_STREQ(object->GetClassName(), name);
    }
}

// The particle manager with the sample box emitter loaded.
class ParticleObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CEventSystem::SetInstance(&m_events);
        NGraphicsEngine::CCameraManager::SetInstance(&m_cameras);
        m_cameras.GetActiveCamera().SetWorld(EmitterAt({10.0f, 2.0f, 0.0f}));
        NParticleSystem::CParticleManager::SetInstance(&m_manager);
        CPropertyContainer root;
        // The sample is written to bytes and read back through the manager's loader. It is loaded
        // as "box_emitter.psmb" while the objects ask for "box_emitter.xml"; they still meet,
        // because the lookup key is made from the bare name.
        NSampleData::SampleBoxEmitterParticles(root);
        const std::string bytes = NSampleData::SampleParticleFileBytes(root);
        NLibrary::CRamStream stream(bytes.data(), bytes.size());
        m_box = m_manager.LoadSystemData(stream, "box_emitter.psmb");
        ASSERT_NE(m_box, nullptr);
    }
    // The particle objects are locals of the test bodies, so they are already destroyed when the
    // managers they used are uninstalled here.
    void TearDown() override
    {
        NParticleSystem::CParticleManager::SetInstance(m_oldManager);
        NGraphicsEngine::CCameraManager::SetInstance(m_oldCameras);
        CEventSystem::SetInstance(m_oldEvents);
    }

    NParticleSystem::CParticleManager* m_oldManager = NParticleSystem::CParticleManager::GetInstance();
    NGraphicsEngine::CCameraManager* m_oldCameras = NGraphicsEngine::CCameraManager::GetInstance();
    CEventSystem* m_oldEvents = CEventSystem::GetInstance();

    std::unique_ptr<CParticleObject> Make(const char* name, bool start, bool translationOnly)
    {
        CPropertyContainer node;
        node.SetString(CParticleObject::kNameKey, name);
        node.SetInt(CParticleObject::kStartKey, start ? 1 : 0);
        node.SetInt(CParticleObject::kTranslationOnlyKey, translationOnly ? 1 : 0);
        node.SetString(CParticleObject::kRestartEventsKey, "sparks_again");
        CMatrix4f world;
        // Rows 0 and 2 make a quarter turn about the y axis, so m[0][0] is 0 and m[0][2] is 1. A
        // test can then tell from one element whether the rotation was kept: a translation-only
        // object shows 1 in m[0][0].
        world.SetRow(0, CVector3f(0.0f, 0.0f, 1.0f), 0.0f);
        world.SetRow(2, CVector3f(-1.0f, 0.0f, 0.0f), 0.0f);
        world.SetTranslation(CVector3f(5.0f, 1.0f, 0.0f));
        node.SetMatrix(Key("world"), world);
        auto object = std::make_unique<CParticleObject>();
        object->SetProperties(node);
        return object;
    }

    CEventSystem m_events;
    NGraphicsEngine::CCameraManager m_cameras;
    NParticleSystem::CParticleManager m_manager;
    const NParticleSystem::CParticleSystemData* m_box = nullptr;
};

TEST_F(ParticleObjectTest, StartsOnItsFirstUpdateAtItsTransform)
{
    auto object = Make("Particles\\box_emitter.xml", true, true);
    EXPECT_EQ(object->GetParticleName(), "box_emitter") << "the last four characters and the folders cut";
    // 11 is the length of "box_emitter"; the key is the hash of the name after cutting, not of the
    // path that was set.
    EXPECT_EQ(object->GetDataKey(), HashLittle("box_emitter", 11, 0));
    EXPECT_FLOAT_EQ(object->GetOwnerTransform().m[0][0], 1.0f) << "translation only: no rotation";
    EXPECT_FALSE(object->Update(0.1f));
    NParticleSystem::CParticleSystem* system = nullptr;
    // A system is found by its data and by the address of the matrix it follows, so
    // GetOwnerTransform has to return a reference to the object's own matrix, not a copy.
    ASSERT_TRUE(m_manager.FindSystem(m_box, &object->GetOwnerTransform(), &system));
    EXPECT_FALSE(object->IsStartPending());
    object->Update(0.1f);
    CSendEvent::SendMsg("sparks_again", "", nullptr);
    int following = 0;
    // The stopped system can still occupy its pool entry after the restart, so only entries
    // without stop marks are counted. The conditional covers the whole && expression and adds 1 or
    // 0.
    for (int i = 0; i < m_manager.GetUsedCount(); ++i)
        following += m_manager.GetPoolEntry(i)->GetOwner() == &object->GetOwnerTransform() &&
                             m_manager.GetPoolEntry(i)->GetStopMarks() == 0
                         ? 1
                         : 0;
    EXPECT_EQ(following, 1) << "a restart stops the old system";
    // Looked up again because the pointer from before the restart may belong to the stopped
    // system.
    ASSERT_TRUE(m_manager.FindSystem(m_box, &object->GetOwnerTransform(), &system));

    object.reset();
    // The system belongs to the manager's pool and can still be read after its object is gone. It
    // must no longer point at the object's matrix, which has been destroyed with it.
    EXPECT_NE(system->GetStopMarks(), 0u);
    EXPECT_FALSE(system->FollowsOwner()) << "left on its own copy of the gone matrix";
}

TEST_F(ParticleObjectTest, NoNameOrNoStartRunsNothing)
{
    auto unnamed = Make("", true, false);
    EXPECT_EQ(unnamed->GetDataKey(), CParticleObject::kNoKey);
    EXPECT_EQ(unnamed->FindData(), nullptr);
    unnamed->Update(0.1f);
    auto waiting = Make("Particles\\box_emitter.xml", false, false);
    EXPECT_FLOAT_EQ(waiting->GetOwnerTransform().m[0][2], 1.0f) << "the whole matrix";
    waiting->Update(0.1f);
    // Neither object may have taken a pool entry: the first has a start flag but no data, the
    // second has data but no start flag.
    EXPECT_EQ(m_manager.GetUsedCount(), 0);
}
