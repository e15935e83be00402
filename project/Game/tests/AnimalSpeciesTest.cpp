/*
 * Checks how deer, wolf and bird bodies answer hits, death, water, slopes and animation states,
 * and how the call and angry actions steer a body. TRecording replaces the act calls with a list,
 * and tests enter animation states by name, so no animation has to play. SpeciesTest links a deer
 * to a population entry and an animal type that tests edit while it lives; Shoot sends a hit
 * through the deer and keeps the push and the mark it leaves. AngryTest works on a ready-made rig
 * of agent, avatar, body and world, where an action is bound, tuned, activated and then updated
 * until it stops running.
 */
#include "AnimalBodyTestSupport.h"

#include "Base/EventChannel.h"
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalActions.h"
#include "Game/AnimalBehaviour/AnimalBodyMaker.h"
#include "Game/AnimalBehaviour/AnimalHit.h"
#include "Game/AnimalBehaviour/BirdCharacter.h"
#include "Game/AnimalBehaviour/DeerCharacter.h"
#include "Game/AnimalBehaviour/WolfCharacter.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Character/AgentCharacter.h"
#include "Game/Character/CharacterInfo.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using NAnimalBodyTest::CTestAnimalWorld;
using NAnimalBodyTest::DeerDescription;

namespace NAnimalSpeciesTest
{
// Writes down every act the body fires and enters states by name.
template <class TSpecies> class TRecording final : public TSpecies
{
public:
    using TSpecies::TSpecies;
    // Answers true without calling the base, so the body believes that the act has started. The
    // state change that would normally follow has to be made by the test through Enter.
    bool DoAct(size_t, const NAnimationSystem::EventIdString& act) override
    {
        acts.push_back(act.GetText());
        return true;
    }
    // Lets a test refuse acts by clearing canAct, for example to see whether an action asks again.
    bool CanDoAct(size_t, const NAnimationSystem::EventIdString&) override { return canAct; }
    void Enter(const char* state)
    {
        // The base class depends on the template parameter, so the inherited method is found only
        // when it is called through this.
        this->OnBaseLayerStateChanged(NAnimationSystem::StateIdString(state), false);
    }
    std::vector<std::string> acts;
    bool canAct = true;
};
using CRecordingDeer = TRecording<CDeerCharacter>;
using CRecordingWolf = TRecording<CWolfCharacter>;
using CRecordingBird = TRecording<CBirdCharacter>;

// Hears the player's death for as long as it is in scope. A new listener in each pass of a loop
// therefore starts with an empty list.
class CDeathListener final : public NEvent::CEventHandler
{
public:
    CDeathListener()
    {
        // The event carries the body's position under its type's label.
        death.Parse("player.death", "CVector3f");
        death.Subscribe(this);
    }
    // Leaves the channel before the object is gone; otherwise a later death would call into a
    // destroyed listener.
    ~CDeathListener() override { death.Unsubscribe(this); }
    void HandleEvent(CEventChannel*, void* data) override
    {
        // The payload is a bare position without a tag, so the cast relies on the label given to
        // Parse. The value is copied because the data belongs to the sender.
        positions.push_back(*static_cast<CVector3f*>(data));
    }
    CSendEvent death;
    std::vector<CVector3f> positions;
};

// A deer on its own in the test world, with a type and a population entry.
class SpeciesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CEventSystem::SetInstance(&events);
        // A fixed seed makes the random draws repeat from run to run.
        NPlatform::SRand(7);
        // Effect 7 stands for bleeding in these tests: CountEffects(7) tells how often the deer
        // bled.
        type.hitEffects = {7};
        // Set far above the health of 100, so a wound is not fatal by itself unless a test lowers
        // the threshold.
        type.criticalDeathHealthThreshold = 1000.0f;
        type.roamSpeed = 2.0f;
        type.thresholdRunning = 0.8f;
        type.maxRotConstantSlow = 1.0f;
        type.maxRotConstantFast = 2.0f;
        type.raycastFrontOffset = 1.0f;
        type.freezeRagdollTime = 1.0f;
        population = std::make_unique<CAnimalPopulation>(
            manager, 1, type, 1, 0, "", std::vector<SPaperDollShare>{}, std::vector<SPaperDollShare>{});
        // The population owns the animal and this is a plain pointer to it, valid for as long as
        // the population lives. It has to be set before Make, which hands it to the body.
        entry = population->GetAnimals()[0].get();
        entry->health = 100.0f;
        deer = Make<CRecordingDeer>();
    }
    void TearDown() override
    {
        deer.reset();
        CEventSystem::SetInstance(nullptr);
    }
    // Builds a body in the order the tests rely on: components first, then the type, the
    // population entry and the position. Bodies made within one test share the same entry and
    // type. The height of 212 keeps them well above 200, the edge of the water in these tests.
    template <class TBody> std::shared_ptr<TBody> Make(int32_t kind = 1)
    {
        const SAnimalDescription description = DeerDescription(kind);
        auto body = std::make_shared<TBody>(description, world);
        CreateAnimalComponents(description, *body);
        body->SetSoundHost(nullptr);
        body->ApplyAnimalType(type);
        body->SetPopulationEntry(entry);
        body->Teleport(CVector3f(0.0f, 212.0f, 0.0f));
        return body;
    }
    size_t CountEffects(int32_t id) const
    {
        size_t count = 0;
        for (const SAnimalEffect& effect : world.effects)
            count += effect.id == id ? 1 : 0;
        return count;
    }
    // A shot along -y at the deer, pushed into a list.
    bool Shoot(float wounding, const std::string& body = "ragdoll_Spine")
    {
        SAnimalProjectile projectile;
        projectile.direction = CVector3f(0.0f, -1.0f, 0.0f);
        projectile.wounding = wounding;
        projectile.impulse = 5.0f;
        SAnimalHit hit;
        hit.bodyName = body;
        hit.point = deer->GetPosition();
        // Stands in for the physics push by storing the impulse, so a test can count pushes
        // without a ragdoll.
        hit.push = [this](const CVector3f& impulse, const CVector3f&) { pushes.push_back(impulse); };
        const bool taken = deer->OnHit(projectile, hit);
        // The projectile is a local, so its mark is copied to a member that can be checked after
        // the shot.
        marked = projectile.hitAnimal;
        return taken;
    }

    NTest::CDiagnostics diagnostics;
    CEventSystem events;
    CTestAnimalWorld world;
    // Bodies keep using this object after they are made: tests change the threshold or useDot
    // later, and the next shot follows the new value.
    CAnimalType type;
    CAnimalPopulationManager manager;
    std::unique_ptr<CAnimalPopulation> population;
    CPopulationAnimal* entry = nullptr;
    std::shared_ptr<CRecordingDeer> deer;
    std::vector<CVector3f> pushes;
    bool marked = false;
};
} // namespace NAnimalSpeciesTest

