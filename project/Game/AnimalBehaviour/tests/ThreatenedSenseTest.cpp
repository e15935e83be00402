/*
 * Tests how an animal's threat sense turns cues about the player into a threat level, a state and
 * a request to replan. A deer stands at the origin on a test rig, while a fake world supplies the
 * player, wind, rain and clock from fields that tests set. Most tests then call Evaluate and read
 * the outcome from the agent's world state and blackboard. Level, state and timers carry over
 * between evaluations, so tests that run several cases put back what matters before each one.
 */
#include "AnimalBodyTestSupport.h"

#include "AI/Blackboard.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/ThreatWorld.h"
#include "Game/AnimalBehaviour/ThreatenedSense.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

using NAnimalBodyTest::CAnimalAgentRig;

namespace NThreatSenseTest
{
// Each query answers from the public fields below, so a test changes the world by assigning to
// them between evaluations.
class CFakeThreatWorld final : public IThreatWorld
{
public:
    bool GetPlayer(SThreatPlayer& out) const override
    {
        // The player is copied out even when the answer is false; the return value alone says
        // whether there is one.
        out = player;
        return hasPlayer;
    }
    CVector3f GetWind() const override { return wind; }
    void GetRain(float& intensity, float& zoneFactor) const override
    {
        intensity = rain;
        zoneFactor = 0.0f;
    }
    bool GetCameraPosition(CVector3f&) const override { return false; }
    bool IsRayBlocked(const CVector3f&, const CVector3f&, float) const override { return blocked; }
    uint32_t GetClockMilliseconds() const override { return now; }
    // The hits the game's avatar took, as the game reads them.
    bool GetLastHitMilliseconds(const NVumAI::CAgent& agent, uint32_t& out) const override
    {
        return GetAgentLastHitMilliseconds(agent, out);
    }
    uint8_t GetGameZone(const CVector3f&) const override { return zone; }
    void OnAnimalDefensive(const CAnimalCharacter&) const override { ++defensiveEvents; }

    SThreatPlayer player;
    bool hasPlayer = true;
    CVector3f wind;
    float rain = 0.0f;
    bool blocked = false;
    uint32_t now = 10000;
    uint8_t zone = 0;
    // Mutable because the event arrives through a const method, yet the tests need to count it.
    mutable int defensiveEvents = 0;
};

// Sleep is the only difference from the ordinary animal; Remake puts this body into the rig.
class CSleepingDeer final : public CAnimalCharacter
{
public:
    using CAnimalCharacter::CAnimalCharacter;
    bool IsSleeping() const override { return true; }
};

// The deer stands at the origin looking along -z.
const CVector3f kDeerAt(0.0f, 210.0f, 0.0f);
// The deer looks along -z, so a point in front of it has a negative z.
CVector3f Ahead(float metres) { return CVector3f(0.0f, 210.0f, -metres); }
} // namespace NThreatSenseTest

using namespace NThreatSenseTest;

class ThreatenedSenseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cues are drawn by chance. A fixed seed, set before the animal and the sense are built,
        // makes each test repeatable.
        NPlatform::SRand(7);
        // A still player far off: no cue fires unless a test asks for it.
        world.player.position = Ahead(1000.0f);
        rig.MakeAnimal(kDeerAt);
        sense = NVumAI::NewFactoryObject<CThreatenedSense>(world);
    }
    // Reseeds so that the next user of the generator does not continue this test's sequence.
    void TearDown() override { NPlatform::SRand(1); }
    template <class TBody> void Remake()
    {
        // Taken down from the outside in: the sense, the agent, then the body once it is detached
        // from the avatar. The new sense starts with default tuning, so tuning edits must come
        // after this call.
        sense.reset();
        rig.agent.reset();
        rig.body->SetAvatar(nullptr);
        rig.body.reset();
        rig.MakeAnimal<TBody>(kDeerAt);
        sense = NVumAI::NewFactoryObject<CThreatenedSense>(world);
    }

    NVumAI::TWorldStateVector& States() { return rig.agent->GetWorldState(); }
    // Writes the world state directly. The sense's own timers, such as the hold and nervous times,
    // are not touched.
    void SetThreat(float level, int32_t state)
    {
        NThreatKeys::SetThreatLevel(States(), level);
        NThreatKeys::SetThreatState(States(), state);
    }
    void Evaluate(float dt = 0.1f) { sense->Evaluate(dt, *rig.agent); }
    int BlackboardInt(const char* key, int absent = -1)
    {
        auto value = rig.agent->GetBlackboard().GetValue(NVumAI::TFactoryKey(key));
        // The stored type is checked before the cast; a missing value or one of another type
        // yields the absent value. With -1 for absent, it cannot be confused with threat type 0.
        if (!value || !value->IsKindOf(NVumAI::CBBVariantClass<int>::StaticClassId()))
            return absent;
        return static_cast<const NVumAI::CBBVariantClass<int>*>(value.Get())->Get();
    }
    bool ReplanRequested()
    {
        auto value = rig.agent->GetBlackboard().GetValue(NVumAI::TFactoryKey("Replanning_Requested"));
        return value && value->IsKindOf(NVumAI::CBBVariantClass<bool>::StaticClassId()) &&
               static_cast<const NVumAI::CBBVariantClass<bool>*>(value.Get())->Get();
    }
    void ClearReplan()
    {
        // Removes an earlier request, so that one found later must come from the evaluations in
        // between.
        rig.agent->GetBlackboard().RemoveValue(NVumAI::TFactoryKey("Replanning_Requested"));
    }
    bool Flag(const char* key)
    {
        return NVumAI::GetWorldStateEntry(States(), int32_t(NVumAI::CWorldStateKey::TKeyId(key).GetId()))
            .GetBool();
    }

    // Members are destroyed in reverse order, so the sense goes before the world and the rig it
    // was built with.
    CAnimalAgentRig rig;
    CFakeThreatWorld world;
    std::shared_ptr<CThreatenedSense> sense;
};

TEST_F(ThreatenedSenseTest, CueProbabilitiesFollowDistanceSpeedAndWind)
{
    const SThreatTuning tuning;
    const CVector3f animal(0.0f, 0.0f, 0.0f);
    // The player is 5 m away on +z, so a wind along -z carries the scent to the animal.
    const CVector3f player(0.0f, 0.0f, 5.0f);
    const CVector3f towardAnimal(0.0f, 0.0f, -1.0f);
    struct SCase
    {
        const char* what;
        float got;
        float expected;
    };
    // The second flush argument is the width of the fall-off beyond the full distance: at 35 m, 1
    // - (35 - 10) / 50 = 0.5. With width 0, a distance equal to the full one still counts as
    // inside for a flush, but DistanceProbability already gives 0 there.
    const SCase cases[] = {
        {"still player unheard", NThreatCues::HearingProbability(tuning, 0.0f, 1.0f), 0.0f},
        {"10 m/s at 20 m", NThreatCues::HearingProbability(tuning, 10.0f, 20.0f), 1.0f},
        {"upwind within 10 m", NThreatCues::SmellProbability(tuning, animal, player, towardAnimal, 5.0f),
         1.0f},
        {"downwind within 10 m", NThreatCues::SmellProbability(tuning, animal, player, -towardAnimal, 5.0f),
         0.1f},
        {"downwind at 20 m", NThreatCues::SmellProbability(tuning, animal, player, -towardAnimal, 20.0f),
         0.05f},
        // Still air counts as a wind across: the edge of the 180 degree cone.
        {"still air", NThreatCues::SmellProbability(tuning, animal, player, CVector3f(0, 0, 0), 5.0f), 0.1f},
        {"failed call at 200 m", NThreatCues::FailedCallProbability(0.8f, 200.0f), 0.4f},
        {"failed call at 350 m", NThreatCues::FailedCallProbability(1.0f, 350.0f), 0.0f},
        {"flush without trigger", NThreatCues::FlushProbability(10.0f, 50.0f, false, 0.0f), 0.0f},
        {"flush at 35 m", NThreatCues::FlushProbability(10.0f, 50.0f, true, 35.0f), 0.5f},
        // Degenerate ranges step instead of dividing by zero.
        {"flush range 0 inside", NThreatCues::FlushProbability(10.0f, 0.0f, true, 10.0f), 1.0f},
        {"flush range 0 outside", NThreatCues::FlushProbability(10.0f, 0.0f, true, 10.5f), 0.0f},
        {"zero equals full", NThreatCues::DistanceProbability(10.0f, 10.0f, 1.0f, 10.0f), 0.0f},
        {"below full", NThreatCues::DistanceProbability(10.0f, 10.0f, 0.7f, 9.0f), 0.7f},
    };
    for (const SCase& c : cases)
        EXPECT_NEAR(c.got, c.expected, 1e-5f) << c.what;
    SThreatTuning closedCone;
    // With a cone of zero width even a wind straight from the player gives only the 0.1 that
    // applies outside the cone.
    closedCone.smellFOV = 0.0f;
    EXPECT_NEAR(NThreatCues::SmellProbability(closedCone, animal, player, towardAnimal, 5.0f), 0.1f, 1e-6f);
}

