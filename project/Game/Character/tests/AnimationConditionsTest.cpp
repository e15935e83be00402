/*
 * Tests the animation state machine's conditions, from creation by class name to the answers they
 * give for a character. A condition is filled from a property container, then evaluated against a
 * machine instance whose owner is a character with a fake animation source. The tests set the
 * character's motion, health, layers or physics proxy directly and compare the answer, often right
 * at the limit and again without an owner. Conditions that cast rays or need ground contact use a
 * fixture with a floor and a wall. The registry, the physics system and the random generators are
 * shared state, so tests set them up themselves and do not rely on what ran before.
 */
#include "AnimationStateTestSupport.h"

#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/Vector.h"
#include "Game/Animation/StateMachineRegistry.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/Conditions/AnimationConditions.h"
#include "Game/Character/Conditions/CharacterConditions.h"
#include "Game/Character/Conditions/RayCastConditions.h"
#include "Graphics/CameraManager.h"
#include "Physics/PfxCharacterInstance.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <functional>
#include <numbers>

using namespace NAnimationSystem;
using namespace NAnimationStateTest;

namespace NAnimationConditionsTest
{
// The player's kind of character running a machine.
struct SConditionPlayerRun
{
    // Both links are needed: the instance reaches the character through its owner, and the
    // character reaches layers, bones and times through its animation source.
    SConditionPlayerRun()
    {
        SetInstanceOwner(instance, &player.GetBase());
        player.GetBase().SetAnimationSource(&source);
    }
    // The instance and the player keep pointers to other members of this object, so a copy would
    // point back into the original.
    SConditionPlayerRun(const SConditionPlayerRun&) = delete;
    SConditionPlayerRun& operator=(const SConditionPlayerRun&) = delete;

    // Has to stay above the instance, whose initialiser reads it.
    std::shared_ptr<CStateMachine> machine = std::make_shared<CStateMachine>();
    CStateMachineInstance instance{machine};
    CCharacter player;
    CFakeAnimationSource source;
};

} // namespace NAnimationConditionsTest

using NAnimationConditionsTest::SConditionPlayerRun;

namespace
{
PropertyIdString ConditionTestKey(const char* name) { return CPropertyContainerIdString::MakeKey(name); }

// Builds a condition the way a file would, through Load and not through setters. Load runs even
// when no keys are given, so passing {} tests the defaults for absent keys.
template <class TCondition>
std::shared_ptr<CCondition> MakeLoadedCondition(const std::function<void(CPropertyContainerIdString&)>& keys)
{
    auto condition = std::make_shared<TCondition>("C_TEST");
    CPropertyContainerIdString settings;
    if (keys)
        keys(settings);
    condition->Load(settings);
    return condition;
}

// Each name must equal what the class reports as its type id, and the length of this table is the
// live count expected below. A name added here needs a registered class.
const char* const kAnimationConditionClassNames[] = {
    "CAnimationFinishCondition",
    "CAnimationFinishConditionAC",
    "CLayerIsBlendFinished",
    "CUpperBodyAnimationFinished",
    "CLeftArmAnimationFinished",
    "CHeadAnimationFinishedAC",
    "CInputMagnitudeCondition",
    "CRealInputMagnitudeCondition",
    "CRealInputMagnitudeConditionAC",
    "CMovementInputCondition",
    "CDashEnabledCondition",
    "CViewPitchCondition",
    "CInputRotationDiff",
    "CInputRotationDiffAC",
    "CDistanceToTargetCondition",
    "CCharacterIsAliveCondition",
    "CRandomSuccessChance",
    "CRandomSuccessChanceAC",
    "CRandomTimeAC",
    "CForwardRayCastFanCondition",
    "CRayCastCondition",
    "CRayCastFanCondition",
    "CObjectInFrontCondition",
    "CRagdollVelocityCondition",
    "CRagdollVelocityConditionAC",
    "CAnimatedModelAnimationFinishCondition",
    "CWeaponAnimationFinishCondition",
    "CAnimationRuleFinishCondition",
    "CRightArmAnimationFinished",
    "CFeathersAnimationFinishedAC",
    "CLayerIsInStateCondition",
    "CGroundContactCondition",
    "CInAirCondition",
    "CReelLandCondition",
    "CFallDamageCondition",
    "CHeightOverGroundCondition",
    "CHeightOverGroundConditionAC",
    "CAtSeaLevelCondition",
    "CVerticalSpeedCondition",
    "CHorizontalSpeedCondition",
    "CAnimalIsWoundedAC",
    "CStumbleThresholdReached",
    "CEquipedWeaponRequiresPump",
    "CPlayerIsAutoAimingCondition",
    "CAttachedToSmartObjectCondition",
    "CHitDirectionCondition",
};
} // namespace

