/*
 * Exercises animal movement on two levels: the steering that turns a target into facing and input,
 * and the planning actions that choose gait, legs and states. The steering tests place an animal,
 * set a target, run updates and read back path requests, facing, the stuck flag and pressed input.
 * The action tests also tie the body to a population entry, then load, bind, activate and update
 * an action, reading its state, the trot flag and the blackboard. GoogleTest builds a fresh
 * fixture for each test, so state carries over only between the steps inside one test, and their
 * order matters there.
 */
#include "AnimalBodyTestSupport.h"

#include "AI/Blackboard.h"
#include "AI/Steering.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalBehaviour/AnimalActions.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using NAnimalBodyTest::CAnimalAgentRig;

namespace NAnimalSteeringTest
{
// Reports running regardless of actual speed, so the turn limit can be tested without first
// accelerating the body.
class CRunningAnimal final : public CAnimalCharacter
{
public:
    using CAnimalCharacter::CAnimalCharacter;
    bool IsRunning() const override { return true; }
};

// Returns radians from 0 to pi. The clamp matters because rounding can push the cosine of nearly
// parallel vectors just past 1, where acos gives NaN. Both vectors need a non-zero length, since
// the dot product is divided by them.
float AngleBetween(const CVector3f& a, const CVector3f& b)
{
    return std::acos(std::clamp(CVector3f::Dot(a, b) / (a.Length() * b.Length()), -1.0f, 1.0f));
}
} // namespace NAnimalSteeringTest

using namespace NAnimalSteeringTest;

class AnimalSteeringTest : public ::testing::Test
{
protected:
    void Step(float dt = 0.1f) { rig.steering->Update(dt, *rig.agent); }
    // Goes through the blackboard, the same key from which Style() in the action fixture reads
    // what an action chose.
    void SetStyle(int32_t style)
    {
        NVumAI::SMovementParameters parameters;
        parameters.Style = style;
        rig.agent->GetBlackboard().Set(NVumAI::TFactoryKey("MovementParameters"), parameters, 0.0f);
    }
    CAnimalAgentRig rig;
};

// The path search fails here, yet the request still counts and is not repeated while the target
// stays within a metre.
TEST_F(AnimalSteeringTest, RepathsOnlyWhenTheTargetMovesMoreThanOneMetre)
{
    rig.MakeAnimal(CVector3f(0.0f, 210.0f, 0.0f));
    rig.SetTarget(CVector3f(10.0f, 0.0f, -10.0f));
    Step();
    EXPECT_EQ(rig.steering->GetPathRequests(), 1);
    // The line names the body's animal and the target.
    EXPECT_THAT(rig.diagnostics.Text(), testing::ContainsRegex("No path found for animal -?[0-9]+ from \\([^)]*\\) "
                                                                "to \\(10.0, -10.0\\): [a-z]"));
    rig.SetTarget(CVector3f(11.0f, 0.0f, -10.0f));
    Step();
    EXPECT_EQ(rig.steering->GetPathRequests(), 1) << "1.0 m keeps the path";
    // This is only 0.01 m from the previous target but 1.01 m from the one last searched for. A
    // new request therefore shows that the distance is measured from the target of the last
    // request, so slow drift adds up instead of being missed.
    rig.SetTarget(CVector3f(11.01f, 0.0f, -10.0f));
    Step();
    EXPECT_EQ(rig.steering->GetPathRequests(), 2);
    // Without a path the body still heads for the target.
    EXPECT_TRUE(rig.AnyPressed());
}

