/*
 * Checks the character animation states from creation by class name up to a whole state machine
 * loaded from disc. A typical test loads a state from named keys, sets the input in the motion
 * record of a run, calls Update and compares the weights, speeds and times it wrote with values
 * worked out by hand. States that act once per entry need OnEnter before Update. MarkAnimations
 * fills a list with 0.123, 0.456 and 0.789, so an animation that Update left alone can be told
 * from one it wrote. Tests that install a registry keep it current while they create, load and
 * unregister, then clear it.
 */
#include "AnimationStateTestSupport.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Game/Animation/StateMachineRegistry.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/CharacterMotion.h"
#include "Game/Character/States/AnimationStateTypes.h"
#include "Game/Character/States/BlendStates.h"
#include "Game/Character/States/FallStates.h"
#include "Game/Character/States/NavigationStates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace NAnimationSystem;
using namespace NAnimationStateTest;

namespace
{
PropertyIdString StateTestKey(const char* name) { return CPropertyContainerIdString::MakeKey(name); }

// Loaded from floats the test names.
template <class TState>
std::unique_ptr<TState> MakeLoadedState(std::initializer_list<std::pair<const char*, float>> keys)
{
    auto state = std::make_unique<TState>("S_TEST");
    CPropertyContainerIdString settings;
    // Values go in as floats because Load ignores a key stored with another type. A key that is
    // not listed keeps the state's default, so an empty list tests the defaults alone.
    for (const auto& [key, value] : keys)
        settings.SetFloat(StateTestKey(key), value);
    state->Load(settings);
    return state;
}

// Compares with an absolute tolerance of 1e-5. The size check guards the indexing below, but as a
// fatal assertion it leaves only this helper, and the calling test carries on. A NaN fails the
// near comparison, so the cases with equal speeds also catch a division by zero.
void ExpectStateValues(const std::vector<float>& actual, const std::vector<float>& expected, const char* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t index = 0; index < actual.size(); ++index)
        EXPECT_NEAR(actual[index], expected[index], 1e-5f) << what << ", animation " << index;
}

// A class id that belongs to no game object.
class COtherStateOwner final : public CRtti
{
    RTTI_CLASS_IDENTITY("COtherStateOwner", CRtti)
};

// The order matters to the creation test, which finds CStartBlendState at index 10. A class
// inserted before it shifts that index; one appended at the end changes only the expected count,
// which is taken from the array size.
const char* const kAnimationStateClassNames[] = {
    "CRuleState",
    "CBasicNavigationState",
    "CFPSNavigationState",
    "CAIBasicNavigationState",
    "CAimNavigationState",
    "CStrafeRotationState",
    "CBasicNavigationWieldState",
    "CQuadrupedNavigationState",
    "CLandBirdNavigationState",
    "CLandBirdFlyingNavigationState",
    "CStartBlendState",
    "CStopBlendState",
    "CTurnBlendState",
    "CRotateBlendState",
    "CLoopState",
    "CSetStartTimeState",
    "CContinueVelocityState",
    "CVelocityTimeVariableState",
    "CPoseMatchingState",
    "CJumpControllerState",
    "CVelocityControlledState",
    "CFallState",
    "CJumpToFallTransitionState",
    "CQuadrupedWoundedState",
    "CReloadState",
    "CWeaponReloadState",
};
} // namespace

// ---------------------------------------------------------------- the frame

TEST(AnimationStateFrame, EveryClassIsCreatedByItsNameAndCountedWhileItLives)
{
    CStateMachineRegistry registry;
    CStateMachineRegistry::SetInstance(&registry);
    CCharacterManager::RegisterAnimationStates();
    // Taken after registration, so the difference measured later comes from created states alone,
    // whatever registration itself may count.
    const int32_t before = GetLiveAnimationStateCount();
    {
        // Declared before the states that are created for it, so it is destroyed after them when
        // the scope closes. The scope itself is what ends the lives of the states before the count
        // is read again.
        CStateMachine machine;
        std::vector<std::shared_ptr<CState>> states;
        for (const char* name : kAnimationStateClassNames)
        {
            auto state = registry.CreateState(CRtti::TClassId(name), "S_ONE", machine);
            ASSERT_TRUE(state) << name;
            EXPECT_STREQ(state->GetClassId()->c_str(), name);
            EXPECT_TRUE(state->IsKindOf(CAnimationState::StaticClassId())) << name;
            EXPECT_EQ(state->GetName(), StateIdString("S_ONE"));
            EXPECT_EQ(state->GetFlags(), 0u) << name;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(state.get()) % 16, 0u) << name;
            // Keeps each state alive until the count is checked. Without it a state would die at
            // the end of its loop pass and the total of 26 + 1 could not be reached.
            states.push_back(state);
        }
        // Two of one class are two objects.
        auto again = registry.CreateState(CRtti::TClassId("CStartBlendState"), "S_TWO", machine);
        // Index 10 is the first CStartBlendState, so both pointers are of the same class and must
        // still differ.
        EXPECT_NE(again.get(), states[10].get());
        EXPECT_EQ(GetLiveAnimationStateCount(),
                  before + static_cast<int32_t>(std::size(kAnimationStateClassNames)) + 1);
    }
    EXPECT_EQ(GetLiveAnimationStateCount(), before);
    // The order of these checks matters. The first call removes the registered types, so a second
    // removal of one of them has nothing to find and returns false. With no current registry the
    // same call returns true, which is why the instance is cleared between the two.
    EXPECT_TRUE(UnregisterAnimationStateTypes());
    EXPECT_FALSE(CBasicNavigationState::UnregisterType()) << "never registered any more";
    CStateMachineRegistry::SetInstance(nullptr);
    EXPECT_TRUE(CBasicNavigationState::UnregisterType()) << "no registry";
}