TEST(AnimationConditions, EveryClassIsCreatedByItsNameAndCounted)
{
    CStateMachineRegistry registry;
    CStateMachineRegistry::SetInstance(&registry);
    CCharacterManager::RegisterAnimationConditions();
    // A baseline, so that conditions alive before this test do not disturb the count.
    const int32_t before = GetLiveAnimationConditionCount();
    {
        // The machine keeps the conditions made for it. The local pointer in the loop is gone
        // after each pass, yet the count stays up until this block ends and the machine with it.
        CStateMachine machine;
        for (const char* name : kAnimationConditionClassNames)
        {
            auto condition = registry.CreateCondition(ConditionTypeIdString(name), "C_ONE", machine);
            ASSERT_TRUE(condition) << name;
            EXPECT_STREQ(condition->GetTypeId().c_str(), name);
            EXPECT_EQ(condition->GetName(), ConditionIdString("C_ONE"));
        }
        EXPECT_EQ(GetLiveAnimationConditionCount(),
                  before + static_cast<int32_t>(std::size(kAnimationConditionClassNames)));
    }
    EXPECT_EQ(GetLiveAnimationConditionCount(), before);
    EXPECT_TRUE(UnregisterAnimationConditionTypes());
    // Already removed by the call above, so the second attempt reports false. Once no registry is
    // installed, the same call reports true again.
    EXPECT_FALSE(CRandomTimeAC::UnregisterType());
    CStateMachineRegistry::SetInstance(nullptr);
    EXPECT_TRUE(CRandomTimeAC::UnregisterType());
}

