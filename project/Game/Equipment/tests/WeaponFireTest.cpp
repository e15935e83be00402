/*
 * Runs the real weapon code for firing, recoil, shot reports, reloading and cocking, with the
 * shooter, the world and the weapon's state machine replaced by recording objects. A shot starts
 * at TryFire or a fire event, happens in UpdateTrigger, and leaves traces in the services:
 * projectiles, reports, camera impulses and sounds. Reloading and cocking start with an event and
 * end when OnAnimationFinished is called in the matching state. Tests set the fields of the
 * recording objects, drive the weapon, then compare what was recorded.
 */
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CombatantComponent.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectDescription.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Equipment/Item/WeaponNames.h"
#include "Game/Equipment/Item/WeaponServices.h"
#include "Game/World/WorldEventData.h"
#include "GameSystem/Input/InputActionMap.h"
#include "Online/QuilmClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace NWeaponFireTest
{
using NAnimationSystem::EventIdString;
using NAnimationSystem::StateIdString;

// A character whose poses and states the test sets; it records its acts.
class CFakeUser final : public IWeaponUser
{
public:
    bool IsPlayer() const override { return player; }
    bool IsAiming() const override { return aiming; }
    bool IsInSteadyPose() const override { return steady; }
    // The poses are derived from two flags, so a test cannot set up a contradiction such as aiming
    // and wielding at once.
    bool IsInSteadyAimPose() const override { return aiming && steady; }
    bool IsInWieldPose() const override { return !aiming; }
    bool IsInAimPose() const override { return aiming; }
    bool StatesAllowAim() const override { return true; }
    bool StatesAllowFire() const override { return true; }
    bool StatesAutoCockOnReload() const override { return false; }
    int32_t GetStance() const override { return 0; }
    bool IsUsingOptics() const override { return false; }
    bool IsWeaponScopeAttached() const override { return false; }
    bool DoUpperBodyAct(const EventIdString& act) override
    {
        // Accepts whatever act is asked for, so an act missing from the list was not requested,
        // rather than refused.
        acts.push_back(act);
        return true;
    }
    float GetAimSteadiness() const override { return steadiness; }
    void AddAimSteadiness(float delta) override { steadiness += delta; }
    void NotifyShot() override {}
    bool HasFireRequest() const override { return fireRequest; }
    void SetFireRequest(bool on) override { fireRequest = on; }
    bool FireActiveWeapon() override { return false; }
    void ClearHandFiring(int32_t) override {}
    int32_t GetAmmunitionCount(const CWeapon&) const override { return inventoryCount; }
    const SAmmunitionType* GetAmmunitionType(const CWeapon&) const override
    {
        // Null stands for a weapon without an ammunition type, a case the weapon must handle
        // itself.
        return ammunition ? &type : nullptr;
    }
    NCharacterSystem::CCharacterBase* GetCharacterBase() const override { return nullptr; }
    CMatrix4f GetWorldTransform() const override { return {}; }

    bool player = true;
    bool aiming = true;
    bool steady = true;
    bool fireRequest = false;
    float steadiness = 1.0f;
    // Rounds already in the magazine are part of this number: with 4 loaded and 5 here, one round
    // is available to load.
    int32_t inventoryCount = 0;
    bool ammunition = true;
    SAmmunitionType type;
    std::vector<EventIdString> acts;
};

class CFakeProjectile final : public IFiredProjectile
{
public:
    void SetShotId(int32_t id) override { shotId = id; }
    void PlayFireEffect() override {}
    void SetLaunchedByWeapon(bool on) override { launchedByWeapon = on; }
    int32_t shotId = -1;
    bool launchedByWeapon = false;
};

// Records what a shot does to the world.
class CFakeServices final : public IWeaponServices
{
public:
    uint32_t GetPlayerFlags() const override { return playerFlags; }
    CGameCharacter* GetPlayerCharacter() const override { return nullptr; }
    bool PlayerAllowsShot() const override { return true; }
    bool IsScenarioRunning() const override { return false; }
    bool ScenarioGrantsUnlimitedAmmunition() const override { return false; }
    void NotifyScenario(EScenarioNote) override {}
    void CountShot() override { ++shots; }
    // Keeps the id alone, which is enough to tell which shot was reported and how often.
    void ReportShot(const SShotReport& report) override { reports.push_back(report.shotId); }
    void NotifyGunshot(const CVector3f&, float strength) override { gunshots.push_back(strength); }
    void ConsumeAmmunition(int32_t) override { ++consumed; }
    void AddCameraShake(float, float amount, float scale, float change) override
    {
        // Amount and scale are stored as their product, the strength that takes effect, so the
        // tests do not depend on how the weapon splits it.
        shakes.push_back({amount * scale, change});
    }
    void AddCameraRecoil(const CVector3f&, float, float amount, float scale, float change) override
    {
        kicks.push_back({amount * scale, change});
    }
    void SendUiEvent(const char* name) override { uiEvents.emplace_back(name); }
    bool CastRay(const CVector3f&, const CVector3f&, const std::vector<const CGameObject*>&,
                 CVector3f&) override
    {
        // No ray hits anything, and the output point is left as the caller set it.
        return false;
    }
    void PlayWeaponSound(const CWeapon&, int32_t) override {}
    void StopFireSound(const CWeapon&) override {}
    // Stores where the muzzle was at the moment of the call, so a test can tell a current position
    // from a stale one.
    void PlaceWeaponSounds(const CWeapon& weapon) override { placements.push_back(weapon.GetMuzzlePosition()); }
    std::shared_ptr<CEffect> StartFireEffect(int32_t id, const CMatrix4f&, const CVector3f& velocity) override
    {
        fireEffects.push_back(id);
        fireEffectVelocities.push_back(velocity);
        // Hands out the shared effect the test prepared, or null if it prepared none. Its use
        // count then shows whether the weapon still holds it.
        return fireEffect;
    }
    IFiredProjectile* LaunchProjectile(CWeapon&, const CMatrix4f& frame,
                                       const std::vector<const CGameObject*>&) override
    {
        projectiles.push_back(std::make_unique<CFakeProjectile>());
        frames.push_back(frame);
        // The pointer stays good when the vector grows, because the projectiles live on the heap
        // and the vector moves just their owners.
        return projectiles.back().get();
    }

    struct SImpulse
    {
        // Strength at the start and its change per second; the sum strength + change * t gives the
        // impulse after t seconds.
        float strength;
        float changePerSecond;
    };
    uint32_t playerFlags = 0;
    int shots = 0;
    int consumed = 0;
    std::vector<int32_t> reports;
    std::vector<float> gunshots;
    std::vector<SImpulse> shakes;
    std::vector<SImpulse> kicks;
    std::vector<std::string> uiEvents;
    std::vector<std::unique_ptr<CFakeProjectile>> projectiles;
    std::vector<CMatrix4f> frames;
    std::vector<CVector3f> placements;
    std::vector<int32_t> fireEffects;
    std::vector<CVector3f> fireEffectVelocities;
    std::shared_ptr<CEffect> fireEffect;
};

// A weapon whose state machine answers as the test says.
class CScriptedWeapon final : public CWeapon
{
public:
    bool DoAction(const EventIdString& action) override
    {
        // Noted before the answer is worked out, so refused actions appear in the list too.
        actions.push_back(action);
        return !(refuse == action);
    }
    // The tests set this by hand to stand in the state whose animation is about to finish.
    const StateIdString& GetRulesState() const override { return state; }

    EventIdString refuse;
    StateIdString state;
    std::vector<EventIdString> actions;
};

// The weapon's layer 0 finishes when the test says so.
class CFinishedSource final : public NCharacterSystem::ICharacterAnimationSource
{
public:
    bool GetAnimationTime(float&) const override { return false; }
    size_t GetBaseLayerAnimationCount() const override { return 0; }
    float GetBaseLayerAnimationWeight(size_t) const override { return 0.0f; }
    size_t GetLayerCount() const override { return 1; }
    // With a single layer that reports its end, OnAnimationFinished can complete the current
    // action without a real animation.
    bool IsLayerAnimationFinished(size_t) const override { return finished; }
    bool IsLayerBlendFinished(size_t) const override { return true; }
    std::vector<std::shared_ptr<NAnimationSystem::ISampler>> GetCurrentPoseAnimations() const override
    {
        return {};
    }
    bool finished = true;
};

class WeaponFireTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CEventSystem::SetInstance(&events);
        weapon = std::make_shared<CScriptedWeapon>();
        // The weapon needs a pointer to itself that shares this ownership, so it must be created
        // by make_shared and not be a plain member.
        weapon->SetSelfPointer(weapon);
        weapon->SetUser(&user);
        weapon->SetServices(&services);
        SWeaponParameters& parameters = weapon->Parameters();
        // With five rounds loaded below, the magazine starts full, and the expected counts in the
        // tests are measured from there.
        parameters.magazineSize = 5;
        parameters.fireMode = CWeapon::kFireSingle;
        parameters.fireThreatValue = 3.0f;
        // Comes after the event system is installed, since the start and force events sent by the
        // tests reach the weapon through it.
        weapon->SubscribeEvents();
        weapon->SetEnabled(true);
        weapon->Rounds().loaded = 5;
        user.type.projectilesPerShot = 1;
        // A type with one projectile and little spread; tests that need pellets or bursts raise
        // these values before they fire.
        user.type.maxSpread = 0.01f;
    }
    void TearDown() override
    {
        // Destroyed while the event system, user and services it points to still exist.
        weapon.reset();
        CEventSystem::SetInstance(nullptr);
    }

    // Trigger states seen after each update.
    std::vector<int32_t> RunUpdates(int count, float dt)
    {
        std::vector<int32_t> seen;
        for (int frame = 0; frame < count; ++frame)
        {
            weapon->UpdateTrigger(dt);
            // The state is taken after the update, so the pulled state set by TryFire does not
            // show up in the result.
            seen.push_back(weapon->GetTriggerState());
        }
        return seen;
    }

    CEventSystem events;
    CFakeUser user;
    CFakeServices services;
    std::shared_ptr<CScriptedWeapon> weapon;
};