TEST(AnimationStateFrame, MotionTickRisesOnEveryThirdStepOfPointTwoSeconds)
{
    // A fresh record ticks on its first update, then 0.6 s apart: the true entries are steps 0, 3
    // and 6. The flag is set anew by each update, so it holds for one step only and has to be read
    // before the next.
    SCharacterMotion motion;
    std::vector<bool> ticks;
    for (int step = 0; step < 9; ++step)
    {
        motion.UpdateTick(0.2f);
        ticks.push_back(motion.tick);
    }
    EXPECT_EQ(ticks, (std::vector<bool>{true, false, false, true, false, false, true, false, false}));
}

TEST(AnimationStateFrame, OwnersResolveToACharacterOnlyThroughItsBasePart)
{
    // The owner of an instance is the base part of a character, not the character object itself.
    // Resolving it has to find the character around that base, which exists for the run's own
    // character but not for a base that stands alone.
    SCharacterRun run;
    EXPECT_EQ(GetOwnerCharacter(run.instance), &run.character);
    EXPECT_EQ(GetOwnerMotion(run.instance), &run.character.GetMotion());

    // A base with no character around it still resolves as a base, while the character lookup
    // gives null instead of treating the address as part of a larger object.
    NCharacterSystem::CCharacterBase loose;
    SetInstanceOwner(run.instance, &loose);
    EXPECT_EQ(GetOwnerCharacterBase(run.instance), &loose);
    EXPECT_EQ(GetOwnerCharacter(run.instance), nullptr);

    // A valid object of a foreign class, so this exercises the class check, where the null owner
    // below exercises the null check.
    COtherStateOwner other;
    SetInstanceOwner(run.instance, &other);
    EXPECT_EQ(GetOwnerCharacterBase(run.instance), nullptr);
    SetInstanceOwner(run.instance, nullptr);
    EXPECT_EQ(GetOwnerMotion(run.instance), nullptr);
}

TEST(AnimationStateFrame, KeysAreReadOnlyWithTheirTypeAndSavedBack)
{
    CPropertyContainerIdString settings;
    // Each key has one accepted type. An int 3 for a float speed is not converted, so walk stays
    // at its default of 1, just as the string leaves top at 1, while the float 2.5 is taken.
    settings.SetInt(StateTestKey("WalkSpeed"), 3); // mistyped: the default stays
    settings.SetFloat(StateTestKey("RunSpeed"), 2.5f);
    settings.SetString(StateTestKey("TopSpeed"), "4.0"); // mistyped
    settings.SetInt(StateTestKey("CanFire"), 0);
    CBasicNavigationState state("S_NAV");
    state.Load(settings);
    EXPECT_EQ(state.GetSpeeds().walk, 1.0f);
    EXPECT_EQ(state.GetSpeeds().run, 2.5f);
    EXPECT_EQ(state.GetSpeeds().top, 1.0f);
    EXPECT_FALSE(state.HasFlag(kStateCanFire));

    // Saving and loading into a second object shows that what Save writes has the types Load
    // accepts. A speed saved as anything but a float would fall back to its default here.
    CPropertyContainerIdString saved;
    state.Save(saved);
    CBasicNavigationState reloaded("S_NAV");
    reloaded.Load(saved);
    EXPECT_EQ(reloaded.GetSpeeds().run, 2.5f);
    EXPECT_EQ(reloaded.GetFlags(), state.GetFlags());

    CRotateBlendState rotate("S_ROTATE");
    CPropertyContainerIdString flag;
    // The value is kept as a yes or no, not as a number: 7 is read as set and is written back as
    // 1.
    flag.SetInt(StateTestKey("ShouldRestart"), 7);
    rotate.Load(flag);
    CPropertyContainerIdString rotateSaved;
    rotate.Save(rotateSaved);
    int32_t written = 0;
    EXPECT_TRUE(rotateSaved.GetInt(StateTestKey("ShouldRestart"), written));
    EXPECT_EQ(written, 1);
}

// ---------------------------------------------------------------- navigation