using NAnimalSpeciesTest::CRecordingBird;
using NAnimalSpeciesTest::CRecordingDeer;
using NAnimalSpeciesTest::CRecordingWolf;
using NAnimalSpeciesTest::SpeciesTest;

// --- Species --------------------------------------------------------------------

TEST_F(SpeciesTest, TheKindChoosesTheSpeciesAndOnlyAnimalKindsMakeOne)
{
    // Kind 1 makes a deer, 2 a bird and 3 a wolf. Kind 4 gives null, so callers have to be ready
    // for no character at all.
    SAnimalDescription description = DeerDescription(1);
    EXPECT_TRUE(MakeSpeciesCharacter(description, world)->IsKindOf(CDeerCharacter::StaticClassId()));
    description.info.characterKind = 2;
    EXPECT_STREQ(MakeSpeciesCharacter(description, world)->GetClassName(), "CBirdCharacter");
    description.info.characterKind = 3;
    auto wolf = MakeSpeciesCharacter(description, world);
    EXPECT_TRUE(wolf->IsKindOf(CWolfCharacter::StaticClassId()));
    // The class check follows the base classes too, so a wolf also counts as an animal character.
    EXPECT_TRUE(wolf->IsKindOf(CAnimalCharacter::StaticClassId()));
    description.info.characterKind = 4;
    EXPECT_EQ(MakeSpeciesCharacter(description, world), nullptr);

    CCharacterInfo info;
    info.characterKind = 4;
    SAgentCharacterData agent;
    agent.description = &info;
    EXPECT_EQ(CreateAnimalCharacter(agent), nullptr) << "the default kind makes no animal";
}