TEST_F(WeaponFireTest, SingleShotRunsPulledWaitingFinishingIdleWithOneShot)
{
    ASSERT_TRUE(weapon->TryFire());
    EXPECT_EQ(weapon->GetTriggerState(), CWeapon::TRIGGER_PULLED);
    // The first update fires and moves from pulled to 3, the second goes on to 4, and the third
    // returns to idle. Later tests therefore need one update to get a shot out.
    EXPECT_EQ(RunUpdates(3, 0.016f), (std::vector<int32_t>{3, 4, 0}));
    EXPECT_EQ(services.shots, 1);
    EXPECT_EQ(services.projectiles.size(), 1u);
    EXPECT_EQ(weapon->GetLoadedCartridges(), 4);
    EXPECT_EQ(services.consumed, 1);
    ASSERT_EQ(services.gunshots.size(), 1u);
    EXPECT_EQ(services.gunshots[0], 3.0f);
    EXPECT_EQ(std::count(weapon->actions.begin(), weapon->actions.end(), NWeaponNames::WPN_ACT_SHOOT), 1);
    // The weapon and the arms have separate animations, so one shot must ask each of them exactly
    // once.
    EXPECT_EQ(std::count(user.acts.begin(), user.acts.end(), NAnimationVocabulary::UB_ACT_FIRE), 1);
}

