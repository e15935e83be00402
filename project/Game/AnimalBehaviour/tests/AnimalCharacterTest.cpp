/*
 * Drives an animal body by hand, one phase or update at a time, and checks what it does to its
 * look-at point, corpse, sounds, antlers and keys. There is no animation system behind it: a test
 * names the state it wants, and the recording body passes that to the handler for state changes.
 * Fakes for sounds, antlers, debug drawing and look events keep what they are given, so the checks
 * read the fakes as well as the body. The last tests leave the fixture and cover grid conversion,
 * the way from an agent to its animal, and the choice of body by kind.
 */
#include "AnimalBodyTestSupport.h"

#include "Base/EventChannel.h"
#include "Base/EventHandler.h"
#include "Base/Hash.h"
#include "Base/SendEvent.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalBodyMaker.h"
#include "Game/Character/AgentCharacter.h"
#include "Game/AnimalBehaviour/AnimalCharacterSounds.h"
#include "Game/AnimalBehaviour/AnimalComponent.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Character/CharacterInfo.h"
#include "Graphics/ModelInstanceManager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

using NAnimalBodyTest::CTestAnimalWorld;
using NAnimalBodyTest::DeerDescription;

namespace NAnimalCharacterTest
{
// Writes down each phase step the body takes.
class CRecordingAnimal final : public CAnimalCharacter
{
public:
    using CAnimalCharacter::CAnimalCharacter;
    void OnPhaseStep(const char* step) override { steps.emplace_back(step); }
    // Calls the state handler directly with the id made from the name. The false leaves out the
    // flag that a later test passes as true to get ghost mode.
    void Enter(const char* state) { OnBaseLayerStateChanged(NAnimationSystem::StateIdString(state), false); }
    std::vector<std::string> steps;
};

// Hears the two corpse look events for as long as it lives. The global event system must be set
// before one is made, and a new listener starts with an empty list.
class CLookEvents final : public NEvent::CEventHandler
{
public:
    CLookEvents()
    {
        // The names are parsed first, since Subscribe works on the channels that the parsed event
        // holds.
        look.Parse("look_at_dead_character");
        clear.Parse("clear_look_at_dead_character");
        look.Subscribe(this);
        clear.Subscribe(this);
    }
    ~CLookEvents() override
    {
        look.Unsubscribe(this);
        clear.Unsubscribe(this);
    }
    void HandleEvent(CEventChannel* channel, void*) override
    {
        // Only two events are subscribed, so a channel that is not in the first belongs to the
        // second.
        heard.push_back(look.Contains(channel) ? "look" : "clear");
    }
    CSendEvent look;
    CSendEvent clear;
    std::vector<std::string> heard;
};

// Keeps the last value of each setting the tests read. The starting values differ from those the
// tests expect, so a setter that was never called shows up: depth starts at -1 because 0 is a real
// result.
class CFakeSoundController final : public IAnimalSoundController
{
public:
    void SetMode(int32_t value) override { mode = value; }
    void SetSlot(int32_t value) override { material = value; }
    void SetInput(int32_t input, float value) override
    {
        // Other inputs are dropped, so they cannot overwrite the depth.
        if (input == CAnimalCharacterSounds::kDepthInput)
            depth = value;
    }
    void SetVelocity(const CVector3f&) override {}
    void SetPosition(const CVector3f& value) override { position = value; }
    int32_t mode = -1;
    int32_t material = -2;
    float depth = -1.0f;
    CVector3f position;
};

class CFakeSoundHost final : public IAnimalSoundHost
{
public:
    bool HasSoundSystem() const override { return running; }
    std::shared_ptr<IAnimalSoundController> CreateController(const CAnimalCharacter&) override
    {
        // Counted before the module is looked at, so refused requests count too. That is how a
        // test can tell a retry from a single request.
        ++asked;
        return moduleReady ? controller : nullptr;
    }
    bool running = true;
    bool moduleReady = false;
    int asked = 0;
    std::shared_ptr<CFakeSoundController> controller = std::make_shared<CFakeSoundController>();
};

// Six points left, four right, a 0.5 m span and 0.1 m palms.
// Records the lines and spheres it is given while on.
class CLookDebugRecorder final : public NGraphicsEngine::IDebugDrawer
{
public:
    bool IsOn() const override { return on; }
    void DrawLine(const CVector3f& from, const CVector3f& to, const float*) override { lines.push_back({from, to}); }
    void DrawSphere(const CVector3f& centre, float radius, const float*) override
    {
        spheres.push_back({centre, radius});
    }
    void DrawCross(const CVector3f&, float, const float*) override {}
    bool on = true;
    std::vector<std::pair<CVector3f, CVector3f>> lines;
    std::vector<std::pair<CVector3f, float>> spheres;
};

// Hands out the same measures on each call, together with two model instances that stay its own.
// It must therefore live as long as a body still uses the features made from it.
class CFixedAntlers final : public IAntlerBuilder
{
public:
    bool GetAntlers(STrophyMeasures& record, CPopulationAnimal&, float weightFraction, SGameModelInstance*& side1,
                    SGameModelInstance*& side2) override
    {
        // Stored ahead of the works check, so the weight is known even for a call that fails.
        givenWeight = weightFraction;
        if (!works)
            return false;
        // Has to run before the values are filled in: it records whether the caller passed a
        // record of zeros.
        clearedBefore = std::all_of(record.values.begin(), record.values.end(), [](float v) { return v == 0.0f; });
        record.values = {0.5f, 1.0f, 6.0f, 0.1f, 0.1f, 0.2f, 0.0f, 4.0f, 0.1f, 0.1f, 0.2f};
        side1 = &halves[0];
        side2 = &halves[1];
        return true;
    }
    bool works = true;
    bool clearedBefore = false;
    float givenWeight = -1.0f;
    SGameModelInstance halves[2];
};
} // namespace NAnimalCharacterTest

