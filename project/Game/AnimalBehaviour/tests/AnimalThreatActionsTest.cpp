/*
 * Drives an animal's watch-and-listen and avoid actions by hand, and in the last test also the
 * sense whose state decides between them. Inputs go in as world-state flags, blackboard values and
 * a stub threat world; the outcome is read from the action's mode or state, the body and the held
 * input. An action runs only as long as its flag is set: without Attentive the watch action
 * finishes, without Defensive the avoid action does. The fixture starts with the player on the +z
 * side of the animal, so straight flight there runs towards -z.
 */
#include "AnimalBodyTestSupport.h"

#include "AI/Blackboard.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalActions.h"
#include "Game/AnimalBehaviour/ThreatWorld.h"
#include "Game/AnimalBehaviour/ThreatenedSense.h"
#include "GameSystem/Settings/KeyMap.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

using NAnimalBodyTest::CAnimalAgentRig;

namespace NThreatActionTest
{
// Threat world reduced to a player and a zone, both public so that a test can change them at any
// point. Wind and rain are zero, there is no camera, blocked ray or recorded hit, and the clock
// stays at 0, so none of these can sway a result.
class CPlayerOnlyWorld final : public IThreatWorld
{
public:
    bool GetPlayer(SThreatPlayer& out) const override
    {
        out = player;
        return true;
    }
    CVector3f GetWind() const override { return CVector3f(0.0f, 0.0f, 0.0f); }
    void GetRain(float& intensity, float& zoneFactor) const override { intensity = zoneFactor = 0.0f; }
    bool GetCameraPosition(CVector3f&) const override { return false; }
    bool IsRayBlocked(const CVector3f&, const CVector3f&, float) const override { return false; }
    uint32_t GetClockMilliseconds() const override { return 0; }
    bool GetLastHitMilliseconds(const NVumAI::CAgent&, uint32_t&) const override { return false; }
    uint8_t GetGameZone(const CVector3f&) const override { return zone; }
    void OnAnimalDefensive(const CAnimalCharacter&) const override {}

    SThreatPlayer player;
    uint8_t zone = 0;
};

// Counts as airborne from the start, whatever the arguments, so the flight clock can be tested
// without a real take-off.
class CFlyingBird final : public CAnimalCharacter
{
public:
    using CAnimalCharacter::CAnimalCharacter;
    bool CanFly() const override { return true; }
    bool IsFlying(bool, bool) const override { return true; }
};

// Degrees of a flat direction from -z, positive towards +x.
float BearingOf(const CVector3f& direction)
{
    // Negating z makes (0, 0, -1) give 0 and (1, 0, 0) give 90. Straight back along +z comes out
    // as 180 or -180 depending on the sign of x, even of a zero, so checks near there compare
    // absolute values. Height and length play no part.
    return std::atan2(direction.x, -direction.z) * 180.0f / std::numbers::pi_v<float>;
}
} // namespace NThreatActionTest

using namespace NThreatActionTest;

// Holds one animal at the origin on ground at 210 m, with the player 30 m behind it. Tests keep
// their actions in local pointers, so these are gone before the rig and the world they work with.
class AnimalThreatActionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed seed makes random choices repeat from run to run; TearDown seeds again so that
        // later tests don't carry on from this sequence.
        NPlatform::SRand(11);
        rig.type.lookAtCooldownTime = 2.0f;
        rig.world.materials[0] = "Grass";
        world.player.position = CVector3f(0.0f, 210.0f, 30.0f);
        rig.MakeAnimal(CVector3f(0.0f, 210.0f, 0.0f));
    }
    void TearDown() override { NPlatform::SRand(1); }

    // Brings an action to the point just before Activate: properties first, then the binding to
    // the rig's present agent. A test that replaces the agent must do so before calling this.
    // Activation is left to the test, because flags, player or terrain may have to be set first.
    template <class TAction> std::unique_ptr<TAction> Make(const CPropertyContainer& properties = {})
    {
        auto action = std::make_unique<TAction>();
        action->LoadProperties(properties, rig.ai->GetFactory());
        action->BindToAgent(*rig.agent);
        return action;
    }
    std::unique_ptr<CAction_AnimalAvoid> MakeAvoid(const CPropertyContainer& properties = {})
    {
        auto action = Make<CAction_AnimalAvoid>(properties);
        action->SetThreatWorld(world);
        return action;
    }
    // Sets the type along with the value, so the entry reads as a bool whatever it held before.
    void SetFlag(const NAnimalAIKeys::TWorldStateKeyId& key, bool on)
    {
        NVumAI::CWorldStateKey& entry =
            NVumAI::GetWorldStateEntryForWrite(rig.agent->GetWorldState(), int32_t(key.GetId()));
        entry.dataType = NVumAI::CWorldStateKey::kBool;
        entry.SetBool(on);
    }
    void SetInt(const char* key, int value)
    {
        rig.agent->GetBlackboard().SetValue(NVumAI::TFactoryKey(key), value, 0.0f);
    }
    void SetScale(float a)
    {
        rig.agent->GetBlackboard().SetFloat(NVumAI::TFactoryKey("AnimalScaleOfAttentive"), a, 0.0f);
    }
    // An unknown identifier gives 0, the same as a key that is not pressed. Expecting 1 therefore
    // also proves that the name was found, while expecting 0 would not.
    float Held(const char* action)
    {
        const int32_t id = NKeyMap::FindActionByIdentifier(action);
        return id < 0 ? 0.0f : rig.Pressed(unsigned(id));
    }
    // Water at the points the function names, dry ground at 210 m elsewhere.
    void SetWater(std::function<bool(float, float)> wet)
    {
        // Wet points lie 20 m below the ground the animal stands on. The function is captured by
        // value, so a test may pass a temporary.
        rig.world.terrain.height = [wet](float x, float z) { return wet(x, z) ? 190.0f : 210.0f; };
    }

    CAnimalAgentRig rig;
    CPlayerOnlyWorld world;
};