TEST(AnimationConditions, TestsOfInputMotionAndHealth)
{
    // One radian in degrees, 180 / pi. Files give the threshold in degrees, so the two cases that
    // use this compare against -1 and 1 rad.
    constexpr float kQuarterTurnDegrees = 57.29578f;
    struct SCase
    {
        const char* name;
        std::shared_ptr<CCondition> condition;
        std::function<void(SConditionPlayerRun&)> setup;
        bool expected;
    };
    const SCase cases[] = {
        {"raw input above", MakeLoadedCondition<CInputMagnitudeCondition>([](auto& c) {
             // The raw input (0.6, 0.8) has length 1, which is above 0.5. Without an IsLowerLimit
             // key the limit is a lower one.
             c.SetFloat(ConditionTestKey("InputLimit"), 0.5f);
         }),
         [](SConditionPlayerRun& r) {
             r.player.GetMotion().rawInput = {0.6f, 0.8f};
         },
         true},
        {"raw input below an upper limit", MakeLoadedCondition<CInputMagnitudeCondition>([](auto& c) {
             c.SetFloat(ConditionTestKey("InputLimit"), 0.5f);
             // With 0 the limit becomes an upper one: the same length of 1 is not below 0.5.
             c.SetInt(ConditionTestKey("IsLowerLimit"), 0);
         }),
         [](SConditionPlayerRun& r) {
             r.player.GetMotion().rawInput = {0.6f, 0.8f};
         },
         false},
        {"magnitude at the limit", MakeLoadedCondition<CRealInputMagnitudeCondition>([](auto& c) {
             // Here the limit itself does not count, so 0.5 against 0.5 fails.
             c.SetFloat(ConditionTestKey("InputLimit"), 0.5f);
         }),
         [](SConditionPlayerRun& r) { r.player.GetMotion().inputMagnitude = 0.5f; }, false},
        {"distance at the limit", MakeLoadedCondition<CDistanceToTargetCondition>([](auto& c) {
             // The player stands at the origin, so (3, 0, 4) is exactly 5 away. Unlike the input
             // magnitude above, a distance equal to the lower limit passes, and the upper limit in
             // the next case then fails at the same 5.
             c.SetFloat(ConditionTestKey("DistanceLimit"), 5.0f);
         }),
         [](SConditionPlayerRun& r) {
             r.player.GetMotion().aimPoint = {3.0f, 0.0f, 4.0f};
         },
         true},
        {"distance below an upper limit", MakeLoadedCondition<CDistanceToTargetCondition>([](auto& c) {
             c.SetFloat(ConditionTestKey("DistanceLimit"), 5.0f);
             c.SetInt(ConditionTestKey("IsLowerLimit"), 0);
         }),
         [](SConditionPlayerRun& r) {
             r.player.GetMotion().aimPoint = {3.0f, 0.0f, 4.0f};
         },
         false},
        {"movement along the direction", MakeLoadedCondition<CMovementInputCondition>([](auto& c) {
             // The direction is normalised when loaded, so (0, 2) acts as (0, 1). The input lies
             // 0.7 along it, above the limit of 0.5.
             c.SetVec2(ConditionTestKey("Direction"), CVector2f(0.0f, 2.0f));
             c.SetFloat(ConditionTestKey("InputLimit"), 0.5f);
         }),
         [](SConditionPlayerRun& r) {
             r.player.GetMotion().movementInput = {0.0f, 0.7f};
         },
         true},
        {"dash", MakeLoadedCondition<CDashEnabledCondition>({}),
         [](SConditionPlayerRun& r) { r.player.GetMotion().dashEnabled = true; }, true},
        {"not dash",
         MakeLoadedCondition<CDashEnabledCondition>([](auto& c) { c.SetInt(ConditionTestKey("NOT"), 1); }),
         [](SConditionPlayerRun& r) { r.player.GetMotion().dashEnabled = true; }, false},
        {"pitch above degrees", MakeLoadedCondition<CViewPitchCondition>([](auto& c) {
             // The limit is in degrees and the pitch in radians: 30 degrees are about 0.524, so
             // 0.6 is above it.
             c.SetFloat(ConditionTestKey("AngleLimit"), 30.0f);
         }),
         [](SConditionPlayerRun& r) { r.player.GetMotion().viewPitch = 0.6f; }, true},
        {"input along the reference", MakeLoadedCondition<CInputRotationDiff>({}),
         [](SConditionPlayerRun& r) {
             // This input is the reference direction itself. Its angle is 0, which does not pass
             // the default threshold.
             r.player.GetMotion().movementInput = {0.0f, -1.0f};
         },
         false},
        {"input (1, 0) below -1 rad", MakeLoadedCondition<CInputRotationDiff>([=](auto& c) {
             // A negative threshold asks for an angle below it. Input (1, 0) is a quarter turn
             // from the reference and counts as negative, about -1.57, so it is below -1 rad here
             // and not above 1 rad in the next case.
             c.SetFloat(ConditionTestKey("RotationThreshold"), -kQuarterTurnDegrees);
         }),
         [](SConditionPlayerRun& r) {
             r.player.GetMotion().movementInput = {1.0f, 0.0f};
         },
         true},
        {"input (1, 0) above 1 rad", MakeLoadedCondition<CInputRotationDiffAC>([=](auto& c) {
             c.SetFloat(ConditionTestKey("RotationThreshold"), kQuarterTurnDegrees);
         }),
         [](SConditionPlayerRun& r) {
             r.player.GetMotion().movementInput = {1.0f, 0.0f};
         },
         false},
        {"alive", MakeLoadedCondition<CCharacterIsAliveCondition>({}), [](SConditionPlayerRun&) {}, true},
        {"health 0 is not alive", MakeLoadedCondition<CCharacterIsAliveCondition>({}),
         [](SConditionPlayerRun& r) { r.player.SetHealth(0.0f); }, false},
        {"health 0 is dead", MakeLoadedCondition<CCharacterIsAliveCondition>([](auto& c) {
             // Swaps the answer to true for a dead character. It does not swap the answer for a
             // missing owner, which stays false.
             c.SetInt(ConditionTestKey("DeadCondition"), 1);
         }),
         [](SConditionPlayerRun& r) { r.player.SetHealth(0.0f); }, true},
        {"chance 100 always", MakeLoadedCondition<CRandomSuccessChance>([](auto& c) {
             c.SetFloat(ConditionTestKey("SuccessChance"), 100.0f);
         }),
         [](SConditionPlayerRun&) {}, true},
    };
    for (const SCase& c : cases)
    {
        // A new run for each case keeps one case's motion or health from reaching the next.
        SConditionPlayerRun run;
        c.setup(run);
        EXPECT_EQ(c.condition->Evaluate(run.instance), c.expected) << c.name;
        // Without an owner the answer is false even where a flag turns the test round, as in the
        // NOT, DeadCondition and upper limit cases.
        SetInstanceOwner(run.instance, nullptr);
        // Random draws need no owner.
        if (std::string(c.name) != "chance 100 always")
        {
            EXPECT_FALSE(c.condition->Evaluate(run.instance)) << c.name << " without an owner";
        }
    }
}

