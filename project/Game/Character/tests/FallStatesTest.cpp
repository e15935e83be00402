/*
 * Drives the fall, jump-to-fall, wounded and reload states directly: the tests build an animation
 * list, call OnEnter, Update and OnExit by hand and read back the weights, speeds and times the
 * state wrote. What a fall state remembers about a character sits in that character's motion data,
 * not in the state, so one state object can serve several characters and one fall state can hand
 * over to another. The position in the list decides an animation's part, so a list of the wrong
 * length is left alone.
 */
#include "AnimationStateTestSupport.h"

#include "Game/Character/Character.h"
#include "Game/Character/CharacterMotion.h"
#include "Game/Character/States/FallStates.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/Weapon.h"

#include <gtest/gtest.h>

using namespace NAnimationSystem;
using namespace NAnimationStateTest;

namespace
{
void ExpectFallValues(const std::vector<float>& actual, const std::vector<float>& expected, const char* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t index = 0; index < actual.size(); ++index)
        EXPECT_NEAR(actual[index], expected[index], 1e-5f) << what << ", entry " << index;
}

// Base, loop, lean right and lean left, the lean poses of the given length.
AnimationList MakeFallAnimations(float leanDuration)
{
    // The first two are always 1 s long; the wrap of the loop in the resume test depends on that.
    AnimationList animations = MakeAnimations(2, 1.0f);
    for (const auto& pose : MakeAnimations(2, leanDuration))
        animations.push_back(pose);
    return animations;
}
} // namespace

TEST(FallStates, TheLoopWeightRisesFromItsFloorToTheLeanCap)
{
    CFallState fall("S_FALL");
    SCharacterRun run;
    AnimationList animations = MakeFallAnimations(2.0f);
    fall.OnEnter(run.instance);
    std::vector<float> loop;
    for (int step = 0; step < 8; ++step)
    {
        fall.Update(run.instance, 0.1f, animations);
        // The first update gives the floor, 0.25, and each later one adds 0.07 for its 0.1 s: 0.25
        // + 5 * 0.07 = 0.6 at the sixth, where it stops.
        loop.push_back(Weights(animations)[1]);
    }
    ExpectFallValues(loop, {0.25f, 0.32f, 0.39f, 0.46f, 0.53f, 0.6f, 0.6f, 0.6f}, "loop weight");
    ExpectFallValues(Speeds(animations), {1.0f, 0.35f, 0.0f, 0.0f}, "speeds");

    // Full lean: capped at 0.3, the right pose at its end.
    run.Motion().leanInput = 1.0f;
    fall.Update(run.instance, 0.1f, animations);
    EXPECT_NEAR(Weights(animations)[1], 0.3f, 1e-6f);
    EXPECT_NEAR(Times(animations)[2], 2.0f, 1e-6f);
    EXPECT_NEAR(Times(animations)[3], 0.0f, 1e-6f);
    run.Motion().leanInput = -0.5f;
    // The lean scales the pose's length: -0.5 puts the left pose at 0.5 * 2 s = 1 s and sends the
    // right one back to 0.
    fall.Update(run.instance, 0.1f, animations);
    EXPECT_NEAR(Times(animations)[2], 0.0f, 1e-6f);
    EXPECT_NEAR(Times(animations)[3], 1.0f, 1e-6f);
}

TEST(FallStates, LeanTimesComeFromEachCharactersOwnAnimations)
{
    // One state object for both characters: had it kept the pose length from the first, the second
    // would end at 1 s instead of 3 s.
    CFallState fall("S_FALL");
    SCharacterRun shortLean;
    SCharacterRun longLean;
    AnimationList shortPoses = MakeFallAnimations(1.0f);
    AnimationList longPoses = MakeFallAnimations(3.0f);
    shortLean.Motion().leanInput = longLean.Motion().leanInput = 1.0f;
    fall.Update(shortLean.instance, 0.1f, shortPoses);
    fall.Update(longLean.instance, 0.1f, longPoses);
    EXPECT_NEAR(Times(shortPoses)[2], 1.0f, 1e-6f);
    EXPECT_NEAR(Times(longPoses)[2], 3.0f, 1e-6f);
}