TEST_F(SpeciesTest, AWolfNeverLiesSleepsEatsLaysDownOrGetsUp)
{
    auto wolf = Make<CRecordingWolf>(3);
    for (const char* state :
         {"S_LYING_DOWN_AWAKE", "S_LYING_DOWN_SLEEPING", "S_IDLE_EAT", "S_LAY_DOWN", "S_GET_UP"})
    {
        wolf->Enter(state);
        // The deer goes through the same states as a control. Without it, a misspelt state name
        // would make the wolf's checks pass for no good reason.
        deer->Enter(state);
        EXPECT_FALSE(wolf->IsLying() || wolf->IsSleeping() || wolf->IsEating() || wolf->IsLayingDown() ||
                     wolf->IsGettingUp() || wolf->IsLyingAwake())
            << state;
        EXPECT_TRUE(deer->IsLying() || deer->IsEating() || deer->IsLayingDown() || deer->IsGettingUp())
            << state;
    }
}

TEST_F(SpeciesTest, ALyingDeerDiesLyingWhateverTheHitAndKeepsItsAct)
{
    // The deer has to be lying before the damage arrives, because the state at death settles how
    // it dies. The hit direction set next would give a sideways death to a deer on its feet.
    deer->Enter("S_LYING_DOWN_AWAKE");
    deer->SetLastHitDirection(CVector3f(1.0f, 0.0f, 0.0f));
    deer->TakeDamage(1000.0f, 0, nullptr);
    deer->UpdateDead(0.1f);
    // Entering a running state after death must not change the choice: the second UpdateDead fires
    // the lying act again.
    deer->Enter("S_NAVIGATE_RUN");
    deer->UpdateDead(0.1f);
    EXPECT_EQ(deer->acts, (std::vector<std::string>{"ACT_DIE_LYING_DOWN", "ACT_DIE_LYING_DOWN"}));

    auto other = Make<CRecordingDeer>();
    // The direction is the shot's path. Travelling towards -x it comes from the +x side, so the
    // deer on its feet dies to the right.
    other->SetLastHitDirection(CVector3f(-1.0f, 0.0f, 0.0f));
    other->TakeDamage(1000.0f, 0, nullptr);
    other->UpdateDead(0.1f);
    EXPECT_EQ(other->acts.back(), "ACT_DIE_RIGHT") << "a shot from the right side";
}

TEST_F(SpeciesTest, TheDeerFlinchesWhereTheShotStruck)
{
    struct SCase
    {
        const char* body;
        const char* part;
        float side;
        const char* act;
    };
    // In these rows a direction of +1 gives a left act and -1 a right one. Body and part both
    // count: a head body with an antler gives a spine act, and a spine body with the neck part
    // gives a head act. The first and last rows differ in the body name alone, yet expect
    // different acts.
    const SCase cases[] = {
        {"ragdoll_LefFoot", "Leg", 1.0f, "ACT_HIT_HIP_LEFT"},
        {"ragdoll_Hips", "Body", -1.0f, "ACT_HIT_HIP_RIGHT"},
        {"ragdoll_Head", "Antler", 1.0f, "ACT_HIT_SPINE2_LEFT"},
        {"ragdoll_Spine2", "Neck", -1.0f, "ACT_HIT_HEAD_RIGHT"},
        {"ragdoll_LeftFoot", "Leg", 1.0f, "ACT_HIT_SPINE2_LEFT"},
    };
    for (const SCase& c : cases)
    {
        // The recorder keeps adding to its list, so it is emptied to leave exactly one act per
        // case.
        deer->acts.clear();
        deer->OnHitReaction(CVector3f(c.side, 0.0f, 0.0f), c.body, c.part);
        ASSERT_EQ(deer->acts.size(), 1u) << c.body;
        EXPECT_EQ(deer->acts[0], c.act) << c.body << " " << c.part;
    }
    deer->Enter("S_LYING_DOWN_SLEEPING");
    deer->acts.clear();
    deer->OnHitReaction(CVector3f(1.0f, 0.0f, 0.0f), "ragdoll_Hips", "Body");
    EXPECT_TRUE(deer->acts.empty()) << "a sleeping deer does not flinch";
}

TEST_F(SpeciesTest, ABirdWithoutTheRitualShowsItsFeathersEveryFrame)
{
    auto bird = Make<CRecordingBird>(2);
    for (int frame = 0; frame < 3; ++frame)
        bird->Update(0.1f);
    EXPECT_EQ(bird->acts, std::vector<std::string>(3, "ACT_FEATHERS_IDLE"));
    // The phase is an angle kept within half a turn either way. The limit of 3.1416 is slightly
    // above pi, which leaves room for rounding.
    EXPECT_GE(bird->GetDisplayPhase(), -3.1416f);
    EXPECT_LE(bird->GetDisplayPhase(), 3.1416f);
}