TEST(AnimationConditions, PlayerOnlyTestsRefuseOtherCharacters)
{
    // An owner that is not the player's kind of character. Its input and layers are filled in, so
    // that the false answers come from the kind of owner and not from missing data.
    SCharacterRun animal;
    animal.Motion().rawInput = {1.0f, 0.0f};
    animal.Motion().inputMagnitude = 1.0f;
    animal.source.layersFinished = {true, true, true, true};
    EXPECT_FALSE(MakeLoadedCondition<CInputMagnitudeCondition>({})->Evaluate(animal.instance));
    EXPECT_FALSE(MakeLoadedCondition<CRealInputMagnitudeCondition>({})->Evaluate(animal.instance));
    // The AC variant accepts this character with the very same input that the player's variant
    // refuses.
    EXPECT_TRUE(MakeLoadedCondition<CRealInputMagnitudeConditionAC>({})->Evaluate(animal.instance));
    EXPECT_FALSE(MakeLoadedCondition<CUpperBodyAnimationFinished>({})->Evaluate(animal.instance));
    EXPECT_TRUE(MakeLoadedCondition<CHeadAnimationFinishedAC>({})->Evaluate(animal.instance));
    EXPECT_FALSE(MakeLoadedCondition<CCharacterIsAliveCondition>({})->Evaluate(animal.instance));
}

TEST(AnimationConditions, LayerTestsAskTheAnimationControl)
{
    SConditionPlayerRun run;
    const auto finished = MakeLoadedCondition<CAnimationFinishCondition>({});
    const auto layerTwo = MakeLoadedCondition<CAnimationFinishConditionAC>(
        [](auto& c) { c.SetInt(ConditionTestKey("Layer"), 2); });
    const auto beyond = MakeLoadedCondition<CAnimationFinishConditionAC>(
        [](auto& c) { c.SetInt(ConditionTestKey("Layer"), 9); });
    const auto blend =
        MakeLoadedCondition<CLayerIsBlendFinished>([](auto& c) { c.SetInt(ConditionTestKey("Layer"), 1); });
    const auto leftArm = MakeLoadedCondition<CLeftArmAnimationFinished>({});
    EXPECT_FALSE(finished->Evaluate(run.instance));
    // Layer 1 is the one layer not finished, and below it is the one layer whose blend is. A
    // condition that reads the wrong list or the wrong layer therefore gives the wrong answer.
    run.source.layersFinished = {true, false, true, true};
    run.source.blendsFinished = {false, true, false, false};
    EXPECT_TRUE(finished->Evaluate(run.instance));
    EXPECT_TRUE(layerTwo->Evaluate(run.instance));
    EXPECT_FALSE(beyond->Evaluate(run.instance)) << "a layer the control does not have";
    EXPECT_TRUE(blend->Evaluate(run.instance));
    EXPECT_TRUE(leftArm->Evaluate(run.instance));
    // Without an animation control the finish tests hold.
    run.player.GetBase().SetAnimationSource(nullptr);
    EXPECT_TRUE(finished->Evaluate(run.instance));
    EXPECT_TRUE(beyond->Evaluate(run.instance));
    // The blend test goes the other way: with no control to ask, it does not hold.
    EXPECT_FALSE(blend->Evaluate(run.instance));
}

