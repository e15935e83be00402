#pragma once
#include "Game/Animation/Condition.h"
#include "Game/Animation/State.h"

#include <memory>
#include <string>
#include <vector>

// The state and condition classes the character system makes known to the
// state-machine registry, besides the game's own.
namespace NCharacterSystem
{
// Cross-fades exactly two animations by how far the camera looks up or down.
class CTestBlendState : public NAnimationSystem::CAnimationState
{
    RTTI_CLASS_IDENTITY("CTestBlendState", NAnimationSystem::CAnimationState)

public:
    using NAnimationSystem::CAnimationState::CAnimationState;

    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;
    void Update(NAnimationSystem::CStateMachineInstance& instance, float dt,
                std::vector<std::shared_ptr<NAnimationSystem::ISampler>>& animations) override;

    float GetWeight0() const { return m_weight0; }
    float GetWeight1() const { return m_weight1; }

private:
    float m_weight0 = 1.0f;
    float m_weight1 = 1.0f;
};

// The owner's primary layer has finished; holds when it has no animation control.
class CAnimationFinishConditionBase : public NAnimationSystem::CCondition
{
public:
    using NAnimationSystem::CCondition::CCondition;
    static const NAnimationSystem::ConditionTypeIdString& StaticTypeId();
    const NAnimationSystem::ConditionTypeIdString& GetTypeId() const override { return StaticTypeId(); }
    bool Evaluate(NAnimationSystem::CStateMachineInstance& instance) const override;
};

// The seven base types, in the order machine files expect them registered.
void RegisterCharacterStateTypes();
void UnregisterCharacterStateTypes();
} // namespace NCharacterSystem