TEST(FallStates, LeavingOneFallStateForTheOtherKeepsBlendAndLoop)
{
    CFallState fall("S_FALL");
    CJumpToFallTransitionState jumpToFall("S_JUMP_TO_FALL");
    SCharacterRun run;
    run.Motion().leanInput = 0.4f;
    AnimationList animations = MakeFallAnimations(2.0f);
    fall.OnEnter(run.instance);
    for (int step = 0; step < 3; ++step)
        fall.Update(run.instance, 0.1f, animations);
    // Moves the loop so that the next update has a known time to store: fallLoopTime follows the
    // animation, not a clock of its own.
    Control(animations, 1).SetLocalTime(0.5f);
    fall.Update(run.instance, 0.1f, animations);
    const float blend = run.Motion().fallBlend;
    EXPECT_NEAR(run.Motion().fallLoopTime, 0.5f, 1e-6f);

    run.Motion().turnInput = 0.5f;
    // Leaving marks the fall as resumable and clears both inputs; lean, the value already applied,
    // keeps its 0.4 until the next state's first update.
    fall.OnExit(run.instance);
    EXPECT_TRUE(run.Motion().fallResume);
    EXPECT_EQ(run.Motion().leanInput, 0.0f);
    EXPECT_EQ(run.Motion().turnInput, 0.0f);
    jumpToFall.OnEnter(run.instance);
    EXPECT_EQ(run.Motion().fallBlend, blend) << "kept on a resumed entry";
    EXPECT_NEAR(run.Motion().lean, 0.4f, 1e-6f);

    AnimationList jump = MakeFallAnimations(2.0f);
    // Both times are set to values the update has to treat differently: the jump's 0.3 is its own
    // starting point, while the loop's 0.9 gives way to the stored 0.5.
    Control(jump, 0).SetLocalTime(0.3f);
    Control(jump, 1).SetLocalTime(0.9f);
    jumpToFall.Update(run.instance, 0.1f, jump);
    EXPECT_NEAR(Weights(jump)[1], blend + 0.07f, 1e-6f);
    EXPECT_EQ(run.Motion().lean, 0.0f) << "the exit cleared the lean input";
    EXPECT_NEAR(Times(jump)[1], 0.5f, 1e-6f) << "continued from the stored loop time";
    EXPECT_FALSE(run.Motion().fallResume);
    // Not rising: the jump runs back from where it got to.
    EXPECT_NEAR(Times(jump)[0], 0.3f - 0.036f, 1e-6f);
    EXPECT_NEAR(run.Motion().jumpAnimationTime, 0.3f - 0.036f, 1e-6f);

    // The loop wraps once it is within a step of its end: 0.95 of 1 s.
    Control(jump, 1).SetLocalTime(0.95f);
    // One length is taken off, 0.95 - 1 = -0.05, instead of starting again from 0, so the distance
    // that was left to the end is kept.
    jumpToFall.Update(run.instance, 0.1f, jump);
    EXPECT_NEAR(Times(jump)[1], -0.05f, 1e-6f);
    jumpToFall.OnExit(run.instance);
    EXPECT_EQ(run.Motion().jumpAnimationTime, 0.0f);
}

TEST(FallStates, WoundedPosesShareTheAuxiliaryWeights)
{
    CQuadrupedWoundedState wounded("S_WOUNDED");
    struct SCase
    {
        std::vector<float> aux, weights;
    };
    // The weights are divided by their sum, 2 in the first case. In the second the sum is 0.005,
    // where dividing would give 0.2 each; so small a sum leaves the weights as they are.
    const SCase cases[] = {
        {{1, 1, 0, 0, 0}, {0.5f, 0.5f, 0, 0, 0}},
        {{0.001f, 0.001f, 0.001f, 0.001f, 0.001f}, {0.001f, 0.001f, 0.001f, 0.001f, 0.001f}},
    };
    for (const SCase& c : cases)
    {
        SCharacterRun run;
        std::copy(c.aux.begin(), c.aux.end(), run.Motion().auxiliaryWeights);
        AnimationList animations = MakeAnimations(5);
        wounded.Update(run.instance, 0.1f, animations);
        ExpectFallValues(Weights(animations), c.weights, "wounded");
    }
}