// The first update after activation picks the mode, so each threat type gets a new action. The
// last part drops the Attentive flag and expects the first update to finish instead of choosing a
// mode.
TEST_F(AnimalThreatActionTest, WatchListenFirstModeFollowsTheThreatType)
{
    struct SCase
    {
        int threatType;
        int32_t mode;
    };
    const SCase cases[] = {{2, CAction_AnimalWatchListen::kSmell},
                           {1, CAction_AnimalWatchListen::kListen},
                           {0, CAction_AnimalWatchListen::kLookAt},
                           {-1, CAction_AnimalWatchListen::kIdleRoam}};
    SetFlag(NAnimalAIKeys::WorldState_Attentive(), true);
    for (const SCase& c : cases)
    {
        // Without this the -1 case would still find the 0 of the case before it and look at the
        // threat instead of roaming.
        rig.agent->GetBlackboard().RemoveValue(NVumAI::TFactoryKey("AnimalThreatType"));
        if (c.threatType >= 0)
            SetInt("AnimalThreatType", c.threatType);
        auto action = Make<CAction_AnimalWatchListen>();
        action->Activate(*rig.agent, nullptr);
        EXPECT_EQ(action->Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kRunning);
        EXPECT_EQ(action->GetMode(), c.mode) << c.threatType;
    }
    SetFlag(NAnimalAIKeys::WorldState_Attentive(), false);
    auto action = Make<CAction_AnimalWatchListen>();
    action->Activate(*rig.agent, nullptr);
    EXPECT_EQ(action->Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kFinished);
}

// A heard threat (type 1) starts with listening when no certainty is set, as the test above shows.
// Here certainty level 2 must override that, for type 3 as well.
TEST_F(AnimalThreatActionTest, WatchListenCertainHeardOrSeenThreatAlwaysLooksAt)
{
    SetFlag(NAnimalAIKeys::WorldState_Attentive(), true);
    for (int threatType : {1, 3})
    {
        SetInt("AnimalThreatType", threatType);
        SetInt("AnimalThreatCertaintyLevel", 2);
        SetScale(1.0f);
        auto action = Make<CAction_AnimalWatchListen>();
        action->Activate(*rig.agent, nullptr);
        action->Update(*rig.agent, 0.1f, nullptr);
        // Twenty steps of 5 s give the action 100 s in which to choose again, so a mode drawn by
        // chance would show up sooner or later.
        for (int choice = 0; choice < 20; ++choice)
        {
            action->Update(*rig.agent, 5.0f, nullptr);
            EXPECT_EQ(action->GetMode(), CAction_AnimalWatchListen::kLookAt) << threatType;
        }
    }
    EXPECT_EQ(Held("ANIMAL_LOOK_AT"), 1.0f);
}