TEST(NavigationStates, WorkedExamplesHold)
{
    const std::initializer_list<std::pair<const char*, float>> basic = {
        {"StartSpeed", 0.5f}, {"WalkSpeed", 1.0f}, {"RunSpeed", 2.0f}, {"TopSpeed", 3.0f}};
    // One row of the table. The input is a plain function pointer, so the lambdas in the rows
    // cannot capture anything. The count gives the length of the animation list and selects the
    // layout for states that accept more than one, such as the quadruped with 8 or 3.
    struct SCase
    {
        const char* name;
        std::shared_ptr<CAnimationState> state;
        size_t count;
        void (*input)(SCharacterMotion&);
        std::vector<float> weights;
        std::vector<float> speeds; // empty: not checked
    };
    // Weights are listed by animation index and need not lie in 0 to 1 or sum to 1. The AI share
    // is (input - 0.2) / 0.8, so input 0 gives -0.2 / 0.8 = -0.25 for animation 0 and 1.25 for
    // animation 1, unclamped. A slope input of -1 puts a full weight on animation 4 on top of the
    // walk's weight, for a sum of 2.
    const SCase cases[] = {
        {"basic, standing",
         MakeLoadedState<CBasicNavigationState>(basic),
         6,
         [](SCharacterMotion&) {},
         {0, 1, 0, 0, 0, 0},
         {0.57f, 0.57f, 0.57f, 0.57f, 0.57f, 0.57f}},
        {"basic, full input",
         MakeLoadedState<CBasicNavigationState>(basic),
         6,
         [](SCharacterMotion& m) { m.inputMagnitude = 1.0f; },
         {1, 0, 0, 0, 0, 0},
         {3.07f, 3.07f, 3.07f, 3.07f, 3.07f, 3.07f}},
        {"basic, full turn",
         MakeLoadedState<CBasicNavigationState>(basic),
         6,
         [](SCharacterMotion& m) {
             // A full turn takes the whole weight from animation 0 and gives it to animation 2, so
             // this row differs from the one before only by the turn input.
             m.inputMagnitude = 1.0f;
             m.turnInput = 1.0f;
         },
         {0, 0, 1, 0, 0, 0},
         {3, 3, 3, 3, 3, 3}},
        // Equal walk and run speeds: all run above the walk speed, never NaN.
        {"basic, equal walk and run",
         MakeLoadedState<CBasicNavigationState>({{"StartSpeed", 0.5f}, {"TopSpeed", 2.0f}}),
         6,
         [](SCharacterMotion& m) { m.inputMagnitude = 1.0f; },
         {1, 0, 0, 0, 0, 0},
         {}},
        {"basic, default speeds at walk",
         MakeLoadedState<CBasicNavigationState>({{"StartSpeed", 1.0f}}),
         6,
         [](SCharacterMotion& m) { m.slopeInput = -1.0f; },
         {0, 1, 0, 0, 1, 0},
         {}},
        {"AI at 0.2",
         MakeLoadedState<CAIBasicNavigationState>({}),
         2,
         [](SCharacterMotion& m) { m.inputMagnitude = 0.2f; },
         {0, 1},
         {0, 0}},
        {"AI at 1",
         MakeLoadedState<CAIBasicNavigationState>({}),
         2,
         [](SCharacterMotion& m) { m.inputMagnitude = 1.0f; },
         {1, 0},
         {1, 1}},
        {"AI below 0.2",
         MakeLoadedState<CAIBasicNavigationState>({}),
         2,
         [](SCharacterMotion& m) { m.inputMagnitude = 0.0f; },
         {-0.25f, 1.25f},
         {}},
        {"land bird at 0.5",
         MakeLoadedState<CLandBirdNavigationState>({}),
         3,
         [](SCharacterMotion& m) {
             // The bird uses the length of the raw input, not its parts: the square root of 0.09 +
             // 0.16 is 0.5, which lands fully on animation 1.
             m.rawInput = {0.3f, 0.4f};
         },
         {0, 1, 0},
         {1, 1, 1}},
        {"land bird at 1",
         MakeLoadedState<CLandBirdNavigationState>({}),
         3,
         [](SCharacterMotion& m) {
             // A length of 3 gives the result expected for a length of 1, so input past full does
             // not push the weights or the speed further.
             m.rawInput = {0.0f, 3.0f};
         },
         {1, 0, 0},
         {2, 2, 2}},
        {"land bird, equal slow inputs",
         MakeLoadedState<CLandBirdNavigationState>({{"SlowWalkMinInput", 0.5f}, {"SlowWalkMaxInput", 0.5f}}),
         3,
         [](SCharacterMotion& m) {
             // Both ends of the slow range are 0.5, so a ramp between them would divide by zero.
             // An input of 0.2 lies below the range and has to give all slow walk at speed 0.5.
             m.rawInput = {0.2f, 0.0f};
         },
         {0, 0, 1},
         {0.5f, 0.5f, 0.5f}},
        {"quadruped aux",
         MakeLoadedState<CQuadrupedNavigationState>({}),
         8,
         [](SCharacterMotion& m) {
             // The three auxiliary weights add up to 1.5 and are normalised: 0.5 / 1.5 = 1/3 each,
             // on animations 3 to 5. Nothing is left for the other animations.
             m.auxiliaryWeights[0] = m.auxiliaryWeights[1] = m.auxiliaryWeights[2] = 0.5f;
         },
         {0, 0, 0, 1.0f / 3, 1.0f / 3, 1.0f / 3, 0, 0},
         {0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f}},
        {"quadruped turning",
         MakeLoadedState<CQuadrupedNavigationState>({}),
         3,
         [](SCharacterMotion& m) { m.turnInput = -0.25f; },
         {0.75f, 0, 0.25f},
         {1, 1, 1}},
        {"flying turning",
         MakeLoadedState<CLandBirdFlyingNavigationState>({}),
         3,
         [](SCharacterMotion& m) { m.turnInput = 0.5f; },
         {0.5f, 0.5f, 0},
         {1, 1, 1}},
        {"strafe at full input",
         MakeLoadedState<CStrafeRotationState>({{"WalkSpeed", 1.0f}, {"RunSpeed", 0.5f}}),
         2,
         [](SCharacterMotion& m) { m.inputMagnitude = 1.0f; },
         {1, 0},
         {0.5f, 1}},
    };
    for (const SCase& c : cases)
    {
        // A new run per row, so no input or entry data carries over from the row before.
        SCharacterRun run;
        c.input(run.Motion());
        const AnimationList animations = MakeAnimations(c.count);
        // The copy refers to the same animation objects. Reading the results through the first
        // list therefore shows that Update wrote to the animations themselves and not just to the
        // list it was given.
        AnimationList list = animations;
        c.state->Update(run.instance, 0.1f, list);
        ExpectStateValues(Weights(animations), c.weights, c.name);
        if (!c.speeds.empty())
            ExpectStateValues(Speeds(animations), c.speeds, c.name);
    }
}