// A zero vector must work as a real target and not read as "no target set". From (5, 5) the way to
// the origin is (-5, -5) divided by its length 7.07, about -0.707 on each axis; the 210 m height
// difference plays no part.
TEST_F(AnimalSteeringTest, TargetAtTheOriginIsTakenAfterActivation)
{
    rig.MakeAnimal(CVector3f(5.0f, 210.0f, 5.0f));
    rig.SetTarget(CVector3f(0.0f, 0.0f, 0.0f));
    Step();
    EXPECT_EQ(rig.steering->GetPathRequests(), 1);
    const CVector3f wanted = rig.steering->GetDesiredDirection();
    EXPECT_NEAR(wanted.x, -std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(wanted.z, -std::sqrt(0.5f), 1e-5f);
    EXPECT_TRUE(rig.AnyPressed());
}

// The first target is sqrt(1 + 0.25) = 1.12 m away and gives no input; the second is 2.24 m away
// and does. The arrival distance thus lies between these two.
TEST_F(AnimalSteeringTest, NoInputWithinTheArrivalDistance)
{
    rig.MakeAnimal(CVector3f(0.0f, 210.0f, 0.0f));
    rig.SetTarget(CVector3f(1.0f, 0.0f, -0.5f));
    Step();
    EXPECT_FALSE(rig.AnyPressed());
    // Nor a search for a path to where the body stands.
    EXPECT_EQ(rig.steering->GetPathRequests(), 0);
    EXPECT_FALSE(rig.diagnostics.Saw("No path found"));
    rig.SetTarget(CVector3f(2.0f, 0.0f, -1.0f));
    Step();
    EXPECT_TRUE(rig.AnyPressed());
    EXPECT_EQ(rig.steering->GetPathRequests(), 1);
}

TEST_F(AnimalSteeringTest, ObstacleReachingTheBodyTurnsItSideways)
{
    rig.MakeAnimal(CVector3f(0.0f, 210.0f, 0.0f));
    NSteeringProbes::STree tree;
    // With its centre 1.5 m ahead and a radius of 1.2 m, the trunk begins 0.3 m from the body's
    // position. The target lies straight behind it, so any turn comes from avoidance alone.
    tree.position = CVector3f(0.0f, 210.0f, -1.5f);
    tree.trunkRadius = 1.2f;
    tree.top = 10.0f;
    tree.identity = 77;
    rig.world.probes.trees.push_back(tree);
    rig.SetTarget(CVector3f(0.0f, 0.0f, -30.0f));
    Step();
    ASSERT_NE(rig.steering->GetAvoidanceSide(), 0);
    const CVector3f toTree(0.0f, 0.0f, -1.0f);
    EXPECT_NEAR(AngleBetween(rig.steering->GetFacing(), toTree), std::numbers::pi_v<float> / 2.0f, 1e-4f);
}

// Only the steering is updated in the loop, so the walker wants to move but makes no headway. The
// times start at -1 to mean "not seen yet", and the loop gives up after 10 s.
TEST_F(AnimalSteeringTest, AStandingWalkerGetsStuckThenCoolsDown)
{
    rig.MakeAnimal(CVector3f(0.0f, 210.0f, 0.0f));
    SetStyle(NVumAI::SMovementParameters::kWalk);
    rig.SetTarget(CVector3f(0.0f, 0.0f, -50.0f));
    float time = 0.0f;
    float stuckAt = -1.0f;
    float freedAt = -1.0f;
    float stuckAgainAt = -1.0f;
    CVector3f facingWhenStuck;
    while (time < 10.0f && stuckAgainAt < 0.0f)
    {
        Step(0.05f);
        time += 0.05f;
        const bool stuck = rig.steering->IsStuck();
        // The branches record three events in order: first stuck, first freed, stuck again. Each
        // depends on the earlier time being set, so reordering them would mix up the two stuck
        // periods.
        if (stuck && stuckAt < 0.0f)
        {
            stuckAt = time;
            facingWhenStuck = rig.steering->GetFacing();
        }
        else if (!stuck && stuckAt >= 0.0f && freedAt < 0.0f)
            freedAt = time;
        else if (stuck && freedAt >= 0.0f)
            stuckAgainAt = time;
    }
    ASSERT_GE(stuckAt, 0.0f);
    ASSERT_GE(freedAt, 0.0f);
    // A 7 m obstacle 1 m ahead turns the walker by a right angle.
    EXPECT_NEAR(AngleBetween(facingWhenStuck, CVector3f(0.0f, 0.0f, -1.0f)), std::numbers::pi_v<float> / 2.0f,
                1e-4f);
    // Time advances in steps of 0.05 s, so a measured duration can be one step off; 0.06 allows
    // for that.
    EXPECT_NEAR(freedAt - stuckAt, 0.4f, 0.06f);
    ASSERT_GE(stuckAgainAt, 0.0f);
    // Once freed, the walker must not count as stuck for at least 2 s. The small margin absorbs
    // rounding from adding up 0.05.
    EXPECT_GE(stuckAgainAt - freedAt, 2.0f - 1e-3f);
}

// The target on the x axis is a right angle away from the starting direction -z. In one 0.1 s step
// the runner may cover only part of that turn, while the walker completes it.
TEST_F(AnimalSteeringTest, RunningTurnIsLimitedWalkingTurnIsNot)
{
    rig.MakeAnimal<CRunningAnimal>(CVector3f(0.0f, 210.0f, 0.0f));
    rig.SetTarget(CVector3f(40.0f, 0.0f, 0.0f));
    Step(0.1f);
    const float turned = AngleBetween(rig.steering->GetFacing(), CVector3f(0.0f, 0.0f, -1.0f));
    // The lower bound is 0.6 * pi * 0.1 * 0.99, about 0.187 rad or 10.7 degrees.
    EXPECT_GT(turned, 0.6f * std::numbers::pi_v<float> * 0.1f * 0.99f);
    // Far below a right angle, and within the fastest rate for the chord.
    const float chordScale = (std::numbers::pi_v<float> / 2.0f) / std::sqrt(2.0f);
    // The chord across a right angle on the unit circle is sqrt(2), its arc pi / 2, a ratio of
    // about 1.11. The upper bound becomes 0.628 * 1.11, about 0.698 rad or 40 degrees.
    EXPECT_LT(turned, 2.0f * std::numbers::pi_v<float> * 0.1f * chordScale);

    CAnimalAgentRig walker;
    walker.MakeAnimal(CVector3f(0.0f, 210.0f, 0.0f));
    walker.SetTarget(CVector3f(40.0f, 0.0f, 0.0f));
    walker.steering->Update(0.1f, *walker.agent);
    EXPECT_NEAR(AngleBetween(walker.steering->GetFacing(), CVector3f(0.0f, 0.0f, -1.0f)),
                std::numbers::pi_v<float> / 2.0f, 1e-4f);
}

// All three probe switches change together: off with the ground at 199.85, on at 199.95, so the
// limit lies between these heights.
TEST_F(AnimalSteeringTest, WadingBodyProbesOnlyModelsAndCharacters)
{
    struct SCase
    {
        float ground;
        bool probes;
    };
    const SCase cases[] = {{199.85f, false}, {199.95f, true}};
    for (const SCase& c : cases)
    {
        CAnimalAgentRig wading;
        // The lambda refers to an element of cases, which outlives the rig built in this
        // iteration.
        wading.world.terrain.height = [&c](float, float) { return c.ground; };
        wading.MakeAnimal(CVector3f(0.0f, c.ground, 0.0f));
        wading.SetTarget(CVector3f(0.0f, 0.0f, -30.0f));
        wading.steering->Update(0.1f, *wading.agent);
        const std::array<bool, 3> expected{c.probes, c.probes, c.probes};
        EXPECT_EQ(wading.steering->GetProbeSwitches(), expected) << c.ground;
    }
}

// --- Actions --------------------------------------------------------------------

class AnimalActionTest : public ::testing::Test
{
protected:
    // The weight range is set before the population is built from the type, and the entry is made
    // male so that this range applies to it. Tests then pick weights between 0 and 100.
    void SetUp() override
    {
        rig.type.minWeightMale = 0.0f;
        rig.type.maxWeightMale = 100.0f;
        rig.MakeAnimal(CVector3f(0.0f, 210.0f, 0.0f));
        population = std::make_unique<CAnimalPopulation>(
            manager, 1, rig.type, 2, 0, "", std::vector<SPaperDollShare>(), std::vector<SPaperDollShare>());
        // Points into the population, which keeps ownership; entry is valid only as long as
        // population is.
        entry = population->GetAnimals()[0].get();
        entry->sex = CPopulationAnimal::E_MALE;
        rig.body->SetPopulationEntry(entry);
        rig.world.materials[1] = "Grass";
        rig.body->SetGroundMaterial(1);
    }
    // The cast is unchecked and the value is dereferenced at once, so call this only after an
    // action has written its movement parameters.
    int32_t Style()
    {
        auto value = rig.agent->GetBlackboard().GetValue(NVumAI::TFactoryKey("MovementParameters"));
        return static_cast<const NVumAI::CBBMovementParameters*>(value.Get())->Get().Style;
    }
    // Returns an action that is loaded and bound but not activated; the test calls Activate
    // itself. Without a key the property container stays empty.
    template <class TAction> std::unique_ptr<TAction> Make(const char* key = nullptr, float value = 0.0f)
    {
        auto action = std::make_unique<TAction>();
        CPropertyContainer properties;
        if (key)
            properties.SetFloat(CPropertyContainer::MakeKey(key), value);
        action->LoadProperties(properties, rig.ai->GetFactory());
        action->BindToAgent(*rig.agent);
        return action;
    }

    CAnimalAgentRig rig;
    CAnimalPopulationManager manager;
    std::unique_ptr<CAnimalPopulation> population;
    CPopulationAnimal* entry = nullptr;
};

// Only the light quadruped with a predator value of 0.2 trots: raising the weight to 50 or the
// value to 0.3 is enough to stop it. The land bird differs in its movement style, 0 instead of 2.
TEST_F(AnimalActionTest, AvoidPredatorGaitFollowsDistanceWeightAndKind)
{
    struct SCase
    {
        float weight;
        float p;
        int32_t animalClass;
        bool trot;
        int32_t style;
    };
    const SCase cases[] = {
        {10.0f, 0.2f, CAnimalType::E_CLASS_QUADRUPED, true, 2},
        {50.0f, 0.2f, CAnimalType::E_CLASS_QUADRUPED, false, 2},
        {10.0f, 0.3f, CAnimalType::E_CLASS_QUADRUPED, false, 2},
        {10.0f, 0.9f, CAnimalType::E_CLASS_QUADRUPED, false, 2},
        {50.0f, 0.2f, CAnimalType::E_CLASS_LAND_BIRD, false, 0},
    };
    for (const SCase& c : cases)
    {
        rig.type.animalClass = c.animalClass;
        entry->weight = c.weight;
        entry->predatorEscapeA = 1.0f;
        entry->predatorEscapeB = 0.0f;
        entry->predatorValue = c.p;
        // The rows share one body, so a trot flag left by the first row would otherwise carry over
        // into the next.
        rig.body->SetTrotFlag(false);
        auto action = Make<CAction_AnimalAvoidPredator>();
        action->Activate(*rig.agent, nullptr);
        EXPECT_EQ(action->Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kRunning);
        EXPECT_EQ(rig.body->GetTrotFlag(), c.trot) << c.weight << " " << c.p;
        EXPECT_EQ(Style(), c.style) << c.weight << " " << c.p;
        // An escape of (1, 0) is scaled to a 12 m leg from the body at x = 0, giving x = 12. The
        // height stays that of the body.
        EXPECT_EQ(action->GetLegEnd(), CVector3f(12.0f, 210.0f, 0.0f));
    }
}

// An escape of (0, 1) leads to z = -12, so a positive B component points towards negative z.
TEST_F(AnimalActionTest, AvoidPredatorLegsRenewOnGameClockTimeAndFinish)
{
    entry->weight = 50.0f;
    entry->predatorEscapeA = 0.0f;
    entry->predatorEscapeB = 1.0f;
    entry->predatorValue = 0.5f;
    auto action = Make<CAction_AnimalAvoidPredator>();
    action->Activate(*rig.agent, nullptr);
    action->Update(*rig.agent, 0.1f, nullptr);
    EXPECT_EQ(action->GetLegEnd(), CVector3f(0.0f, 210.0f, -12.0f));
    // The body moves on and the escape turns; the leg holds until its time is up.
    rig.body->Teleport(CVector3f(0.0f, 210.0f, -2.0f));
    entry->predatorEscapeA = 1.0f;
    entry->predatorEscapeB = 0.0f;
    // Body and escape have both changed by now, so a leg renewed too early would show a different
    // end. The 200 updates add up to 20 s of update time, yet the leg must survive them.
    rig.world.paused = true;
    for (int i = 0; i < 200; ++i)
        action->Update(*rig.agent, 0.1f, nullptr);
    EXPECT_EQ(action->GetLegEnd(), CVector3f(0.0f, 210.0f, -12.0f)) << "a paused clock holds the leg";
    rig.world.paused = false;
    for (int i = 0; i < 101; ++i)
        action->Update(*rig.agent, 0.1f, nullptr);
    // After a further 101 updates of 0.1 s the leg is renewed from where the body is now: (0, -2)
    // plus 12 m along x gives (12, -2).
    EXPECT_EQ(action->GetLegEnd(), CVector3f(12.0f, 210.0f, -2.0f));
    entry->predatorValue = 1.0f;
    EXPECT_EQ(action->Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kFinished);
}

// A trot probability of 1 rules out chance, leaving leadership of the herd as the difference
// between the two halves.
TEST_F(AnimalActionTest, OnlyALeaderOrALoneAnimalTrots)
{
    SPopulationGroup herd;
    herd.leader = population->GetAnimals()[1].get();
    entry->group = &herd;
    auto follower = Make<CAction_AnimalStrollAround>("TrottProbability", 1.0f);
    follower->Activate(*rig.agent, nullptr);
    for (int i = 0; i < 30; ++i)
        follower->Update(*rig.agent, 0.1f, nullptr);
    EXPECT_NE(follower->GetState().state, SAnimalStrollState::kTrotting);
    EXPECT_FALSE(rig.body->GetTrotFlag());

    herd.leader = entry;
    auto leader = Make<CAction_AnimalStrollAround>("TrottProbability", 1.0f);
    leader->Activate(*rig.agent, nullptr);
    leader->Update(*rig.agent, 0.1f, nullptr);
    EXPECT_EQ(leader->GetState().state, SAnimalStrollState::kTrotting);
    EXPECT_TRUE(rig.body->GetTrotFlag());
    // Ending the action must clear the flag, or the body would keep trotting under whatever action
    // follows.
    leader->Deactivate(*rig.agent, nullptr);
    EXPECT_FALSE(rig.body->GetTrotFlag());
}

TEST_F(AnimalActionTest, NoTrotRollLooksAgainAfterTenSeconds)
{
    auto action = Make<CAction_AnimalStrollAround>("TrottProbability", 0.0f);
    action->Activate(*rig.agent, nullptr);
    action->Update(*rig.agent, 0.1f, nullptr);
    EXPECT_NE(action->GetState().state, SAnimalStrollState::kTrotting);
    // Still the full 10 s after an update of 0.1 s, so the update that starts the wait does not
    // also subtract from it.
    EXPECT_FLOAT_EQ(action->GetState().groundCheckTimer, 10.0f);
    EXPECT_FALSE(action->GetState().trotGround);
}

TEST_F(AnimalActionTest, WadingAnimalsAlwaysDrawStrolling)
{
    struct SCase
    {
        float ground;
        int32_t state;
    };
    // Idle whenever it may be: the threshold 1 beats every draw.
    const SCase cases[] = {{199.9f, SAnimalStrollState::kStrolling}, {199.95f, SAnimalStrollState::kIdle}};
    // Replaces the Grass set by the fixture. The body itself stays at height 210; only the terrain
    // height changes between rows, and the choice of state follows it.
    rig.body->SetGroundMaterial(-1);
    for (const SCase& c : cases)
    {
        rig.world.terrain.height = [&c](float, float) { return c.ground; };
        auto action = Make<CAction_AnimalStrollAround>("RandomIdleThreshold", 1.0f);
        action->Activate(*rig.agent, nullptr);
        action->Update(*rig.agent, 0.1f, nullptr);
        EXPECT_EQ(action->GetState().state, c.state) << c.ground;
    }
}

// Only x and z are zero in the first point, so its height of 210 does not make it count as
// present. The state is read straight after Activate, which means the choice is made there and not
// in Update.
TEST_F(AnimalActionTest, PointOfInterestAtTheOriginCountsAsAbsent)
{
    struct SCase
    {
        CVector3f point;
        int32_t state;
    };
    const SCase cases[] = {{{0.0f, 210.0f, 0.0f}, SAnimalStrollState::kStrolling},
                           {{8.0f, 210.0f, -8.0f}, SAnimalStrollState::kHeadingForInterest}};
    for (const SCase& c : cases)
    {
        rig.body->SetInterest(c.point, 1);
        rig.agent->GetBlackboard().SetVector(NVumAI::TFactoryKey("AnimalPointOfInterest"), c.point, 30.0f);
        auto action = Make<CAction_AnimalStrollAround>();
        action->Activate(*rig.agent, nullptr);
        EXPECT_EQ(action->GetState().state, c.state);
        if (c.state == SAnimalStrollState::kHeadingForInterest)
        {
            // A quarter of the distance at most, on the positive side.
            const CVector3f destination = action->GetState().destination;
            EXPECT_GE(destination.x, 8.0f);
            // The point (8, -8) is 8 * sqrt(2) = 11.3 m away and a quarter of that is 2.83, so x
            // may lie between 8 and 10.83.
            EXPECT_LE(destination.x, 8.0f + 0.25f * 8.0f * std::sqrt(2.0f));
            EXPECT_GE(destination.z, -8.0f);
        }
    }
}

// Two clocks are at work: the phase timer follows the game clock, while the leg time grows by the
// step passed to Update. The trot probability is 0, so the flag seen after Activate cannot come
// from a roll.
TEST_F(AnimalActionTest, PausedClockBarelyMovesThePhaseButLegsGrow)
{
    auto action = Make<CAction_AnimalNervous>("TrottProbability", 0.0f);
    action->Activate(*rig.agent, nullptr);
    EXPECT_TRUE(rig.body->GetTrotFlag()) << "nervous asks for a trot at once";
    action->Update(*rig.agent, 0.1f, nullptr);
    // Both values are taken after one unpaused update, so the comparison below covers exactly one
    // paused step.
    const float phase = action->GetState().phaseTimer;
    const float leg = action->GetState().legTime;
    rig.world.paused = true;
    action->Update(*rig.agent, 0.1f, nullptr);
    // A pause does not stop the phase completely: it still falls by about a millionth of a second.
    EXPECT_NEAR(action->GetState().phaseTimer, phase - 1e-6f, 1e-7f);
    EXPECT_NEAR(action->GetState().legTime, leg + 0.1f, 1e-6f);
}