TEST_F(ThreatenedSenseTest, StateMovesWithHysteresisAndMayCrossTwoStates)
{
    struct SCase
    {
        int32_t from;
        float level;
        int32_t to;
        bool changed;
    };
    // The rows sit on either side of each threshold. Attentive is entered at 0.2 and left at 0.05;
    // defensive is entered at 0.8 and left at 0.3. Between the two values of a pair the current
    // state stays, and a large enough change skips the middle state in one call.
    const SCase cases[] = {
        {0, 0.85f, 2, true}, {0, 0.2f, 1, true},   {0, 0.19f, 0, false},
        {1, 0.05f, 0, true}, {1, 0.06f, 1, false}, {1, 0.8f, 2, true},
        {2, 0.3f, 1, true},  {2, 0.31f, 2, false}, {2, 0.01f, 0, true},
    };
    for (const SCase& c : cases)
    {
        SetThreat(c.level, c.from);
        // Called directly rather than through Evaluate, so no cue can alter the level under test.
        EXPECT_EQ(sense->UpdateThreatState(*rig.agent, *rig.body), c.changed) << c.from << " " << c.level;
        EXPECT_EQ(NThreatKeys::GetThreatState(States()), c.to) << c.from << " " << c.level;
        EXPECT_EQ(Flag("Attentive"), c.to == 1);
        EXPECT_EQ(NThreatKeys::IsDefensive(States()), c.to == 2);
    }
}

TEST_F(ThreatenedSenseTest, TurningDefensiveHoldsMarksAggressionAndReplans)
{
    struct SCase
    {
        float aggressiveDistance;
        bool angry;
    };
    // Far from the player aggression lapses at once; close and in view it
    // stays and the animal is angry instead of defensive.
    for (const SCase c : {SCase{0.0f, false}, SCase{50.0f, true}})
    {
        world.player.position = Ahead(20.0f);
        world.defensiveEvents = 0;
        sense->EditTuning().minDefensiveTime = 3.0f;
        sense->EditTuning().agressiveDistance = c.aggressiveDistance;
        // The player is in plain view at 20 m; without this, sight would add to the level that was
        // just set.
        sense->EditTuning().visionThreatIncr = 0.0f;
        // Going back to state 0 makes the second case enter the defensive state afresh, which
        // starts the hold and raises the event again.
        SetThreat(0.85f, 0);
        ClearReplan();
        Evaluate();
        EXPECT_EQ(NThreatKeys::GetThreatState(States()), 2);
        EXPECT_TRUE(ReplanRequested());
        // The hold has its full length after the evaluation that starts it; the 0.1 s step is not
        // yet taken off.
        EXPECT_FLOAT_EQ(sense->GetHoldTimer(), 3.0f);
        EXPECT_EQ(world.defensiveEvents, 1);
        EXPECT_EQ(NThreatKeys::IsAngry(States()), c.angry);
        EXPECT_EQ(NThreatKeys::IsDefensive(States()), !c.angry);
        EXPECT_EQ(NThreatKeys::IsDoAggression(States()), c.angry);
        EXPECT_TRUE(NThreatKeys::IsAlerted(States()));
    }
}

