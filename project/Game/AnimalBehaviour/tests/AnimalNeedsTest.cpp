/*
 * Drives the need senses and the actions that answer them, one call at a time, on a single deer
 * with an agent. A test sets up the blackboard, the world state, the terrain or the population's
 * records, calls Evaluate or Update with a chosen time step, and reads back flags, blackboard
 * values and held inputs. The fixture joins the rig's body to the first record of a population of
 * five, and that record to a character that reports the agent and a running action. Senses and
 * actions are called directly, so a flag that an action depends on is set by hand. The call sense
 * keeps shared state, which is reset before and after each test.
 */
#include "AI/Blackboard.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalBehaviour/AnimalActions.h"
#include "Game/AnimalBehaviour/NeedSenses.h"
#include "Game/AnimalBehaviour/ThreatenedSense.h"
#include "Game/AnimalBehaviour/tests/AnimalBodyTestSupport.h"
#include "Game/AnimalPopulation/AnimalCorpseManager.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpline.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "GameSystem/Settings/KeyMap.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

namespace NAnimalNeedsTest
{
using namespace NAnimalBodyTest;

// Eats whenever asked.
class CEatingDeer final : public CAnimalCharacter
{
public:
    using CAnimalCharacter::CAnimalCharacter;
    // The test sets this directly, so it can hold the eat input while the body is not yet eating.
    bool IsEating() const override { return eating; }
    bool eating = false;
};

// The population's view of a character: its agent and its running action.
class CAgentCharacter final : public IPopulationCharacter
{
public:
    bool IsDead() const override { return false; }
    float GetThreatLevel() const override { return 0.0f; }
    int32_t GetThreatState() const override { return 0; }
    bool IsNervous() const override { return false; }
    const char* GetRunningAction() const override { return action; }
    NVumAI::CAgent* GetPlanningAgent() const override { return agent; }
    // Null means that no action runs. The pointer is not owned, so it must point to text that
    // outlives its use, such as a literal.
    const char* action = nullptr;
    NVumAI::CAgent* agent = nullptr;
};

class AnimalNeeds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed seed makes the random draws repeat from run to run; TearDown sets another so
        // that later tests do not go on from this sequence.
        NPlatform::SRand(5);
        CRespondToCallSense::ResetShared();
        rig.MakeAnimal<CEatingDeer>(CVector3f(0.0f, 210.0f, 0.0f));
        auto made = std::make_unique<CAnimalPopulation>(manager, 1, type, 5, 0, "", std::vector<SPaperDollShare>{},
                                                        std::vector<SPaperDollShare>{});
        // The plain pointer is taken before the move, because the unique pointer is empty once the
        // manager has adopted the population.
        population = made.get();
        manager.AdoptPopulation(std::move(made));
        entry = population->GetAnimals()[0].get();
        // The links run both ways: the record reaches the agent through the character, and the
        // body reaches the record through its entry.
        character->agent = rig.agent.get();
        entry->character = character;
        rig.body->SetPopulationEntry(entry);
    }
    void TearDown() override
    {
        CRespondToCallSense::ResetShared();
        NPlatform::SRand(1);
    }
    CEatingDeer& Deer() { return static_cast<CEatingDeer&>(*rig.body); }
    bool Flag(const char* name)
    {
        const NVumAI::CWorldStateKey& key = NVumAI::GetWorldStateEntry(
            rig.agent->GetWorldState(), int32_t(NVumAI::CWorldStateKey::TKeyId(name).GetId()));
        // The type is checked before the value is read, so an entry that is not a bool counts as
        // false.
        return key.dataType == NVumAI::CWorldStateKey::kBool && key.GetBool();
    }
    void SetFlag(const char* name, bool on)
    {
        rig.agent->SetWorldState(int32_t(NVumAI::CWorldStateKey::TKeyId(name).GetId()), on, false);
    }
    // With no value on the blackboard it returns -1000, which is far from the numbers the tests
    // expect, so a missing key cannot pass for a hunger of 0.
    float Hunger()
    {
        auto value = rig.agent->GetBlackboard().GetValue(NVumAI::TFactoryKey("AnimalHungry"));
        return value ? static_cast<const NVumAI::CBBVariantClass<float>*>(value.Get())->Get() : -1000.0f;
    }
    void SetHunger(float value) { rig.agent->GetBlackboard().SetFloat(NVumAI::TFactoryKey("AnimalHungry"), value, 30.0f); }
    // An action name that the key map does not know reads as not held.
    float Held(const char* action)
    {
        const int32_t id = NKeyMap::FindActionByIdentifier(action);
        return id < 0 ? 0.0f : rig.Pressed(unsigned(id));
    }
    // Lets go of the five inputs of eating and sleeping. A press stays in the action map between
    // updates, so a test that wants to see what the next update presses clears the old presses
    // first.
    void ReleaseInputs()
    {
        for (const char* action : {"ANIMAL_EAT", "ANIMAL_LAY_DOWN", "ANIMAL_SLEEP", "ANIMAL_WAKE_UP", "ANIMAL_GET_UP"})
        {
            const int32_t id = NKeyMap::FindActionByIdentifier(action);
            if (Input::SActionState* state =
                    id < 0 ? nullptr : rig.avatar.GetInputActionMap()->GetActionState(unsigned(id), 0))
                state->pressed = false;
        }
    }
    // A group of the first n animals led by the leader.
    SPopulationGroup& MakeGroup(int n, int leader)
    {
        // Sets both directions, the group's member list and each member's group pointer. Animal 0
        // is the deer under test, so leader 0 makes it the leader and any other index makes it a
        // follower.
        population->ResetGroups(1);
        SPopulationGroup& group = population->EditGroups()[0];
        for (int i = 0; i < n; ++i)
        {
            CPopulationAnimal* animal = population->GetAnimals()[size_t(i)].get();
            group.members.push_back(animal);
            animal->group = &group;
        }
        group.leader = population->GetAnimals()[size_t(leader)].get();
        group.radius = 20.0f;
        return group;
    }
    // Loads from an empty container, so the action runs on its default tuning, and binds it to the
    // agent before a test activates it.
    template <class TAction> std::unique_ptr<TAction> Make()
    {
        auto action = std::make_unique<TAction>();
        action->LoadProperties(CPropertyContainer(), rig.ai->GetFactory());
        action->BindToAgent(*rig.agent);
        return action;
    }

    CAnimalAgentRig rig;
    CAnimalPopulationManager manager;
    CAnimalType type;
    CAnimalPopulation* population = nullptr;
    CPopulationAnimal* entry = nullptr;
    std::shared_ptr<CAgentCharacter> character = std::make_shared<CAgentCharacter>();
};
} // namespace NAnimalNeedsTest
using namespace NAnimalNeedsTest;

