#pragma once
#include "Game/Animation/States/RuleState.h"

// States that do not blend locomotion: flag switches while current, the
// fall and jump-to-fall blends, the wounded pose of four-legged animals and
// the weapon's reload loop.
namespace NAnimationSystem
{
// The character's jump drives its motion while the state is current.
class CJumpControllerState : public CRuleState
{
    ANIMATION_STATE_CLASS(CJumpControllerState, CRuleState)

public:
    using CRuleState::CRuleState;
    void OnEnter(CStateMachineInstance& instance) override;
    void OnExit(CStateMachineInstance& instance) override;
};

// The animation drives the character's velocity while the state is current.
class CVelocityControlledState : public CRuleState
{
    ANIMATION_STATE_CLASS(CVelocityControlledState, CRuleState)

public:
    using CRuleState::CRuleState;
    void OnEnter(CStateMachineInstance& instance) override;
    void OnExit(CStateMachineInstance& instance) override;
};

// Falling (4 animations): a full-weight base, the fall loop easing in from
// 0.25 at 0.7 a second, and two lean poses whose time follows the lean. The
// blend, lean and loop time carry over between fall states in the
// character's motion record.
class CFallState : public CAnimationState
{
    ANIMATION_STATE_CLASS(CFallState, CAnimationState)

public:
    using CAnimationState::CAnimationState;
    void OnEnter(CStateMachineInstance& instance) override;
    void OnExit(CStateMachineInstance& instance) override;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;
};

// From the jump into the fall (4 animations): the jump is held while the
// character still rises, then runs back slowly; the rest as the fall.
class CJumpToFallTransitionState : public CAnimationState
{
    ANIMATION_STATE_CLASS(CJumpToFallTransitionState, CAnimationState)

public:
    using CAnimationState::CAnimationState;
    void OnEnter(CStateMachineInstance& instance) override;
    void OnExit(CStateMachineInstance& instance) override;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;
};

// The five wound poses of an animal, weighted by the animal controller's
// auxiliary weights (5 animations).
class CQuadrupedWoundedState : public CAnimationState
{
    ANIMATION_STATE_CLASS(CQuadrupedWoundedState, CAnimationState)

public:
    using CAnimationState::CAnimationState;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;
};

// The character's reload animation (animation 0) repeats the weapon's loop
// stretch, aim-pose or wield-pose, while rounds remain to be loaded.
class CReloadState : public CRuleState
{
    ANIMATION_STATE_CLASS(CReloadState, CRuleState)

public:
    using CRuleState::CRuleState;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;
};

// The weapon's own reload loop; the weapon runs it through its machine.
class CWeaponReloadState : public CAnimationState
{
    ANIMATION_STATE_CLASS(CWeaponReloadState, CAnimationState)

public:
    using CAnimationState::CAnimationState;
    // Loops the one playing animation between the weapon's loop times while
    // reload steps remain, one step per loop.
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;
};

// The frame time the fall exits advance the loop by: the game clock's,
// 1e-6 s while it is paused, 0 without a clock.
float FallExitFrameTime();
} // namespace NAnimationSystem