// With no threat type set the action starts by roaming. The heard call must end the roam on the
// very next update, 0.1 s later; which mode follows is left open, so the check only rules out
// roaming.
TEST_F(AnimalThreatActionTest, WatchListenHeardCallInterruptsARoam)
{
    SetFlag(NAnimalAIKeys::WorldState_Attentive(), true);
    SetScale(0.0f);
    auto action = Make<CAction_AnimalWatchListen>();
    action->Activate(*rig.agent, nullptr);
    action->Update(*rig.agent, 0.1f, nullptr);
    ASSERT_EQ(action->GetMode(), CAction_AnimalWatchListen::kIdleRoam);
    ASSERT_TRUE(action->IsRoaming());
    SetInt("AnimalHearCall", 1);
    action->Update(*rig.agent, 0.1f, nullptr);
    EXPECT_NE(action->GetMode(), CAction_AnimalWatchListen::kIdleRoam);
    EXPECT_FALSE(action->IsRoaming());
}

// Runs for 20 s, ten times the look-at cooldown from SetUp, so that a lapse after the first look
// would be caught. The body must end up aimed at the point of interest from the blackboard.
TEST_F(AnimalThreatActionTest, WatchListenKeepsLookingAtASeenThreat)
{
    SetFlag(NAnimalAIKeys::WorldState_Attentive(), true);
    SetInt("AnimalThreatType", 0);
    const CVector3f point(5.0f, 211.5f, -20.0f);
    rig.agent->GetBlackboard().SetVector(NVumAI::TFactoryKey("AnimalPointOfInterest"), point, 0.0f);
    auto action = Make<CAction_AnimalWatchListen>();
    action->Activate(*rig.agent, nullptr);
    for (int step = 0; step < 200; ++step)
    {
        action->Update(*rig.agent, 0.1f, nullptr);
        ASSERT_EQ(action->GetMode(), CAction_AnimalWatchListen::kLookAt) << step;
    }
    EXPECT_EQ(rig.body->GetLookAtTarget(), point);
}

// Calls the probe directly: it returns the distance to flee, turns the direction in place and
// reports whether it turned.
TEST_F(AnimalThreatActionTest, WaterProbeTurnsAlternatelyGivesUpAndShortens)
{
    struct SCase
    {
        const char* what;
        std::function<bool(float, float)> wet;
        float bearing;
        float distance;
        float reaim;
        bool turned;
    };
    // Bearing measured from -z: a turn of -18 degrees shows as +18.
    auto sector = [](float low, float high) {
        // The animal stands at the origin, so x and z are also offsets from it. The first 15 m
        // stay dry in any direction.
        return [low, high](float x, float z) {
            const float bearing = std::atan2(x, -z) * 180.0f / std::numbers::pi_v<float>;
            return x * x + z * z > 15.0f * 15.0f && bearing > low && bearing < high;
        };
    };
    // Turns go in steps of 18 degrees to alternate sides. With water from -40 to 30 degrees, 0, 18
    // and -18 are wet and so is -36, but 36 is dry. When enclosed, the probe settles for straight
    // back and a short timer of 0.7 s. Water beyond 78 m causes no turn: the distance drops from
    // 100 to 75 m and the timer in proportion, from 10 to 7.5 s.
    const SCase cases[] = {
        {"lake ahead", sector(-40.0f, 30.0f), 36.0f, 100.0f, 10.0f, true},
        {"enclosed", [](float x, float z) { return x * x + z * z > 15.0f * 15.0f; }, 180.0f, 100.0f, 0.7f,
         true},
        {"water at 80 m", [](float, float z) { return z < -78.0f; }, 0.0f, 75.0f, 7.5f, false},
    };
    for (const SCase& c : cases)
    {
        // Activated on dry ground: the re-aim timer starts at 10 s.
        SetWater([](float, float) { return false; });
        auto probe = MakeAvoid();
        probe->Activate(*rig.agent, nullptr);
        SetWater(c.wet);
        CVector3f direction(0.0f, 0.0f, -1.0f);
        bool turned = false;
        EXPECT_FLOAT_EQ(probe->WaterProbe(*rig.body, direction, turned), c.distance) << c.what;
        EXPECT_NEAR(std::fabs(BearingOf(direction)), std::fabs(c.bearing), 1e-3f) << c.what;
        // Straight back may read as 180 or -180, so the sign is checked just for the other cases.
        if (c.bearing != 180.0f)
        {
            EXPECT_NEAR(BearingOf(direction), c.bearing, 1e-3f) << c.what;
        }
        EXPECT_FLOAT_EQ(probe->GetState().reaimTimer, c.reaim) << c.what;
        EXPECT_EQ(turned, c.turned) << c.what;
    }
}