TEST(AnimationConditions, KeysConvertAsTheFilesWriteThem)
{
    const auto absentChance = MakeLoadedCondition<CRandomSuccessChance>({});
    // The chance is kept as a fraction, so an absent key comes out as 1 percent and a written 50
    // as 0.5.
    EXPECT_NEAR(static_cast<CRandomSuccessChance&>(*absentChance).GetChance(), 0.01f, 1e-7f);
    const auto half = MakeLoadedCondition<CRandomSuccessChance>(
        [](auto& c) { c.SetFloat(ConditionTestKey("SuccessChance"), 50.0f); });
    EXPECT_NEAR(static_cast<CRandomSuccessChance&>(*half).GetChance(), 0.5f, 1e-7f);

    // Save must turn the inner value back into the unit of the file. A pitch limit of 30 degrees
    // is held in radians and has to come out as 30 again. The last entry loads no key, so it shows
    // the default threshold in file units.
    struct SRoundTrip
    {
        std::shared_ptr<CCondition> condition;
        const char* key;
        float written;
    };
    const SRoundTrip trips[] = {
        {half, "SuccessChance", 50.0f},
        {MakeLoadedCondition<CViewPitchCondition>(
             [](auto& c) { c.SetFloat(ConditionTestKey("AngleLimit"), 30.0f); }),
         "AngleLimit", 30.0f},
        {MakeLoadedCondition<CInputRotationDiff>({}), "RotationThreshold", 3.1415927f},
    };
    for (const SRoundTrip& trip : trips)
    {
        CPropertyContainerIdString saved;
        trip.condition->Save(saved);
        float value = 0.0f;
        EXPECT_TRUE(saved.GetFloat(ConditionTestKey(trip.key), value)) << trip.key;
        EXPECT_NEAR(value, trip.written, 1e-4f) << trip.key;
    }
    // The direction is the exception, as it does not come back as written: (3, 4) has length 5 and
    // is saved as (0.6, 0.8).
    const auto direction = MakeLoadedCondition<CMovementInputCondition>(
        [](auto& c) { c.SetVec2(ConditionTestKey("Direction"), CVector2f(3.0f, 4.0f)); });
    CPropertyContainerIdString saved;
    direction->Save(saved);
    CVector2f written;
    EXPECT_TRUE(saved.GetVec2(ConditionTestKey("Direction"), written));
    EXPECT_NEAR(written.x, 0.6f, 1e-6f);
    EXPECT_NEAR(written.y, 0.8f, 1e-6f);
}

TEST(AnimationConditions, RandomDrawsFollowTheSharedSequence)
{
    SConditionPlayerRun run;
    // The generator is shared by all conditions of this class, so it is set to a known state
    // before the draw is checked.
    CRandomSuccessChance::Generator() = 0;
    const auto sure = MakeLoadedCondition<CRandomSuccessChance>(
        [](auto& c) { c.SetFloat(ConditionTestKey("SuccessChance"), 100.0f); });
    EXPECT_TRUE(sure->Evaluate(run.instance));
    // A step from state 0 leaves just the added constant of the generator, which also proves that
    // one evaluation draws once. The bits come from the upper half: 2531011 / 65536 is 38 and a
    // remainder.
    EXPECT_EQ(CRandomSuccessChance::Generator().load(), 2531011u);
    EXPECT_EQ(NPlatform::RandBits(CRandomSuccessChance::Generator().load()), 38);
    // The animal variant has a generator of its own.
    CRandomSuccessChanceAC::Generator() = 0;
    MakeLoadedCondition<CRandomSuccessChanceAC>({})->Evaluate(run.instance);
    EXPECT_EQ(CRandomSuccessChance::Generator().load(), 2531011u);
    EXPECT_EQ(CRandomSuccessChanceAC::Generator().load(), 2531011u);

    // The random time: drawn once, shared, between 2 start - end and end.
    const auto timed = MakeLoadedCondition<CRandomTimeAC>([](auto& c) {
        // With 1 and 2 the lowest draw is 2 * 1 - 2 = 0 and the highest is 2, the bounds checked
        // below.
        c.SetFloat(ConditionTestKey("StartTime"), 1.0f);
        c.SetFloat(ConditionTestKey("EndTime"), 2.0f);
    });
    const auto& random = static_cast<const CRandomTimeAC&>(*timed);
    run.player.GetBase().SetAnimationSource(nullptr);
    EXPECT_TRUE(timed->Evaluate(run.instance));
    // A time of -1 marks that nothing has been drawn yet. The condition holds without a control,
    // as the finish tests do.
    EXPECT_EQ(random.GetDrawnTime(), -1.0f) << "nothing drawn without a control";
    run.player.GetBase().SetAnimationSource(&run.source);
    // The highest possible draw, so the condition holds whatever time was drawn.
    run.source.baseTime = 2.0f;
    EXPECT_TRUE(timed->Evaluate(run.instance));
    const float drawn = random.GetDrawnTime();
    EXPECT_GE(drawn, 0.0f);
    EXPECT_LE(drawn, 2.0f);
    // Just short of the drawn time, so the condition fails. The draw must not change either, or
    // the condition would chase a new time at every evaluation.
    run.source.baseTime = drawn - 0.01f;
    EXPECT_FALSE(timed->Evaluate(run.instance));
    EXPECT_EQ(random.GetDrawnTime(), drawn);
}

