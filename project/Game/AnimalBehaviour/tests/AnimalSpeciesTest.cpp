/*
 * Checks what deer, wolf and bird bodies do when they are hit, die, lie, turn on a slope, call or
 * get angry. Recording bodies note each act asked of them and play none, so a test hands them
 * base-layer states itself and then reads the acts, the effects in the test world, the wounds on
 * the population entry and the events. The hit tests work on one deer and its entry, set up afresh
 * for each test. The anger tests run an action frame by frame on an agent rig. Both kinds depend
 * on order: settings and tables come before the hit or the activation that reads them.
 */
#include "AnimalBodyTestSupport.h"

#include "Base/EventChannel.h"
#include "Base/EventHandler.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalActions.h"
#include "Game/AnimalBehaviour/AnimalBodyMaker.h"
#include "Game/AnimalBehaviour/BirdCharacter.h"
#include "Game/AnimalBehaviour/DeerCharacter.h"
#include "Game/AnimalBehaviour/WolfCharacter.h"
#include "Game/AnimalPopulation/AnimalHit.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Character/AgentCharacter.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/Character/CharacterManager.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
    // Answers true without passing the act on, so the species code takes it as accepted although
    // no state follows. A body that waits for a state to take over therefore keeps asking, which
    // the wolf's death test relies on.
    bool DoAct(size_t, const NAnimationSystem::EventIdString& act) override
    {
        acts.push_back(act.GetText());
        return true;
    }
    // Set to false, this stands for a body that cannot act at the moment; the call test uses it to
    // see a refused call asked for again.
    bool CanDoAct(size_t, const NAnimationSystem::EventIdString&) override { return canAct; }
    void Enter(const char* state)
    {
        // The this-> is needed because the base is a template parameter: without it the compiler
        // would not look for the method there.
        this->OnBaseLayerStateChanged(NAnimationSystem::StateIdString(state), false);
    }
    std::vector<std::string> acts;
    bool canAct = true;
};
using CRecordingDeer = TRecording<CDeerCharacter>;
using CRecordingWolf = TRecording<CWolfCharacter>;
using CRecordingBird = TRecording<CBirdCharacter>;

// Counts deaths of the player by listening for as long as it lives. It unsubscribes when
// destroyed, so a test can make a new one in each round of a loop and start again from no events.
class CDeathListener final : public NEvent::CEventHandler
{
public:
    CDeathListener()
    {
        // The event carries the body's position under its type's label.
        death.Parse("player.death", "CVector3f");
        // The event has to be parsed first, since that gives it the name under which this handler
        // is registered.
        death.Subscribe(this);
    }
    ~CDeathListener() override { death.Unsubscribe(this); }
    void HandleEvent(CEventChannel*, void* data) override
    {
        // The data comes untyped and is read as the type named in the label above, so the two must
        // agree. The position is copied, so it can be read after the event has ended.
        positions.push_back(*static_cast<CVector3f*>(data));
    }
    CSendEvent death;
    std::vector<CVector3f> positions;
};

// A ragdoll whose shot query answers a fixed list of organ ids and which
// writes down what a death and a freeze ask of it.
class CScriptedRagdoll final : public NAnimationSystem::IRagdollInstance
{
public:
    // Copies no more ids than the caller has room for and returns the number copied. The query is
    // const, which is why the list of segments it adds to is mutable.
    size_t QuerySegment(const CVector3f& from, const CVector3f& to, int32_t* organIds,
                        size_t capacity) const override
    {
        segments.emplace_back(from, to);
        const size_t count = std::min(capacity, organs.size());
        std::copy_n(organs.begin(), count, organIds);
        return count;
    }
    // Only the last limits are kept, while SetFixed adds each call to a list. A test can thus
    // check the order of holding and letting go, but sees only the final caps.
    void LimitVelocities(float maxLinear, float maxAngular) override { limits = {maxLinear, maxAngular}; }
    void SetFixed(bool on) override { fixed.push_back(on); }
    void ApplyImpulseAtBone(int bone, const CVector3f& impulse) override { impulses.emplace_back(bone, impulse); }

    std::vector<int32_t> organs;
    mutable std::vector<std::pair<CVector3f, CVector3f>> segments;
    std::pair<float, float> limits{0.0f, 0.0f};
    std::vector<bool> fixed;
    std::vector<std::pair<int, CVector3f>> impulses;
};