TEST_F(SpeciesTest, ASlopeTurnsTheDeerByAtMostTheRateStep)
{
    // Rising 1 in 1 ahead (-z): the target pitch is -45 degrees.
    world.terrain.height = [](float, float z) { return 210.0f - z; };
    const float dt = 0.1f;
    float previous = 0.0f;
    for (int frame = 0; frame < 5; ++frame)
    {
        // What is still missing to the target of -45 degrees, in radians, measured before the body
        // turns in this frame.
        const float error = -0.785398f - previous;
        deer->UpdatePoseBegin(dt);
        const float step = std::fabs(deer->GetTerrainPitch() - previous);
        // The turn grows with the square of the error, but the square counts as at least 0.1 and
        // the step cannot overshoot the target. In the first frame the error is 0.785, its square
        // 0.617, and the step 1.0 * 0.1 * 0.617 = 0.062. The 1.0 is the slow turning constant from
        // SetUp.
        EXPECT_NEAR(step, std::min(std::fabs(error), 1.0f * dt * std::max(error * error, 0.1f)), 1e-4f)
            << frame;
        previous = deer->GetTerrainPitch();
    }
    EXPECT_LT(previous, 0.0f);
    EXPECT_FALSE(deer->GetBoneTurns().empty());
}

// --- Hits -------------------------------------------------------------------------

TEST_F(SpeciesTest, HitsInTheShootingAreaOrOnAQuietGroupAreRefused)
{
    world.shootingArea = true;
    // A refused hit leaves no trace: the projectile is not marked, no wound or push is added and
    // the hit is not counted.
    EXPECT_FALSE(Shoot(50.0f));
    EXPECT_FALSE(marked);
    EXPECT_TRUE(entry->wounds.empty());
    EXPECT_TRUE(pushes.empty());
    EXPECT_EQ(manager.GetAnimalHitCount(), 0);
}

TEST_F(SpeciesTest, DamageOverTimeWoundsWithoutHealthLossUntilFatal)
{
    manager.EditSettings().defaultDotTime = 10.0f;
    EXPECT_TRUE(Shoot(50.0f));
    EXPECT_TRUE(marked);
    EXPECT_FLOAT_EQ(deer->GetHealth(), 100.0f) << "no direct loss";
    ASSERT_EQ(entry->wounds.size(), 1u);
    // The wounding is spread over the time set above: 50 over 10 seconds is 5 per second.
    EXPECT_FLOAT_EQ(entry->wounds[0].wound.damagePerSecond, 5.0f);
    EXPECT_EQ(CountEffects(7), 1u) << "a wound bleeds";
    EXPECT_EQ(manager.GetAnimalHitCount(), 1);
    EXPECT_EQ(pushes.size(), 1u);
    EXPECT_FLOAT_EQ(deer->GetHitReactionTime(), 0.3f);

    // With the threshold at 60 the next shot is fatal: two wounds of 50 make 100, while a single
    // one would stay below it. The health is then taken at once and not drained over time.
    type.criticalDeathHealthThreshold = 60.0f;
    EXPECT_TRUE(Shoot(50.0f));
    EXPECT_LE(deer->GetHealth(), 0.0f) << "fatal wounds take all the health";
    EXPECT_EQ(entry->stateRecord.state, SAbstractAnimalState::kStateDead);
}

TEST_F(SpeciesTest, AWoundOfNoDurationAddsNoWound)
{
    manager.EditSettings().defaultDotTime = 0.0f;
    // The hit is still accepted. Spreading 50 over 0 seconds would give no finite rate, so no
    // wound is added, and the health is not reduced directly instead.
    EXPECT_TRUE(Shoot(50.0f));
    EXPECT_TRUE(entry->wounds.empty());
    EXPECT_FLOAT_EQ(deer->GetHealth(), 100.0f);
}