// The cases bracket two limits: an unseen approach flushes the animal somewhere between 30 and 20
// m, a shot somewhere between 230 and 30 m.
TEST_F(AnimalThreatActionTest, HiddenAnimalFlushesOnlyWhenThePlayerComesCloseOrShoots)
{
    rig.type.canHide = true;
    // The body has touched no ground yet: its material index is -1.
    rig.world.materials[-1] = "Grass";
    world.zone = 7 << 2;
    CPropertyContainer properties;
    properties.SetFloat(CPropertyContainer::MakeKey("HideThreshold"), 2.0f);
    SetFlag(NAnimalAIKeys::WorldState_Defensive(), true);
    struct SCase
    {
        float metres;
        bool shot;
        bool hides;
    };
    const SCase cases[] = {
        {30.0f, false, true}, {20.0f, false, false}, {30.0f, true, false}, {230.0f, true, true}};
    for (const SCase& c : cases)
    {
        world.player.position = CVector3f(0.0f, 210.0f, c.metres);
        world.player.shot = c.shot;
        // A flush alters the tuning, so each case loads its properties into a new action;
        // otherwise the 8 m of one case would carry over to the next.
        auto action = MakeAvoid(properties);
        action->Activate(*rig.agent, nullptr);
        // Activation hides the animal even with the player at 20 m or a shot fired; the decision
        // to flush belongs to Update.
        ASSERT_TRUE(action->GetState().hiding);
        action->Update(*rig.agent, 0.1f, nullptr);
        EXPECT_EQ(action->GetState().hiding, c.hides) << c.metres << " " << c.shot;
        // A flush checks the way up over 8 m until the properties are read again.
        EXPECT_EQ(action->GetTuning().flyBlockerCheckDistance, c.hides ? 30.0f : 8.0f);
    }
}

// Nothing here answers the target with a path. Removing the target before each update shows that
// the action writes a new one rather than leaving the old one in place.
TEST_F(AnimalThreatActionTest, WithoutAPathEveryUpdateChoosesANewTarget)
{
    SetFlag(NAnimalAIKeys::WorldState_Defensive(), true);
    auto action = MakeAvoid();
    action->Activate(*rig.agent, nullptr);
    for (int step = 0; step < 3; ++step)
    {
        rig.agent->GetBlackboard().RemoveValue(NVumAI::TFactoryKey("Desired_AtPosition"));
        EXPECT_EQ(action->Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kRunning);
        // A timer that merely kept running would read 19.9 after the next step of 0.1 s; 20 each
        // time means it was set anew.
        EXPECT_FLOAT_EQ(action->GetState().reaimTimer, 20.0f);
        EXPECT_TRUE(rig.agent->GetBlackboard().GetValue(NVumAI::TFactoryKey("Desired_AtPosition")));
        // Away from the player behind it, within the spread of 22.5 degrees.
        EXPECT_LE(std::fabs(BearingOf(action->GetState().fleeDirection)), 22.5f + 1e-3f);
    }
    SetFlag(NAnimalAIKeys::WorldState_Defensive(), false);
    EXPECT_EQ(action->Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kFinished);
}

// The threat level is written straight into the world state, without the sense. The switch from
// trot to run lies somewhere between 0.5 and 0.9.
TEST_F(AnimalThreatActionTest, AvoidTrotsWhileTheThreatIsLowAndRunsAboveIt)
{
    SetFlag(NAnimalAIKeys::WorldState_Defensive(), true);
    auto action = MakeAvoid();
    action->Activate(*rig.agent, nullptr);
    for (const auto& [threat, trot] : {std::pair{0.5f, true}, std::pair{0.9f, false}})
    {
        NThreatKeys::SetThreatLevel(rig.agent->GetWorldState(), threat);
        action->Update(*rig.agent, 0.1f, nullptr);
        EXPECT_EQ(rig.body->GetTrotFlag(), trot) << threat;
    }
    action->Deactivate(*rig.agent, nullptr);
    EXPECT_FALSE(rig.body->GetTrotFlag());
    EXPECT_EQ(Held("ANIMAL_STOP_FLY"), 1.0f);
}