TEST_F(ThreatenedSenseTest, InconsistentThresholdsAreReportedAndTheStateStillSettles)
{
    CPropertyContainer properties;
    // Leaving at 0.5 lies above entering at 0.2, so a level of 0.3 satisfies both. The test asks
    // only for a report and a state within 0 to 2.
    properties.SetFloat(CPropertyContainer::MakeKey("AttentiveLeaveThreatLevel"), 0.5f);
    properties.SetFloat(CPropertyContainer::MakeKey("DefensiveEnterThreatLevel"), 0.2f);
    sense->LoadProperties(properties, rig.ai->GetFactory());
    EXPECT_NE(rig.diagnostics.Text().find("AttentiveLeaveThreatLevel"), std::string::npos);
    SetThreat(0.3f, 0);
    Evaluate();
    EXPECT_GE(NThreatKeys::GetThreatState(States()), 0);
    EXPECT_LE(NThreatKeys::GetThreatState(States()), 2);
    // Equal enter levels make the attentive scale a step.
    auto scale = rig.agent->GetBlackboard().GetValue(NVumAI::TFactoryKey("AnimalScaleOfAttentive"));
    ASSERT_TRUE(scale);
    // Both enter levels are now 0.2, which leaves no range to scale over; the result has to be a
    // full 1.
    EXPECT_EQ(static_cast<const NVumAI::CBBVariantClass<float>*>(scale.Get())->Get(), 1.0f);
}

TEST_F(ThreatenedSenseTest, LoadsSmellZeroMaxAndExposesSmellMaxDist)
{
    CPropertyContainer properties;
    properties.SetFloat(CPropertyContainer::MakeKey("SmellZeroMax"), 12.0f);
    properties.SetFloat(CPropertyContainer::MakeKey("SmellMaxDist"), 99.0f);
    properties.SetInt(CPropertyContainer::MakeKey("VisionFOV"), 90);
    properties.SetFloat(CPropertyContainer::MakeKey("SmellThreatMultiplierSleep"), 0.3f);
    sense->LoadProperties(properties, rig.ai->GetFactory());
    // The distance comes from the SmellZeroMax key, and the 99 under SmellMaxDist has no effect.
    // The VisionFOV entry leaves the angle at 160.
    EXPECT_EQ(sense->GetTuning().smellMaxDist, 12.0f);
    EXPECT_EQ(sense->GetTuning().visionFOV, 160.0f);

    CPropertyContainerIdString saved;
    sense->SaveExposedProperties(saved);
    // The value starts at -1, so a key that was not saved reads as -1.
    auto savedValue = [&saved](const char* key) {
        float value = -1.0f;
        saved.GetFloat(CPropertyContainerIdString::MakeKey(key), value);
        return value;
    };
    EXPECT_EQ(savedValue("SmellMaxDist"), 10.0f);
    EXPECT_EQ(savedValue("SmellZeroMax"), -1.0f);
    EXPECT_EQ(savedValue("NervousDuration"), 180.0f);
    EXPECT_EQ(savedValue("VisionProneZeroDist"), 20.0f);
    EXPECT_EQ(savedValue("HearingMovementBaseProb"), 0.5f);
    EXPECT_FLOAT_EQ(savedValue("SmellThreatMultiplierSleep"), 0.3f);
    EXPECT_FLOAT_EQ(savedValue("HearingThreatMultiplierSleep"), 0.75f);
}

TEST_F(ThreatenedSenseTest, GunshotIsHeardOnceHalfASecondAfterEachRise)
{
    world.player.fireThreatValue = 0.1f;
    // Gives the rise in threat level as a number of shots, each worth 0.1.
    auto shots = [this](int evaluations) {
        const float before = NThreatKeys::GetThreatLevel(States());
        for (int i = 0; i < evaluations; ++i)
            Evaluate(0.25f);
        return (NThreatKeys::GetThreatLevel(States()) - before) / 0.1f;
    };
    world.player.firing = true;
    // The first evaluation notices the trigger and two steps of 0.25 s are not yet enough; the
    // shot counts in the third.
    EXPECT_NEAR(shots(2), 0.0f, 1e-4f);
    EXPECT_NEAR(shots(1), 1.0f, 1e-4f);
    EXPECT_EQ(BlackboardInt("AnimalThreatType"), 1);
    // A held trigger is one shot.
    EXPECT_NEAR(shots(6), 0.0f, 1e-4f);
    world.player.firing = false;
    // The sense must see the trigger released in an evaluation of its own, or the next pull would
    // look like the same held one.
    Evaluate(0.25f);
    world.player.firing = true;
    EXPECT_NEAR(shots(3), 1.0f, 1e-4f);
}