using namespace NAnimalCharacterTest;

// Each test gets a deer at 210 m, level with the default ground, with its components made and no
// sound host. The body is not activated; tests that run phases do that themselves.
class AnimalCharacterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The event system is in place before the body is made and stays until the body is gone,
        // and TearDown keeps that order.
        CEventSystem::SetInstance(&events);
        // Model name and size together make the key "deer_male_110" checked further down, and the
        // 110 % also scales the antler lengths.
        description.paperDollModel = "deer_male";
        description.sizePercent = 110;
        body = std::make_shared<CRecordingAnimal>(description, world);
        CreateAnimalComponents(description, *body);
        body->SetSoundHost(nullptr);
        body->Teleport(CVector3f(0.0f, 210.0f, 0.0f));
    }
    void TearDown() override
    {
        body.reset();
        CEventSystem::SetInstance(nullptr);
    }
    // Death takes two parts here. The damage, far above the 100 health, makes the body dead, and
    // the state has to be entered by hand because no animation leads to it.
    void Kill()
    {
        body->TakeDamage(1000.0f, 0, nullptr);
        body->Enter("S_DEAD");
    }

    NTest::CDiagnostics diagnostics;
    CEventSystem events;
    CTestAnimalWorld world;
    SAnimalDescription description = DeerDescription();
    std::shared_ptr<CRecordingAnimal> body;
};

// Whatever the target, the smoothed point must stay 3 to 100 m away, within 45 degrees up or down
// and within 90 degrees to either side of straight ahead.
TEST_F(AnimalCharacterTest, LookAtPointStaysInsideItsCone)
{
    struct SCase
    {
        CVector3f target;
    };
    // Near ahead, far ahead, straight up, straight behind, far to the right.
    const SCase cases[] = {{{0.0f, 210.0f, -1.0f}},
                           {{0.0f, 210.0f, -500.0f}},
                           {{0.0f, 260.0f, -5.0f}},
                           {{0.0f, 210.0f, 40.0f}},
                           {{300.0f, 150.0f, 0.0f}}};
    for (const SCase& c : cases)
    {
        body->SetLookAtTarget(c.target, false);
        // 400 steps of 0.1 s are 40 s, ample at the 10 m/s checked in the next test. The cases
        // share one body, so each starts from where the last one ended.
        for (int i = 0; i < 400; ++i)
            body->UpdateLookAt(0.1f);
        const CVector3f local = body->GetSmoothedLookAt() - body->GetPosition();
        const float distance = local.Length();
        const float elevation = std::atan2(local.y, std::sqrt(local.x * local.x + local.z * local.z));
        // Ahead is -z, so the heading is 0 there and positive towards +x. The target 40 m behind
        // has a heading of 180 degrees and must be held at 90 or less.
        const float heading = std::atan2(local.x, -local.z);
        EXPECT_GE(distance, 3.0f - 1e-3f);
        EXPECT_LE(distance, 100.0f + 1e-3f);
        EXPECT_LE(std::fabs(elevation), std::numbers::pi_v<float> / 4.0f + 1e-3f);
        EXPECT_LE(std::fabs(heading), std::numbers::pi_v<float> / 2.0f + 1e-3f);
    }
}