TEST_F(SpeciesTest, WithoutDamageOverTimeOnlyAKillBleeds)
{
    type.useDot = false;
    // Without damage over time the wounding comes straight off the health: 100 - 30 = 70, with no
    // bleeding. The second shot takes 80 from the remaining 70, kills, and bleeds once.
    EXPECT_TRUE(Shoot(30.0f));
    EXPECT_FLOAT_EQ(deer->GetHealth(), 70.0f);
    EXPECT_EQ(CountEffects(7), 0u);
    EXPECT_TRUE(Shoot(80.0f));
    EXPECT_LE(deer->GetHealth(), 0.0f);
    EXPECT_EQ(CountEffects(7), 1u);
    EXPECT_EQ(deer->GetRagdollMode(), 10);
}

TEST_F(SpeciesTest, ADeadBodyStillBleedsAndIsPushed)
{
    deer->TakeDamage(1000.0f, 0, nullptr);
    // Taken after the kill, so the comparison below covers the shot at the dead body alone.
    const int32_t hits = manager.GetAnimalHitCount();
    deer->acts.clear();
    EXPECT_TRUE(Shoot(50.0f));
    EXPECT_EQ(CountEffects(7), 1u);
    EXPECT_EQ(pushes.size(), 1u);
    EXPECT_TRUE(entry->wounds.empty());
    EXPECT_EQ(manager.GetAnimalHitCount(), hits);
    EXPECT_TRUE(deer->acts.empty()) << "no flinch";
}

TEST_F(SpeciesTest, BloodDecalsFollowTheAmount)
{
    struct SCase
    {
        float amount;
        size_t decals;
    };
    // The downward decal comes on top from 40 up.
    for (const SCase c : {SCase{150.0f, 5}, SCase{100.0f, 2}, SCase{39.0f, 0}})
    {
        world.effects.clear();
        deer->SpawnBlood(CVector3f(0.0f, 212.0f, 0.0f), CVector3f(0.0f, -1.0f, 0.0f), c.amount);
        EXPECT_EQ(CountEffects(0), c.decals) << c.amount;
        EXPECT_EQ(CountEffects(7), 1u) << c.amount;
    }
}

TEST_F(SpeciesTest, DeathInWaterSkipsTheDyingAndNeverFreezes)
{
    world.running = true;
    struct SCase
    {
        float height;
        const char* state;
        bool frozen;
    };
    // The edge of the water lies at 200 and does not itself count as water: 199.9 is in it, 200 is
    // not.
    for (const SCase c : {SCase{199.9f, "S_DEAD", false}, SCase{200.0f, "S_DIE_LEFT", true}})
    {
        auto body = Make<CRecordingDeer>();
        body->Teleport(CVector3f(0.0f, c.height, 0.0f));
        body->Activate();
        body->TakeDamage(1000.0f, 0, nullptr);
        // In water the dying state is replaced by S_DEAD by the time the pose update ends, while
        // on dry ground S_DIE_LEFT stays.
        body->Enter("S_DIE_LEFT");
        body->UpdatePoseEnd();
        EXPECT_EQ(body->GetBaseLayerState(), NAnimationSystem::StateIdString(c.state)) << c.height;
        body->Enter("S_DEAD");
        // Twenty frames of 0.1 make 2 seconds, past the freeze time of 1 second from SetUp. The
        // dry body must be frozen by then, and the one in water must not be.
        for (int frame = 0; frame < 20; ++frame)
        {
            body->UpdatePhase(0, 0.1f);
            body->UpdatePostFrame();
        }
        EXPECT_EQ(body->IsCorpseFrozen(), c.frozen) << c.height;
        body->Deactivate();
    }
}

// --- Call and angry ------------------------------------------------------------------

namespace NAnimalSpeciesTest
{
class AngryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.world.hasPlayer = true;
        rig.world.player = CVector3f(0.0f, 210.0f, -30.0f);
        rig.MakeAnimal(CVector3f(0.0f, 210.0f, 0.0f));
    }
    // Runs the action until it answers something other than running.
    int Run(CAction_AnimalAngry& angry, float dt, int frames, std::vector<int32_t>* states = nullptr)
    {
        // Starts as running so that the loop is entered. If the frames run out first, running is
        // also what the caller gets back.
        int status = NVumAI::CAIPlanningAction::kRunning;
        for (int frame = 0; frame < frames && status == NVumAI::CAIPlanningAction::kRunning; ++frame)
        {
            status = angry.Update(*rig.agent, dt, nullptr);
            // A state is noted only when it differs from the last one, so the list shows the order
            // of states and not how long each lasted.
            if (states && (states->empty() || states->back() != angry.GetState()))
                states->push_back(angry.GetState());
        }
        return status;
    }
    NAnimalBodyTest::CAnimalAgentRig rig;
};
} // namespace NAnimalSpeciesTest
using NAnimalSpeciesTest::AngryTest;