// A deer on its own in the test world, with a type and a population entry.
class SpeciesTest : public ::testing::Test
{
protected:
    // The event system is installed before a body is made, and the type is filled before the
    // population and the deer are built from it. Later edits to the type must still reach this
    // deer: several tests change a threshold or a flag after this point and expect the next hit to
    // follow it.
    void SetUp() override
    {
        CEventSystem::SetInstance(&events);
        // A fixed seed makes random choices, such as the wolf's side of death, come out the same
        // on each run.
        NPlatform::SRand(7);
        type.hitEffects = {7};
        // Far above the wounds the tests deal, so damage over time does not kill until a test
        // lowers it.
        type.criticalDeathHealthThreshold = 1000.0f;
        type.roamSpeed = 2.0f;
        type.thresholdRunning = 0.8f;
        type.maxRotConstantSlow = 1.0f;
        type.maxRotConstantFast = 2.0f;
        type.raycastFrontOffset = 1.0f;
        type.freezeRagdollTime = 1.0f;
        population = std::make_unique<CAnimalPopulation>(
            manager, 1, type, 1, 0, "", std::vector<SPaperDollShare>{}, std::vector<SPaperDollShare>{});
        entry = population->GetAnimals()[0].get();
        // The health that the later figures count from: a direct hit of 30 leaves 70, an impact of
        // 10 leaves 90.
        entry->health = 100.0f;
        deer = Make<CRecordingDeer>();
    }
    void TearDown() override
    {
        // The deer goes while the event system is still installed. The instance is cleared after
        // that, because it points at a member of this fixture that is about to be destroyed.
        deer.reset();
        CEventSystem::SetInstance(nullptr);
    }
    // Builds a body the way a test needs it: components first, then type, entry and place. Each
    // body made here is given the same population entry, so wounds on one show on the entry of the
    // others.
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
    // Id 7 is the type's only hit effect, so CountEffects(7) tells how often a body bled.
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
        // The hit carries no ragdoll, so no organs can be found along this shot and the wound
        // comes from the struck part alone. A test that wants organs builds its own hit.
        SAnimalProjectile projectile;
        projectile.direction = CVector3f(0.0f, -1.0f, 0.0f);
        projectile.wounding = wounding;
        projectile.impulse = 5.0f;
        SAnimalHit hit;
        hit.bodyName = body;
        hit.point = deer->GetPosition();
        // Keeps the impulse and drops the point, so the size of the list tells whether the body
        // was pushed.
        hit.push = [this](const CVector3f& impulse, const CVector3f&) { pushes.push_back(impulse); };
        const bool taken = deer->OnHit(projectile, hit);
        // The projectile is local, so its mark is copied out for the test to read after the call.
        marked = projectile.hitAnimal;
        return taken;
    }

    NTest::CDiagnostics diagnostics;
    CEventSystem events;
    // Members are destroyed in reverse order. World, type and manager stand before the population
    // and the deer because those are built from them and must go first.
    CTestAnimalWorld world;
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
using NAnimalSpeciesTest::CScriptedRagdoll;
using NAnimalSpeciesTest::SpeciesTest;

// --- Species --------------------------------------------------------------------

TEST_F(SpeciesTest, TheKindChoosesTheSpeciesAndOnlyAnimalKindsMakeOne)
{
    SAnimalDescription description = DeerDescription(1);
    EXPECT_TRUE(MakeSpeciesCharacter(description, world)->IsKindOf(CDeerCharacter::StaticClassId()));
    description.info.characterKind = 2;
    EXPECT_STREQ(MakeSpeciesCharacter(description, world)->GetClassName(), "CBirdCharacter");
    description.info.characterKind = 3;
    auto wolf = MakeSpeciesCharacter(description, world);
    EXPECT_TRUE(wolf->IsKindOf(CWolfCharacter::StaticClassId()));
    EXPECT_TRUE(wolf->IsKindOf(CAnimalCharacter::StaticClassId()));
    description.info.characterKind = 4;
    EXPECT_EQ(MakeSpeciesCharacter(description, world), nullptr);

    // Asks the same question through the agent's data instead of an animal description. The data
    // only points at info, so info has to outlive the call.
    CCharacterInfo info;
    info.characterKind = 4;
    SAgentCharacterData agent;
    agent.description = &info;
    EXPECT_EQ(CreateAnimalCharacter(agent, world), nullptr) << "the default kind makes no animal";
}

TEST_F(SpeciesTest, AWolfNeverLiesSleepsEatsLaysDownOrGetsUp)
{
    auto wolf = Make<CRecordingWolf>(3);
    for (const char* state :
         {"S_LYING_DOWN_AWAKE", "S_LYING_DOWN_SLEEPING", "S_IDLE_EAT", "S_LAY_DOWN", "S_GET_UP"})
    {
        // The deer enters the same states as a control. If a state name were misspelled, the wolf
        // would pass for the wrong reason, but the deer's check would fail.
        wolf->Enter(state);
        deer->Enter(state);
        EXPECT_FALSE(wolf->IsLying() || wolf->IsSleeping() || wolf->IsEating() || wolf->IsLayingDown() ||
                     wolf->IsGettingUp() || wolf->IsLyingAwake())
            << state;
        EXPECT_TRUE(deer->IsLying() || deer->IsEating() || deer->IsLayingDown() || deer->IsGettingUp())
            << state;
    }
}

// Unlike the deer, which keeps the act it chose first, the wolf chooses on
// every frame: without a hit side it may swap sides until a death state
// takes over, and a hit side found later turns the next frame's act.
TEST_F(SpeciesTest, AWolfPicksItsDeathActAfreshEveryFrame)
{
    auto wolf = Make<CRecordingWolf>(3);
    // The damage is ten times the health, so the body is surely dead. As the recorder enters no
    // death state, each of the 40 frames makes a new choice, enough for both sides to turn up.
    wolf->TakeDamage(1000.0f, 0, nullptr);
    for (int frame = 0; frame < 40; ++frame)
        wolf->UpdateDead(0.1f);
    ASSERT_EQ(wolf->acts.size(), 40u) << "an act every frame";
    const auto fired = [&wolf](const char* act) {
        return std::find(wolf->acts.begin(), wolf->acts.end(), act) != wolf->acts.end();
    };
    EXPECT_TRUE(fired("ACT_DIE_LEFT") && fired("ACT_DIE_RIGHT"));
    wolf->acts.clear();
    // The body faces -z, so its right is +x. A shot flying towards -x comes from there, hence the
    // right-hand act on both frames.
    wolf->SetLastHitDirection(CVector3f(-1.0f, 0.0f, 0.0f));
    wolf->UpdateDead(0.1f);
    wolf->UpdateDead(0.1f);
    EXPECT_EQ(wolf->acts, (std::vector<std::string>{"ACT_DIE_RIGHT", "ACT_DIE_RIGHT"})) << "a shot from the right side";
}