TEST_F(AnimalCharacterTest, LookAtMovesAtItsRates)
{
    // With true the smoothed point jumps to the target, which gives a known start of 10 m; with
    // false it only sets the goal that UpdateLookAt moves towards.
    body->SetLookAtTarget(CVector3f(0.0f, 210.0f, -10.0f), true);
    body->SetLookAtTarget(CVector3f(0.0f, 210.0f, -50.0f), false);
    body->UpdateLookAt(0.1f);
    // From 10 m ahead towards 50 m at 10 m/s.
    EXPECT_NEAR((body->GetSmoothedLookAt() - body->GetPosition()).Length(), 11.0f, 1e-3f);
    body->SetLookAtTarget(CVector3f(0.0f, 210.0f, -50.0f), true);
    // The jump is exact because 50 m straight ahead lies inside the limits, so nothing is clamped.
    EXPECT_EQ(body->GetSmoothedLookAt(), CVector3f(0.0f, 210.0f, -50.0f));
}

TEST_F(AnimalCharacterTest, LookAtDebugDrawingMarksTheTargetAndTheSmoothedPoint)
{
    CLookDebugRecorder debug;
    world.debugDrawer = &debug;
    debug.on = false;
    body->SetLookAtTarget(CVector3f(0.0f, 212.0f, -20.0f), false);
    body->UpdateLookAt(0.1f);
    EXPECT_TRUE(debug.spheres.empty() && debug.lines.empty()) << "nothing while the switch is off";

    debug.on = true;
    // Setting the target draws the first sphere at once. The line and the second sphere come from
    // UpdateLookAt, which is why the counts are checked after each call.
    body->SetLookAtTarget(CVector3f(0.0f, 212.0f, -20.0f), false);
    ASSERT_EQ(debug.spheres.size(), 1u);
    EXPECT_EQ(debug.spheres[0].first, CVector3f(0.0f, 212.0f, -20.0f));
    EXPECT_FLOAT_EQ(debug.spheres[0].second, 0.2f);
    body->UpdateLookAt(0.1f);
    ASSERT_EQ(debug.lines.size(), 1u);
    ASSERT_EQ(debug.spheres.size(), 2u);
    EXPECT_EQ(debug.lines[0].first, body->GetPosition());
    EXPECT_EQ(debug.lines[0].second, body->GetSmoothedLookAt());
    EXPECT_EQ(debug.spheres[1].first, body->GetSmoothedLookAt());
    EXPECT_FLOAT_EQ(debug.spheres[1].second, 0.2f);
    // The recorder is a local and dies before TearDown releases the body, so the world must not
    // keep pointing to it.
    world.debugDrawer = nullptr;
}

// At 5 m from the corpse the player's height decides: 200.0 gives the look and 200.5 clears it. At
// 2.9 m the look is given even with the player at 260.
TEST_F(AnimalCharacterTest, DeadLookEventsDependOnDistanceAndPlayerHeight)
{
    struct SCase
    {
        float cameraDistance;
        float playerHeight;
        const char* heard;
    };
    const SCase cases[] = {{5.0f, 200.0f, "look"}, {5.0f, 200.5f, "clear"}, {2.9f, 260.0f, "look"}};
    Kill();
    world.hasCamera = true;
    world.hasPlayer = true;
    for (const SCase& c : cases)
    {
        // Made anew for each case, so the one event expected is the one from this update.
        CLookEvents listener;
        // The camera distance is laid out from a point half a metre above the body's position, not
        // from the position itself.
        const CVector3f centre = body->GetPosition() + CVector3f(0.0f, 0.5f, 0.0f);
        world.camera = centre + CVector3f(c.cameraDistance, 0.0f, 0.0f);
        world.player = CVector3f(0.0f, c.playerHeight, 0.0f);
        body->UpdateVisibility(0.1f);
        ASSERT_EQ(listener.heard.size(), 1u) << c.cameraDistance;
        EXPECT_EQ(listener.heard[0], c.heard) << c.cameraDistance << " " << c.playerHeight;
    }
    // Out of view a corpse clears the look and counts its time unseen.
    CLookEvents listener;
    world.boxVisible = false;
    body->UpdateVisibility(0.25f);
    EXPECT_EQ(listener.heard, std::vector<std::string>{"clear"});
    // Exactly this one step of 0.25 s, so the three updates in view have added nothing to it. The
    // visible time falls back to 0 in the same update.
    EXPECT_FLOAT_EQ(body->GetOutOfViewTime(), 0.25f);
    EXPECT_EQ(body->GetVisibleTime(), 0.0f);
}