// A character standing 2 m in front of a wall (z = -2) on ground (y = 0),
// facing the wall along -z.
class RayCastConditionsTest : public testing::Test
{
protected:
    // Two endless planes: the ground faces up through y = 0, and the wall faces +z, towards the
    // character, at z = -2.
    RayCastConditionsTest()
    {
        CPhysicsSystem::SetInstance(&physics);
        AddPlane(NPlatform::CPhysicsShape::CreatePlane({0.0f, 1.0f, 0.0f}, 0.0f));
        AddPlane(NPlatform::CPhysicsShape::CreatePlane({0.0f, 0.0f, 1.0f}, -2.0f));
    }
    void AddPlane(std::shared_ptr<NPlatform::CPhysicsShape> shape)
    {
        auto body = NPlatform::CPhysicsBody::Create(std::move(shape), 0.0f, NPlatform::SPhysicsTransform(),
                                                    NPlatform::EMotionType::Fixed);
        physics.GetWorld().Add(body);
        // Kept so that the destructor can take the same bodies out of the world before the physics
        // system goes.
        bodies.push_back(body);
    }
    ~RayCastConditionsTest() override
    {
        for (const auto& body : bodies)
            physics.GetWorld().Remove(*body);
        CPhysicsSystem::SetInstance(nullptr);
    }

    CPhysicsSystem physics;
    std::vector<std::shared_ptr<NPlatform::CPhysicsBody>> bodies;
    // Declared last and so destroyed first, while the physics system still exists.
    SConditionPlayerRun run;
};

TEST_F(RayCastConditionsTest, FansAndSingleRaysAnswerTheirIsCloserFlag)
{
    struct SCase
    {
        const char* name;
        std::shared_ptr<CCondition> condition;
        bool expected;
    };
    const auto fan = [](int rays, float distance) {
        return MakeLoadedCondition<CForwardRayCastFanCondition>([=](auto& c) {
            c.SetInt(ConditionTestKey("Rays"), rays);
            c.SetFloat(ConditionTestKey("Distance"), distance);
            c.SetInt(ConditionTestKey("IsCloser"), 1);
        });
    };
    const auto ray = [](CVector3f direction, float distance, int closer) {
        return MakeLoadedCondition<CRayCastCondition>([=](auto& c) {
            c.SetVec3(ConditionTestKey("Direction"), direction);
            c.SetFloat(ConditionTestKey("Distance"), distance);
            c.SetInt(ConditionTestKey("IsCloser"), closer);
        });
    };
    // With IsCloser set, a condition holds when something is hit within the distance. With 0 it
    // holds when nothing is. The wall is 2 m away, so 3 and 2.5 reach it while 1 and 1.5 stop
    // short.
    const SCase cases[] = {
        {"no rays answer !IsCloser", fan(0, 10.0f), false},
        {"one ray straight ahead reaches the wall", fan(1, 3.0f), true},
        {"one ray straight ahead stops short", fan(1, 1.0f), false},
        // Ahead and straight down: the ground 0.25 m below.
        {"two rays, the down one hits", fan(2, 0.5f), true},
        {"ray ahead", ray({0, 0, -1}, 2.5f, 1), true},
        {"ray ahead too short", ray({0, 0, -1}, 1.5f, 1), false},
        {"ray up misses, not closer", ray({0, 1, 0}, 5.0f, 0), true},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.condition->Evaluate(run.instance), c.expected) << c.name;
    // Facing away from the wall (rotated half a turn), the ray ahead misses.
    CMatrix4f turned;
    // Minus one on the x and z axes is a half turn about the vertical, so the character's own -z
    // now points along the world's +z.
    turned.m[0][0] = -1.0f;
    turned.m[2][2] = -1.0f;
    run.player.GetBase().SetWorldTransform(turned);
    EXPECT_FALSE(ray({0, 0, -1}, 2.5f, 1)->Evaluate(run.instance));
    EXPECT_FALSE(fan(1, 3.0f)->Evaluate(run.instance));
    SetInstanceOwner(run.instance, nullptr);
    // This ray held above as a miss with IsCloser 0. A missing owner gives false and is not taken
    // for a miss.
    EXPECT_FALSE(ray({0, 1, 0}, 5.0f, 0)->Evaluate(run.instance)) << "no owner";
}