TEST_F(SpeciesTest, ALyingDeerDiesLyingWhateverTheHitAndKeepsItsAct)
{
    // The lying state must be entered before the damage for the deer to die lying. The hit side is
    // set as well, to show that lying outweighs it, and the running state between the two updates
    // shows that the first choice stays.
    deer->Enter("S_LYING_DOWN_AWAKE");
    deer->SetLastHitDirection(CVector3f(1.0f, 0.0f, 0.0f));
    deer->TakeDamage(1000.0f, 0, nullptr);
    deer->UpdateDead(0.1f);
    deer->Enter("S_NAVIGATE_RUN");
    deer->UpdateDead(0.1f);
    EXPECT_EQ(deer->acts, (std::vector<std::string>{"ACT_DIE_LYING_DOWN", "ACT_DIE_LYING_DOWN"}));

    // A standing deer as the counterpart: with no lying state, the hit side decides the act.
    auto other = Make<CRecordingDeer>();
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
    // The sign of the direction's x picks the side of the act: 1 gives left, -1 gives right. The
    // place depends on body and part together: a neck hit on ragdoll_Spine2 moves the head, while
    // an antler hit on ragdoll_Head moves the spine.
    const SCase cases[] = {
        {"ragdoll_LefFoot", "Leg", 1.0f, "ACT_HIT_HIP_LEFT"},
        {"ragdoll_Hips", "Body", -1.0f, "ACT_HIT_HIP_RIGHT"},
        {"ragdoll_Head", "Antler", 1.0f, "ACT_HIT_SPINE2_LEFT"},
        {"ragdoll_Spine2", "Neck", -1.0f, "ACT_HIT_HEAD_RIGHT"},
        {"ragdoll_LeftFoot", "Leg", 1.0f, "ACT_HIT_SPINE2_LEFT"},
    };
    for (const SCase& c : cases)
    {
        // Cleared for each case so that the one act found belongs to this hit. The size is
        // asserted before the first element is read.
        deer->acts.clear();
        deer->OnHitReaction(CVector3f(c.side, 0.0f, 0.0f), c.body, c.part);
        ASSERT_EQ(deer->acts.size(), 1u) << c.body;
        EXPECT_EQ(deer->acts[0], c.act) << c.body << " " << c.part;
    }
    // Stands after the table because the state stays on the deer, and a sleeping deer would fail
    // each case above.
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
    // The bounds lie just outside pi, so a phase that rounding puts right at the end of its range
    // still passes.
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
        // The angle still missing before this frame, taken before the update changes the pitch.
        // The step grows with its square: at first 0.785 squared is 0.617, times rate 1 and 0.1 s
        // gives 0.062 radians. The next error is 0.724 and the step 0.052. The floor of 0.1 keeps
        // small errors moving by 0.01 a frame, and the smaller of the two stops the pitch at its
        // target.
        const float error = -0.785398f - previous;
        deer->UpdatePoseBegin(dt);
        const float step = std::fabs(deer->GetTerrainPitch() - previous);
        EXPECT_NEAR(step, std::min(std::fabs(error), 1.0f * dt * std::max(error * error, 0.1f)), 1e-4f)
            << frame;
        previous = deer->GetTerrainPitch();
    }
    // The steps above are compared without their sign, so the direction of the turn is checked
    // here.
    EXPECT_LT(previous, 0.0f);
    EXPECT_FALSE(deer->GetBoneTurns().empty());
}

// --- Hits -------------------------------------------------------------------------

TEST_F(SpeciesTest, HitsInTheShootingAreaOrOnAQuietGroupAreRefused)
{
    world.shootingArea = true;
    EXPECT_FALSE(Shoot(50.0f));
    // A refusal here leaves no trace at all, not even the mark on the projectile. That differs
    // from the avatar's refusal of a shooter who is gone, which keeps the mark.
    EXPECT_FALSE(marked);
    EXPECT_TRUE(entry->wounds.empty());
    EXPECT_TRUE(pushes.empty());
    EXPECT_EQ(manager.GetAnimalHitCount(), 0);
}