TEST(NavigationStates, AimPairsFollowTheInputAngle)
{
    // The state is shared by all the angles below, so its results must depend on the motion record
    // alone and not on the angle used before.
    const auto state = MakeLoadedState<CAimNavigationState>({{"WalkSpeed", 1.0f}, {"RunSpeed", 0.5f}});
    constexpr float kPi = std::numbers::pi_v<float>;
    struct SCase
    {
        // Angles are in radians and signed. Pi itself falls on a single direction, while the odd
        // multiples of a quarter pi lie halfway between two, which gives two animations 0.5 each.
        // Animation 6 appears for both -0.25 pi and -0.75 pi because it lies between them.
        float angle;
        std::vector<float> weights;
    };
    // Full input: v = 2 is past both inverse speeds, so all run (b = 1).
    const SCase cases[] = {
        {kPi, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0.25f * kPi, {0, 0, 0.5f, 0, 0.5f, 0, 0, 0, 0, 0}},
        {-0.25f * kPi, {0, 0, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0}},
        {-0.75f * kPi, {0.5f, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0}},
    };
    for (const SCase& c : cases)
    {
        SCharacterRun run;
        run.Motion().inputMagnitude = 1.0f;
        run.Motion().inputAngle = c.angle;
        AnimationList animations = MakeAnimations(10);
        state->Update(run.instance, 0.1f, animations);
        ExpectStateValues(Weights(animations), c.weights, "aim");
        EXPECT_NEAR(Speeds(animations)[0], 2.0f, 1e-6f);
    }
    SCharacterRun still;
    AnimationList animations = MakeAnimations(10);
    // Marked first because zero input is expected to leave the old weights standing, and fresh
    // animations would not show whether they had been rewritten.
    MarkAnimations(animations);
    state->Update(still.instance, 0.1f, animations);
    ExpectStateValues(Weights(animations), std::vector<float>(10, 0.123f), "no input changes nothing");
}

TEST(NavigationStates, FpsSnapsOnEntryThenEasesAtTheLerpSpeed)
{
    const auto state = MakeLoadedState<CFPSNavigationState>({{"SamplerWeightLerpSpeed", 2.0f}});
    SCharacterRun run;
    run.Motion().inputMagnitude = 1.0f; // straight ahead: animation 2
    AnimationList animations = MakeAnimations(5);
    // The first update has no earlier weights to ease from, so it takes the target at once. Easing
    // from zero would give animation 2 only 0.2 here.
    state->Update(run.instance, 0.1f, animations);
    ExpectStateValues(Weights(animations), {0, 0, 1, 0, 0}, "snapped");
    run.Motion().inputAngle = std::numbers::pi_v<float> * 0.5f; // now sideways: animation 4
    // The step is lerp speed times delta time, 2 * 0.1 = 0.2. Animation 2 falls from 1 to 0.8 and
    // animation 4 rises from 0 to 0.2.
    state->Update(run.instance, 0.1f, animations);
    ExpectStateValues(Weights(animations), {0, 0, 0.8f, 0, 0.2f}, "eased by 0.2");
    run.Motion().inputMagnitude = 0.0f;
    // At 0.2 per update the idle weight needs five updates to reach 1, and the others must not
    // pass below 0 in the rest. The tight tolerance also requires a fixed step: closing a fifth of
    // the gap each time would still leave 0.8 to the power of 10, about 0.11.
    for (int step = 0; step < 10; ++step)
        state->Update(run.instance, 0.1f, animations);
    ExpectStateValues(Weights(animations), {1, 0, 0, 0, 0}, "settled at idle");
}

