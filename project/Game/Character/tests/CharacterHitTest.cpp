/*
 * Drives characters with hit records, raw damage and health changes, then reads back what the hit
 * left behind: the stumble accumulator, the voiced pain, the blood decals, the death event and the
 * ragdoll request. A hit enters through OnHit, where an avatar may refuse it; accepted damage adds
 * to an accumulator that decays with time and triggers a stagger once it passes a threshold. The
 * fixture installs the event system and character manager as global instances, so characters and
 * event counters must live and die inside a test body. The effect system is installed just by the
 * tests that need it.
 */
#include "TestSupport/Diagnostics.h"

#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/SendEvent.h"
#include "Game/Character/Avatar.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterSounds.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/CombatantComponent.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Player/Player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace NCharacterHitTest
{
// Remembers where its blood decals would go instead of casting rays.
class CDecalRecordingHuman final : public CCharacter
{
public:
    using CCharacter::CCharacter;
    // The arguments of one PlaceBloodDecal call, kept in call order so that a test can tell the
    // decals along the shot from the last one below it.
    struct SDecal
    {
        CVector3f start;
        CVector3f direction;
        int32_t kind;
    };
    void PlaceBloodDecal(const CVector3f& start, const CVector3f& direction, int32_t kind) override
    {
        decals.push_back({start, direction, kind});
    }
    std::vector<SDecal> decals;
};

// Answers false to a projectile hit, which makes OnHit drop the hit. The other overrides give an
// empty character and constant rates.
class CRefusingAvatar final : public CAvatar
{
public:
    bool OnProjectileHit(bool) override { return false; }
    void GetCharacter(std::shared_ptr<NCharacterSystem::CCharacterBase>& out) const override { out.reset(); }
    float GetTurnRate() const override { return 1.0f; }
    float GetSecondRate() const override { return 1.0f; }
};

// Counts one event's deliveries.
class CEventCounter final : public NEvent::CEventHandler
{
public:
    // The handle has to be parsed before it subscribes, because the parsed name says which event
    // it stands for. The destructor unsubscribes, so a counter must be destroyed while the event
    // system is still installed; a local in a test body is.
    explicit CEventCounter(const char* name)
    {
        m_handle.Parse(name);
        m_handle.Subscribe(this);
    }
    ~CEventCounter() override { m_handle.Unsubscribe(this); }
    void HandleEvent(CEventChannel*, void*) override { ++count; }
    int count = 0;

private:
    CSendEvent m_handle;
};

class CharacterHitTest : public testing::Test
{
protected:
    // The members are already built when this body runs, so the instances point at finished
    // objects. The destructor clears them again before the members go away.
    CharacterHitTest()
    {
        CEventSystem::SetInstance(&m_events);
        CCharacterManager::SetInstance(&m_manager);
        m_manager.SetPlayer(m_player);
    }
    ~CharacterHitTest() override
    {
        CCharacterManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }

    // A hit at (1, 2, 3) travelling along +z. Just the damage varies between tests, so the checks
    // on direction and position can use fixed numbers.
    static SCharacterHitRecord Hit(float damage)
    {
        SCharacterHitRecord hit;
        hit.position = CVector3f(1.0f, 2.0f, 3.0f);
        hit.direction = CVector3f(0.0f, 0.0f, 1.0f);
        hit.damage = damage;
        return hit;
    }

    CEventSystem m_events;
    CCharacterManager m_manager;
    std::shared_ptr<CPlayer> m_player = std::make_shared<CPlayer>();
};

// The avatar's refusal stops the hit before it reaches the accumulator, the decals or the ragdoll
// warning. The record is still marked handled, while OnHit itself returns false.
TEST_F(CharacterHitTest, RefusedHitIsOnlyMarkedHandled)
{
    // With an effect system in place, an empty decal list comes from the refusal and not from the
    // lack of a system.
    CEffectSystem effects;
    CEffectSystem::SetInstance(&effects);
    CDecalRecordingHuman agent;
    CRefusingAvatar avatar;
    agent.SetAvatar(&avatar);
    NTest::CDiagnostics diagnostics;
    SCharacterHitRecord hit = Hit(80.0f);

    EXPECT_FALSE(agent.OnHit(hit, nullptr));
    EXPECT_TRUE(hit.handled);
    EXPECT_TRUE(agent.decals.empty());
    EXPECT_FLOAT_EQ(agent.GetStumbleAccumulator(), 0.0f);
    EXPECT_FALSE(diagnostics.Saw("without a Ragdoll"));
    // The avatar is declared after the agent and so is destroyed first. Without this line the
    // agent would hold a dangling pointer during its own destruction.
    agent.SetAvatar(nullptr);
}

// A hit of 30 stays under the threshold of 75 and changes no action flag. After 0.05 s of decay at
// a rate of 3 per second about 25.8 remains, and the next 50 brings it to about 75.8, just enough
// to stagger.
TEST_F(CharacterHitTest, SecondQuickHitStaggersAnAgentAndAsksForPain)
{
    CCharacter agent;
    agent.Init(CCharacterInfo());
    // Pain is voiced by the character's sounds object.
    agent.SetSounds(std::make_unique<CCharacterSounds>(agent, GetGameCharacterSoundHost()));
    ASSERT_FLOAT_EQ(agent.GetStumbleThreshold(), 75.0f);
    // The flags start out true so that the stagger's clearing of them can be seen.
    agent.GetControl().actionFlags.fill(true);
    NTest::CDiagnostics diagnostics;

    SCharacterHitRecord first = Hit(30.0f);
    EXPECT_TRUE(agent.OnHit(first, nullptr));
    EXPECT_FLOAT_EQ(agent.GetStumbleAccumulator(), 30.0f);
    EXPECT_TRUE(agent.GetControl().actionFlags[0]);
    EXPECT_EQ(agent.GetExpression()->GetPlayCount(), 0u);

    // A longer pause would break the test: 25 points must survive from the first hit for the
    // second to cross 75.
    agent.UpdateHitDecay(0.05f);
    SCharacterHitRecord second = Hit(50.0f);
    agent.OnHit(second, nullptr);
    EXPECT_GT(agent.GetStumbleAccumulator(), 75.0f);
    // The peak follows the accumulated sum, not the single hit: it is about 75.8 here and not 50.
    EXPECT_FLOAT_EQ(agent.GetPeakDamage(), agent.GetStumbleAccumulator());
    for (const bool flag : agent.GetControl().actionFlags)
        EXPECT_FALSE(flag);
    ASSERT_EQ(agent.GetExpression()->GetPlayCount(), 1u);
    EXPECT_EQ(agent.GetExpression()->GetLastPlayed().kind, 2);
    EXPECT_EQ(agent.GetExpression()->GetLastPlayed().soundId, 1);

    // Without a ragdoll the part stays empty and the shot is reported.
    EXPECT_EQ(diagnostics.Count("[Warning] Character got fired at without a Ragdoll.\n"), 2u);
    // No ragdoll means no body part can be named, so the group equals a default-built id, while
    // the direction is still recorded.
    EXPECT_EQ(agent.GetLastHitBodyGroup(), NAnimationSystem::RagdollRBGroupIdString());
    EXPECT_FLOAT_EQ(agent.GetLastHitDirection().z, 1.0f);
}

// The damage is far beyond any agent's threshold, yet a character initialised as the player plays
// no pain expression.
TEST_F(CharacterHitTest, PlayerNeverStaggers)
{
    CCharacterInfo info;
    info.isPlayer = true;
    CCharacter player;
    player.Init(info);
    player.AccumulateDamage(CVector3f(1.0f, 0.0f, 0.0f), 1.0e30f, {});
    EXPECT_EQ(player.GetExpression()->GetPlayCount(), 0u);
}

// Damage of 400 is held at 150 in the accumulator, while the peak keeps the full 400. The two also
// fade differently: the accumulator shrinks with each step, the peak stays whole for a time and
// then drops to zero.
TEST_F(CharacterHitTest, AccumulatorDecaysExponentiallyAndForgetsItsPeak)
{
    CCharacter agent;
    agent.AccumulateDamage(CVector3f(0.0f, 0.0f, 1.0f), 400.0f, {});
    // A step of no length decays nothing, so the value read next is the cap itself.
    agent.UpdateHitDecay(0.0f);
    EXPECT_FLOAT_EQ(agent.GetStumbleAccumulator(), 150.0f); // the cap
    for (int frame = 0; frame < 20; ++frame)
        agent.UpdateHitDecay(0.1f);
    // Twenty steps of 0.1 s make 2 s, and at a rate of 3 per second the factor is exp(-6), which
    // leaves about 0.37 of the 150.
    EXPECT_NEAR(agent.GetStumbleAccumulator(), 150.0f * std::exp(-6.0f), 1e-3f);
    EXPECT_FLOAT_EQ(agent.GetPeakDamage(), 400.0f);
    // After the first 2 s the peak was still 400; 3 s more without a hit are enough to forget it.
    agent.UpdateHitDecay(3.0f);
    EXPECT_FLOAT_EQ(agent.GetPeakDamage(), 0.0f);
}

// The 90 is below the cap of 150, so without the respawning flag it would show up in the
// accumulator.
TEST_F(CharacterHitTest, RespawningCharacterTakesNoDamageIntoTheAccumulator)
{
    CCharacter agent;
    agent.SetRespawning(true);
    agent.AccumulateDamage(CVector3f(0.0f, 0.0f, 1.0f), 90.0f, {});
    EXPECT_FLOAT_EQ(agent.GetStumbleAccumulator(), 0.0f);
}

// Strength picks the number of decals along the shot: none below 40, one from 40, four from 150.
// The cases sit on both sides of each limit.
TEST_F(CharacterHitTest, BloodDecalsFollowTheStrength)
{
    CEffectSystem effects;
    CEffectSystem::SetInstance(&effects);
    const CVector3f at(1.0f, 2.0f, 3.0f);
    const CVector3f along(0.0f, 0.0f, 1.0f);
    const struct
    {
        float strength;
        size_t along;
    } cases[] = {{39.0f, 0}, {40.0f, 1}, {100.0f, 1}, {149.0f, 1}, {150.0f, 4}};
    for (const auto& c : cases)
    {
        CDecalRecordingHuman agent;
        agent.ShowBlood(along, at, c.strength);
        if (c.along == 0)
        {
            EXPECT_TRUE(agent.decals.empty()) << c.strength;
            // There is no last decal to look at when none was placed, and back() on an empty
            // vector is undefined.
            continue;
        }
        // The extra one is the decal cast downwards, so strength 40 gives two in total and
        // strength 150 gives five.
        ASSERT_EQ(agent.decals.size(), c.along + 1) << c.strength;
        for (size_t i = 0; i < c.along; ++i)
        {
            EXPECT_FLOAT_EQ(agent.decals[i].start.z, at.z);
            EXPECT_GE(agent.decals[i].kind, 0);
            EXPECT_LE(agent.decals[i].kind, 3);
            // With four decals the kinds run 0, 1, 2, 3 in order; a single one may have any kind
            // in that range.
            if (c.along == 4)
            {
                EXPECT_EQ(agent.decals[i].kind, int32_t(i));
            }
        }
        // One more a metre on, straight down.
        const auto& below = agent.decals.back();
        // The shot runs along +z from z = 3, so a metre further on is z = 4.
        EXPECT_FLOAT_EQ(below.start.z, at.z + 1.0f);
        EXPECT_FLOAT_EQ(below.direction.y, -1.0f);
    }
}

// Strength 150 would place five decals with an effect system installed; without one ShowBlood
// places none.
TEST_F(CharacterHitTest, BloodNeedsTheEffectSystem)
{
    CDecalRecordingHuman agent;
    agent.ShowBlood(CVector3f(0.0f, 0.0f, 1.0f), CVector3f(0.0f, 0.0f, 0.0f), 150.0f);
    EXPECT_TRUE(agent.decals.empty());
}

// Health falls to zero and then below it, but the death event goes out just once, on the change
// from alive to dead. Unlike an agent, the player's character requests no ragdoll: flags and owner
// id stay zero.
TEST_F(CharacterHitTest, PlayerDiesWithoutRagdollAndSaysSoOnce)
{
    CCharacterInfo info;
    info.isPlayer = true;
    CCharacter character(info);
    m_player->SetGameCharacter(&character);
    CEventCounter killed("ply.killed");

    character.SetHealth(0.0f);
    character.SetHealth(-5.0f);
    EXPECT_EQ(killed.count, 1);
    EXPECT_EQ(character.GetRagdollFlags(), 0u);
    EXPECT_EQ(character.GetRagdollOwnerId(), 0);
    // The player belongs to the fixture and outlives this local character, so the link must be cut
    // before the character is destroyed.
    m_player->SetGameCharacter(nullptr);
}

// An agent's death sends no player event; it shows in the ragdoll owner id, which changes to the
// character's own constant.
TEST_F(CharacterHitTest, AgentDeathAsksForItsRagdoll)
{
    CCharacter agent;
    CEventCounter killed("ply.killed");
    agent.SetHealth(0.0f);
    EXPECT_EQ(killed.count, 0);
    EXPECT_EQ(agent.GetRagdollOwnerId(), CCharacter::kRagdollOwnerId);
}

// The respawning flag is set before the health drops, and the character still dies. It is the
// component's update in phase 1 that restores full health and ends the death.
TEST_F(CharacterHitTest, RespawnFlagBringsTheDeadBackInPhaseOne)
{
    CCharacter agent;
    CCombatantComponent component;
    component.Init(agent.GetBase());
    agent.SetRespawning(true);
    agent.SetHealth(0.0f);
    // The qualified call asks the damageable base directly, whatever CCharacter itself may declare
    // under that name.
    ASSERT_TRUE(agent.CDamageable::IsDead());

    component.Update(0.1f, 1, agent.GetBase());
    EXPECT_FALSE(agent.CDamageable::IsDead());
    EXPECT_FLOAT_EQ(agent.GetHealth(), agent.GetMaxHealth());
}
} // namespace NCharacterHitTest