// Organs along the shot: penetration 100 losing 60 an organ, against a lung
// (30), a heart (80) and a gut (150) of the deer's organ table.
TEST_F(SpeciesTest, OrgansAreWoundedWhileTheRemainingPenetrationGetsThrough)
{
    // Holds the organ name table for the test's length.
    const CCharacterManager::InternalIdString tableHold;
    CPropertyContainer list;
    CPropertyContainer& internals = list.CreateChild(MakeKeyFromString("internals"));
    const char* names[] = {"species_lung", "species_heart", "species_gut"};
    const float thresholds[] = {30.0f, 80.0f, 150.0f};
    for (size_t i = 0; i < 3; ++i)
        internals.CreateChild(MakeKeyFromString("internal_id_" + std::to_string(i + 1)))
            .SetString(MakeKeyFromString("name"), names[i]);
    CCharacterManager::ReadInternalsList(list);
    // The id has to be the key used under animal_types below, as that is how the deer's type finds
    // its organ rows.
    type.typeId = AnimalTypeId("species_deer");
    CPropertyContainer root;
    CPropertyContainer& organs = root.CreateChild(MakeKeyFromString("animal_types"))
                                     .CreateChild(MakeKeyFromString("species_deer"))
                                     .CreateChild(MakeKeyFromString("damage_values"))
                                     .CreateChild(MakeKeyFromString("internals"));
    for (size_t i = 0; i < 3; ++i)
    {
        CPropertyContainer& organ = organs.CreateChild(MakeKeyFromString(names[i]));
        organ.SetFloat(MakeKeyFromString("penetration_threshold"), thresholds[i]);
        // Damage 8 over 4 s makes the rate of 2 per second that the last check expects.
        organ.SetFloat(MakeKeyFromString("dot_time"), 4.0f);
        organ.SetFloat(MakeKeyFromString("dot_damage"), 8.0f);
    }
    // The manager's destructor clears the instance again.
    CCharacterManager characters;
    CCharacterManager::SetInstance(&characters);
    characters.ReadAnimalTypes(root);
    const auto id = [](const char* name) { return CCharacterManager::InternalIdString(name).GetId(); };
    const int32_t lung = id("species_lung"), heart = id("species_heart"), gut = id("species_gut");

    struct SCase
    {
        const char* what;
        std::vector<int32_t> along;
        std::vector<int32_t> wounded;
    };
    // What is left at each organ decides. For heart, lung, gut: 100 passes 80, 40 passes 30, and
    // nothing is left for 150. For gut, heart: 100 fails 150, and the 40 left fails 80. For gut,
    // lung: 100 fails 150, but the 40 left still passes 30.
    const SCase cases[] = {
        {"a shot past every organ wounds none", {}, {}},
        {"heart and lung, then nothing left for the gut", {heart, lung, gut}, {heart, lung}},
        {"a missed organ still costs its loss", {gut, heart}, {}},
        {"past a missed organ a weak one still gives", {gut, lung}, {lung}},
        {"no-organ bodies skipped, each organ once", {0, lung, lung}, {lung}},
        {"an id outside the organ table is skipped", {4096, lung}, {lung}},
    };
    CScriptedRagdoll ragdoll;
    for (const SCase& c : cases)
    {
        // One entry and one ragdoll serve all the cases, so the wounds and the recorded segments
        // of the case before must go first.
        entry->wounds.clear();
        ragdoll.organs = c.along;
        ragdoll.segments.clear();
        SAnimalProjectile projectile;
        projectile.direction = CVector3f(0.0f, 0.0f, -1.0f);
        projectile.wounding = 10.0f;
        // Penetration 1 at a velocity of 100 gives the 100 that the organs use up.
        projectile.penetration = 1.0f;
        projectile.currentVelocity = 100.0f;
        projectile.penetrationLossPerOrgan = 60.0f;
        SAnimalHit hit;
        hit.point = deer->GetPosition();
        hit.ragdoll = &ragdoll;
        ASSERT_TRUE(deer->OnHit(projectile, hit)) << c.what;
        // The flag says that the query met something, not that an organ was wounded: gut before
        // heart wounds neither and still sets it.
        EXPECT_EQ(projectile.hitOrgan, !c.along.empty()) << c.what;
        EXPECT_EQ(projectile.woundedOrgans, c.wounded) << c.what;
        std::vector<int32_t> wounded;
        // The entry may also hold wounds that belong to no organ, marked by a negative id. They
        // are left out so that the order can be compared with the projectile's own list.
        for (const auto& wound : entry->wounds)
            if (wound.wound.organ >= 0)
                wounded.push_back(wound.wound.organ);
        EXPECT_EQ(wounded, c.wounded) << c.what;
        ASSERT_EQ(ragdoll.segments.size(), 1u) << c.what;
        // The shot flies along -z, so a point before the hit has the larger z: the segment runs
        // from z + 1 to z - 3.
        EXPECT_FLOAT_EQ(ragdoll.segments[0].first.z, hit.point.z + 1.0f) << "1 m before the hit point";
        EXPECT_FLOAT_EQ(ragdoll.segments[0].second.z, hit.point.z - 3.0f) << "3 m beyond it";
    }
    EXPECT_FLOAT_EQ(entry->wounds.front().wound.damagePerSecond, 2.0f) << "the organ's own rate";
}

// The game's avatar filters the hits on the body it drives: a projectile
// whose shooter is gone stays marked but wounds nothing; a known one is
// stamped with the game clock.
TEST_F(SpeciesTest, TheAgentsAvatarRefusesProjectilesWhoseShooterIsGone)
{
    NAnimalBodyTest::CSetClock clock;
    clock.milliseconds = 4321;
    CAgentAvatar avatar;
    deer->LinkAvatar(avatar);
    ASSERT_EQ(deer->GetAvatar(), &avatar);
    SAnimalProjectile projectile;
    projectile.wounding = 50.0f;
    projectile.knownShooter = false;
    SAnimalHit hit;
    hit.point = deer->GetPosition();
    EXPECT_FALSE(deer->OnHit(projectile, hit));
    EXPECT_TRUE(projectile.hitAnimal) << "still a hit on an animal";
    EXPECT_TRUE(entry->wounds.empty());
    // The getter answers false until a hit has been accepted, so this also shows that the refused
    // projectile left no time behind.
    uint32_t stamped = 0;
    EXPECT_FALSE(avatar.GetLastHitMilliseconds(stamped));

    projectile.knownShooter = true;
    EXPECT_TRUE(deer->OnHit(projectile, hit));
    EXPECT_FALSE(entry->wounds.empty());
    ASSERT_TRUE(avatar.GetLastHitMilliseconds(stamped));
    EXPECT_EQ(stamped, 4321u);
    // The avatar is local and ends with this test, while the deer lives on until TearDown. Without
    // this the deer would hold a pointer to an avatar that is gone.
    deer->SetAvatar(nullptr);
}

