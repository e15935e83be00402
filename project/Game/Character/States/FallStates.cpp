/*
 * The two fall states hand over through the character's SCharacterMotion record: exit stores the
 * loop time and sets fallResume, the next enter then keeps blend and lean, and the next update
 * restores the loop time and clears the flag. Both run BlendFall first and PlaceLeanPoses last,
 * since the poses follow the lean BlendFall has just copied. The other states switch an owner flag
 * on and off, normalise wound weights, or send a reload animation back to its loop start.
 */
#include "Game/Character/States/FallStates.h"

#include "Base/Clock.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterMotion.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Character/States/NavigationStates.h"
#include "Game/Character/States/StateOwner.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/Weapon.h"
#include "platform/Animation/AnimationControl.h"

#include <cmath>

namespace NAnimationSystem
{
namespace
{
constexpr float kFallLoopSpeed = 0.35f;

float AnimationDuration(const AnimationList& animations, size_t index)
{
    const NPlatform::CAnimControl* control = GetAnimationControl(animations, index);
    return control ? control->GetDuration() : 0.0f;
}

float AnimationTime(const AnimationList& animations, size_t index)
{
    const NPlatform::CAnimControl* control = GetAnimationControl(animations, index);
    return control ? control->GetLocalTime() : 0.0f;
}

// Steps shared by both fall states: the lean, the loop's weight and the
// speeds.
void BlendFall(SCharacterMotion& motion, float dt, const AnimationList& animations)
{
    motion.lean = motion.leanInput;
    // The loop weighs at most 0.6 upright and 0.3 at full lean; lean -0.5 gives (1 - 0.25) * 0.6 =
    // 0.45. Within -1 to 1 the cap stays above the lower bound of 0.25.
    const float cap = (1.0f - 0.5f * std::fabs(motion.lean)) * 0.6f;
    // From 0 a short first step lifts the weight straight to 0.25, and 0.6 follows half a second
    // later. The clamped value is stored, so a lean cuts the weight at once and it climbs back
    // gradually.
    const float a = ClampRange(motion.fallBlend + 0.7f * dt, 0.25f, cap);
    SetAnimationWeight(animations, 0, 1.0f);
    SetAnimationWeight(animations, 1, a);
    SetAnimationWeight(animations, 2, 1.0f);
    SetAnimationWeight(animations, 3, 1.0f);
    motion.fallBlend = a;
    SetAnimationSpeed(animations, 0, 1.0f);
    SetAnimationSpeed(animations, 1, kFallLoopSpeed);
    // Speed 0 leaves the time of both lean poses to PlaceLeanPoses.
    SetAnimationSpeed(animations, 2, 0.0f);
    SetAnimationSpeed(animations, 3, 0.0f);
}

// The lean selects a point along the pose of its side. Durations are read
// from this character's animations on every update.
void PlaceLeanPoses(const SCharacterMotion& motion, const AnimationList& animations)
{
    // Lean 0.5 puts a 2 s animation 2 at 1 s and animation 3 at 0; a negative lean swaps the
    // roles.
    SetAnimationTime(animations, 2, AnimationDuration(animations, 2) * ClampRange(motion.lean, 0.0f, 1.0f));
    SetAnimationTime(animations, 3, AnimationDuration(animations, 3) * ClampRange(-motion.lean, 0.0f, 1.0f));
}

void EnterFall(SCharacterMotion& motion)
{
    // A pending flag means blend and lean carry over. It is not cleared here, because the update
    // still needs it to restore the loop time.
    if (motion.fallResume)
        return;
    motion.fallBlend = 0.0f;
    motion.lean = 0.0f;
}

void ExitFall(SCharacterMotion& motion)
{
    motion.turnInput = 0.0f;
    motion.slopeInput = 0.0f;
    motion.fallResume = true;
    // Advances the stored time by one frame at the loop's own speed: 0.02 s adds 0.007 s.
    motion.fallLoopTime += kFallLoopSpeed * FallExitFrameTime();
}

// The weapon's reload loop stretch for its current pose; false when it has
// none or no rounds are left to load.
bool GetReloadLoop(const CWeapon& weapon, float& start, float& end)
{
    const bool aimPose = weapon.IsAimPoseReload();
    const SWeaponParameters& parameters = weapon.GetParameters();
    start = aimPose ? parameters.aimPoseReloadLoopStart : parameters.wieldPoseReloadLoopStart;
    end = aimPose ? parameters.aimPoseReloadLoopEnd : parameters.wieldPoseReloadLoopEnd;
    // -1 in either bound marks a pose without a loop. start and end are written even when the
    // result is false, so test the result first.
    return start != -1.0f && end != -1.0f && weapon.GetRoundsToLoad() > 0;
}
} // namespace

float FallExitFrameTime()
{
    return Base::StepFrameTime(0.0f);
}

void CJumpControllerState::OnEnter(CStateMachineInstance& instance)
{
    CRuleState::OnEnter(instance);
    SetOwnerJumpControlled(instance, true);
}

void CJumpControllerState::OnExit(CStateMachineInstance& instance)
{
    CRuleState::OnExit(instance);
    SetOwnerJumpControlled(instance, false);
}

void CVelocityControlledState::OnEnter(CStateMachineInstance& instance)
{
    CRuleState::OnEnter(instance);
    SetOwnerVelocityControlled(instance, true);
}

void CVelocityControlledState::OnExit(CStateMachineInstance& instance)
{
    CRuleState::OnExit(instance);
    SetOwnerVelocityControlled(instance, false);
}

// ---------------------------------------------------------------- falling

void CFallState::OnEnter(CStateMachineInstance& instance)
{
    CAnimationState::OnEnter(instance);
    if (SCharacterMotion* motion = GetOwnerMotion(instance))
        EnterFall(*motion);
}

void CFallState::OnExit(CStateMachineInstance& instance)
{
    CAnimationState::OnExit(instance);
    SCharacterMotion* motion = GetOwnerMotion(instance);
    if (!motion)
        return;
    // BlendFall copies leanInput into lean, so without this the old lean could return in the next
    // fall.
    motion->leanInput = 0.0f;
    ExitFall(*motion);
}

void CFallState::Update(CStateMachineInstance& instance, float dt, AnimationList& animations)
{
    SCharacterMotion* motion = GetBlendMotion(instance, animations, 4);
    if (!motion)
        return;
    BlendFall(*motion, dt, animations);
    // After a hand-over the stored time wins once. Otherwise the record follows the animation, so
    // an exit finds the loop time of the latest update.
    if (motion->fallResume)
    {
        SetAnimationTime(animations, 1, motion->fallLoopTime);
        motion->fallResume = false;
    }
    else
        motion->fallLoopTime = AnimationTime(animations, 1);
    PlaceLeanPoses(*motion, animations);
}

void CJumpToFallTransitionState::OnEnter(CStateMachineInstance& instance)
{
    CAnimationState::OnEnter(instance);
    SCharacterMotion* motion = GetOwnerMotion(instance);
    if (!motion)
        return;
    motion->jumpAnimationTime = 0.0f;
    EnterFall(*motion);
}

void CJumpToFallTransitionState::OnExit(CStateMachineInstance& instance)
{
    CAnimationState::OnExit(instance);
    SCharacterMotion* motion = GetOwnerMotion(instance);
    if (!motion)
        return;
    motion->jumpAnimationTime = 0.0f;
    ExitFall(*motion); // the lean input is left as it is
}

void CJumpToFallTransitionState::Update(CStateMachineInstance& instance, float dt, AnimationList& animations)
{
    CGameCharacter* character = GetOwnerCharacter(instance);
    if (animations.size() != 4 || !character)
        return;
    SCharacterMotion& motion = character->GetMotion();
    BlendFall(motion, dt, animations);
    // Held while the character still rises.
    float jump = motion.jumpAnimationTime;
    // Below 0.1 the time is read from the animation, lowered by 0.36 * dt and remembered; should
    // the character rise again, it is held at that point.
    if (character->GetVerticalVelocity() < 0.1f)
    {
        jump = AnimationTime(animations, 0) - 0.36f * dt;
        motion.jumpAnimationTime = jump;
    }
    SetAnimationTime(animations, 0, jump);
    float loop = 0.0f;
    if (motion.fallResume)
    {
        loop = motion.fallLoopTime;
        motion.fallResume = false;
    }
    else
    {
        loop = AnimationTime(animations, 1);
        motion.fallLoopTime = loop;
    }
    const float loopDuration = AnimationDuration(animations, 1);
    // The wrap looks one dt ahead: a 1 s loop at 0.98 s with dt 0.03 is set to -0.02, while the
    // record keeps 0.98.
    SetAnimationTime(animations, 1, loopDuration <= loop + dt ? loop - loopDuration : loop);
    PlaceLeanPoses(motion, animations);
}

// ---------------------------------------------------------------- animals

void CQuadrupedWoundedState::Update(CStateMachineInstance& instance, float, AnimationList& animations)
{
    const SCharacterMotion* motion = GetBlendMotion(instance, animations, 5);
    if (!motion)
        return;
    float weights[5];
    // Sums above 0.01 are scaled to 1, so 0.2 and 0.2 become 0.5 each; smaller ones are not
    // divided, which would magnify tiny weights.
    const float sum = ReadAuxiliaryWeights(*motion, weights);
    for (size_t index = 0; index < 5; ++index)
        SetAnimationWeight(animations, index, sum > 0.01f ? weights[index] / sum : weights[index]);
}
void CReloadState::Update(CStateMachineInstance& instance, float, AnimationList& animations)
{
    if (animations.empty())
        return;
    CGameCharacter* character = GetOwnerCharacter(instance);
    if (!character || !character->IsKindOf(CCharacter::StaticClassId()))
        return;
    const CInventory* inventory = static_cast<CCharacter*>(character)->GetInventory();
    const CWeapon* weapon = inventory ? inventory->GetActiveWeapon() : nullptr;
    float start = 0.0f, end = 0.0f;
    if (!weapon || !GetReloadLoop(*weapon, start, end))
        return;
    // Overshoot is dropped: in a loop from 1.0 to 1.8, time 1.83 becomes 1.0. Once no rounds are
    // left, GetReloadLoop fails and the animation plays on past the end.
    if (AnimationTime(animations, 0) - end >= 0.0f)
        SetAnimationTime(animations, 0, start);
}

void CWeaponReloadState::Update(CStateMachineInstance& instance, float, AnimationList& animations)
{
    CRtti* owner = GetInstanceOwner(instance);
    if (animations.size() != 1 || !owner || !owner->IsKindOf(CWeapon::StaticClassId()))
        return;
    CWeapon* weapon = static_cast<CWeapon*>(owner);
    float start = 0.0f, end = 0.0f;
    if (!GetReloadLoop(*weapon, start, end))
        return;
    if (AnimationTime(animations, 0) < end)
        return;
    // The rewind also limits the steps to one per pass: a time left beyond the end would pass the
    // test again on the next update.
    SetAnimationTime(animations, 0, start);
    weapon->ReloadLoopStep();
}
} // namespace NAnimationSystem