TEST(FallStates, FlagStatesHoldTheirFlagWhileCurrentAndWrongInputChangesNothing)
{
    CJumpControllerState jumping("S_JUMP");
    CVelocityControlledState driven("S_DRIVEN");
    SCharacterRun run;
    const NCharacterSystem::CCharacterBase& base = run.character.GetBase();
    jumping.OnEnter(run.instance);
    driven.OnEnter(run.instance);
    EXPECT_TRUE(base.IsJumpControlled());
    EXPECT_TRUE(base.IsVelocityControlled());
    jumping.OnExit(run.instance);
    driven.OnExit(run.instance);
    EXPECT_FALSE(base.IsJumpControlled());
    EXPECT_FALSE(base.IsVelocityControlled());

    CFallState fall("S_FALL");
    CJumpToFallTransitionState jumpToFall("S_JUMP_TO_FALL");
    CQuadrupedWoundedState wounded("S_WOUNDED");
    for (CAnimationState* state : std::initializer_list<CAnimationState*>{&fall, &jumpToFall, &wounded})
    {
        AnimationList three = MakeAnimations(3);
        // The marks, 0.123 for weights and 0.789 for times, show any write by the state. Three
        // animations are too few for each of the three states, which need four or five.
        MarkAnimations(three);
        state->Update(run.instance, 0.1f, three);
        ExpectFallValues(Weights(three), {0.123f, 0.123f, 0.123f}, state->GetClassId()->c_str());
        // Now the length fits and the owner is missing: OnEnter and Update have to leave the
        // animations alone. The owner is put back at the end for the next state.
        SetInstanceOwner(run.instance, nullptr);
        state->OnEnter(run.instance);
        AnimationList five = MakeAnimations(state == &wounded ? 5 : 4);
        MarkAnimations(five);
        state->Update(run.instance, 0.1f, five);
        ExpectFallValues(Times(five), std::vector<float>(five.size(), 0.789f), state->GetClassId()->c_str());
        SetInstanceOwner(run.instance, &run.character.GetBase());
    }
}

namespace NFallStatesTest
{
// A player holding a weapon with both reload loops set, in its reload state.
struct SReloadRun
{
    SReloadRun()
    {
        SetInstanceOwner(instance, &player.GetBase());
        weapon->Parameters().aimPoseReloadLoopStart = 0.4f;
        weapon->Parameters().aimPoseReloadLoopEnd = 1.2f;
        weapon->Parameters().wieldPoseReloadLoopStart = 0.2f;
        weapon->Parameters().wieldPoseReloadLoopEnd = 0.8f;
        weapon->SetRoundsToLoad(2);
        inventory->PutIntoSlot(1, weapon);
        weapon->Equip(CInventory::kWeaponAttachPoint);
        player.SetInventory(inventory);
    }
    SReloadRun(const SReloadRun&) = delete;
    SReloadRun& operator=(const SReloadRun&) = delete;

    // Animation 0's time after one update that starts at the given time.
    float TimeAfterUpdate(float time)
    {
        AnimationList animations = MakeAnimations(1);
        Control(animations, 0).SetLocalTime(time);
        // The update doesn't advance the animation, so the result is either the time put in or the
        // start of a reload loop.
        reload.Update(instance, 0.1f, animations);
        return Times(animations)[0];
    }

    std::shared_ptr<CStateMachine> machine = std::make_shared<CStateMachine>();
    CStateMachineInstance instance{machine};
    CCharacter player;
    std::shared_ptr<CInventory> inventory = std::make_shared<CInventory>();
    std::shared_ptr<CWeapon> weapon = std::make_shared<CWeapon>();
    CReloadState reload{"S_RELOAD"};
};
} // namespace NFallStatesTest

TEST(FallStates, ReloadLoopsWhileRoundsRemain)
{
    NFallStatesTest::SReloadRun run;
    EXPECT_NEAR(run.TimeAfterUpdate(0.9f), 0.2f, 1e-6f) << "wield pose: sent back at its loop end";
    EXPECT_NEAR(run.TimeAfterUpdate(0.7f), 0.7f, 1e-6f) << "before the end";
    run.weapon->SetAimPoseReload(true);
    EXPECT_NEAR(run.TimeAfterUpdate(1.2f), 0.4f, 1e-6f) << "aim pose: at its end exactly";
    // The same 0.9 that looped in the wield pose, whose loop ends at 0.8, is left alone here,
    // where the loop ends at 1.2.
    EXPECT_NEAR(run.TimeAfterUpdate(0.9f), 0.9f, 1e-6f);

    run.weapon->Parameters().aimPoseReloadLoopEnd = -1.0f;
    EXPECT_NEAR(run.TimeAfterUpdate(1.9f), 1.9f, 1e-6f) << "an unset loop end never sends it back";
    run.weapon->Parameters().aimPoseReloadLoopEnd = 1.2f;
    run.weapon->SetRoundsToLoad(0);
    EXPECT_NEAR(run.TimeAfterUpdate(1.5f), 1.5f, 1e-6f) << "the last round plays to the end";

    run.weapon->SetRoundsToLoad(2);
    run.inventory->PutIntoSlot(1, nullptr);
    EXPECT_NEAR(run.TimeAfterUpdate(1.5f), 1.5f, 1e-6f) << "no active weapon";
    run.player.SetInventory(nullptr);
    EXPECT_NEAR(run.TimeAfterUpdate(1.5f), 1.5f, 1e-6f) << "no inventory";
    AnimationList none;
    // Nothing to compare: with an empty list the update only has to return.
    run.reload.Update(run.instance, 0.1f, none);
}