// Equal minimum and maximum leave no range for the flight time, so the clock readings can be
// exact.
TEST_F(AnimalThreatActionTest, PastTheMinimumFlyTimeTheFlightClockRunsTwiceAsFast)
{
    // SetUp has already made an animal that is not this bird. The agent goes first, then the body
    // lets go of its avatar, and then the body itself is released. Flags must be set after the new
    // animal exists, since they live in its agent's world state.
    rig.agent.reset();
    rig.body->SetAvatar(nullptr);
    rig.body.reset();
    rig.MakeAnimal<CFlyingBird>(CVector3f(0.0f, 210.0f, 0.0f));
    SetFlag(NAnimalAIKeys::WorldState_Defensive(), true);
    CPropertyContainer properties;
    properties.SetFloat(CPropertyContainer::MakeKey("MinFlyTime"), 2.0f);
    properties.SetFloat(CPropertyContainer::MakeKey("MaxFlyTime"), 2.0f);
    auto action = MakeAvoid(properties);
    action->Activate(*rig.agent, nullptr);
    // The take-off check at activation counted its half second.
    EXPECT_FLOAT_EQ(action->GetState().flyTime, 0.5f);
    // Each update lasts 0.5 s: 0.5 becomes 1.0, then 1.5. The third reaches the 2 s minimum and
    // counts double, giving 2.5, which is past the maximum, so the stop key is held.
    const float expected[] = {1.0f, 1.5f, 2.5f};
    for (float flyTime : expected)
    {
        action->Update(*rig.agent, 0.5f, nullptr);
        EXPECT_FLOAT_EQ(action->GetState().flyTime, flyTime);
    }
    EXPECT_EQ(Held("ANIMAL_STOP_FLY"), 1.0f);
}

// The "flee" scene: a deer walks toward a player who stands still; it turns
// attentive, then defensive, and flees round the pond behind it.
TEST_F(AnimalThreatActionTest, FleeSceneAttentiveThenDefensiveRoundThePond)
{
    rig.type.threatFalloffPerSec = 0.02f;
    world.player.position = CVector3f(0.0f, 210.0f, -40.0f);
    // The shore lies 1 m behind the starting point and the player is ahead, so the straight way
    // out leads into the water.
    SetWater([](float x, float z) { return z > -5.0f && std::fabs(x) < 15.0f; });
    auto sense = NVumAI::NewFactoryObject<CThreatenedSense>(world);
    auto watch = Make<CAction_AnimalWatchListen>();
    auto avoid = MakeAvoid();

    std::string trace;
    std::string running = "stroll";
    CVector3f position(0.0f, 210.0f, -6.0f);
    bool attentiveSeen = false;
    bool defensiveSeen = false;
    // The limit of 40 s ends the loop if the animal never turns defensive. Otherwise it stops on
    // the step that activates the avoid action, and `position` stays where the flight begins.
    for (int step = 0; step < 400 && !defensiveSeen; ++step)
    {
        // Walking toward the player at 1 m/s until something is wrong.
        if (running == "stroll")
            position.z -= 0.1f;
        // The body moves before the sense looks, so the state that picks the action belongs to
        // this step's distance.
        rig.body->Teleport(position);
        sense->Evaluate(0.1f, *rig.agent);
        const int32_t state = NThreatKeys::GetThreatState(rig.agent->GetWorldState());
        const std::string wanted = state == 2 ? "avoid" : state == 1 ? "watch" : "stroll";
        if (wanted != running)
        {
            if (wanted == "watch")
                watch->Activate(*rig.agent, nullptr);
            else if (wanted == "avoid")
                avoid->Activate(*rig.agent, nullptr);
            running = wanted;
            char line[96];
            std::snprintf(line, sizeof(line), "t %.1f level %.2f state %d action %s\n",
                          0.1f * float(step + 1), NThreatKeys::GetThreatLevel(rig.agent->GetWorldState()),
                          state, running.c_str());
            trace += line;
        }
        if (running == "watch")
            watch->Update(*rig.agent, 0.1f, nullptr);
        attentiveSeen = attentiveSeen || running == "watch";
        defensiveSeen = running == "avoid";
    }
    // Attaches the list of switches to failures reported from here on.
    SCOPED_TRACE(trace);
    RecordProperty("trace", trace);
    std::printf("flee scene:\n%s", trace.c_str());
    EXPECT_TRUE(attentiveSeen);
    ASSERT_TRUE(defensiveSeen);
    EXPECT_EQ(avoid->Update(*rig.agent, 0.1f, nullptr), NVumAI::CAIPlanningAction::kRunning);
    // Straight away from the player lies the pond: the way taken is dry for
    // 50 m and turned off the straight line.
    const CVector3f way = avoid->GetState().fleeDirection;
    for (float metres = 5.0f; metres <= 50.0f; metres += 5.0f)
    {
        const CVector3f point = position + way * metres;
        EXPECT_GT(rig.world.terrain.GetTerrainHeight(point), 200.0f) << metres;
    }
    // Away from the player is +z, which reads as 180 or -180, hence the inner absolute value. The
    // way must differ from it by at least one turn of 18 degrees: a bearing of -144, for example,
    // differs by 36.
    EXPECT_GT(std::fabs(std::fabs(BearingOf(way)) - 180.0f), 18.0f - 1e-3f);
}