TEST_F(AnimalNeeds, HungerRisesPastTheThresholdAndAnInterestClearsItAtOnce)
{
    CHungerSense sense;
    SetHunger(-1.0f);
    sense.Evaluate(0.0f, *rig.agent);
    ASSERT_FALSE(Flag("Hungry"));
    // The bound is exclusive: exactly 100 is not yet hungry. A time step of zero keeps the value
    // from growing during these calls.
    const std::pair<float, bool> cases[] = {{100.0f, false}, {100.01f, true}};
    for (const auto& [value, hungry] : cases)
    {
        SetHunger(value);
        sense.Evaluate(0.0f, *rig.agent);
        EXPECT_EQ(Flag("Hungry"), hungry) << value;
    }
    // One second of growth; then an interest stops it and clears the key.
    sense.Evaluate(1.0f, *rig.agent);
    // Hunger grows by 1 a second: 100.01 becomes 101.01.
    EXPECT_NEAR(Hunger(), 101.01f, 1e-3f);
    // The interest holds the value where it is rather than lowering it, so only the flag falls and
    // the number is the same after another second.
    rig.body->SetInterest(CVector3f(5.0f, 210.0f, 0.0f), 2);
    sense.Evaluate(1.0f, *rig.agent);
    EXPECT_FALSE(Flag("Hungry"));
    EXPECT_NEAR(Hunger(), 101.01f, 1e-3f);
}

