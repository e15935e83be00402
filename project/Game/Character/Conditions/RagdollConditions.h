#pragma once
#include "Game/Character/Conditions/AnimationConditions.h"

// How fast the bodies of a character's ragdoll still move, so that a machine
// can leave a ragdoll state once the body has come to rest.
namespace NAnimationSystem
{
// The average speed of the ragdoll's bodies above ("IsLowerLimit" non-zero)
// or below "LinearVelocityLimit"; bones without a body are left out, and
// no body at all is false.
class CRagdollVelocityCondition : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CRagdollVelocityCondition)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

protected:
    bool Passes(float speed) const;
    // The average over the bones that have a body; false for none.
    bool AverageSpeed(const CStateMachineInstance& instance, float& average) const;

    float m_isLowerLimit = 0.0f;
    float m_linearLimit = 0.0f;
    float m_angularLimit = 0.0f; // kept for the files
};

// As above, with a timeout on the motion record's still timer, and with
// "BoneCount" >= 0 counting the bones that pass instead of averaging.
class CRagdollVelocityConditionAC : public CRagdollVelocityCondition
{
    ANIMATION_CONDITION_CLASS(CRagdollVelocityConditionAC)

public:
    using CRagdollVelocityCondition::CRagdollVelocityCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

private:
    float m_timeout = 30.0f;
    int32_t m_boneCount = -1;
};

void RegisterRagdollConditionTypes();
bool UnregisterRagdollConditionTypes();
} // namespace NAnimationSystem
