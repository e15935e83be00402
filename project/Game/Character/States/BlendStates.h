#pragma once
#include "Game/Animation/VariableStates.h"
#include "Game/Character/States/NavigationStates.h"

// The moments between steady locomotion: starting, stopping, turning on the
// spot, looping, entering at a chosen time, carrying time or velocity over,
// and matching a ragdoll pose. What a state must remember between updates
// (entered, restart pending, the start blend's input cap) is kept per
// machine instance, since one state object serves every character.
namespace NAnimationSystem
{
// Accelerates into the six-animation navigation blend: the usable input
// grows from 0.4 to 1 over "BlendTime" seconds after entering.
class CStartBlendState : public CRuleState
{
    ANIMATION_STATE_CLASS(CStartBlendState, CRuleState)

public:
    static constexpr float kInitialCap = 0.4f;

    using CRuleState::CRuleState;
    void OnEnter(CStateMachineInstance& instance) override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;

private:
    float m_blendTime = 1.0f;
    SNavigationSpeeds m_speeds;
    float m_startTime = 0.25f;
};

// Stop and walk by the input (2 animations).
class CStopBlendState : public CRuleState
{
    ANIMATION_STATE_CLASS(CStopBlendState, CRuleState)

public:
    using CRuleState::CRuleState;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;
};

// Turn on the spot: two animations by the input, or one started at 0.26 s
// on entry.
class CTurnBlendState : public CRuleState
{
    ANIMATION_STATE_CLASS(CTurnBlendState, CRuleState)

public:
    using CRuleState::CRuleState;
    void OnEnter(CStateMachineInstance& instance) override;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;
};

// Rotate by the rotation input (2 animations), optionally from the start on
// every entry.
class CRotateBlendState : public CRuleState
{
    ANIMATION_STATE_CLASS(CRotateBlendState, CRuleState)

public:
    using CRuleState::CRuleState;
    void OnEnter(CStateMachineInstance& instance) override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;

private:
    bool m_shouldRestart = false;
};

// Plays a play-once animation again from the start once it has finished.
class CLoopState : public CRuleState
{
    ANIMATION_STATE_CLASS(CLoopState, CRuleState)

public:
    using CRuleState::CRuleState;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;
};

// Enters its first animation at "StartTime" seconds.
class CSetStartTimeState : public CRuleState
{
    ANIMATION_STATE_CLASS(CSetStartTimeState, CRuleState)

public:
    using CRuleState::CRuleState;
    void OnEnter(CStateMachineInstance& instance) override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;

private:
    float m_startTime = 0.0f;
};

// Continues at the time the base layer's animation had reached, with the
// animation driving the character's velocity.
class CContinueVelocityState : public CRuleState
{
    ANIMATION_STATE_CLASS(CContinueVelocityState, CRuleState)

public:
    using CRuleState::CRuleState;
    void OnEnter(CStateMachineInstance& instance) override;
    void OnExit(CStateMachineInstance& instance) override;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;
};

// The time comes from a variable, the velocity from the animation.
class CVelocityTimeVariableState : public CSetTimeVariableState
{
    ANIMATION_STATE_CLASS(CVelocityTimeVariableState, CSetTimeVariableState)

public:
    using CSetTimeVariableState::CSetTimeVariableState;
    void OnEnter(CStateMachineInstance& instance) override;
    void OnExit(CStateMachineInstance& instance) override;
};

// Matches the character's ragdoll pose against its current animations and
// keeps the match in the character's motion record.
class CPoseMatchingState : public CPoseMatchingBaseState
{
    ANIMATION_STATE_CLASS(CPoseMatchingState, CPoseMatchingBaseState)

public:
    explicit CPoseMatchingState(const std::string& name);

    IPoseProducer* GetAnimatedObject(CStateMachineInstance& instance) override;
    AnimationList GetCandidates(CStateMachineInstance& instance) override;
    int32_t GetMatchIndex(CStateMachineInstance& instance) override;
    void SetMatchIndex(CStateMachineInstance& instance, int32_t index) override;
};
} // namespace NAnimationSystem
