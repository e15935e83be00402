#pragma once
#include "Base/Vector.h"
#include "Game/Animation/Conditions/AnimationConditions.h"

// Conditions that cast rays from the character into the physics world; each
// holds when a ray hits and "IsCloser" is set, or none hits and it is clear.
namespace NAnimationSystem
{
// A fan from straight ahead to straight down, 0.25 m above the feet.
class CForwardRayCastFanCondition : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CForwardRayCastFanCondition)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

private:
    float m_distance = 10.0f;
    bool m_isCloser = false;
    int32_t m_rays = 10;
};

// One ray from an offset of the owner along a direction, both turned with
// the owner unless told otherwise.
class CRayCastCondition : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CRayCastCondition)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

private:
    CVector3f m_direction{0.0f, 0.0f, -1.0f};
    CVector3f m_offset;
    float m_distance = 0.0f;
    bool m_isCloser = false;
    bool m_rotateOffset = true;
    bool m_rotateDirection = true;
};

void RegisterRayCastConditionTypes();
bool UnregisterRayCastConditionTypes();
} // namespace NAnimationSystem