TEST_F(AnimalNeeds, TiredOncePerRestingPeriodAndAThreatKeepsItDown)
{
    CTiredSense sense;
    sense.Evaluate(1.0f, *rig.agent);
    EXPECT_FALSE(Flag("Tired"));
    // The record derives its activity from the running action's name, so this alone starts a
    // resting period.
    character->action = "CAction_AnimalSleep";
    ASSERT_EQ(entry->GetActivityCode(), CPopulationAnimal::kActivityResting);
    sense.Evaluate(1.0f, *rig.agent);
    EXPECT_TRUE(Flag("Tired"));
    SetFlag("Attentive", true);
    sense.Evaluate(1.0f, *rig.agent);
    EXPECT_FALSE(Flag("Tired"));
    // Taking the threat away is not enough: the sense decides once for each resting period, and
    // this one was used up.
    SetFlag("Attentive", false);
    sense.Evaluate(1.0f, *rig.agent);
    EXPECT_FALSE(Flag("Tired")) << "the threat decided this period";
    // An evaluation without the sleep action ends the period, and the next one may raise the flag
    // again.
    character->action = nullptr;
    sense.Evaluate(1.0f, *rig.agent);
    character->action = "CAction_AnimalSleep";
    sense.Evaluate(1.0f, *rig.agent);
    EXPECT_TRUE(Flag("Tired"));
}

TEST_F(AnimalNeeds, GoToLeaderNeverForTheLeaderAndFromThreeMetresForAFollower)
{
    // Animal 1 leads, so the deer under test is a follower. The leader's record is put at the
    // origin, where the deer stands too, so the x of a target is its distance from both.
    SPopulationGroup& group = MakeGroup(3, 1);
    group.leader->u = NWorldGrid::ToU(0.0f);
    group.leader->v = NWorldGrid::ToV(0.0f);
    CGoToLeaderSense sense;
    NVumAI::CBlackboard& blackboard = rig.agent->GetBlackboard();
    const NVumAI::TFactoryKey target("AnimalGoToLeaderPos");
    // The two distances lie on either side of 3 m: a target at 2.9 m counts as reached, one at 3.1
    // m is worth walking to.
    for (const auto& [distance, wanted] : {std::pair{2.9f, false}, std::pair{3.1f, true}})
    {
        blackboard.SetVector(target, CVector3f(distance, 210.0f, 0.0f), 30.0f);
        sense.Evaluate(1.0f, *rig.agent);
        EXPECT_EQ(Flag("GoToLeader"), wanted) << distance;
    }
    // A target outside the radius is replaced by one inside it.
    blackboard.SetVector(target, CVector3f(40.0f, 210.0f, 0.0f), 30.0f);
    // 40 m is beyond the group's radius of 20 m round the leader, so the sense draws a new target.
    // The leader is at the origin, so x and z give the distance directly.
    sense.Evaluate(1.0f, *rig.agent);
    CVector3f fresh;
    ASSERT_TRUE(blackboard.GetValue(target));
    fresh = static_cast<const NVumAI::CBBVariantClass<CVector3f>*>(blackboard.GetValue(target).Get())->Get();
    EXPECT_LT(fresh.x * fresh.x + fresh.z * fresh.z, group.radius * group.radius);

    // Once the deer leads the group itself, the flag must fall and the old target must go from the
    // blackboard.
    group.leader = entry;
    sense.Evaluate(1.0f, *rig.agent);
    EXPECT_FALSE(Flag("GoToLeader"));
    EXPECT_FALSE(blackboard.GetValue(target));
}