// The hit reaction time serves as the probe: it starts at 0.3 and loses 0.1 only when the phase
// really runs. Being inactive and being outside RUN each have to stop it alone.
TEST_F(AnimalCharacterTest, PhasesRunOnlyWhileActiveInRun)
{
    body->SetHitReactionTime(CAnimalCharacter::kHitReactionTime);
    body->UpdatePhase(0, 0.1f);
    EXPECT_FLOAT_EQ(body->GetHitReactionTime(), 0.3f) << "inactive";
    body->Activate();
    world.running = false;
    body->UpdatePhase(0, 0.1f);
    EXPECT_FLOAT_EQ(body->GetHitReactionTime(), 0.3f) << "outside RUN";
    world.running = true;
    body->UpdatePhase(0, 0.1f);
    EXPECT_FLOAT_EQ(body->GetHitReactionTime(), 0.2f);
}

TEST_F(AnimalCharacterTest, HitReactionCountsDownInPhaseZeroOnly)
{
    body->Activate();
    body->SetHitReactionTime(CAnimalCharacter::kHitReactionTime);
    // These are the other phases of a frame. If one of them counted as well, the time would run
    // out too fast.
    for (int phase : {-1, 1, 2, 3, 4})
        body->UpdatePhase(phase, 0.1f);
    EXPECT_FLOAT_EQ(body->GetHitReactionTime(), 0.3f);
    body->UpdatePhase(0, 0.1f);
    EXPECT_FLOAT_EQ(body->GetHitReactionTime(), 0.2f);
    // A step longer than the 0.2 s left must stop at 0 and not go negative.
    body->UpdatePhase(0, 1.0f);
    EXPECT_EQ(body->GetHitReactionTime(), 0.0f);
}

// The freeze has two stages: phase 0 counts the time in the dead state until it is due, and
// UpdatePostFrame then carries it out.
TEST_F(AnimalCharacterTest, CorpseFreezesOnTheMainThreadAfterItsTimeInDead)
{
    CAnimalType type;
    type.freezeRagdollTime = 0.5f;
    body->ApplyAnimalType(type);
    body->Activate();
    Kill();
    // Counted once a frame, until the freeze is due.
    for (int frame = 0; frame < 5; ++frame)
        for (int phase = -1; phase <= 4; ++phase)
            body->UpdatePhase(phase, 0.1f);
    // Five frames of six phases each give 0.5 s and not 3.0 s, so only one phase per frame may add
    // its 0.1 s. That just reaches the freeze time of 0.5 set above.
    EXPECT_NEAR(body->GetTimeInDead(), 0.5f, 1e-5f);
    body->UpdatePhase(0, 0.1f);
    EXPECT_NEAR(body->GetTimeInDead(), 0.5f, 1e-5f) << "no more once due";
    EXPECT_FALSE(body->IsCorpseFrozen()) << "the freeze waits for the main thread";
    body->UpdatePostFrame();
    EXPECT_TRUE(body->IsCorpseFrozen());
    // A dead body lying still skips the ground probe.
    world.groundMaterial = 3;
    // The world now offers material 3, so a probe would show up as 3; the body must keep -1.
    body->UpdatePhase(2, 0.1f);
    EXPECT_EQ(body->GetGroundMaterial(), -1);
}