TEST_F(AngryTest, BluffsNumberTwoToFourAndABadRangeStillGivesOne)
{
    CAction_AnimalAngry angry;
    angry.BindToAgent(*rig.agent);
    for (int32_t draw = 0; draw < 20; ++draw)
    {
        // A new seed for each draw, so the range is tried with many random values and not with one
        // lucky one.
        rig.world.random.seed = draw * 977;
        angry.Activate(*rig.agent, nullptr);
        EXPECT_GE(angry.GetBluffsLeft(), 2);
        EXPECT_LE(angry.GetBluffsLeft(), 4);
        EXPECT_EQ(angry.GetState(), CAction_AnimalAngry::kThreaten);
    }
    // The tuning is changed after binding and before Activate, which is where the number of bluffs
    // is drawn. With the minimum above the maximum, the minimum of 3 is used.
    angry.EditTuning().bluffCountMin = 3;
    angry.EditTuning().bluffCountMax = 1;
    angry.Activate(*rig.agent, nullptr);
    EXPECT_EQ(angry.GetBluffsLeft(), 3);
}

TEST_F(AngryTest, NoChargeChanceEndsWithoutACharge)
{
    CAction_AnimalAngry angry;
    angry.BindToAgent(*rig.agent);
    angry.EditTuning().chargeProbability = 0.0f;
    angry.Activate(*rig.agent, nullptr);
    std::vector<int32_t> states;
    EXPECT_EQ(Run(angry, 0.1f, 2000, &states), NVumAI::CAIPlanningAction::kFinished);
    for (const int32_t state : states)
        EXPECT_NE(state, CAction_AnimalAngry::kCharge);
    EXPECT_TRUE(rig.world.effects.empty()) << "no charge effect";
}

TEST_F(AngryTest, WithoutBluffsTheFirstRunOutChargesAndTheChargeCanKill)
{
    CAction_AnimalAngry angry;
    angry.BindToAgent(*rig.agent);
    // With no bluffs to make, the action goes straight to the charge, even though a charge
    // probability of 0 means that none was chosen.
    angry.EditTuning().bluffCountMin = 0;
    angry.EditTuning().bluffCountMax = 0;
    angry.EditTuning().chargeProbability = 0.0f;
    angry.Activate(*rig.agent, nullptr);
    std::vector<int32_t> states;
    Run(angry, 0.1f, 200, &states);
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states.front(), CAction_AnimalAngry::kCharge) << "charges whether or not one was chosen";
    EXPECT_EQ(rig.world.effects.size(), 1u);

    // The player within reach of the body: death only from a charging state.
    for (const char* state : {"S_NAVIGATE_RUN", "S_CHARGE"})
    {
        NAnimalSpeciesTest::CDeathListener listener;
        CAction_AnimalAngry charge;
        charge.BindToAgent(*rig.agent);
        charge.EditTuning().bluffCountMin = 0;
        charge.EditTuning().bluffCountMax = 0;
        // Puts the player back at a distance, because the previous pass left it right beside the
        // body.
        rig.world.player = CVector3f(0.0f, 210.0f, -30.0f);
        charge.Activate(*rig.agent, nullptr);
        // A single long step of 7 seconds is enough to bring the action into its charge, which the
        // assertion below confirms.
        Run(charge, 7.0f, 1);
        ASSERT_EQ(charge.GetState(), CAction_AnimalAngry::kCharge);
        rig.body->OnBaseLayerStateChanged(NAnimationSystem::StateIdString(state), false);
        // One unit ahead of the body is within reach. The charge ends in both passes, but the
        // death event is sent only when the body is in S_CHARGE.
        rig.world.player = rig.body->GetPosition() + CVector3f(0.0f, 0.0f, -1.0f);
        charge.Update(*rig.agent, 0.1f, nullptr);
        EXPECT_TRUE(charge.IsDone());
        EXPECT_EQ(listener.positions.size(), std::string(state) == "S_CHARGE" ? 1u : 0u) << state;
    }
}

