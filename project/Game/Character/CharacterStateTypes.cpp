/*
 * Supplies the camera-driven blend state and the animation-finished condition, and enters them in
 * the state-machine registry together with the base types. The blend state loads two weights from
 * a property container and applies them, scaled by the camera's pitch, to its two animations at
 * each update. The condition looks through the machine's owner at its first animation layer.
 * Registering and unregistering go through the same list, so a type added to one must be added to
 * the other.
 */
#include "Game/Character/CharacterStateTypes.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyValue.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/States/StateClass.h"
#include "Game/Animation/VariableStates.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/States/StateOwner.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "platform/Animation/AnimationControl.h"

#include <cmath>

namespace NCharacterSystem
{
namespace
{
using NAnimationSystem::CAnimationState;
using NAnimationSystem::CCondition;
using NAnimationSystem::CState;

// A key of another kind leaves the field as it was.
void ReadTestBlendWeight(const CPropertyContainerIdString& container, const char* name, float& weight)
{
    // The entry must be a plain value and a float before it is read. A missing key or an integer
    // therefore keeps the weight already there, which is 1 in a new state.
    const PropertyIdString key = CPropertyContainerIdString::MakeKey(name);
    if (container.GetEntryKind(key) == CPropertyContainerIdString::kEntryValue &&
        container.GetValue(key).GetType() == CPropertyValue::kTypeFloat)
        container.GetFloat(key, weight);
}

// The vertical part of the camera's viewing axis; level without a camera.
float CameraViewVertical()
{
    const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    return cameras ? cameras->GetActiveCamera().world.m[2][1] : 0.0f;
}

void SetTestBlendWeight(const std::shared_ptr<NAnimationSystem::ISampler>& animation, float weight)
{
    // An animation without a control has no master weight to set and is passed over.
    if (animation && animation->GetEntry().control)
        animation->GetEntry().control->SetMasterWeight(weight);
}
} // namespace

void CTestBlendState::Load(const CPropertyContainerIdString& container)
{
    CAnimationState::Load(container);
    ReadTestBlendWeight(container, "Weight0", m_weight0);
    ReadTestBlendWeight(container, "Weight1", m_weight1);
}

void CTestBlendState::Save(CPropertyContainerIdString& container) const
{
    CAnimationState::Save(container);
    container.SetFloat(CPropertyContainerIdString::MakeKey("Weight0"), m_weight0);
    container.SetFloat(CPropertyContainerIdString::MakeKey("Weight1"), m_weight1);
}

void CTestBlendState::Update(NAnimationSystem::CStateMachineInstance&, float,
                             std::vector<std::shared_ptr<NAnimationSystem::ISampler>>& animations)
{
    // With any other number of animations the weights stay untouched.
    if (animations.size() != 2)
        return;
    // For v = 0.6 and both weights 1, the first animation gets 1 - 0.36 = 0.64 and the second 0.6.
    // A level view gives 1 and 0, straight up or down 0 and 1. The absolute value makes looking
    // down count like looking up, and the two results are not scaled to add up to 1.
    const float v = CameraViewVertical();
    SetTestBlendWeight(animations[0], std::fabs((1.0f - v * v) * m_weight0));
    SetTestBlendWeight(animations[1], std::fabs(v * m_weight1));
}

const NAnimationSystem::ConditionTypeIdString& CAnimationFinishConditionBase::StaticTypeId()
{
    // Built on first use, so registration can ask for it without depending on the order in which
    // static objects are set up.
    static const NAnimationSystem::ConditionTypeIdString id("CAnimationFinishConditionBase");
    return id;
}

bool CAnimationFinishConditionBase::Evaluate(NAnimationSystem::CStateMachineInstance& instance) const
{
    const CCharacterBase* base = NAnimationSystem::GetOwnerCharacterBase(instance);
    const ICharacterAnimationSource* source = base ? base->GetAnimationSource() : nullptr;
    // Nothing to wait for counts as finished; otherwise a transition waiting on this condition
    // would hold its machine in the state for good.
    if (!source || source->GetLayerCount() == 0)
        return true;
    return source->IsLayerAnimationFinished(0);
}

void RegisterCharacterStateTypes()
{
    using namespace NAnimationSystem;
    // Keep this order when adding a type, as machine files rely on it.
    RegisterAnimationStateType<CState>();
    RegisterAnimationConditionType<CCondition>();
    RegisterAnimationStateType<CAnimationState>();
    RegisterAnimationStateType<CTestBlendState>();
    RegisterAnimationStateType<CBlend2FromVariableState>();
    RegisterAnimationStateType<CSetTimeVariableState>();
    RegisterAnimationConditionType<CAnimationFinishConditionBase>();
}

void UnregisterCharacterStateTypes()
{
    using namespace NAnimationSystem;
    UnregisterAnimationStateType<CState>();
    UnregisterAnimationConditionType<CCondition>();
    UnregisterAnimationStateType<CAnimationState>();
    UnregisterAnimationStateType<CTestBlendState>();
    UnregisterAnimationStateType<CBlend2FromVariableState>();
    UnregisterAnimationStateType<CSetTimeVariableState>();
    UnregisterAnimationConditionType<CAnimationFinishConditionBase>();
}
} // namespace NCharacterSystem