TEST_F(AnimalNeeds, OneAnimalAnswersACallAndTheNextOnlyTenSecondsLater)
{
    // Wariness below the lower bound passes on every draw and wariness above the upper bound on
    // none. Fifty rounds make it likely that a draw deciding wrongly would show up.
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_TRUE(CRespondToCallSense::PassesWariness(manager, 0.9f, 1.0f, 2.0f));
        EXPECT_FALSE(CRespondToCallSense::PassesWariness(manager, 2.1f, 1.0f, 2.0f));
    }
    entry->spawned = true;
    entry->warinessFactor = 0.5f;
    CRespondToCallSense sense;
    SInterestRecord call;
    call.id = CRespondToCallSense::kCallInterest;
    call.callNumber = 3;
    rig.body->SetInterestRecord(call);
    rig.body->SetInterest(CVector3f(5.0f, 210.0f, 0.0f), 2);
    rig.world.frameCounter = 1;
    sense.Evaluate(0.1f, *rig.agent);
    EXPECT_TRUE(Flag("WantsToCall"));
    EXPECT_EQ(CRespondToCallSense::Shared().responder, entry);

    // A second call while the first is pending is not answered; neither is
    // one in the cooldown after the responder gave up.
    SetFlag("WantsToCall", false);
    // Counts the simulated time since the flag was taken down. The frame limit ends the loop after
    // 39.8 s if no second answer comes.
    float seconds = 0.0f;
    bool again = false;
    for (uint32_t frame = 2; frame < 400 && !again; ++frame)
    {
        // A fresh number each frame makes every call a new one, so a refusal cannot come from
        // having heard the call already.
        call.callNumber = int32_t(frame + 10);
        rig.body->SetInterestRecord(call);
        rig.world.frameCounter = frame;
        sense.Evaluate(0.1f, *rig.agent);
        seconds += 0.1f;
        again = Flag("WantsToCall");
    }
    EXPECT_TRUE(again);
    EXPECT_GE(seconds, 10.0f);
}

TEST_F(AnimalNeeds, AFourSlotCorpseFeedsTheLeaderAndThreeMembers)
{
    auto corpses = std::make_unique<CAnimalCorpseManager>(manager);
    CPropertyContainer root;
    CPropertyContainer& slots = root.CreateChild(CPropertyContainer::MakeKey("place0"))
                                    .CreateChild(CPropertyContainer::MakeKey("feeding_slots"));
    // Builds place0/feeding_slots/slot0 to slot3, each with its pos1, the tree that the corpse
    // settings are read from.
    for (int i = 0; i < 4; ++i)
        slots.CreateChild(CPropertyContainer::MakeKey(("slot" + std::to_string(i)).c_str()))
            .SetVec3(CPropertyContainer::MakeKey("pos1"), CVector3f(float(i), 210.0f, 0.0f));
    ASSERT_TRUE(corpses->ReadSettings(&root));
    manager.SetCorpseManager(std::move(corpses));
    MakeGroup(5, 0);
    CCorpseSense sense;
    for (int i = 0; i < 5; ++i)
    {
        // One body stands in for all five animals by taking their records in turn; the slot that
        // is handed out stays in the record.
        CPopulationAnimal* animal = population->GetAnimals()[size_t(i)].get();
        animal->corpseIndex = 0;
        rig.body->SetPopulationEntry(animal);
        sense.Evaluate(1.0f, *rig.agent);
        EXPECT_TRUE(Flag("Hungry")) << i;
        // Slots are given out in order, 0 to 3. The fifth animal finds none and gets -1, though it
        // counts as hungry all the same.
        EXPECT_EQ(animal->feedingSlotIndex, i < 4 ? i : -1) << i;
    }
    // With the corpse gone, an animal that held slot 1 must lose both the slot and the flag.
    manager.GetCorpseManager()->DeactivateCorpse(0);
    rig.body->SetPopulationEntry(population->GetAnimals()[1].get());
    sense.Evaluate(1.0f, *rig.agent);
    EXPECT_FALSE(Flag("Hungry"));
    EXPECT_EQ(population->GetAnimals()[1]->feedingSlotIndex, -1);
}