// The session's statistics the client reports at its end count every shot.
TEST(WeaponGameServices, EachShotRaisesTheSessionsShotsFired)
{
    IWeaponServices& services = GetGameWeaponServices();
    // Uses the real game services rather than the recording ones. This shot is lost, which is why
    // the total below is 2 and not 3.
    services.CountShot(); // without a client: nothing to count in
    CQuilmClient client;
    CQuilmClient::SetInstance(&client);
    services.CountShot();
    services.CountShot();
    CQuilmClient::SetInstance(nullptr);
    // The client is a local object, so its counters can still be read after it has been removed as
    // the instance.
    EXPECT_EQ(client.GetStatistics().shotsFired, 2);
    EXPECT_EQ(client.GetStatistics().shotsHit, 0);
}

// A held weapon carried 10 m without a shot: the player's sounds follow it
// every frame, another holder's every fifth frame (from a phase of its own).
TEST_F(WeaponFireTest, AHeldWeaponPlacesItsSoundsEveryFrameForThePlayerEveryFifthForOthers)
{
    for (const bool player : {true, false})
    {
        user.player = player;
        services.placements.clear();
        std::vector<float> placedAt;
        for (int frame = 1; frame <= 10; ++frame)
        {
            CMatrix4f world;
            // The frame number doubles as the x position, so a recorded placement reveals the
            // frame it was made in.
            world.SetTranslation(CVector3f(float(frame), 0.0f, 0.0f));
            weapon->SetTransform(world);
            // Comparing the count before and after the update finds the frames that placed sounds,
            // whatever the phase is.
            const size_t before = services.placements.size();
            weapon->Update(0.016f);
            if (services.placements.size() > before)
            {
                EXPECT_FLOAT_EQ(services.placements.back().x, float(frame)) << "placed where it is now";
                placedAt.push_back(float(frame));
            }
        }
        if (player)
            EXPECT_EQ(placedAt.size(), 10u);
        else
        {
            // Ten frames hold exactly two turns of a five-frame cycle for any phase, so the gap is
            // checked and not the frames themselves.
            ASSERT_EQ(placedAt.size(), 2u);
            EXPECT_EQ(placedAt[1] - placedAt[0], 5.0f);
        }
        EXPECT_TRUE(services.projectiles.empty());
    }
}