TEST_F(SpeciesTest, DamageOverTimeWoundsWithoutHealthLossUntilFatal)
{
    // No organ is struck, so the default duration applies: 50 over 10 s gives the 5 per second
    // checked below.
    manager.EditSettings().defaultDotTime = 10.0f;
    EXPECT_TRUE(Shoot(50.0f));
    EXPECT_TRUE(marked);
    EXPECT_FLOAT_EQ(deer->GetHealth(), 100.0f) << "no direct loss";
    ASSERT_EQ(entry->wounds.size(), 1u);
    EXPECT_FLOAT_EQ(entry->wounds[0].wound.damagePerSecond, 5.0f);
    EXPECT_EQ(CountEffects(7), 1u) << "a wound bleeds";
    EXPECT_EQ(manager.GetAnimalHitCount(), 1);
    EXPECT_EQ(pushes.size(), 1u);
    EXPECT_FLOAT_EQ(deer->GetHitReactionTime(), 0.3f);

    // The second wound alone, 50, would stay under 60. With the first still on the entry the two
    // come to 100 and are fatal, though no time has passed between the shots.
    type.criticalDeathHealthThreshold = 60.0f;
    EXPECT_TRUE(Shoot(50.0f));
    EXPECT_LE(deer->GetHealth(), 0.0f) << "fatal wounds take all the health";
    EXPECT_EQ(entry->stateRecord.state, SAbstractAnimalState::kStateDead);
}

TEST_F(SpeciesTest, TheStruckPartsMultiplierComesFromTheTypesPartTable)
{
    type.typeId = AnimalTypeId("species_part_deer");
    CPropertyContainer root;
    CPropertyContainer& parts = root.CreateChild(MakeKeyFromString("animal_types"))
                                    .CreateChild(MakeKeyFromString("species_part_deer"))
                                    .CreateChild(MakeKeyFromString("damage_values"))
                                    .CreateChild(MakeKeyFromString("ragdoll_damage_parts"));
    // Two rows for one body, with values that tell them apart, show that a single row is used and
    // that the values are neither added nor multiplied.
    const std::pair<const char*, float> rows[] = {{"ragdoll_Head", 3.0f}, {"ragdoll_Head", 9.0f}};
    for (size_t i = 0; i < 2; ++i)
    {
        CPropertyContainer& part = parts.CreateChild(MakeKeyFromString("part_" + std::to_string(i)));
        part.SetString(MakeKeyFromString("name"), rows[i].first);
        part.SetFloat(MakeKeyFromString("multiplier"), rows[i].second);
    }
    CCharacterManager characters;
    CCharacterManager::SetInstance(&characters);
    characters.ReadAnimalTypes(root);
    manager.EditSettings().defaultDotTime = 10.0f;
    // The table keeps the container's order: the first column that holds the
    // name decides.
    const CCharacterManager::SDamageRecord* first = characters.GetRagdollPartDamage(type.typeId.GetId(), 0);
    ASSERT_NE(first, nullptr);
    const float lower = first->multiplier;
    // Either value is accepted because the container, not this test, settles the order of the
    // rows. "Lower" means the lower column, not the smaller number: if 9 comes first, 9 is
    // expected.
    ASSERT_TRUE(lower == 3.0f || lower == 9.0f);
    ASSERT_TRUE(Shoot(10.0f, "ragdoll_Head"));
    ASSERT_EQ(entry->wounds.size(), 1u);
    EXPECT_FLOAT_EQ(entry->wounds[0].wound.damagePerSecond, lower) << "10 x the lower column's over 10 s";
    // With no row for the tail the multiplier is 1, so 10 over 10 s gives 1 per second. The new
    // wound is the last on the entry, hence back().
    ASSERT_TRUE(Shoot(10.0f, "ragdoll_Tail"));
    EXPECT_FLOAT_EQ(entry->wounds.back().wound.damagePerSecond, 1.0f) << "a part the table lacks counts once";
}

TEST_F(SpeciesTest, AWoundOfNoDurationAddsNoWound)
{
    // Spreading 50 over 0 s has no rate, so the hit must be taken without a wound being added.
    manager.EditSettings().defaultDotTime = 0.0f;
    EXPECT_TRUE(Shoot(50.0f));
    EXPECT_TRUE(entry->wounds.empty());
    EXPECT_FLOAT_EQ(deer->GetHealth(), 100.0f);
}

TEST_F(SpeciesTest, WithoutDamageOverTimeOnlyAKillBleeds)
{
    // The wounding now comes straight off the health: 100 less 30 leaves 70 and no blood, and a
    // further 80 takes it below zero, which bleeds once.
    type.useDot = false;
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
    // Read after the death, so the later comparison covers only the shot at the corpse.
    const int32_t hits = manager.GetAnimalHitCount();
    deer->acts.clear();
    EXPECT_TRUE(Shoot(50.0f));
    EXPECT_EQ(CountEffects(7), 1u);
    EXPECT_EQ(pushes.size(), 1u);
    EXPECT_TRUE(entry->wounds.empty());
    EXPECT_EQ(manager.GetAnimalHitCount(), hits);
    EXPECT_TRUE(deer->acts.empty()) << "no flinch";
}