TEST(NavigationStates, WieldFollowsTheBaseLayer)
{
    CBasicNavigationWieldState state("S_WIELD");
    SCharacterRun run;
    run.source.baseTime = 0.7f;
    run.source.baseWeights = {0.25f, 0.75f};
    // One animation more than the base layer has weights. The extra one gets weight 0 and still
    // takes the base time, so all three stay in step.
    AnimationList three = MakeAnimations(3);
    state.Update(run.instance, 0.1f, three);
    ExpectStateValues(Weights(three), {0.25f, 0.75f, 0}, "weights of the base layer");
    ExpectStateValues(Times(three), {0.7f, 0.7f, 0.7f}, "in step");
    run.source.playing = false;
    AnimationList one = MakeAnimations(1);
    // The mark puts the time at 0.789, so the 0 expected below must have been written by Update
    // when no base layer plays.
    MarkAnimations(one);
    state.Update(run.instance, 0.1f, one);
    ExpectStateValues(Times(one), {0.0f}, "nothing playing gives 0");
    ExpectStateValues(Weights(one), {1.0f}, "one animation");
}

TEST(NavigationStates, WrongCountOrNoCharacterChangesNothing)
{
    // Each run breaks one condition at a time: the wrong count comes with a valid character, and
    // the missing or foreign owner comes with the right count. A wrong count of 0 gives empty
    // lists, so those runs only require Update to cope with them. needsOwner is false for the loop
    // state, which works on the animation alone.
    struct SCase
    {
        std::shared_ptr<CAnimationState> state;
        size_t rightCount, wrongCount;
        bool needsOwner;
    };
    const SCase cases[] = {
        {MakeLoadedState<CBasicNavigationState>({}), 6, 5, true},
        {MakeLoadedState<CFPSNavigationState>({}), 5, 6, true},
        {MakeLoadedState<CAIBasicNavigationState>({}), 2, 3, true},
        {MakeLoadedState<CAimNavigationState>({}), 10, 9, true},
        {MakeLoadedState<CStrafeRotationState>({}), 2, 1, true},
        {MakeLoadedState<CQuadrupedNavigationState>({}), 8, 5, true},
        {MakeLoadedState<CLandBirdNavigationState>({}), 3, 2, true},
        {MakeLoadedState<CLandBirdFlyingNavigationState>({}), 3, 4, true},
        {MakeLoadedState<CStartBlendState>({}), 6, 5, true},
        {MakeLoadedState<CStopBlendState>({}), 2, 3, true},
        {MakeLoadedState<CRotateBlendState>({}), 2, 1, true},
        {MakeLoadedState<CLoopState>({}), 1, 2, false},
        {MakeLoadedState<CSetStartTimeState>({}), 1, 0, true},
        {MakeLoadedState<CContinueVelocityState>({}), 1, 0, true},
    };
    COtherStateOwner other;
    for (const SCase& c : cases)
    {
        const char* name = c.state->GetClassId()->c_str();
        std::vector<std::pair<size_t, CRtti*>> runs;
        SCharacterRun run;
        // Input that is not zero makes a state that gets past its checks write something. With
        // zero input the aim state, for one, would change nothing even with a valid owner and
        // count.
        run.Motion().inputMagnitude = 1.0f;
        run.Motion().turnInput = 0.5f;
        run.Motion().auxiliaryWeights[0] = 0.5f;
        run.Motion().rawInput = {1.0f, 0.0f};
        runs.push_back({c.wrongCount, &run.character.GetBase()});
        if (c.needsOwner)
        {
            runs.push_back({c.rightCount, nullptr});
            runs.push_back({c.rightCount, &other});
        }
        for (const auto& [count, owner] : runs)
        {
            SetInstanceOwner(run.instance, owner);
            // Entered before the update, since a state such as the start time one does nothing
            // until it is entered and would then pass for the wrong reason.
            c.state->OnEnter(run.instance);
            AnimationList animations = MakeAnimations(count);
            MarkAnimations(animations);
            c.state->Update(run.instance, 0.1f, animations);
            ExpectStateValues(Weights(animations), std::vector<float>(count, 0.123f), name);
            ExpectStateValues(Speeds(animations), std::vector<float>(count, 0.456f), name);
            ExpectStateValues(Times(animations), std::vector<float>(count, 0.789f), name);
        }
    }
}

// ---------------------------------------------------------------- blends