// Kinds 1 and 3 share one controller while alive and kind 2 has its own. In S_DEAD the kind no
// longer matters and they all get the floating one.
TEST_F(AnimalCharacterTest, ControllerKeysByKindAndDeath)
{
    struct SCase
    {
        int32_t kind;
        uint32_t alive;
    };
    const SCase cases[] = {{1, CAnimalComponent::AnimalControllerKey()},
                           {3, CAnimalComponent::AnimalControllerKey()},
                           {2, CAnimalComponent::LandBirdControllerKey()}};
    // The key is the hash of the class name with seed 0, over its 17 characters without the
    // closing zero.
    EXPECT_EQ(CAnimalComponent::AnimalControllerKey(), HashLittle("CAnimalController", 17, 0));
    for (const SCase& c : cases)
    {
        const SAnimalDescription kind = DeerDescription(c.kind);
        CRecordingAnimal animal(kind, world);
        CreateAnimalComponents(kind, animal);
        const CAnimalComponent& component = *animal.GetAnimalComponent();
        EXPECT_EQ(component.GetControllerKey(NAnimalAIKeys::S_STD_IDLE()), c.alive) << c.kind;
        EXPECT_EQ(component.GetControllerKey(NAnimalAIKeys::S_DEAD()),
                  CAnimalComponent::FloatingControllerKey());
        EXPECT_TRUE(component.RunsInJobs());
    }
}

// Phase 1 makes the sounds once there is a sound system, and asks for a controller again on each
// run until it gets one.
TEST_F(AnimalCharacterTest, SoundsFollowTheDepthAndWaitForTheirModule)
{
    CFakeSoundHost host;
    host.running = false;
    body->SetSoundHost(&host);
    body->Activate();
    body->UpdatePhase(1, 0.1f);
    EXPECT_EQ(body->GetSounds(), nullptr) << "no sound system, no sounds";

    host.running = true;
    // The depth is counted down from a height of 200, so 195 gives the 5.0 expected below and 200
    // gives 0.
    body->Teleport(CVector3f(0.0f, 195.0f, 0.0f));
    body->UpdatePhase(1, 0.1f);
    ASSERT_NE(body->GetSounds(), nullptr);
    EXPECT_EQ(body->GetSounds()->GetController(), nullptr);
    host.moduleReady = true;
    body->SetGroundMaterial(4);
    body->UpdatePhase(1, 0.1f);
    // One request was refused and one granted. The run without a sound system asked for nothing,
    // or this would be 3.
    EXPECT_EQ(host.asked, 2) << "retried the next frame";
    EXPECT_EQ(host.controller->mode, 0);
    EXPECT_EQ(host.controller->material, 4);
    EXPECT_FLOAT_EQ(host.controller->depth, 5.0f);
    body->Teleport(CVector3f(0.0f, 200.0f, 0.0f));
    body->UpdatePhase(1, 0.1f);
    EXPECT_EQ(host.controller->depth, 0.0f);
    // Still 2: a body that has its controller does not ask again.
    EXPECT_EQ(host.asked, 2);
}

TEST_F(AnimalCharacterTest, TeleportInternalsKeyAndStateQueries)
{
    CMatrix4f turned;
    turned.SetRotationY(1.0f);
    turned.SetTranslation(CVector3f(1.0f, 2.0f, 3.0f));
    body->GetBase().SetWorldTransform(turned);
    // Called directly and not through Enter, because the true is what turns ghost mode on.
    body->OnBaseLayerStateChanged(NAnimalAIKeys::S_STD_IDLE(), true);
    EXPECT_TRUE(body->IsGhostMode());
    body->Teleport(CVector3f(5.0f, 211.0f, -7.0f));
    // A pure translation, so Teleport must drop the rotation set above as well as end ghost mode.
    CMatrix4f expected;
    expected.SetTranslation(CVector3f(5.0f, 211.0f, -7.0f));
    EXPECT_EQ(body->GetWorldMatrix(), expected);
    EXPECT_FALSE(body->IsGhostMode());

    // Model name, an underscore and the size in percent, hashed without the closing zero.
    const char* text = "deer_male_110";
    EXPECT_EQ(body->GetInternalsKey(), HashLittle(text, std::strlen(text), 0));

    EXPECT_FALSE(body->IsDying());
    body->Enter("S_CHARGE_TO_TROTT");
    EXPECT_TRUE(body->IsCharging());
    // The state alone makes the body dying. Lying dead also needs the health gone, which the 150
    // damage against 100 health brings about.
    body->Enter("S_DIE_LYING_DOWN");
    EXPECT_TRUE(body->IsDying());
    EXPECT_FALSE(body->IsLyingDead()) << "alive";
    body->TakeDamage(150.0f, 0, nullptr);
    EXPECT_TRUE(body->IsLyingDead());
    EXPECT_TRUE(body->IsDead());
    EXPECT_EQ(body->GetPreviousHealth(), body->GetHealth());
}