TEST_F(SpeciesTest, TheWoundGoesOnTheStruckBodyAlongTheShot)
{
    ASSERT_TRUE(Shoot(30.0f));
    const SAnimalEffect* wound = nullptr;
    // The pointer goes into the world's list, so no effect may be added between here and the
    // checks below.
    for (const SAnimalEffect& effect : world.effects)
        if (effect.id == 23)
            wound = &effect;
    ASSERT_NE(wound, nullptr);
    EXPECT_TRUE(wound->decal);
    ASSERT_EQ(wound->targets.size(), 1u);
    EXPECT_EQ(wound->targets[0].lock(), std::static_pointer_cast<CGameObject>(deer)) << "the body itself";
    EXPECT_EQ(wound->direction, CVector3f(0.0f, -1.0f, 0.0f));
    const CVector3f point = deer->GetPosition();
    // The whole map is compared, so an input beyond these four would fail the check as well as a
    // wrong value.
    const std::map<int32_t, float> inputs = {{0, point.x}, {1, point.y}, {2, point.z}, {3, 1.0f}};
    EXPECT_EQ(wound->inputs, inputs) << "the hit point, and 1 for a bullet";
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
        // Each case counts from an empty list. Id 0 counts the decals: without the downward one,
        // an amount of 150 leaves four and 100 leaves one. The hit effect comes once whatever the
        // amount.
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
    // The pair brackets the water's edge: 199.9 counts as in the water, exactly 200 does not.
    for (const SCase c : {SCase{199.9f, "S_DEAD", false}, SCase{200.0f, "S_DIE_LEFT", true}})
    {
        auto body = Make<CRecordingDeer>();
        body->Teleport(CVector3f(0.0f, c.height, 0.0f));
        body->Activate();
        body->TakeDamage(1000.0f, 0, nullptr);
        body->Enter("S_DIE_LEFT");
        // This update is what moves a body in the water from dying straight to dead. On land the
        // dying state entered just before must still stand.
        body->UpdatePoseEnd();
        EXPECT_EQ(body->GetBaseLayerState(), NAnimationSystem::StateIdString(c.state)) << c.height;
        // Puts both bodies in the dead state, so that only the water can explain why one freezes
        // and the other does not.
        body->Enter("S_DEAD");
        // Twenty frames of 0.1 s make 2 s, well past the type's freeze time of 1 s.
        for (int frame = 0; frame < 20; ++frame)
        {
            body->UpdatePhase(0, 0.1f);
            body->UpdatePostFrame();
        }
        EXPECT_EQ(body->IsCorpseFrozen(), c.frozen) << c.height;
        body->Deactivate();
    }
}

// A corpse caps its ragdoll's speeds at death and holds it once frozen,
// letting go when the body is put away.
TEST_F(SpeciesTest, ACorpseCapsAndHoldsItsRagdoll)
{
    world.running = true;
    // Set before the death, because the caps are put on the ragdoll at that moment.
    type.ragdollMaxLinearVelocity = 12.0f;
    type.ragdollMaxAngularVelocity = 3.0f;
    auto ragdoll = std::make_shared<CScriptedRagdoll>();
    deer->Activate();
    deer->GetBase().SetRagdoll(ragdoll, nullptr);
    deer->TakeDamage(1000.0f, 0, nullptr);
    EXPECT_EQ(ragdoll->limits, (std::pair<float, float>{12.0f, 3.0f}));
    deer->Enter("S_DEAD");
    for (int frame = 0; frame < 20; ++frame)
    {
        deer->UpdatePhase(0, 0.1f);
        deer->UpdatePostFrame();
    }
    ASSERT_TRUE(deer->IsCorpseFrozen());
    deer->Deactivate();
    // Exactly one hold and then one release: the freeze gave the first, the deactivation the
    // second.
    EXPECT_EQ(ragdoll->fixed, (std::vector<bool>{true, false}));
    // The next body finds it with a living one's caps, and this one lets go.
    EXPECT_EQ(ragdoll->limits, (std::pair<float, float>{202.8f, 202.8f}));
    EXPECT_FALSE(deer->GetBase().GetRagdollInstance());
    deer->Deactivate();
    EXPECT_EQ(ragdoll->fixed.size(), 2u) << "a second deactivation undoes nothing more";
}

// An impact takes damage of type 1 and pushes the ragdoll body of skeleton
// bone 2, the body's centre.
TEST_F(SpeciesTest, AnImpactPushesTheBodyOfTheCentreBone)
{
    auto ragdoll = std::make_shared<CScriptedRagdoll>();
    deer->GetBase().SetRagdoll(ragdoll, nullptr);
    // The damage of 10 comes off the health, and the push is the direction times the impulse: 1 x
    // 40 along x.
    deer->ApplyImpactDamage(CVector3f(1.0f, 0.0f, 0.0f), 10.0f, 40.0f, nullptr);
    EXPECT_FLOAT_EQ(deer->GetHealth(), 90.0f);
    ASSERT_EQ(ragdoll->impulses.size(), 1u);
    EXPECT_EQ(ragdoll->impulses[0].first, 2);
    EXPECT_FLOAT_EQ(ragdoll->impulses[0].second.x, 40.0f);
    deer->GetBase().SetRagdoll(nullptr, nullptr);
}

// --- Call and angry ------------------------------------------------------------------

namespace NAnimalSpeciesTest
{
// Gives each test a rig with an animal at the origin and a player 30 m straight ahead of it along
// -z. That is far enough for a charge to need a run-up of its own.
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
        // The status starts as running so that the first update always takes place if frames are
        // given. The list gains a state only when it changes, so it reads as a sequence and not as
        // one entry a frame. The state before the first update is missing unless the caller puts
        // it in.
        int status = NVumAI::CAIPlanningAction::kRunning;
        for (int frame = 0; frame < frames && status == NVumAI::CAIPlanningAction::kRunning; ++frame)
        {
            status = angry.Update(*rig.agent, dt, nullptr);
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
        // Another seed for each round varies the draw that Activate makes.
        rig.world.random.seed = draw * 977;
        angry.Activate(*rig.agent, nullptr);
        EXPECT_GE(angry.GetBluffsLeft(), 2);
        EXPECT_LE(angry.GetBluffsLeft(), 4);
        EXPECT_EQ(angry.GetState(), CAction_AnimalAngry::kThreaten);
    }
    // With the limits the wrong way round the minimum wins, so 3 is the only answer allowed. The
    // tuning has to be changed before Activate, which draws the number.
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
    // Up to 200 s of play, so the action has time to end by itself rather than by running out of
    // frames.
    EXPECT_EQ(Run(angry, 0.1f, 2000, &states), NVumAI::CAIPlanningAction::kFinished);
    for (const int32_t state : states)
        EXPECT_NE(state, CAction_AnimalAngry::kCharge);
    EXPECT_TRUE(rig.world.effects.empty()) << "no charge effect";
}