TEST(BlendStates, StartBlendGrowsTheInputCapFromEntryPerCharacter)
{
    // Walk 0 and a high top speed: the run share is 1, so animation 1's
    // weight is 1 - F and shows the capped input F.
    const auto state = MakeLoadedState<CStartBlendState>({{"WalkSpeed", 0.0f},
                                                          {"RunSpeed", 0.1f},
                                                          {"TopSpeed", 10.0f},
                                                          {"BlendTime", 1.0f},
                                                          {"StartTime", 0.3f}});
    // Two characters on one state object, so the time since entry and the pending start have to be
    // kept per instance. Kept in the state, the first character's update would use up the second
    // one's start.
    SCharacterRun first;
    SCharacterRun second;
    first.Motion().inputMagnitude = second.Motion().inputMagnitude = 1.0f;
    state->OnEnter(first.instance);
    state->OnEnter(second.instance);
    AnimationList a = MakeAnimations(6);
    AnimationList b = MakeAnimations(6);
    std::vector<float> used;
    for (int step = 0; step < 8; ++step)
    {
        state->Update(first.instance, 0.1f, a);
        if (step == 0)
        {
            ExpectStateValues(Times(a), std::vector<float>(6, 0.3f), "start time on the first update");
            // The other character entered in the same frame and still starts.
            state->Update(second.instance, 0.1f, b);
            ExpectStateValues(Times(b), std::vector<float>(6, 0.3f), "second character");
            // The second character is on its own first step, with a cap of 0.4 and so a weight of
            // 1 - 0.4 = 0.6.
            EXPECT_NEAR(Weights(b)[1], 0.6f, 1e-5f);
        }
        used.push_back(1.0f - Weights(a)[1]);
        // Moves the times away from 0.3, so that a start time written again on a later update
        // would show in the final check.
        for (size_t index = 0; index < 6; ++index)
            Control(a, index).SetLocalTime(1.0f);
    }
    // The cap is 0.4 after the first step of 0.1 s and grows by 0.1 / 1.0 per step. It reaches 1
    // on the seventh update, and the eighth shows that it stays there.
    ExpectStateValues(used, {0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.0f}, "capped input");
    ExpectStateValues(Times(a), std::vector<float>(6, 1.0f), "the start time is set once per entry");
}

TEST(BlendStates, StopTurnAndRotateWeighTheirPair)
{
    struct SCase
    {
        const char* name;
        std::shared_ptr<CAnimationState> state;
        // The stop and turn rows vary the magnitude at a fixed rotation, and the rotate rows do
        // the reverse. For rotate, animation 0 gets (rotation + 1) / 2: -1 gives 0 and 0 gives
        // 0.5.
        float magnitude, rotation;
        std::vector<float> weights, speeds;
    };
    const SCase cases[] = {
        {"stop, still", MakeLoadedState<CStopBlendState>({}), 0.0f, 1.0f, {0.5f, 0.5f}, {1, 1}},
        {"stop, full input", MakeLoadedState<CStopBlendState>({}), 1.0f, 1.0f, {1, 0}, {1, 1}},
        {"turn, full input", MakeLoadedState<CTurnBlendState>({}), 1.0f, 1.0f, {1, 0}, {1.1f, 1.1f}},
        {"turn, still", MakeLoadedState<CTurnBlendState>({}), 0.0f, 1.0f, {0.5f, 0.5f}, {1.05f, 1.05f}},
        {"rotate left", MakeLoadedState<CRotateBlendState>({}), 0.0f, -1.0f, {0, 1}, {1.2f, 1.2f}},
        {"rotate halfway", MakeLoadedState<CRotateBlendState>({}), 0.0f, 0.0f, {0.5f, 0.5f}, {1.2f, 1.2f}},
    };
    for (const SCase& c : cases)
    {
        SCharacterRun run;
        run.Motion().inputMagnitude = c.magnitude;
        run.Motion().rotationInput = c.rotation;
        AnimationList animations = MakeAnimations(2);
        c.state->Update(run.instance, 0.1f, animations);
        ExpectStateValues(Weights(animations), c.weights, c.name);
        ExpectStateValues(Speeds(animations), c.speeds, c.name);
    }
}

TEST(BlendStates, EntryStartsAreKeptPerEntry)
{
    SCharacterRun run;
    // Rotate with "ShouldRestart": both restart at 0 on every entry, once.
    CRotateBlendState rotate("S_ROTATE");
    CPropertyContainerIdString restart;
    restart.SetInt(StateTestKey("ShouldRestart"), 1);
    rotate.Load(restart);
    AnimationList pair = MakeAnimations(2);
    // Two entries, because the second one has to arm the restart again after the first used it up.
    // Marking between the updates of one entry shows that the second update leaves the times
    // alone.
    for (int entry = 0; entry < 2; ++entry)
    {
        MarkAnimations(pair);
        rotate.OnEnter(run.instance);
        rotate.Update(run.instance, 0.1f, pair);
        ExpectStateValues(Times(pair), {0, 0}, "restarted");
        MarkAnimations(pair);
        rotate.Update(run.instance, 0.1f, pair);
        ExpectStateValues(Times(pair), {0.789f, 0.789f}, "once");
    }
    // Turn with one animation: 0.26 s on the first update, without an entry too.
    CTurnBlendState turn("S_TURN");
    AnimationList one = MakeAnimations(1);
    MarkAnimations(one);
    turn.Update(run.instance, 0.1f, one);
    ExpectStateValues(Times(one), {0.26f}, "turn start");
    ExpectStateValues(Weights(one), {1.0f}, "turn start");
    MarkAnimations(one);
    turn.Update(run.instance, 0.1f, one);
    ExpectStateValues(Times(one), {0.789f}, "turn once");
    // Set start time: nothing before an entry, then once per entry.
    const auto start = MakeLoadedState<CSetStartTimeState>({{"StartTime", 0.6f}});
    MarkAnimations(one);
    start->Update(run.instance, 0.1f, one);
    ExpectStateValues(Times(one), {0.789f}, "not entered");
    start->OnEnter(run.instance);
    start->Update(run.instance, 0.1f, one);
    ExpectStateValues(Times(one), {0.6f}, "entered");
    MarkAnimations(one);
    start->Update(run.instance, 0.1f, one);
    ExpectStateValues(Times(one), {0.789f}, "once per entry");
}