TEST_F(AnimalCharacterTest, AntlersGiveTheFirstTrophyScore)
{
    CAnimalPopulationManager manager;
    CAnimalType type;
    CAnimalPopulation population(manager, 1, type, 1, 0, "", {}, {});
    // The entry belongs to the population, so that has to stay alive while the body refers to it.
    CPopulationAnimal& entry = *population.GetAnimals()[0];
    CFixedAntlers antlers;
    body->SetPopulationEntry(&entry);
    body->SetAntlerBuilder(&antlers);
    ASSERT_TRUE(body->AttachFeatures(2, "head", "antlers", false, false, 1.0f, 3.0f));
    EXPECT_TRUE(antlers.clearedBefore);
    EXPECT_FLOAT_EQ(antlers.givenWeight, entry.GetAnimalWeightFraction());
    EXPECT_TRUE(entry.trophyMeasured);
    // The 10 points are 6 on one side and 4 on the other, and the last argument is added on top:
    // 0.25 + 3.0 = 3.25.
    EXPECT_FLOAT_EQ(entry.trophyScore, 10.0f * 0.025f + 3.0f);
    // The lengths grow with the body's 110 %; counts and circumferences do not.
    const float expected[11] = {0.55f, 1.0f, 6.0f, 0.11f, 0.11f, 0.2f, 0.0f, 4.0f, 0.11f, 0.11f, 0.2f};
    for (size_t i = 0; i < 11; ++i)
        EXPECT_FLOAT_EQ(entry.trophy.values[i], expected[i]) << i;
    // A marker value: had the second call measured again, it would be overwritten, and the 50.0
    // passed there would show in the score.
    entry.trophy.values[0] = 9.0f;
    ASSERT_TRUE(body->AttachFeatures(2, "head", "antlers", true, false, 1.0f, 50.0f));
    EXPECT_FLOAT_EQ(entry.trophyScore, 10.0f * 0.025f + 3.0f) << "only the first measures";
    EXPECT_FLOAT_EQ(entry.trophy.values[0], 9.0f);
    ASSERT_EQ(body->GetFeatures().size(), 2u);
    EXPECT_EQ(body->GetFeatures()[0].instance, &antlers.halves[0]);
    EXPECT_EQ(body->GetFeatures()[1].instance, &antlers.halves[1]) << "the mirrored feature is the second half";
    EXPECT_FALSE(body->GetFeatures()[1].owned) << "the halves stay the builder's";
    // Hidden with the body, shown with it again.
    body->SetVisible(true);
    // Hiding has to reach the instances of the features too, although the body does not own them.
    body->SetVisible(false);
    EXPECT_FALSE(antlers.halves[1].flags & SGameModelInstance::kVisible);
    body->SetVisible(true);
    EXPECT_TRUE(antlers.halves[1].flags & SGameModelInstance::kVisible);
    // When the builder fails, the call fails and the list stays at two features.
    antlers.works = false;
    EXPECT_FALSE(body->AttachFeatures(2, "head", "antlers", false, false, 1.0f, 3.0f));
    EXPECT_EQ(body->GetFeatures().size(), 2u);
    EXPECT_FALSE(body->AttachFeatures(7, "head", "antlers", false, false, 1.0f, 3.0f)) << "no such kind";
}

TEST_F(AnimalCharacterTest, UnmeasuredAntlersWithoutASpanStoreNothing)
{
    CAnimalPopulationManager manager;
    CAnimalType type;
    CAnimalPopulation population(manager, 1, type, 1, 0, "", {}, {});
    CPopulationAnimal& entry = *population.GetAnimals()[0];
    CFixedAntlers antlers;
    body->SetAntlerBuilder(&antlers);
    // A working builder is not enough: antlers are refused while the body has no population entry.
    EXPECT_FALSE(body->AttachFeatures(2, "head", "antlers", false, false, 1.0f, 3.0f)) << "no population entry";
    body->SetPopulationEntry(&entry);
    struct CNoSpan final : IAntlerBuilder
    {
        bool GetAntlers(STrophyMeasures& record, CPopulationAnimal&, float, SGameModelInstance*& side1,
                        SGameModelInstance*& side2) override
        {
            // Gives points but leaves the span in values[0] untouched, so a record that is not all
            // zeros still goes unstored. The true return with null halves makes AttachFeatures
            // succeed even so.
            record.values[2] = 6.0f;
            side1 = side2 = nullptr;
            return true;
        }
    } noSpan;
    body->SetAntlerBuilder(&noSpan);
    EXPECT_TRUE(body->AttachFeatures(2, "head", "antlers", false, false, 1.0f, 3.0f));
    EXPECT_FALSE(entry.trophyMeasured);
    EXPECT_FLOAT_EQ(entry.trophyScore, 0.0f);
}