TEST_F(WeaponFireTest, EachShotStartsTheMuzzleEffectAndAnEndedOneIsLetGo)
{
    weapon->Parameters().fireEffectId = 12;
    // Never started: it counts as ended at once.
    services.fireEffect = std::make_shared<CEffect>(std::make_shared<CEffectDescription>(12));
    ASSERT_TRUE(weapon->TryFire());
    RunUpdates(1, 0.016f);
    EXPECT_EQ(services.fireEffects, std::vector<int32_t>{12});
    // One owner is the services object and the other is the weapon, which keeps the running
    // effect.
    EXPECT_EQ(services.fireEffect.use_count(), 2);
    // The weapon's own Update, not UpdateTrigger, drops an effect that has ended.
    weapon->Update(0.016f);
    EXPECT_EQ(services.fireEffect.use_count(), 1);
}

// The shooter's frame hands its movement to the weapon in its hands: a shot
// fired while walking starts its muzzle effect moving with the walker.
TEST_F(WeaponFireTest, AShotWhileWalkingStartsTheMuzzleEffectWithTheWalkersVelocity)
{
    CCharacter shooter;
    auto inventory = std::make_shared<CInventory>(&shooter);
    shooter.SetInventory(inventory);
    // Putting the weapon in a slot is not enough; EquipSlot makes it the active one, which the
    // velocity is handed to.
    inventory->PutIntoSlot(1, weapon);
    inventory->EquipSlot(1);
    ASSERT_EQ(inventory->GetActiveWeapon(), weapon.get());
    const CVector3f walking(1.2f, 0.0f, -0.8f);
    shooter.GetBase().SetWorldVelocity(walking);
    CCombatantComponent component;
    component.Init(shooter.GetBase());
    // Passes the character's velocity on to the active weapon. It has to run before the shot,
    // because the effect takes its velocity when it starts.
    component.Update(0.016f, 1, shooter.GetBase());

    weapon->Parameters().fireEffectId = 12;
    services.fireEffect = std::make_shared<CEffect>(std::make_shared<CEffectDescription>(12));
    ASSERT_TRUE(weapon->TryFire());
    RunUpdates(1, 0.016f);
    ASSERT_EQ(services.fireEffectVelocities.size(), 1u);
    EXPECT_FLOAT_EQ(services.fireEffectVelocities[0].x, walking.x);
    EXPECT_FLOAT_EQ(services.fireEffectVelocities[0].z, walking.z);

    // Empties the inventory while the shooter still exists; both are locals, whereas the weapon
    // lives on in the fixture until TearDown.
    inventory->ReleaseAll();
}

TEST_F(WeaponFireTest, BurstFiresAllItsShotsAfterTheTriggerIsReleased)
{
    weapon->Parameters().fireMode = CWeapon::kFireBurst;
    weapon->Parameters().burstRate = 0.1f;
    // In burst mode this number sets how many shots follow one pull, here 3 of the 5 loaded
    // rounds, which leaves 2.
    user.type.projectilesPerShot = 3;
    ASSERT_TRUE(weapon->TryFire());
    constexpr float dt = 0.01f;
    std::vector<int> shotFrames;
    // Sixty frames of 0.01 cover 0.6 seconds, well beyond the two gaps of about 0.1 between three
    // shots, so an extra shot would be noticed.
    for (int frame = 0; frame < 60; ++frame)
    {
        const int before = services.shots;
        weapon->UpdateTrigger(dt);
        if (services.shots != before)
            shotFrames.push_back(frame);
    }
    ASSERT_EQ(shotFrames.size(), 3u) << "the release never stops a burst";
    for (size_t shot = 1; shot < shotFrames.size(); ++shot)
    {
        const float gap = float(shotFrames[shot] - shotFrames[shot - 1]) * dt;
        EXPECT_GE(gap, 0.1f - 1e-4f);
        // Shots fall on whole frames, so a gap may run up to two frames over the rate, from 0.1 to
        // 0.12 seconds. The small term allows for float error.
        EXPECT_LE(gap, 0.1f + 2.0f * dt + 1e-4f) << "the burst rate rounded up to whole frames";
    }
    EXPECT_EQ(weapon->GetTriggerState(), CWeapon::TRIGGER_IDLE);
    EXPECT_EQ(weapon->GetLoadedCartridges(), 2);
}

TEST_F(WeaponFireTest, AnEmptyMagazineOfSizeZeroStillFiresAndCountsDown)
{
    // A size of 0 lifts the need for a loaded round. The counter still drops with the shot, from 0
    // to -1, so code that reads it must cope with negative values.
    weapon->Parameters().magazineSize = 0;
    weapon->Rounds().loaded = 0;
    EXPECT_TRUE(weapon->CanShoot());
    ASSERT_TRUE(weapon->TryFire());
    RunUpdates(3, 0.016f);
    EXPECT_EQ(services.shots, 1);
    EXPECT_EQ(weapon->GetLoadedCartridges(), -1);
}