TEST_F(RayCastConditionsTest, FanBetweenPitchAnglesLooksAheadThenDown)
{
    // The offset lifts the start of the rays by 1 m, which sets the distances used below.
    const auto fan = [](int rays, float distance) {
        return MakeLoadedCondition<CRayCastFanCondition>([=](auto& c) {
            c.SetInt(ConditionTestKey("Rays"), rays);
            c.SetFloat(ConditionTestKey("Distance"), distance);
            c.SetInt(ConditionTestKey("IsCloser"), 1);
            c.SetVec3(ConditionTestKey("Offset"), CVector3f(0.0f, 1.0f, 0.0f));
        });
    };
    // From 1 m up: the wall is 2 m ahead, the ground 1 m down.
    EXPECT_FALSE(fan(0, 10.0f)->Evaluate(run.instance)) << "no rays answer !IsCloser";
    EXPECT_TRUE(fan(1, 2.5f)->Evaluate(run.instance)) << "one ray along the start: ahead";
    EXPECT_FALSE(fan(1, 1.5f)->Evaluate(run.instance));
    // 1.5 m is too short for the wall, as the single ray has just shown, so this hit comes from
    // the second ray and the ground 1 m below.
    EXPECT_TRUE(fan(2, 1.5f)->Evaluate(run.instance)) << "the stop ray points down";
    // 0.9 m is short of both the wall and the ground.
    EXPECT_FALSE(fan(2, 0.9f)->Evaluate(run.instance));
    // Turned half round on its heading, the fan looks away from the wall.
    CMatrix4f turned;
    turned.m[0][0] = -1.0f;
    turned.m[2][2] = -1.0f;
    run.player.GetBase().SetWorldTransform(turned);
    EXPECT_FALSE(fan(1, 2.5f)->Evaluate(run.instance));
    // A run of its own, so the fixture's character keeps its owner.
    SConditionPlayerRun bystander;
    SetInstanceOwner(bystander.instance, nullptr);
    EXPECT_FALSE(fan(2, 1.5f)->Evaluate(bystander.instance)) << "no character";

    // Files keep angles from 0 to 180 degrees.
    const auto angled = MakeLoadedCondition<CRayCastFanCondition>([](auto& c) {
        // An angle of -90 is saved as 90, while 135 already lies in the range and stays as it is.
        c.SetFloat(ConditionTestKey("StartPitchAngleFromUpVector"), -90.0f);
        c.SetFloat(ConditionTestKey("StopPitchAngleFromUpVector"), 135.0f);
    });
    CPropertyContainerIdString saved;
    angled->Save(saved);
    float start = 0.0f;
    float stop = 0.0f;
    EXPECT_TRUE(saved.GetFloat(ConditionTestKey("StartPitchAngleFromUpVector"), start));
    EXPECT_TRUE(saved.GetFloat(ConditionTestKey("StopPitchAngleFromUpVector"), stop));
    EXPECT_NEAR(start, 90.0f, 1e-3f);
    EXPECT_NEAR(stop, 135.0f, 1e-3f);
}

TEST_F(RayCastConditionsTest, ObjectInFrontCastsFromTheBoneTowardsTheAimPoint)
{
    NGraphicsEngine::CCameraManager cameras;
    NGraphicsEngine::CCameraManager::SetInstance(&cameras);
    NGraphicsEngine::CCamera camera;
    CMatrix4f eye;
    // Translation sits in the fourth row of the matrix, so this puts the eye 1.5 m up, level with
    // the head bone below.
    eye.m[3][1] = 1.5f;
    camera.SetWorld(eye);
    cameras.SetRenderCamera(&camera);
    CMatrix4f head;
    head.m[3][1] = 1.5f;
    // One more than the bone's index is the smallest count that still contains the bone.
    run.source.boneTransforms.assign(CObjectInFrontCondition::kRayBone + 1, head);
    SCharacterMotion& motion = run.player.GetMotion();
    // The aim point lies behind the wall at head height. The ray meets the wall after 2 m, within
    // the limit of 3, and the hit point lands at (0, 1.5, -2).
    motion.aimPoint = {0.0f, 1.5f, -10.0f};
    const auto front = MakeLoadedCondition<CObjectInFrontCondition>(
        [](auto& c) { c.SetFloat(ConditionTestKey("DistanceLimit"), 3.0f); });

    EXPECT_TRUE(front->Evaluate(run.instance));
    EXPECT_NEAR(motion.hitPoint.x, 0.0f, 1e-4f);
    EXPECT_NEAR(motion.hitPoint.y, 1.5f, 1e-4f);
    EXPECT_NEAR(motion.hitPoint.z, -2.0f, 1e-3f);
    // Aiming up: a miss leaves the previous hit point.
    motion.aimPoint = {0.0f, 50.0f, 0.0f};
    EXPECT_FALSE(front->Evaluate(run.instance));
    EXPECT_NEAR(motion.hitPoint.z, -2.0f, 1e-3f);
    // A skeleton without the bone answers false.
    motion.aimPoint = {0.0f, 1.5f, -10.0f};
    // One transform fewer makes the bone's index the first one out of range. The aim is back on
    // the wall, so the missing bone alone causes the false answer.
    run.source.boneTransforms.resize(CObjectInFrontCondition::kRayBone);
    EXPECT_FALSE(front->Evaluate(run.instance));
    NGraphicsEngine::CCameraManager::SetInstance(nullptr);
}