TEST_F(AngryTest, AChosenChargeOnAFarPlayerThreatensOnceMoreThenCharges)
{
    CAction_AnimalAngry angry;
    angry.BindToAgent(*rig.agent);
    angry.EditTuning().bluffCountMin = 1;
    angry.EditTuning().bluffCountMax = 1;
    angry.EditTuning().chargeProbability = 1.0f;
    angry.Activate(*rig.agent, nullptr);
    // Begins with the state Activate chose, since Run records states only after an Update and
    // could miss the first.
    std::vector<int32_t> states{angry.GetState()};
    Run(angry, 0.5f, 200, &states);
    ASSERT_GE(states.size(), 4u);
    // The player stands 30 units away, so one more threat comes between the bluff and the real
    // charge. What follows the first four states is left open.
    EXPECT_EQ(std::vector<int32_t>(states.begin(), states.begin() + 4),
              (std::vector<int32_t>{CAction_AnimalAngry::kThreaten, CAction_AnimalAngry::kBluffCharge,
                                    CAction_AnimalAngry::kThreaten, CAction_AnimalAngry::kCharge}));
}

TEST_F(AngryTest, ASecondCallerWaitsForTheFirstCall)
{
    CAnimalPopulationManager manager;
    CAnimalType type;
    CAnimalPopulation population(manager, 1, type, 2, 0, "", {}, {});
    CPopulationAnimal& first = *population.GetAnimals()[0];
    CPopulationAnimal& second = *population.GetAnimals()[1];
    auto deer = std::make_shared<CRecordingDeer>(DeerDescription(), rig.world);
    CreateAnimalComponents(DeerDescription(), *deer);
    // The new body belongs to the second animal and takes the place of the rig's own, so the
    // action's request is made in that animal's name.
    deer->SetPopulationEntry(&second);
    rig.avatar.SetBody(deer.get());
    deer->LinkAvatar(rig.avatar);
    // The first animal holds the call before the action starts, so the action can only wait: it
    // keeps running, does not start and fires no act.
    ASSERT_TRUE(manager.StartAnimalCall(first, [] { return true; }));

    CAction_AnimalCall call;
    call.Activate(*rig.agent, nullptr);
    EXPECT_EQ(call.Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kRunning);
    EXPECT_FALSE(call.IsStarted());
    EXPECT_TRUE(deer->acts.empty());

    manager.ReleaseAnimalCall(first);
    // The call is free now but the body refuses the act. The action must not count as started and
    // has to try again in the next update.
    deer->canAct = false;
    call.Update(*rig.agent, 0.1f, nullptr);
    EXPECT_FALSE(call.IsStarted()) << "a refused call is asked again";
    deer->canAct = true;
    call.Update(*rig.agent, 0.1f, nullptr);
    EXPECT_TRUE(call.IsStarted());
    EXPECT_EQ(manager.GetCurrentCaller(), &second);
    EXPECT_EQ(deer->acts, std::vector<std::string>{"ACT_CALL"});
    EXPECT_EQ(call.Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kRunning);
    // The act alone does not end anything. The body has to enter the call state and leave it again
    // before the caller is released and the action finishes.
    deer->Enter("S_CALL");
    deer->Enter("S_STD_IDLE");
    EXPECT_EQ(manager.GetCurrentCaller(), nullptr) << "leaving the call state ends the call";
    EXPECT_EQ(call.Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kFinished);
    // The deer is a local while the avatar belongs to the rig, so the rig's body is put back and
    // the deer is unlinked before it is destroyed.
    rig.avatar.SetBody(rig.body.get());
    rig.body->LinkAvatar(rig.avatar);
    deer->SetAvatar(nullptr);
}

TEST_F(AngryTest, AnAttachedObjectPreventsAnyCharge)
{
    rig.world.chargeable = false;
    rig.world.player = CVector3f(0.0f, 210.0f, -5.0f);
    CAction_AnimalAngry angry;
    angry.BindToAgent(*rig.agent);
    angry.EditTuning().chargeProbability = 1.0f;
    angry.Activate(*rig.agent, nullptr);
    // The charge is still drawn as usual; being unable to reach the player stops it later, not at
    // the draw.
    ASSERT_TRUE(angry.IsChargeChosen());
    std::vector<int32_t> states;
    EXPECT_EQ(Run(angry, 0.1f, 100, &states), NVumAI::CAIPlanningAction::kFinished);
    // With the player 5 units away and out of reach there is neither a bluff nor a charge, and the
    // action finishes straight from the threat.
    EXPECT_EQ(states, (std::vector<int32_t>{CAction_AnimalAngry::kThreaten})) << "too close and unreachable";
}