TEST(BlendStates, LoopRestartsOnlyAFinishedPlayOnceAnimation)
{
    CLoopState loop("S_LOOP");
    SCharacterRun run;
    // Time 1.0 is halfway and must be kept, while 2.0 is the end and restarts at 0. The loop state
    // needs no OnEnter for this.
    AnimationList one = MakeAnimations(1, 2.0f);
    Control(one, 0).SetLocalTime(1.0f);
    loop.Update(run.instance, 0.1f, one);
    EXPECT_EQ(Times(one)[0], 1.0f);
    Control(one, 0).SetLocalTime(2.0f);
    loop.Update(run.instance, 0.1f, one);
    EXPECT_EQ(Times(one)[0], 0.0f);
    // A cycling clip never finishes.
    one[0]->GetEntry().track->GetLoopHelper().SetMode(0);
    Control(one, 0).SetLocalTime(2.0f);
    loop.Update(run.instance, 0.1f, one);
    EXPECT_EQ(Times(one)[0], 2.0f);
}

TEST(BlendStates, VelocityStatesHoldTheVelocityFlagWhileCurrent)
{
    CContinueVelocityState carry("S_CARRY");
    CVelocityTimeVariableState variable("S_VARIABLE");
    CLandBirdFlyingNavigationState flying("S_FLY");
    // Called through the CState base, as a state machine would do. The flag lives in the character
    // base, so each state must clear in OnExit what it set in OnEnter, or the character stays
    // velocity controlled after leaving.
    for (CState* state : std::initializer_list<CState*>{&carry, &variable, &flying})
    {
        SCharacterRun run;
        const NCharacterSystem::CCharacterBase& base = run.character.GetBase();
        state->OnEnter(run.instance);
        EXPECT_TRUE(base.IsVelocityControlled()) << state->GetClassId()->c_str();
        state->OnExit(run.instance);
        EXPECT_FALSE(base.IsVelocityControlled()) << state->GetClassId()->c_str();
    }
    // The carried time is the base layer's, 0 when it plays nothing.
    SCharacterRun run;
    run.source.baseTime = 1.25f;
    AnimationList one = MakeAnimations(1);
    carry.OnEnter(run.instance);
    carry.Update(run.instance, 0.1f, one);
    ExpectStateValues(Times(one), {1.25f}, "carried");
    run.source.playing = false;
    // Entered again with no exit in between. The second entry must replace the 1.25 carried by the
    // first, so the time expected below is 0.
    carry.OnEnter(run.instance);
    carry.Update(run.instance, 0.1f, one);
    ExpectStateValues(Times(one), {0.0f}, "nothing to carry");
}

TEST(BlendStates, PoseMatchingKeepsItsMatchInTheMotionRecord)
{
    CPoseMatchingState state("S_MATCH");
    EXPECT_EQ(state.GetPlayMode(), 2);
    EXPECT_TRUE(state.GetResetMatchOnEnter());
    EXPECT_EQ(state.GetFlags(), 0u);

    SCharacterRun run;
    // The index of a fresh motion record is 0, which is also a valid match. Entry replaces it with
    // -1, the value that stands for no match.
    EXPECT_EQ(state.GetMatchIndex(run.instance), 0);
    state.OnEnter(run.instance); // resets the match
    EXPECT_EQ(run.Motion().matchedPoseIndex, -1);
    state.SetMatchIndex(run.instance, 3);
    EXPECT_EQ(state.GetMatchIndex(run.instance), 3);
    EXPECT_EQ(state.GetAnimatedObject(run.instance), nullptr) << "not ragdolled";
    run.source.currentPose = MakeAnimations(2);
    EXPECT_EQ(state.GetCandidates(run.instance).size(), 2u);

    // Without an owner there is no motion record to use: reading gives -1, setting is dropped and
    // the record keeps 3. The candidates are empty although the source still holds a pose of two
    // animations.
    SetInstanceOwner(run.instance, nullptr);
    EXPECT_EQ(state.GetMatchIndex(run.instance), -1);
    state.SetMatchIndex(run.instance, 5);
    EXPECT_EQ(run.Motion().matchedPoseIndex, 3);
    EXPECT_TRUE(state.GetCandidates(run.instance).empty());
}

// ---------------------------------------------------------------- sample data