TEST(AnimalWorldGrid, GridPointsBecomeWorldPoints)
{
    CTestAnimalWorld world;
    // Rises along x only, so the height checked below also shows that the ground is sampled at the
    // converted point: 8192 * 0.001 = 8.192 above 200.
    world.terrain.height = [](float x, float) { return 200.0f + x * 0.001f; };
    const CVector3f point = NAnimalWorld::GridToWorld(world, 0.75f, 0.25f);
    // Both results fit a square of 32768 m centred on the origin, with z running against the
    // second grid value: (0.75 - 0.5) * 32768 and (0.5 - 0.25) * 32768 are both 8192.
    EXPECT_FLOAT_EQ(point.x, 8192.0f);
    EXPECT_FLOAT_EQ(point.z, 8192.0f);
    EXPECT_FLOAT_EQ(point.y, 200.0f + 8.192f);
}

// The lookup must give null at each missing step: an avatar without a body, and an agent without
// an avatar.
TEST(AgentAnimalCharacter, FoundOnlyBehindAnAvatarWithAnAnimalBody)
{
    NAnimalBodyTest::CAnimalAgentRig rig;
    rig.MakeAnimal(CVector3f(0.0f, 210.0f, 0.0f));
    EXPECT_EQ(GetAgentAnimalCharacter(*rig.agent), rig.body.get());
    CAgentAvatar bare;
    rig.agent->SetAvatar(&bare);
    EXPECT_EQ(GetAgentAnimalCharacter(*rig.agent), nullptr);
    // This also takes the agent off the local avatar, which is destroyed before the rig.
    rig.agent->SetAvatar(nullptr);
    EXPECT_EQ(GetAgentAnimalCharacter(*rig.agent), nullptr);
}

namespace NAnimalCharacterTest
{
// The maker that other kinds are passed on to. It makes nothing and only notes the kind, so a null
// result together with a noted kind means the request came through here.
class COtherBodies final : public IAgentBodyMaker
{
public:
    std::shared_ptr<IAgentBody> CreateBody(SAgentCharacterData&, int32_t kind) override
    {
        asked.push_back(kind);
        return nullptr;
    }
    void AddToWorld(IAgentBody&) override {}
    void RemoveFromWorld(IAgentBody&) override {}
    std::vector<int32_t> asked;
};
} // namespace NAnimalCharacterTest

TEST(AnimalBodyMaker, AnimalKindsGetAnimalBodiesOthersGoOn)
{
    CTestAnimalWorld world;
    COtherBodies others;
    CAnimalBodyMaker maker(world, others);
    CCharacterInfo info;
    // The 80 differs from the 100 in DeerDescription, so the health found on the body must come
    // from the data given here.
    info.health = 80.0f;
    SAgentCharacterData agent;
    agent.description = &info;
    agent.health = 80.0f;
    agent.damageFactors[0] = 0.25f;
    for (int32_t kind : {1, 2, 3})
    {
        std::shared_ptr<IAgentBody> body = maker.CreateBody(agent, kind);
        ASSERT_NE(body, nullptr);
        std::shared_ptr<CRtti> character = body->GetCharacter();
        // Checked with ASSERT because the static_cast below does no check of its own.
        ASSERT_TRUE(character && character->IsKindOf(CAnimalCharacter::StaticClassId()));
        const auto& animal = static_cast<const CAnimalCharacter&>(*character);
        EXPECT_EQ(animal.GetAnimalKind(), kind);
        EXPECT_EQ(animal.GetHealth(), 80.0f);
        EXPECT_EQ(animal.GetMaxHealth(), 80.0f) << "the team's health";
        // The damage factor in slot 0 arrives unchanged as the protection of armour 0.
        EXPECT_EQ(animal.GetArmour(0).protection, 0.25f) << "the team's bullet armour";
        EXPECT_TRUE(animal.IsInitialised());
    }
    EXPECT_EQ(maker.CreateBody(agent, 4), nullptr);
    // Exactly one entry, so kinds 1 to 3 were never passed on.
    EXPECT_EQ(others.asked, std::vector<int32_t>{4});
}
