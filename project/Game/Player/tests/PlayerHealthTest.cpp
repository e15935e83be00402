/*
 * Checks how damage, armour, healing and breath-holding change the player's state, and what the
 * HUD, the post effect and the sounds are told. The plain tests load a property container into a
 * health or fatigue object, hit or step it, and compare the result with numbers worked out by
 * hand. The fixture tests install an event system, a GUI and a character manager, then send named
 * events and look at the character's health, the GUI's queue and small counting handlers. The
 * breath tests swap in a fake sound, so that each state of its life can be stepped by hand.
 */
#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Player/Fatigue.h"
#include "Game/Player/HealthControl.h"
#include "Game/Player/Player.h"
#include "Game/Player/PlayerHealth.h"
#include "Gui/QZGui.h"
#include "FakeSoundInstance.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace NPlayerHealthTest
{
uint32_t Key(const char* name) { return MakeKeyFromString(name); }

// Counts one event's deliveries and keeps the last payload as a float.
class CEventCounter final : public NEvent::CEventHandler
{
public:
    // The name is parsed first because the subscription goes to the event it names. An event
    // system must already be installed, which the fixture sees to.
    explicit CEventCounter(const char* name)
    {
        m_handle.Parse(name);
        m_handle.Subscribe(this);
    }
    // The handler subscribed its own address, so it has to leave the event before it dies.
    ~CEventCounter() override { m_handle.Unsubscribe(this); }
    void HandleEvent(CEventChannel*, void* data) override
    {
        ++count;
        // Fits only events whose data is null or points to a float. A null delivery sets the
        // payload to 0 and does not keep the previous one.
        payload = data ? *static_cast<const float*>(data) : 0.0f;
    }
    int count = 0;
    float payload = 0.0f;

private:
    CSendEvent m_handle;
};

TEST(PlayerHealth, ArmorFillsTheSevenEntriesInTheirFixedOrder)
{
    CPropertyContainer armor;
    CPropertyContainer bullet;
    bullet.SetInt(Key("armor_type"), 1);
    bullet.SetFloat(Key("protection"), 2.0f);
    bullet.SetFloat(Key("damage_factor"), 1.0f);
    armor.SetChild(Key("damage_bullet"), bullet);
    CPropertyContainer melee;
    melee.SetFloat(Key("damage_factor"), 0.5f);
    armor.SetChild(Key("damage_melee"), melee);
    // Of another kind: counts as missing.
    armor.SetFloat(Key("damage_fire"), 9.0f);

    CDamageable character(100.0f, 100.0f);
    CPlayerHealth::LoadArmor(armor, character);
    // Each entry carries its own index as its damage type, including those the settings leave out.
    for (int32_t kind = 0; kind < 7; ++kind)
        EXPECT_EQ(character.GetArmour(kind).damageType, kind);
    EXPECT_EQ(character.GetArmour(0).mode, 1);
    EXPECT_FLOAT_EQ(character.GetArmour(0).protection, 2.0f);
    EXPECT_FLOAT_EQ(character.GetArmour(0).scale, 1.0f);
    EXPECT_FLOAT_EQ(character.GetArmour(5).scale, 0.5f);
    // Bullet is entry 0 and melee entry 5. The others end up all zero, fire among them, since its
    // value is a float and not a child container.
    for (const int32_t missing : {1, 2, 3, 4, 6})
    {
        EXPECT_EQ(character.GetArmour(missing).mode, 0) << missing;
        EXPECT_FLOAT_EQ(character.GetArmour(missing).protection, 0.0f) << missing;
        EXPECT_FLOAT_EQ(character.GetArmour(missing).scale, 0.0f) << missing;
    }

    // Quick hits are scaled by the damage ratio before the table takes 2 off.
    CPropertyContainer settings;
    settings.SetFloat(Key("health_max"), 100.0f);
    settings.SetFloat(Key("resistance_max"), 0.001f);
    CPlayerHealth health;
    health.Load(settings, &character);
    // This tiny hit uses up the 0.001 of resistance, so the hits that follow reach health in full.
    health.OnDamaged(0.001f, 0, false, &character);
    // Adding the 2 of protection back gives 10, 8, 6, 4 and 4: the ratio drops by 0.2 a hit from 1
    // and stops at 0.4. No Update runs between the hits, so they all count as quick ones.
    const float taken[] = {8.0f, 6.0f, 4.0f, 2.0f, 2.0f};
    for (const float expected : taken)
        EXPECT_NEAR(health.OnDamaged(10.0f, 0, false, &character), expected, 1e-4f);
}

TEST(PlayerHealth, ColoursAlphasAndFade)
{
    CPropertyContainer settings;
    settings.SetFloat(Key("health_max"), 100.0f);
    settings.SetFloat(Key("resistance_max"), 50.0f);
    settings.SetVec3(Key("hit_color"), CVector3f(1.0f, 0.5f, 0.0f));
    settings.SetFloat(Key("hit_alpha_min"), 0.2f);
    settings.SetFloat(Key("hit_alpha_max"), 1.0f);
    settings.SetFloat(Key("hit_alpha_max_health"), 20.0f);
    settings.SetFloat(Key("resist_alpha_min"), 0.0f);
    settings.SetFloat(Key("resist_alpha_max"), 1.0f);
    settings.SetFloat(Key("resist_alpha_max_resistance"), 10.0f);
    settings.SetFloat(Key("hit_fade_time"), 0.25f);
    CDamageable character;
    CPlayerHealth health;
    health.Load(settings, &character);
    // The rate is the inverse of the fade time: 1 / 0.25 = 4.
    EXPECT_FLOAT_EQ(health.GetHitFadeRate(), 4.0f);
    EXPECT_EQ(health.GetHitColor()[0], 255);
    // Channels are cut down to whole numbers, not rounded: 0.5 * 255 = 127.5 becomes 127. The
    // minimum alpha gives 0.2 * 255 = 51.
    EXPECT_EQ(health.GetHitColor()[1], 127);
    EXPECT_EQ(health.GetHitColor()[2], 0);
    EXPECT_EQ(health.GetHitColor()[3], 51) << "starts at the minimum";
    EXPECT_EQ(health.GetResistColor()[0], 255) << "absent colours stay white";

    // Resistance 50 -> 30: a share (50 - 30) / (50 - 10) of the way up.
    health.OnDamaged(20.0f, 0, true, &character);
    EXPECT_EQ(health.GetResistColor()[3], 127);
    // Through the resistance: health 100 -> 60, (100 - 60) / (100 - 20) of the way.
    health.OnDamaged(70.0f, 0, true, &character);
    EXPECT_FLOAT_EQ(character.GetHealth(), 60.0f);
    EXPECT_EQ(health.GetResistColor()[3], 255);
    EXPECT_EQ(health.GetHitColor()[3], 153);
    // Health falls from 60 to 10, under the limit of 20, and the alpha stays at its maximum
    // without running past it.
    health.OnDamaged(50.0f, 0, true, &character);
    EXPECT_EQ(health.GetHitColor()[3], 255) << "at or below the health of the maximum alpha";

    CPlayerHealth keepsHits;
    CPropertyContainer none;
    // Empty settings and a null character are both accepted; a missing fade time gives a rate of
    // 0.
    keepsHits.Load(none, nullptr);
    EXPECT_FLOAT_EQ(keepsHits.GetHitFadeRate(), 0.0f);

    // Not-a-number in a settings file keeps the defaults.
    CPropertyContainer nan;
    const float q = std::numeric_limits<float>::quiet_NaN();
    nan.SetVec3(Key("hit_color"), CVector3f(q, 0.0f, q));
    nan.SetFloat(Key("hit_alpha_min"), q);
    CPlayerHealth fromNan;
    fromNan.Load(nan, nullptr);
    // Colour components are checked one by one: the bad red falls back to 255 while the valid 0 in
    // green is kept.
    EXPECT_EQ(fromNan.GetHitColor()[0], 255);
    EXPECT_EQ(fromNan.GetHitColor()[1], 0);
}

TEST(PlayerHealth, DamageLoadDrivesThePostEffectUnlessLocked)
{
    CPropertyContainer settings;
    // A large pool, so that a hit of 500 fills the damage load without killing the character.
    settings.SetFloat(Key("health_max"), 1000.0f);
    settings.SetFloat(Key("resistance_max"), 0.001f);
    settings.SetFloat(Key("damage_load_min"), 5.0f);
    CDamageable character;
    CPlayerHealth health;
    health.Load(settings, &character);
    health.OnDamaged(500.0f, 0, true, &character);
    EXPECT_FLOAT_EQ(health.GetDamageLoad(), 70.0f) << "capped";
    health.Update(1.0f, true);
    EXPECT_FLOAT_EQ(health.GetPostEffectStrength(), 1.0f);
    health.SetPostEffectLocked(true);
    health.Update(1.0f, true);
    EXPECT_FLOAT_EQ(health.GetPostEffectStrength(), 1.0f) << "a locked effect keeps its strength";
    // The lock holds only the strength. The load goes on draining, and twelve seconds in all are
    // enough to empty it from 70.
    for (int second = 0; second < 10; ++second)
        health.Update(1.0f, true);
    EXPECT_FLOAT_EQ(health.GetDamageLoad(), 0.0f);
}

class HealthEventsTest : public testing::Test
{
protected:
    HealthEventsTest()
    {
        CEventSystem::SetInstance(&m_events);
        CQZGui::SetInstance(&m_gui);
        CCharacterManager::SetInstance(&m_manager);
        // Made once the event system is there: it subscribes its events.
        m_player = std::make_shared<CPlayer>();
        m_manager.SetPlayer(m_player);
        m_character = std::make_shared<CCharacter>();
        m_player->SetHumanCharacter(m_character);
        m_character->SetMaxHealth(100.0f);
        m_character->SetHealth(100.0f);
    }
    ~HealthEventsTest() override
    {
        // Taken down in reverse: the manager lets go of the player first, then the player and
        // character are destroyed while the event system they were made under is still installed.
        m_manager.SetPlayer(nullptr);
        m_player.reset();
        m_character.reset();
        CCharacterManager::SetInstance(nullptr);
        CQZGui::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }
    // Counts exact name matches in the GUI's queue. Nothing here empties the queue, so the count
    // covers the whole test so far.
    size_t Posted(const char* name) const
    {
        const std::vector<std::string> queued = m_gui.GetQueuedEvents();
        return size_t(std::count(queued.begin(), queued.end(), std::string(name)));
    }

    CEventSystem m_events;
    CQZGui m_gui;
    CCharacterManager m_manager;
    std::shared_ptr<CPlayer> m_player;
    std::shared_ptr<CCharacter> m_character;
};

TEST_F(HealthEventsTest, BoostAtFullHealthStillTellsTheHud)
{
    // The null payload adds nothing, and health is at its maximum anyway, yet the HUD event must
    // be queued exactly once.
    CSendEvent::SendMsg("ply.health.boost", "", nullptr);
    EXPECT_FLOAT_EQ(m_character->GetHealth(), 100.0f);
    EXPECT_EQ(Posted("player_health_changed_event"), 1u);
}

TEST_F(HealthEventsTest, HealthControlBoostsOnlyTheHurtUnlessItDrains)
{
    // This counter listens to the same event as the player, so it sees what the control sends
    // while the player acts on it.
    CEventCounter boost("ply.health.boost");
    CEventCounter given("hc_given");
    CEventCounter refused("hc_refused");
    // Builds a control that listens for hc_boost and hc_off and answers with hc_given or
    // hc_refused. It answers only while the returned pointer lives, so each block below ends its
    // control by leaving scope.
    const auto control = [](float amount) {
        CPropertyContainer node;
        node.SetFloat(Key("health_boost"), amount);
        node.SetString(Key("boost_health"), "hc_boost");
        node.SetString(Key("disable"), "hc_off");
        node.SetString(Key("on_boost_health"), "hc_given");
        node.SetString(Key("on_not_boost_health"), "hc_refused");
        auto object = std::make_unique<CHealthControl>();
        object->SetProperties(node);
        return object;
    };

    {
        const auto heal = control(10.0f);
        CSendEvent::SendMsg("hc_boost", "", nullptr);
        EXPECT_EQ(boost.count, 0);
        EXPECT_EQ(refused.count, 1) << "full health";
    }
    {
        // A negative amount is let through even at full health. It travels as the float payload of
        // the boost event, and the player adds it: 100 - 10 = 90.
        const auto drain = control(-10.0f);
        CSendEvent::SendMsg("hc_boost", "", nullptr);
        EXPECT_EQ(boost.count, 1);
        EXPECT_FLOAT_EQ(boost.payload, -10.0f);
        EXPECT_EQ(given.count, 1);
        EXPECT_FLOAT_EQ(m_character->GetHealth(), 90.0f) << "the player took the boost";

        CSendEvent::SendMsg("hc_off", "", nullptr);
        CSendEvent::SendMsg("hc_boost", "", nullptr);
        EXPECT_EQ(boost.count, 1) << "disabled";
    }
    // Gone with its object: nothing answers any more.
    CSendEvent::SendMsg("hc_boost", "", nullptr);
    // Still the one refusal from the first block; an extra answer from either destroyed control
    // would show up here or in the other counts.
    EXPECT_EQ(refused.count, 1);
}

TEST_F(HealthEventsTest, CharacterDamageGoesThroughTheHealthModel)
{
    CPropertyContainer settings;
    settings.SetFloat(Key("health_max"), 100.0f);
    settings.SetFloat(Key("resistance_max"), 5.0f);
    m_player->GetHealth().Load(settings, m_character.get());
    // The avatar link is what sends the character's damage to the player's health model. It is a
    // raw pointer, so it is cleared again at the end of the test.
    m_character->SetAvatar(m_player.get());
    m_character->TakeDamage(20.0f, 0, true);
    // Resistance takes 5 of the 20 and the other 15 comes off health: 100 - 15 = 85.
    EXPECT_FLOAT_EQ(m_player->GetHealth().GetResistance(), 0.0f);
    EXPECT_FLOAT_EQ(m_character->GetHealth(), 85.0f);
    m_character->SetAvatar(nullptr);
}

TEST_F(HealthEventsTest, ZeroSwayFactorLeavesTheAimStill)
{
    // Every layer at 0 keeps the factor at 0, whatever the wobble does.
    m_player->GetFatigue().SetValue(0.0f);
    // The sway is applied to both angles in place, so thirty calls would pile up even a small
    // offset.
    float yaw = 0.25f, pitch = -0.5f;
    for (int frame = 0; frame < 30; ++frame)
        m_player->ApplyAimSway(yaw, pitch);
    EXPECT_FLOAT_EQ(m_player->GetFatigue().GetSwayFactor(0), 0.0f);
    EXPECT_FLOAT_EQ(yaw, 0.25f);
    EXPECT_FLOAT_EQ(pitch, -0.5f);
}

// Hands out one shared fake in place of a real sound, so the test can watch it and stop it by
// hand. The counter is mutable because the overridden method is const.
class CBreathFatigue final : public CFatigue
{
public:
    std::shared_ptr<NSoundLibrary::ISoundInstance> CreateBreathSound(int32_t, int32_t) const override
    {
        ++created;
        return sound;
    }
    std::shared_ptr<NSoundTest::CFakeSoundInstance> sound = std::make_shared<NSoundTest::CFakeSoundInstance>();
    mutable int created = 0;
};

TEST(FatigueBreathSound, FollowsTheHold)
{
    // Runs the same hold twice: with -1 there is no timeline variable and the sound is cut on
    // release, with 7 it is keyed off and left to finish.
    for (const int32_t timeline : {-1, 7})
    {
        CPropertyContainer fatigueNode;
        CPropertyContainer description;
        description.SetInt(Key("sound_id"), 3);
        description.SetInt(Key("soundbank_id"), 2);
        description.SetInt(Key("timeline_var_id"), timeline);
        description.SetFloat(Key("trigger_threshold"), 0.5f);
        fatigueNode.SetChild(Key("sound_description"), description);
        CBreathFatigue fatigue;
        fatigue.Load(fatigueNode);
        fatigue.EditLayer(0).holdBreathTime = 10.0f;

        fatigue.Update(0, 0.1f, true, false);
        ASSERT_TRUE(fatigue.StartHoldBreath());
        // Held time is compared with the threshold in seconds: 0.3 is below 0.5, and the next step
        // brings it to 0.6. The limit of 10 keeps the hold from ending by itself.
        fatigue.Update(0, 0.3f, true, false);
        fatigue.UpdateBreathSound();
        EXPECT_EQ(fatigue.GetBreathSoundState(), 0) << "before the threshold";
        fatigue.Update(0, 0.3f, true, false);
        fatigue.UpdateBreathSound();
        EXPECT_EQ(fatigue.GetBreathSoundState(), 1);
        EXPECT_TRUE(fatigue.sound->playing);
        EXPECT_EQ(fatigue.created, 1);

        fatigue.Update(0, 0.1f, true, true); // released
        fatigue.UpdateBreathSound();
        EXPECT_EQ(fatigue.GetBreathSoundState(), 2);
        if (timeline == -1)
        {
            EXPECT_FALSE(fatigue.sound->playing) << "stopped at once";
        }
        else
        {
            EXPECT_EQ(fatigue.sound->keyOffs, std::vector<int32_t>{7}) << "told to leave";
            fatigue.UpdateBreathSound();
            EXPECT_EQ(fatigue.GetBreathSoundState(), 2) << "still leaving";
            // The fake never ends by itself; clearing the flag plays the part of a sound that has
            // run out, which state 2 waits for.
            fatigue.sound->playing = false;
        }
        // Each call moves one state on: from 2 to 3 once the sound is silent, then to 0, where the
        // sound is let go.
        fatigue.UpdateBreathSound();
        EXPECT_EQ(fatigue.GetBreathSoundState(), 3);
        fatigue.UpdateBreathSound();
        EXPECT_EQ(fatigue.GetBreathSoundState(), 0);
        EXPECT_EQ(fatigue.GetBreathSound(), nullptr) << "released";
    }
}

TEST(FatigueBreathSound, MissingWarningLevelsEqualTheLimits)
{
    CFatigue fatigue;
    CPropertyContainer camping;
    camping.SetFloat(Key("fatigue_max"), 50.0f);
    fatigue.LoadCamping(camping);
    // With no warning level given, the loaded maximum of 50 serves as the warning too; tiredness
    // follows the same rule with its default limit.
    EXPECT_FLOAT_EQ(fatigue.GetFatigueWarning(), 50.0f);
    EXPECT_FLOAT_EQ(fatigue.GetTirednessWarning(), fatigue.GetTirednessLimit());
    // Stance 3 shares layer 0, while stance 2 maps to the layer of its own number.
    EXPECT_EQ(CFatigue::LayerOfStance(3), 0);
    EXPECT_EQ(CFatigue::LayerOfStance(2), 2);
}
} // namespace NPlayerHealthTest