// Projectiles strike the game's avatar, which stamps them with the game clock.
TEST_F(ThreatenedSenseTest, BulletHitsCountOnceWithinTheirWindow)
{
    NAnimalBodyTest::CSetClock clock;
    sense->EditTuning().hitByBulletThreatIncr = 0.1f;
    const auto hitAt = [&](uint32_t milliseconds) {
        // The stamp on the hit and the sense's idea of now must come from the same time.
        clock.milliseconds = world.now = milliseconds;
        ASSERT_TRUE(rig.avatar.OnProjectileHit(true));
        Evaluate();
    };
    Evaluate();
    EXPECT_NEAR(NThreatKeys::GetThreatLevel(States()), 0.0f, 1e-5f) << "no hit yet";
    struct SCase
    {
        uint32_t gap;
        float rise;
    };
    // Two hits 100 ms apart count as one, 0.1; 250 ms apart they count as two, 0.2.
    for (const SCase c : {SCase{100, 0.1f}, SCase{250, 0.2f}})
    {
        SetThreat(0.0f, 0);
        // The second case starts again at 10000, earlier than the hits of the first, so the
        // remembered hit time has to be cleared.
        NThreatKeys::SetThreatLevelLastBulletHit(States(), 0);
        hitAt(10000);
        hitAt(10000 + c.gap);
        EXPECT_NEAR(NThreatKeys::GetThreatLevel(States()), c.rise, 1e-5f) << c.gap;
    }
    // A projectile whose shooter is gone leaves no mark.
    SetThreat(0.0f, 0);
    // The hit from the last case is still stamped on the avatar and must not be counted again
    // either.
    clock.milliseconds = world.now = 20000;
    EXPECT_FALSE(rig.avatar.OnProjectileHit(false));
    Evaluate();
    EXPECT_NEAR(NThreatKeys::GetThreatLevel(States()), 0.0f, 1e-5f);
}

TEST_F(ThreatenedSenseTest, NervousAfterADefensiveEpisodeThenReplans)
{
    sense->EditTuning().nervousDuration = 2.0f;
    // Level 0 in the defensive state makes the next evaluation end the episode, and that starts
    // the nervous time.
    SetThreat(0.0f, 2);
    Evaluate(1.0f);
    EXPECT_EQ(NThreatKeys::GetThreatState(States()), 0);
    // The full 2 s are left after the step that starts them. The second evaluation leaves 1 s, and
    // the third ends the nervous time.
    EXPECT_FLOAT_EQ(sense->GetNervousTimeLeft(), 2.0f);
    Evaluate(1.0f);
    EXPECT_TRUE(NThreatKeys::IsNervous(States()));
    EXPECT_FLOAT_EQ(sense->GetWariness(), 1.2f);
    ClearReplan();
    Evaluate(1.0f);
    EXPECT_FALSE(NThreatKeys::IsNervous(States()));
    EXPECT_TRUE(ReplanRequested());
}

TEST_F(ThreatenedSenseTest, AsleepTheAnimalSeesWithoutTakingFright)
{
    Remake<CSleepingDeer>();
    world.player.position = Ahead(5.0f);
    // Leaves sight as the cue that this test is about.
    sense->EditTuning().smellThreatIncr = 0.0f;
    Evaluate();
    ASSERT_FALSE(sense->IsAwake());
    // The first evaluation, which puts the sense to sleep, may itself have raised the level, so
    // the measurement starts from zero.
    SetThreat(0.0f, 0);
    Evaluate();
    EXPECT_EQ(NThreatKeys::GetThreatLevel(States()), 0.0f);
    EXPECT_EQ(BlackboardInt("AnimalThreatType"), 0);
    // Type and certainty are still reported, so sight did work; only the level stays at 0.
    EXPECT_EQ(BlackboardInt("AnimalThreatCertaintyLevel"), 2);
}

