#pragma once
#include "Base/Vector.h"
#include "Game/Character/Conditions/AnimationConditions.h"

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

// A fan between two pitch angles from the up axis towards forward, cast
// from an offset of the character; its own body is not hit.
class CRayCastFanCondition : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CRayCastFanCondition)

public:
    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

private:
    // Angles are kept as cosine and sine; the defaults are -90 and -180 degrees.
    float m_startCos = 0.0f;
    float m_startSin = -1.0f;
    float m_stopCos = -1.0f;
    float m_stopSin = 0.0f;
    float m_distance = 10.0f;
    CVector3f m_offset;
    bool m_isCloser = false;
    bool m_useCharacterUpVector = false;
    int32_t m_rays = 10;
};

// Something within "DistanceLimit" from the head bone towards the aim point,
// as seen from the render camera; a hit is written to the motion record.
class CObjectInFrontCondition : public CAnimationCondition
{
    ANIMATION_CONDITION_CLASS(CObjectInFrontCondition)

public:
    static constexpr int kRayBone = 37;

    using CAnimationCondition::CAnimationCondition;
    bool Evaluate(CStateMachineInstance& instance) const override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

private:
    float m_distanceLimit = 0.0f;
    // Kept for the files; the test does not use them.
    float m_angleInFront = 0.0f;
    int32_t m_raysCast = 7;
};

void RegisterRayCastConditionTypes();
bool UnregisterRayCastConditionTypes();
} // namespace NAnimationSystem