// The player's full-body machine as the build writes it: navigation states
// with their speeds, and the crouched walk through the start and stop blends.
TEST(AnimationStateSample, ThePlayersMachineWalksThroughItsBlendStates)
{
#ifdef TERVOK_SAMPLE_DATA_DIR
    const std::string folder = TERVOK_SAMPLE_DATA_DIR;
#else
    const std::string folder;
#endif
    CStateMachineRegistry registry;
    CStateMachineRegistry::SetInstance(&registry);
    // States and conditions are created by class through the current registry, so their types have
    // to be registered before the machine is loaded.
    CCharacterManager::RegisterAnimationStates();
    CCharacterManager::RegisterAnimationConditions();
    RegisterStateClass<CAnimationState>();
    using CFile = TPropertyFile<CPropertyContainerIdString, NullPropertyExtender<CPropertyContainerIdString>>;
    CPropertyContainerIdString root;
    CFile file;
    ASSERT_TRUE(file.Load(folder + "/Animations/Player/player_full_body.afsm", root, 0));
    auto machine = std::make_shared<CStateMachine>();
    ASSERT_TRUE(machine->Load(root));

    // Standing, the walk is the first-person blend; crouched, the basic
    // navigation with the crouch's own speeds.
    const CState* standing = machine->FindState(StateIdString("S_STAND_NAVIGATION"));
    ASSERT_NE(standing, nullptr);
    EXPECT_TRUE(standing->IsKindOf(CFPSNavigationState::StaticClassId()));
    // Cast instead of only checking the kind, because the speeds are read from it. A run speed of
    // 1.2 shows that the keys in the file reached the state, since a missed key would leave the
    // default.
    const auto* crouched =
        dynamic_cast<const CBasicNavigationState*>(machine->FindState(StateIdString("S_CROUCH_NAVIGATION")));
    ASSERT_NE(crouched, nullptr);
    EXPECT_EQ(crouched->GetSpeeds().run, 1.2f);
    // The fall ends on ground contact or the forward fan's ground test.
    const CState* fall = machine->FindState(StateIdString("S_FALL"));
    ASSERT_NE(fall, nullptr);
    EXPECT_TRUE(fall->IsKindOf(CFallState::StaticClassId()));
    const auto ground = machine->FindCondition(ConditionIdString("GROUND_BELOW"));
    ASSERT_TRUE(ground);
    EXPECT_STREQ(ground->GetTypeId().c_str(), "CForwardRayCastFanCondition");
    const auto contact = machine->FindCondition(ConditionIdString("GROUND_CONTACT"));
    ASSERT_TRUE(contact);
    EXPECT_STREQ(contact->GetTypeId().c_str(), "CGroundContactCondition");

    // The player: the start blend hands over once its input is real.
    CCharacter player;
    // Declared after the player it will point to, so it is destroyed first. It shares ownership of
    // the machine.
    CStateMachineInstance instance(machine);
    SetInstanceOwner(instance, &player.GetBase());
    player.GetMotion().inputMagnitude = 1.0f;
    // Six animations suit the start blend and the basic navigation. The stop blend takes two, so
    // its update in the walk below leaves this list as it is.
    AnimationList animations = MakeAnimations(6);
    // The rows form one walk: each event is sent to the state the row before left, so they cannot
    // be reordered or run singly. A kind of CAnimationState also accepts derived classes, so only
    // the start, navigation and stop rows pin down a blend class.
    const struct
    {
        const char* act;
        const char* state;
        CRtti::TClassId kind;
    } steps[] = {
        {"ACT_CROUCH", "S_STAND_TO_CROUCH", CAnimationState::StaticClassId()},
        {"ACT_UPDATE", "S_CROUCH_IDLE", CAnimationState::StaticClassId()},
        {"ACT_NAVIGATE", "S_CROUCH_START_NAVIGATION", CStartBlendState::StaticClassId()},
        {"ACT_UPDATE", "S_CROUCH_NAVIGATION", CBasicNavigationState::StaticClassId()},
        {"ACT_NONE", "S_CROUCH_STOP_NAVIGATION", CStopBlendState::StaticClassId()},
        {"ACT_UPDATE", "S_CROUCH_IDLE", CAnimationState::StaticClassId()},
    };
    for (const auto& step : steps)
    {
        CState* state = instance.HandleEvent(EventIdString(step.act));
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->GetName(), StateIdString(step.state)) << step.act;
        EXPECT_TRUE(state->IsKindOf(step.kind)) << step.state;
        // Updated between events because the start blend measures its input cap from its updates,
        // and the next event depends on that progress to hand over to the navigation state.
        if (auto* animated = dynamic_cast<CAnimationState*>(state))
            animated->Update(instance, 0.1f, animations);
        if (std::string(step.state) == "S_CROUCH_START_NAVIGATION")
        {
            ExpectStateValues(Times(animations), std::vector<float>(6, 0.25f),
                              "the start blend's start time");
        }
    }
    // Types and conditions are removed while the registry is still current, since the removal acts
    // on the current instance. Clearing it afterwards keeps the pointer from outliving the local
    // registry.
    EXPECT_TRUE(UnregisterAnimationStateTypes());
    CCharacterManager::UnregisterAnimationConditions();
    CStateMachineRegistry::SetInstance(nullptr);
}