TEST_F(ThreatenedSenseTest, TheLastCueDecidesTypeAndStrollingIsAlwaysSet)
{
    // Within 10 m upwind smell is certain, and at 10 m/s so is hearing, so the sum does not depend
    // on the draw. With wariness 1 each adds 0.05.
    world.player.position = Ahead(8.0f);
    world.player.speed = 10.0f;
    world.wind = CVector3f(0.0f, 0.0f, 1.0f); // from the player to the deer
    sense->EditTuning().visionThreatIncr = 0.0f;
    // Starts as false so that the true found below must come from the evaluation.
    NVumAI::GetWorldStateEntryForWrite(States(), int32_t(NVumAI::CWorldStateKey::TKeyId("Strolling").GetId()))
        .SetBool(false);
    Evaluate(0.1f);
    // Smell and hearing each add wariness x 0.5 x 0.1.
    EXPECT_NEAR(NThreatKeys::GetThreatLevel(States()), 0.1f, 1e-5f);
    // Type 0 belongs to sight and 1 to hearing, so hearing was the last to write it.
    EXPECT_EQ(BlackboardInt("AnimalThreatType"), 1);
    EXPECT_EQ(BlackboardInt("AnimalThreatCertaintyLevel"), 1);
    EXPECT_TRUE(Flag("Strolling"));
}

TEST_F(ThreatenedSenseTest, ATreeStandHidesPresenceAndUsesItsOwnSightRow)
{
    sense->EditTuning().smellThreatIncr = 0.0f;
    // Sight from a tree stand becomes certain within its range, which takes chance out of these
    // cases.
    sense->EditTuning().visionTreeStand.prob = 1.0f;
    struct SCase
    {
        float metres;
        int32_t enterable;
        int expectedType;
        int hearsCall;
    };
    const SCase cases[] = {
        {2.0f, SThreatPlayer::kNoEnterable, 0, 1}, // close: the proximity cue, then sight
        {2.0f, SThreatPlayer::kTreeStand, 0, 0},   // no proximity cue from a tree stand
        {9.0f, SThreatPlayer::kNoEnterable, 0, 0}, // standing row: full up to 10 m
        {11.0f, SThreatPlayer::kTreeStand, -1, 0}, // tree-stand row: nothing past 10 m
    };
    for (const SCase& c : cases)
    {
        // Once removed, a -1 after the evaluation means that no cue wrote a type in this case.
        rig.agent->GetBlackboard().RemoveValue(NVumAI::TFactoryKey("AnimalThreatType"));
        world.player.position = Ahead(c.metres);
        world.player.enterable = c.enterable;
        Evaluate();
        EXPECT_EQ(BlackboardInt("AnimalThreatType"), c.expectedType) << c.metres << " " << c.enterable;
        // The expected value is 0, not the -1 of a missing key, so the sense has to write this
        // entry even when no call was heard.
        EXPECT_EQ(BlackboardInt("AnimalHearCall"), c.hearsCall) << c.metres << " " << c.enterable;
    }
}

TEST_F(ThreatenedSenseTest, ThePrototypeRegistersItsKeysAndDoAggressionAsBools)
{
    NVumAI::CAIFactory& factory = rig.ai->GetFactory();
    // Created by class name through the factory, the way data would ask for it, rather than by the
    // template the fixture uses.
    std::shared_ptr<CRtti> made = NVumAI::CreateFromFactory(factory, NVumAI::TFactoryKey("CThreatenedSense"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->IsKindOf(CThreatenedSense::StaticClassId()));
    const NVumAI::CWorldStateKey* aggression = NVumAI::RegisterCodedWorldStateKey(factory, "DoAggression");
    ASSERT_TRUE(aggression);
    EXPECT_EQ(aggression->dataType, NVumAI::CWorldStateKey::kBool);
    EXPECT_FALSE(aggression->GetBool());
    const NVumAI::CWorldStateKey* level = NVumAI::RegisterCodedWorldStateKey(factory, "ThreatLevel");
    ASSERT_TRUE(level);
    EXPECT_EQ(level->dataType, NVumAI::CWorldStateKey::kFloat);
}