TEST_F(AnimalNeeds, GrazingHoldsEatAndLowersHungerOnlyWhileTheBodyEats)
{
    auto eat = Make<CAction_AnimalEat>();
    // Switches off the random steps, so the updates below do nothing but graze.
    eat->EditTuning().randomMoveChancePerStep = 0.0f;
    // Exactly 0 and not the -1000 of a missing key, so the value exists before the action is
    // activated.
    EXPECT_EQ(Hunger(), 0.0f);
    eat->Activate(*rig.agent, nullptr);
    EXPECT_EQ(eat->Update(*rig.agent, 0.5f, nullptr), NVumAI::CAIPlanningAction::kRunning);
    EXPECT_EQ(Held("ANIMAL_EAT"), 1.0f);
    // The input is held but the body does not eat yet, so hunger must not move.
    EXPECT_EQ(Hunger(), 0.0f);
    Deer().eating = true;
    eat->Update(*rig.agent, 0.5f, nullptr);
    // Half a second of eating takes off 1.5, a rate of 3 a second.
    EXPECT_FLOAT_EQ(Hunger(), -1.5f);

    // Standing in the water ends grazing; so does a herd left behind.
    rig.world.terrain.height = [](float, float) { return 200.1f; };
    EXPECT_FALSE(eat->CheckContextPreconditions(*rig.agent, nullptr));
    rig.world.terrain.height = nullptr;
    SPopulationGroup& group = MakeGroup(2, 1);
    // The leader is now 30 m away, beyond the group's radius of 20 m, which ends the running
    // action.
    group.leader->u = NWorldGrid::ToU(30.0f);
    group.leader->v = NWorldGrid::ToV(0.0f);
    EXPECT_EQ(eat->Update(*rig.agent, 0.5f, nullptr), NVumAI::CAIPlanningAction::kFinished);
}

TEST_F(AnimalNeeds, SleepWakesTheUpdateAfterFallingAsleepWhenNoLongerTired)
{
    auto sleep = Make<CAction_AnimalSleep>();
    rig.world.terrain.height = [](float, float) { return 200.2f; };
    EXPECT_FALSE(sleep->CheckContextPreconditions(*rig.agent, nullptr));
    rig.world.terrain.height = nullptr;
    ASSERT_TRUE(sleep->CheckContextPreconditions(*rig.agent, nullptr));
    sleep->Activate(*rig.agent, nullptr);
    // Three updates bring the action to step 3, in which it lies down.
    for (int i = 0; i < 3; ++i)
        sleep->Update(*rig.agent, 0.1f, nullptr);
    ASSERT_EQ(sleep->GetStep(), 3);
    EXPECT_EQ(Held("ANIMAL_LAY_DOWN"), 1.0f);
    // The need ends while the deer is still lying down. The action does not break off: it falls
    // asleep first and wakes on the next update.
    SetFlag("Tired", false);
    while (sleep->GetStep() == 3)
    {
        // Clearing before each update means that whatever is held after the loop was pressed by
        // the update that left step 3.
        ReleaseInputs();
        sleep->Update(*rig.agent, 1.0f, nullptr);
    }
    EXPECT_EQ(Held("ANIMAL_SLEEP"), 1.0f);
    ReleaseInputs();
    sleep->Update(*rig.agent, 0.1f, nullptr);
    EXPECT_EQ(Held("ANIMAL_WAKE_UP"), 1.0f);
    EXPECT_EQ(sleep->GetStep(), 5);
    int updates = 0;
    // Getting up is timed in steps of one second. The limit of 20 keeps the loop from running on
    // if the action never ends.
    while (sleep->Update(*rig.agent, 1.0f, nullptr) == NVumAI::CAIPlanningAction::kRunning && updates < 20)
        ++updates;
    EXPECT_GE(updates, 5);
    EXPECT_LE(updates, 11);
}