TEST_F(WeaponFireTest, RefusedShotConsumesNothing)
{
    weapon->Rounds().loaded = 0;
    EXPECT_FALSE(weapon->CanShoot());
    // Calls the shot directly, past the trigger, to show that Shoot checks CanShoot's conditions
    // itself. The magazine size is 5 here, so 0 loaded means empty.
    weapon->Shoot({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(services.shots, 0);
    EXPECT_EQ(services.consumed, 0);
    EXPECT_TRUE(services.projectiles.empty());
}

// The number asked for and the number really launched differ, because pellets are placed in rings
// with others at the centre.
struct SPelletCase
{
    int32_t pellets;
    size_t launched;
};

class WeaponPelletTest : public WeaponFireTest, public ::testing::WithParamInterface<SPelletCase>
{
};

TEST_P(WeaponPelletTest, RingsAndCentrePelletsLaunchTogether)
{
    user.type.projectilesPerShot = GetParam().pellets;
    user.type.maxSpread = 0.05f;
    // A distant target straight ahead gives the aim matrix a known axis for the spread check.
    weapon->SetAimTarget({0.0f, 0.0f, -100.0f}, {0.0f, 0.0f, -100.0f}, 0.0f);
    weapon->Shoot({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(services.projectiles.size(), GetParam().launched);
    for (const auto& projectile : services.projectiles)
    {
        // The pellets of one shot share one id, and the counter has already moved on to the next,
        // hence the 1 subtracted.
        EXPECT_EQ(projectile->shotId, CWeapon::GetNextShotId() - 1);
        EXPECT_TRUE(projectile->launchedByWeapon);
    }
    // Every pellet leaves within the spread of the aim axis.
    const CVector3f axis = weapon->GetAimMatrix().GetRow(2);
    // Both rows are directions, so their dot product is the cosine of the angle between them. The
    // bound of 0.08 is wider than the spread of 0.05, leaving room without letting a stray pellet
    // through.
    for (const CMatrix4f& frame : services.frames)
        EXPECT_GT(CVector3f::Dot(frame.GetRow(2), axis), std::cos(0.08f));
}

// One pellet stays one, but 2 become 4, 3 become 5 and 10 become 14. The tests that count
// projectiles or misses must use the launched number.
INSTANTIATE_TEST_SUITE_P(Pellets, WeaponPelletTest,
                         ::testing::Values(SPelletCase{1, 1}, SPelletCase{2, 4}, SPelletCase{3, 5},
                                           SPelletCase{10, 14}));

TEST_F(WeaponFireTest, AShotIsReportedOnceWhenItsLastProjectileMisses)
{
    user.type.projectilesPerShot = 2;
    weapon->Shoot({0.0f, 0.0f, 0.0f});
    // Two pellets asked for, four launched, so four misses are needed before the shot is settled.
    ASSERT_EQ(services.projectiles.size(), 4u);
    const int32_t shot = services.projectiles[0]->shotId;
    ASSERT_EQ(weapon->GetShotRecords().size(), 1u);
    // Three of four projectiles have missed; the last could still hit, so no report may go out
    // yet.
    for (int miss = 0; miss < 3; ++miss)
        weapon->ReportMiss({0.0f, 0.0f, 10.0f}, shot);
    EXPECT_TRUE(services.reports.empty());
    weapon->ReportMiss({0.0f, 0.0f, 10.0f}, shot);
    EXPECT_EQ(services.reports, std::vector<int32_t>{shot});
    EXPECT_TRUE(weapon->GetShotRecords().empty());
    // The record was removed with the report, so a late miss with this id finds nothing to count.
    weapon->ReportMiss({0.0f, 0.0f, 10.0f}, shot);
    EXPECT_EQ(services.reports.size(), 1u) << "a forgotten shot is not reported again";
}

TEST_F(WeaponFireTest, AHitForgetsTheShotAndAShotWithoutProjectilesKeepsNoRecord)
{
    weapon->Shoot({0.0f, 0.0f, 0.0f});
    ASSERT_EQ(weapon->GetShotRecords().size(), 1u);
    // A shot that has hit must not be reported as a miss later, so its record is dropped at once.
    weapon->ForgetShot(weapon->GetShotRecords()[0].shotId);
    EXPECT_TRUE(weapon->GetShotRecords().empty());
    user.ammunition = false;
    // The type is now null. One projectile came from the earlier shot and this adds one more,
    // making 2.
    weapon->Fire();
    EXPECT_EQ(services.projectiles.size(), 2u) << "no type: one pellet on the axis";
}

TEST_F(WeaponFireTest, PlayerFlagBitTwoNeitherConsumesNorReports)
{
    // The flag with the value 4. It spares the inventory and silences reports, but the loaded
    // count goes from 5 to 4 as usual.
    services.playerFlags = 1u << 2;
    weapon->Shoot({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(services.consumed, 0);
    EXPECT_EQ(weapon->GetLoadedCartridges(), 4) << "the magazine still empties";
    // This is the shot's single projectile, so without the flag the miss would complete the shot
    // and cause a report.
    weapon->ReportMiss({0.0f, 0.0f, 0.0f}, services.projectiles[0]->shotId);
    EXPECT_TRUE(services.reports.empty());
}

TEST_F(WeaponFireTest, CameraRecoilFollowsTheFactorAndDiesOutOverTheRecoverTime)
{
    // A factor of 0 must skip the calls altogether rather than send impulses with no strength.
    weapon->Parameters().recoilCameraFactor = 0.0f;
    weapon->Shoot({0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(services.shakes.empty());
    EXPECT_TRUE(services.kicks.empty());

    weapon->Parameters().recoilCameraFactor = 2.0f;
    weapon->Parameters().recoilCameraRecoverTime = 0.5f;
    weapon->Shoot({0.0f, 0.0f, 0.0f});
    ASSERT_EQ(services.kicks.size(), 1u);
    ASSERT_EQ(services.shakes.size(), 1u);
    EXPECT_FLOAT_EQ(services.kicks[0].strength, 4.0f);
    // A strength of 4 that reaches 0 after 0.5 seconds changes by -8 per second. The shake is held
    // to the same rule with its own strength.
    EXPECT_FLOAT_EQ(services.kicks[0].strength + services.kicks[0].changePerSecond * 0.5f, 0.0f);
    EXPECT_FLOAT_EQ(services.shakes[0].strength + services.shakes[0].changePerSecond * 0.5f, 0.0f);

    user.player = false;
    weapon->Shoot({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(services.kicks.size(), 1u) << "only the player's shots kick the camera";
}

TEST_F(WeaponFireTest, ARecoverTimeOfZeroEndsTheRecoilAtOnce)
{
    weapon->Parameters().recoilCameraFactor = 1.0f;
    // Dividing the strength by this time would give an infinite change, so the weapon needs
    // another way to end the recoil.
    weapon->Parameters().recoilCameraRecoverTime = 0.0f;
    weapon->Shoot({0.0f, 0.0f, 0.0f});
    ASSERT_EQ(services.kicks.size(), 1u);
    EXPECT_TRUE(std::isfinite(services.kicks[0].changePerSecond));
    // Within one millisecond the impulse must be used up, while the change itself stays a finite
    // number.
    EXPECT_LE(services.kicks[0].strength + services.kicks[0].changePerSecond * 0.001f, 0.0f);
}

TEST_F(WeaponFireTest, NeedsCockingAfterAShotUnlessItCocksItself)
{
    weapon->Parameters().requiresCocking = true;
    weapon->Shoot({0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(weapon->NeedsCocking());
    // Four rounds are still loaded, so it is the missing cocking alone that blocks the next shot.
    EXPECT_FALSE(weapon->CanShoot());
    EXPECT_TRUE(weapon->CanCock());
}

TEST_F(WeaponFireTest, WorldFireEventAimsAtItsPointAndRefillsTheMagazine)
{
    CPropertyContainer node;
    node.SetString(CPropertyContainer::MakeKey("fire_event"), "range_fire");
    weapon->SetProperties(node);
    // Disabled and nearly empty on purpose: the event has to enable the weapon and fill it from 1
    // to 5 before it pulls the trigger.
    weapon->SetEnabled(false);
    weapon->Rounds().loaded = 1;
    const CVector4f point{0.0f, 0.0f, -50.0f, 1.0f};
    SWorldEventData data = MakeWorldEventData(point);
    CSendEvent::SendMsg("range_fire", "", &data);
    EXPECT_TRUE(weapon->IsEnabled());
    EXPECT_EQ(weapon->GetTriggerState(), CWeapon::TRIGGER_PULLED);
    // No trigger update has run yet, so the full magazine is seen before the shot takes a round
    // from it.
    EXPECT_EQ(weapon->GetLoadedCartridges(), 5);

    int notFourFloats = 7;
    // Ends the first pull; otherwise the trigger would still be pulled and the next check would
    // pass without the second event.
    weapon->EndFireSequence();
    // The payload is no world event data and has no point to aim at, yet the weapon must still
    // fire.
    CSendEvent::SendMsg("range_fire", "", &notFourFloats);
    EXPECT_EQ(weapon->GetTriggerState(), CWeapon::TRIGGER_PULLED) << "taken as an event without data";
}

// ---------------------------------------------------------------- reloading

struct SReloadCase
{
    int32_t magazine;
    int32_t loaded;
    int32_t inventory;
    int32_t amount;
    // Cycles counts the loading steps still to run; shown is the number the rounds record presents
    // after the start.
    int32_t cycles;
    int32_t shown;
};

class WeaponReloadTest : public WeaponFireTest, public ::testing::WithParamInterface<SReloadCase>
{
};

TEST_P(WeaponReloadTest, StartCountsTheCycles)
{
    const SReloadCase& c = GetParam();
    weapon->Parameters().magazineSize = c.magazine;
    weapon->Parameters().reloadAmount = c.amount;
    weapon->Rounds().loaded = c.loaded;
    user.inventoryCount = c.inventory;
    // The cycles are worked out once here, so the magazine, the amount and the inventory must all
    // be set beforehand.
    weapon->StartReload();
    EXPECT_EQ(weapon->GetRoundsToLoad(), c.cycles);
    EXPECT_EQ(weapon->GetRounds().shown, c.shown);
}

// With 3 rounds missing and 1 per step there are 3 cycles. One round missing with 5 per step takes
// 1 cycle. An empty inventory still gives 1 cycle but shows 0. An amount of 0 with 2 rounds held
// gives 2 cycles and shows 2.
INSTANTIATE_TEST_SUITE_P(Cycles, WeaponReloadTest,
                         ::testing::Values(SReloadCase{5, 2, 10, 1, 3, 1}, SReloadCase{5, 4, 5, 5, 1, 5},
                                           SReloadCase{5, 0, 0, 1, 1, 0}, SReloadCase{5, 0, 2, 0, 2, 2}));

TEST_F(WeaponFireTest, LoopStepsAddOneEachAndTheFinishAddsWhatIsAvailable)
{
    weapon->Parameters().reloadAmount = 1;
    weapon->Rounds().loaded = 2;
    user.inventoryCount = 10;
    weapon->StartReload();
    // StartReload planned 3 cycles. This event sets the reloading flag and uses up one of them.
    CSendEvent::SendMsg("start_wieldpose_reload", "", nullptr);
    EXPECT_TRUE(weapon->IsReloading());
    EXPECT_EQ(weapon->GetRoundsToLoad(), 2) << "the start event runs the first cycle";
    while (weapon->GetRoundsToLoad() > 0)
        weapon->ReloadLoopStep();
    // Two loop steps took the magazine from 2 to 4; the fifth round is left for the end of the
    // animation.
    EXPECT_EQ(weapon->GetLoadedCartridges(), 4);

    CFinishedSource finished;
    weapon->SetAnimationSource(&finished);
    // The finish is handled according to the state, so the state must match the running reload
    // when OnAnimationFinished is called.
    weapon->state = NWeaponNames::S_WIELDPOSE_RELOAD;
    weapon->OnAnimationFinished();
    EXPECT_FALSE(weapon->IsReloading());
    EXPECT_EQ(weapon->GetLoadedCartridges(), 5);
    EXPECT_EQ(services.uiEvents, std::vector<std::string>{"gui_show_consumable"});
    // The source is a local and the weapon outlives it, so the pointer is taken back before the
    // test ends.
    weapon->SetAnimationSource(nullptr);
}

TEST_F(WeaponFireTest, FinishWithOneAvailableAddsOne)
{
    // A reload could bring in 5 rounds, but with 4 of the 5 held rounds already loaded the result
    // must be 5 and not 9.
    weapon->Parameters().reloadAmount = 5;
    weapon->Rounds().loaded = 4;
    user.inventoryCount = 5;
    weapon->StartReload();
    CSendEvent::SendMsg("start_aimpose_reload", "", nullptr);
    EXPECT_TRUE(weapon->IsAimPoseReload());
    CFinishedSource finished;
    weapon->SetAnimationSource(&finished);
    weapon->state = NWeaponNames::S_AIMPOSE_RELOAD;
    weapon->OnAnimationFinished();
    EXPECT_EQ(weapon->GetLoadedCartridges(), 5);
    weapon->SetAnimationSource(nullptr);
}

TEST_F(WeaponFireTest, CockAndDecockEventsFollowTheStateMachine)
{
    weapon->Parameters().requiresCocking = true;
    // The state machine has the last word: the cocking flag may be set only after the action has
    // been accepted.
    weapon->refuse = NWeaponNames::WPN_ACT_COCK;
    CSendEvent::SendMsg("start_cock", "", nullptr);
    EXPECT_FALSE(weapon->IsCocking()) << "a refused cock leaves the flag off";

    // Lifts the refusal so that the decock and the later cock are accepted.
    weapon->refuse = EventIdString();
    CSendEvent::SendMsg("start_decock", "", nullptr);
    EXPECT_TRUE(weapon->IsDecocking());
    CFinishedSource finished;
    weapon->SetAnimationSource(&finished);
    weapon->state = NWeaponNames::S_DECOCK;
    // The event merely begins the decock; the need for cocking is settled when the animation ends.
    weapon->OnAnimationFinished();
    EXPECT_FALSE(weapon->IsDecocking());
    EXPECT_TRUE(weapon->NeedsCocking());

    CSendEvent::SendMsg("start_cock", "", nullptr);
    EXPECT_TRUE(weapon->IsCocking());
    weapon->state = NWeaponNames::S_COCK;
    weapon->OnAnimationFinished();
    EXPECT_FALSE(weapon->IsCocking());
    // The full round trip: decocking made cocking necessary, and the finished cock removes that
    // need again.
    EXPECT_FALSE(weapon->NeedsCocking());
    weapon->SetAnimationSource(nullptr);
}

TEST_F(WeaponFireTest, SilentDecockOnlyArmsWeaponsThatRequireCocking)
{
    // The silent events change the need for cocking at once, with no animation to wait for. This
    // first one has no effect because the weapon does not require cocking yet.
    CSendEvent::SendMsg("force_silent_decock", "", nullptr);
    EXPECT_FALSE(weapon->NeedsCocking());
    weapon->Parameters().requiresCocking = true;
    CSendEvent::SendMsg("force_silent_decock", "", nullptr);
    EXPECT_TRUE(weapon->NeedsCocking());
    CSendEvent::SendMsg("force_silent_cock", "", nullptr);
    EXPECT_FALSE(weapon->NeedsCocking());
}

TEST_F(WeaponFireTest, EventsReachADisabledWeaponOnlyAsFireEvents)
{
    weapon->Parameters().requiresCocking = true;
    weapon->SetEnabled(false);
    // The same event takes effect on an enabled weapon in the test above, so the disabled state is
    // what stops it here.
    CSendEvent::SendMsg("force_silent_decock", "", nullptr);
    EXPECT_FALSE(weapon->NeedsCocking());
}

TEST_F(WeaponFireTest, AlternateUseEndsTheReloadLoops)
{
    weapon->Parameters().reloadAmount = 1;
    weapon->Rounds().loaded = 2;
    user.inventoryCount = 10;
    weapon->StartReload();
    ASSERT_EQ(weapon->GetRoundsToLoad(), 3);
    Input::CInputActionMap actions(nullptr, "", 40);
    actions.SetEnabled(true);
    // A value of 1 is a fully pressed input; ProcessInput reads this action as the alternate use.
    actions.GetActionState(30, -1)->value = 1.0f;
    weapon->ProcessInput(0.0f, nullptr, &actions);
    // The three planned cycles are dropped together, which lets the reload move on to its finish
    // without further loops.
    EXPECT_EQ(weapon->GetRoundsToLoad(), 0);
}

TEST_F(WeaponFireTest, RaisingABowWithoutAnArrowShowsTheConsumables)
{
    weapon->Parameters().weaponType = SWeaponParameters::kBowType;
    weapon->Rounds().loaded = 0;
    user.aiming = false;
    Input::CInputActionMap actions(nullptr, "", 40);
    actions.SetEnabled(true);
    Input::SActionState* raise = actions.GetActionState(19, -1);
    // The raise is asked for with both the pressed flag and the value set, and they stay set for
    // the second attempt below.
    raise->pressed = true;
    raise->value = 1.0f;
    weapon->ProcessInput(0.0f, nullptr, &actions);
    // ProcessInput just records the wish. ProcessRequests carries it out or turns it down, and
    // clears it either way.
    ASSERT_TRUE(weapon->WantsRaise());
    weapon->ProcessRequests();
    EXPECT_FALSE(weapon->WantsRaise());
    EXPECT_EQ(services.uiEvents, std::vector<std::string>{"gui_show_consumable"});
    // With no arrow the arms must not move; the player is shown the consumables instead.
    EXPECT_TRUE(user.acts.empty());

    // The one thing changed is the loaded arrow, so the aiming act that follows is due to it.
    weapon->Rounds().loaded = 1;
    weapon->ProcessInput(0.0f, nullptr, &actions);
    weapon->ProcessRequests();
    EXPECT_EQ(user.acts, std::vector<EventIdString>{NAnimationVocabulary::UB_ACT_AIM_BOW});
}
} // namespace NWeaponFireTest