TEST_F(AngryTest, WithoutBluffsTheFirstRunOutChargesAndTheChargeCanKill)
{
    CAction_AnimalAngry angry;
    angry.BindToAgent(*rig.agent);
    angry.EditTuning().bluffCountMin = 0;
    angry.EditTuning().bluffCountMax = 0;
    angry.EditTuning().chargeProbability = 0.0f;
    angry.Activate(*rig.agent, nullptr);
    std::vector<int32_t> states;
    Run(angry, 0.1f, 200, &states);
    ASSERT_GE(states.size(), 2u);
    // The list starts after the first update, so the very first one has already gone from
    // threatening to charging.
    EXPECT_EQ(states.front(), CAction_AnimalAngry::kCharge) << "charges whether or not one was chosen";
    EXPECT_EQ(rig.world.effects.size(), 1u);

    // The player within reach of the body: death only from a charging state.
    for (const char* state : {"S_NAVIGATE_RUN", "S_CHARGE"})
    {
        // New in each round, along with the action, so a death from one state is not counted for
        // the other.
        NAnimalSpeciesTest::CDeathListener listener;
        CAction_AnimalAngry charge;
        charge.BindToAgent(*rig.agent);
        charge.EditTuning().bluffCountMin = 0;
        charge.EditTuning().bluffCountMax = 0;
        rig.world.player = CVector3f(0.0f, 210.0f, -30.0f);
        charge.Activate(*rig.agent, nullptr);
        // A single step of 7 s is enough to bring the action into its charge, which the next line
        // makes sure of.
        Run(charge, 7.0f, 1);
        ASSERT_EQ(charge.GetState(), CAction_AnimalAngry::kCharge);
        rig.body->OnBaseLayerStateChanged(NAnimationSystem::StateIdString(state), false);
        // Moved only now, to 1 m ahead, so that the reach is tested during the charge. The action
        // ends in both rounds, but the player dies only if the body is in its charging state.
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
    // Starts with the state set by Activate, because Run would only record what follows the first
    // update.
    std::vector<int32_t> states{angry.GetState()};
    Run(angry, 0.5f, 200, &states);
    ASSERT_GE(states.size(), 4u);
    // Only the first four are compared; how the charge ends is left open. From 30 m another threat
    // comes between bluff and charge, while in the scene at the end, from about 15 m, the charge
    // follows the bluff at once.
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
    deer->SetPopulationEntry(&second);
    // The rig's avatar now drives this deer, since the action acts through the agent and the acts
    // have to reach a recording body.
    rig.avatar.SetBody(deer.get());
    deer->LinkAvatar(rig.avatar);
    ASSERT_TRUE(manager.StartAnimalCall(first, [] { return true; }));

    CAction_AnimalCall call;
    call.Activate(*rig.agent, nullptr);
    // Waiting counts as running, so the action is not given up while another animal calls.
    EXPECT_EQ(call.Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kRunning);
    EXPECT_FALSE(call.IsStarted());
    EXPECT_TRUE(deer->acts.empty());

    manager.ReleaseAnimalCall(first);
    EXPECT_EQ(manager.GetCurrentCaller(), &first) << "marked only";
    // The release above only marks the call. The place becomes free in this update, and until then
    // a second caller would still be kept waiting.
    manager.UpdateAnimalCalls(0.1f, 0.5f, 0.5f);
    EXPECT_EQ(manager.GetCurrentCaller(), nullptr);
    deer->canAct = false;
    call.Update(*rig.agent, 0.1f, nullptr);
    EXPECT_FALSE(call.IsStarted()) << "a refused call is asked again";
    deer->canAct = true;
    call.Update(*rig.agent, 0.1f, nullptr);
    EXPECT_TRUE(call.IsStarted());
    EXPECT_EQ(manager.GetCurrentCaller(), &second);
    EXPECT_EQ(deer->acts, std::vector<std::string>{"ACT_CALL"});
    EXPECT_EQ(call.Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kRunning);
    deer->Enter("S_CALL");
    deer->Enter("S_STD_IDLE");
    EXPECT_EQ(manager.GetCurrentCaller(), &second) << "the body only marks its record";
    manager.UpdateAnimalCalls(0.1f, 0.5f, 0.5f);
    EXPECT_EQ(manager.GetCurrentCaller(), nullptr) << "leaving the call state ends the call";
    EXPECT_EQ(call.Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kFinished);
    // The deer is local and goes before the rig does, so the avatar is handed back to the rig's
    // own body and the deer is cut loose from it.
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
    // The charge is chosen on activation, before anyone asks whether the player can be reached.
    // The run below shows that the choice alone does not start it.
    ASSERT_TRUE(angry.IsChargeChosen());
    std::vector<int32_t> states;
    EXPECT_EQ(Run(angry, 0.1f, 100, &states), NVumAI::CAIPlanningAction::kFinished);
    EXPECT_EQ(states, (std::vector<int32_t>{CAction_AnimalAngry::kThreaten})) << "too close and unreachable";
}

namespace NAnimalSpeciesTest
{
// A deer that turns 10 degrees for each turn act, to the side the act names.
class CTurningDeer final : public CDeerCharacter
{
public:
    using CDeerCharacter::CDeerCharacter;
    // Turns the body at once instead of playing an animation. A right turn lowers the yaw and a
    // left turn raises it. The transform is rebuilt from the yaw and the present position, so
    // turning does not move the deer, and other acts leave it as it was.
    bool DoAct(size_t, const NAnimationSystem::EventIdString& act) override
    {
        const std::string name = act.GetText();
        if (name == "ACT_TURN_RIGHT" || name == "ACT_TURN_LEFT")
            yaw += name == "ACT_TURN_RIGHT" ? -kTurnStep : kTurnStep;
        CMatrix4f transform;
        transform.SetRotationY(yaw);
        transform.SetTranslation(GetPosition());
        GetBase().SetWorldTransform(transform);
        return true;
    }
    static constexpr float kTurnStep = 10.0f * 3.14159265f / 180.0f;
    float yaw = 0.0f;
};
} // namespace NAnimalSpeciesTest

// The "angry" scene: an aggressive deer with the player 15 m behind it turns
// to face him, bluffs once and charges; while it charges it closes in, and
// within reach the player dies.
TEST(AngryScene, AnAggressiveDeerTurnsBluffsAndCharges)
{
    NAnimalBodyTest::CAnimalAgentRig rig;
    rig.world.hasPlayer = true;
    // Behind and to the right: the bearing is about 157 degrees from the deer's -z heading.
    // Thirteen right turns of 10 degrees leave it 27 degrees off, a fourteenth 17, within the 25
    // checked at the end.
    rig.world.player = CVector3f(6.0f, 210.0f, 14.0f);
    rig.MakeAnimal<NAnimalSpeciesTest::CTurningDeer>(CVector3f(0.0f, 210.0f, 0.0f));
    auto& deer = static_cast<NAnimalSpeciesTest::CTurningDeer&>(*rig.body);
    NAnimalSpeciesTest::CDeathListener death;
    CAction_AnimalAngry angry;
    angry.BindToAgent(*rig.agent);
    angry.EditTuning().bluffCountMin = 1;
    angry.EditTuning().bluffCountMax = 1;
    angry.EditTuning().chargeProbability = 1.0f;
    angry.Activate(*rig.agent, nullptr);

    // Indexed by the action's state number, so the names must stay in the order of those numbers.
    static const char* const kNames[] = {"turn", "threaten", "bluff", "charge"};
    std::string trace;
    std::vector<int32_t> states{angry.GetState()};
    float time = 0.0f;
    const auto note = [&](int32_t state) {
        const CVector3f toPlayer = rig.world.player - deer.GetPosition();
        const float bearing = std::atan2(toPlayer.x, -toPlayer.z) * 180.0f / 3.14159265f;
        // The yaw grows to the left and the bearing to the right, so the sign is turned to make
        // the two comparable in the trace.
        const float facing = -deer.yaw * 180.0f / 3.14159265f;
        char line[112];
        std::snprintf(line, sizeof(line), "t %5.1f %-8s facing %6.1f player at %6.1f, %5.1f m\n", time,
                      kNames[state], facing, bearing, std::hypot(toPlayer.x, toPlayer.z));
        trace += line;
    };
    note(angry.GetState());
    int status = NVumAI::CAIPlanningAction::kRunning;
    for (int frame = 0; frame < 400 && status == NVumAI::CAIPlanningAction::kRunning; ++frame)
    {
        time += 0.1f;
        // This deer has no movement of its own, so the loop moves it before the action looks at
        // the distance. The state is set again each frame because only a charging body can kill
        // the player.
        if (angry.GetState() == CAction_AnimalAngry::kCharge)
        {
            // The charge's steering, 8 m/s straight at the player.
            deer.OnBaseLayerStateChanged(NAnimationSystem::StateIdString("S_CHARGE"), false);
            CVector3f step = rig.world.player - deer.GetPosition();
            step.y = 0.0f;
            // At 8 m/s a frame of 0.1 s covers 0.8 m; the shorter of that and the distance left
            // keeps the deer from passing the player. The length is read before the step is
            // normalized, which would make it 1.
            const float length = std::min(0.8f, step.Length());
            step.Normalize();
            CMatrix4f transform = deer.GetWorldMatrix();
            transform.SetTranslation(deer.GetPosition() + step * length);
            deer.GetBase().SetWorldTransform(transform);
        }
        status = angry.Update(*rig.agent, 0.1f, nullptr);
        if (angry.GetState() != states.back())
        {
            states.push_back(angry.GetState());
            note(angry.GetState());
        }
    }
    // Adds the whole course of the scene to the message of any check that fails below.
    SCOPED_TRACE(trace);
    RecordProperty("trace", trace);
    std::printf("angry scene:\n%s", trace.c_str());
    EXPECT_EQ(states, (std::vector<int32_t>{CAction_AnimalAngry::kThreaten, CAction_AnimalAngry::kTurnToFace,
                                            CAction_AnimalAngry::kThreaten, CAction_AnimalAngry::kBluffCharge,
                                            CAction_AnimalAngry::kCharge, CAction_AnimalAngry::kThreaten}));
    // Facing the player within the stop angle once it turned.
    const CVector3f toPlayer = rig.world.player - deer.GetPosition();
    // The facing is minus the yaw, so adding the yaw to the bearing gives the angle between them.
    EXPECT_LE(std::fabs(std::atan2(toPlayer.x, -toPlayer.z) + deer.yaw) * 180.0f / 3.14159265f, 25.0f);
    EXPECT_EQ(death.positions.size(), 1u) << "caught within reach while charging";
    EXPECT_EQ(rig.world.effects.size(), 1u) << "the charge effect, once";
    EXPECT_TRUE(angry.IsDone());
}
