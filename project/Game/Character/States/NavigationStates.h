#pragma once
#include "Game/Animation/States/RuleState.h"

struct SCharacterMotion;

// Locomotion blends: the character's movement input turned into the weights
// and playback speeds of the state's animations. Each works only on its
// exact number of animations and only for an owner inside a character.
namespace NAnimationSystem
{
struct SNavigationSpeeds
{
    float start = 0.0f;
    float walk = 1.0f;
    float run = 1.0f;
    float top = 1.0f;

    void Load(const CPropertyContainerIdString& container);
    void Save(CPropertyContainerIdString& container) const;
};

// The six-animation walk/run/turn/slope blend for an input magnitude,
// shared with the start blend (which caps the magnitude).
void BlendBasicNavigation(const SNavigationSpeeds& speeds, float magnitude, const SCharacterMotion& motion,
                          const AnimationList& animations);

// Idle, forward, right turn, left turn, down and up slopes (6 animations).
class CBasicNavigationState : public CRuleState
{
    ANIMATION_STATE_CLASS(CBasicNavigationState, CRuleState)

public:
    using CRuleState::CRuleState;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;

    const SNavigationSpeeds& GetSpeeds() const { return m_speeds; }

private:
    SNavigationSpeeds m_speeds;
};

// Idle and four directions moving towards their targets (5 animations).
class CFPSNavigationState : public CRuleState
{
    ANIMATION_STATE_CLASS(CFPSNavigationState, CRuleState)

public:
    using CRuleState::CRuleState;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;

private:
    float m_samplerWeightLerpSpeed = 4.0f;
};

// Walk and run of AI-driven characters (2 animations).
class CAIBasicNavigationState : public CRuleState
{
    ANIMATION_STATE_CLASS(CAIBasicNavigationState, CRuleState)

public:
    using CRuleState::CRuleState;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;

private:
    float m_walkSpeedWeight = 0.0f;
    float m_runSpeedWeight = 1.0f;
};

// Run and walk pairs for backward, sideways and forward moves while aiming
// (10 animations).
class CAimNavigationState : public CRuleState
{
    ANIMATION_STATE_CLASS(CAimNavigationState, CRuleState)

public:
    explicit CAimNavigationState(const std::string& name);
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;

private:
    SNavigationSpeeds m_speeds;
};

// Run and walk while strafing (2 animations).
class CStrafeRotationState : public CRuleState
{
    ANIMATION_STATE_CLASS(CStrafeRotationState, CRuleState)

public:
    using CRuleState::CRuleState;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;

private:
    SNavigationSpeeds m_speeds;
};

// Plays in step with the base layer's navigation blend (any number).
class CBasicNavigationWieldState : public CRuleState
{
    ANIMATION_STATE_CLASS(CBasicNavigationWieldState, CRuleState)

public:
    using CRuleState::CRuleState;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;
};

// Four-legged animals: straight and turns (3), or with the animal
// controller's five poses (8 animations).
class CQuadrupedNavigationState : public CRuleState
{
    ANIMATION_STATE_CLASS(CQuadrupedNavigationState, CRuleState)

public:
    using CRuleState::CRuleState;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;
};

// Ground birds on foot: run, walk and slow walk (3 animations).
class CLandBirdNavigationState : public CRuleState
{
    ANIMATION_STATE_CLASS(CLandBirdNavigationState, CRuleState)

public:
    using CRuleState::CRuleState;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;

private:
    float m_slowWalkMinInput = 0.0f;
    float m_slowWalkMaxInput = 0.25f;
    float m_runMinInput = 0.75f;
    float m_runMaxInput = 1.0f;
    float m_slowWalkSpeed = 0.5f;
    float m_walkSpeed = 1.0f;
    float m_runSpeed = 2.0f;
};

// Ground birds in flight: straight and turns (3 animations); the animation
// drives the bird's velocity while it lasts.
class CLandBirdFlyingNavigationState : public CRuleState
{
    ANIMATION_STATE_CLASS(CLandBirdFlyingNavigationState, CRuleState)

public:
    using CRuleState::CRuleState;
    void OnEnter(CStateMachineInstance& instance) override;
    void OnExit(CStateMachineInstance& instance) override;
    void Update(CStateMachineInstance& instance, float dt, AnimationList& animations) override;
};

// Straight ahead, right and left by the turn input; speed 1 (3 animations).
void BlendTurnTriple(float turn, const AnimationList& animations);
// The animal controller's five auxiliary weights of the motion record, and their sum.
float ReadAuxiliaryWeights(const SCharacterMotion& motion, float (&weights)[5]);
} // namespace NAnimationSystem