TEST_F(AnimalNeeds, AFarLeaderMakesAFollowerTrotUntilWithinSevenMetres)
{
    auto go = Make<CAction_AnimalGoToLeader>();
    go->Activate(*rig.agent, nullptr);
    SetFlag("GoToLeader", true);
    rig.agent->GetBlackboard().SetVector(NVumAI::TFactoryKey("AnimalGoToLeaderPos"), CVector3f(0.0f, 210.0f, -25.0f),
                                         30.0f);
    // The target is at z = -25, so the distances are 25, 15, 8, 6 and again 15 m. Trotting goes on
    // down to 7 m and, once stopped, does not start again at 15 m: the same place gives both
    // answers, depending on what the body did before.
    const std::pair<float, bool> walk[] = {{0.0f, true}, {-10.0f, true}, {-17.0f, true}, {-19.0f, false},
                                           {-10.0f, false}};
    for (const auto& [z, trotting] : walk)
    {
        rig.body->Teleport(CVector3f(0.0f, 210.0f, z));
        EXPECT_EQ(go->Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kRunning);
        EXPECT_EQ(rig.body->GetTrotFlag(), trotting) << z;
    }
    SetFlag("GoToLeader", false);
    EXPECT_EQ(go->Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kFinished);
}

TEST_F(AnimalNeeds, SplinesFinishWrapPauseAndEndWhenGone)
{
    auto spawn = std::make_shared<NScenario::CScnAnimalSpawn>();
    auto spline = std::make_shared<NScenario::CScnAnimalSpline>();
    spawn->SetFirstSpline(spline);
    entry->watchingScenarioObject = spawn;
    // The only point is where the deer stands, so it is reached within a few updates.
    spline->SetPoints({CVector3f(0.0f, 210.0f, 0.0f)});
    CSplineSense sense;
    sense.Evaluate(1.0f, *rig.agent);
    EXPECT_TRUE(Flag("HasSplineToFollow"));

    // One point, no loop: reached and finished.
    auto follow = Make<CAction_AnimalFollowSpline>();
    follow->Activate(*rig.agent, nullptr);
    int answer = NVumAI::CAIPlanningAction::kRunning;
    for (int i = 0; i < 3 && answer == NVumAI::CAIPlanningAction::kRunning; ++i)
        answer = follow->Update(*rig.agent, 0.1f, nullptr);
    EXPECT_EQ(answer, NVumAI::CAIPlanningAction::kFinished);
    EXPECT_TRUE(spline->IsFinished());

    // Looping: the index wraps from the last point to 0.
    spline->SetFinished(false);
    spline->SetLooping(true);
    // The deer stands at the second point, so activation starts at index 1 and the next arrival
    // has to wrap.
    spline->SetPoints({CVector3f(0.0f, 210.0f, -40.0f), CVector3f(0.0f, 210.0f, 0.0f)});
    follow->Activate(*rig.agent, nullptr);
    ASSERT_EQ(follow->GetPointIndex(), 1);
    // The action walks beside the spline by its side offset, so arriving means reaching the point
    // plus that offset.
    rig.body->Teleport(spline->GetPoint(1) + follow->GetSideOffset());
    EXPECT_EQ(follow->Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kRunning);
    EXPECT_EQ(follow->GetPointIndex(), 0);

    // Paused: standing, still running.
    spline->SetPaused(true);
    EXPECT_EQ(follow->Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kRunning);
    EXPECT_FALSE(rig.agent->GetBlackboard().GetValue(NVumAI::TFactoryKey("Desired_AtPosition")));

    // Gone: the action ends and the sense asks for a new plan once.
    spawn->SetFirstSpline(nullptr);
    // The spawn and this test both hold the spline; it is gone only when both have let go.
    spline.reset();
    EXPECT_EQ(follow->Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kFinished);
    // Removed first, so that the value found below can only come from the next evaluation.
    rig.agent->GetBlackboard().RemoveValue(NVumAI::TFactoryKey("Replanning_Requested"));
    sense.Evaluate(1.0f, *rig.agent);
    EXPECT_FALSE(Flag("HasSplineToFollow"));
    EXPECT_TRUE(rig.agent->GetBlackboard().GetValue(NVumAI::TFactoryKey("Replanning_Requested")));
    // Cleared once more to show that a spline that stays away brings no second request.
    rig.agent->GetBlackboard().RemoveValue(NVumAI::TFactoryKey("Replanning_Requested"));
    sense.Evaluate(1.0f, *rig.agent);
    EXPECT_FALSE(rig.agent->GetBlackboard().GetValue(NVumAI::TFactoryKey("Replanning_Requested")));
}