TEST_F(RayCastConditionsTest, ContactAndSpeedComeFromThePhysicsProxy)
{
    SPfxCharacterShapes shapes;
    // All three stances get the same shape, so the result does not depend on the stance.
    for (int stance = 0; stance < 3; ++stance)
    {
        shapes.first[stance] = CVector3f(0.0f, 0.4f, 0.0f);
        shapes.second[stance] = CVector3f(0.0f, 1.4f, 0.0f);
    }
    CMatrix4f at;
    // The offset puts the feet on the ground at y = 0. At z = 5 the wall is 7 m away and cannot
    // count as a contact.
    at.m[3][1] = CPfxCharacterInstance::kFootOffset;
    at.m[3][2] = 5.0f;
    auto body = MakePfxInstance<CPfxCharacterInstance>(physics, nullptr, at, shapes, true);
    body->AddToWorld();
    run.player.GetBase().SetPhysicsProxy(CPfxCharacterInstanceWrapper(body));
    const auto ground = MakeLoadedCondition<CGroundContactCondition>({});
    const auto air = MakeLoadedCondition<CInAirCondition>({});
    const auto reel = MakeLoadedCondition<CReelLandCondition>({});
    // One frame of 1/60 s: the update takes the input and the proxy is then moved. The contact
    // state follows from a step, so a new position needs one before it is tested.
    const auto step = [&] {
        body->Update(SPfxCharacterInput{}, 1.0f / 60.0f);
        body->GetProxy().Integrate(1.0f / 60.0f);
    };
    step();
    EXPECT_EQ(run.player.GetContactState(), 2);
    EXPECT_TRUE(ground->Evaluate(run.instance));
    EXPECT_FALSE(air->Evaluate(run.instance));
    // Landing needs ground contact and a time past 0.2 s. At 0.3 both hold, and at exactly 0.2 the
    // time does not.
    run.source.baseTime = 0.3f;
    EXPECT_TRUE(reel->Evaluate(run.instance));
    run.source.baseTime = 0.2f;
    EXPECT_FALSE(reel->Evaluate(run.instance)) << "not past 0.2 s";

    body->SetPosition(0.0f, 5.0f, 5.0f);
    step();
    EXPECT_FALSE(ground->Evaluate(run.instance));
    EXPECT_TRUE(air->Evaluate(run.instance));
    EXPECT_FALSE(reel->Evaluate(run.instance));

    // Set on the proxy with no step after it, so the conditions read exactly these numbers: a
    // vertical speed of -2 and a horizontal speed of 5, the length of (3, 4).
    body->GetProxy().SetLinearVelocity({3.0f, -2.0f, 4.0f});
    const auto falling = MakeLoadedCondition<CVerticalSpeedCondition>([](auto& c) {
        c.SetFloat(ConditionTestKey("SpeedLimit"), -1.0f);
        // As an upper limit, -1 asks for a speed below it, and -2 is.
        c.SetInt(ConditionTestKey("IsLowerLimit"), 0);
    });
    const auto fast = MakeLoadedCondition<CHorizontalSpeedCondition>(
        [](auto& c) { c.SetFloat(ConditionTestKey("SpeedLimit"), 4.9f); });
    const auto tooFast = MakeLoadedCondition<CHorizontalSpeedCondition>(
        [](auto& c) { c.SetFloat(ConditionTestKey("SpeedLimit"), 5.0f); });
    EXPECT_TRUE(falling->Evaluate(run.instance));
    EXPECT_TRUE(fast->Evaluate(run.instance));
    EXPECT_FALSE(tooFast->Evaluate(run.instance)) << "equality fails";
    // The character belongs to the fixture and outlives this local body, so it lets go of the
    // proxy before the body leaves the world.
    run.player.GetBase().SetPhysicsProxy(CPfxCharacterInstanceWrapper());
    body->RemoveFromWorld();
}
