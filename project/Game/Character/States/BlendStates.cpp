/*
 * Implements animation states that set the weights, times and speeds of their animations, mostly
 * from the owner's motion. Loaded settings sit in the state object, while values that change as it
 * plays sit in the machine instance, so instances sharing a state do not disturb each other.
 * OnEnter gets no animation list, so it only raises a flag, and the first Update able to act on it
 * does the entry work and lowers it.
 */
#include "Game/Character/States/BlendStates.h"

#include "Base/PropertyContainer.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Animation/States/StateKeys.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterMotion.h"
#include "Game/Character/States/StateOwner.h"

#include <algorithm>

namespace NAnimationSystem
{
namespace
{
// The per-instance values of the blend states; the create defaults of each
// class are set where the data is first made.
struct SBlendStateData final : IStateInstanceData
{
    bool entered = false;
    // Used by CRotateBlendState alone, in place of the entered flag.
    bool restartPending = false;
    // The highest input CStartBlendState lets through; set on its first update after entering and
    // raised from there.
    float inputCap = 0.0f;
};

// The last argument counts only when the data is made here; existing data keeps its flag. Start
// and turn states pass true, so an Update without an earlier OnEnter still does the entry work,
// while the others pass false and skip it.
SBlendStateData& BlendData(CStateMachineInstance& instance, const CState& state, bool enteredAtFirst)
{
    // The cast is unchecked, so these states must store no other type of data under their own key.
    if (IStateInstanceData* data = instance.GetStateData(state))
        return static_cast<SBlendStateData&>(*data);
    auto fresh = std::make_unique<SBlendStateData>();
    fresh->entered = enteredAtFirst;
    // The reference is taken before the move, which hands over ownership but leaves the object at
    // its address.
    SBlendStateData& result = *fresh;
    instance.SetStateData(state, std::move(fresh));
    return result;
}

void BlendByInput(const SCharacterMotion& motion, const AnimationList& animations, float speedPerWeight)
{
    // The first weight runs from 0.5 to 1. An input of 0.5 gives weights 0.75 and 0.25, and with
    // 0.1 per weight a speed of 1.075.
    const float w = 0.5f + 0.5f * Saturate(motion.inputMagnitude);
    SetAnimationWeight(animations, 0, w);
    SetAnimationWeight(animations, 1, 1.0f - w);
    SetAllAnimationSpeeds(animations, 1.0f + speedPerWeight * w);
}

// Once after entering: the first animation from the given time, at full weight.
void EnterFirstAnimationAt(SBlendStateData& data, const AnimationList& animations, float seconds)
{
    if (!data.entered)
        return;
    SetAnimationTime(animations, 0, seconds);
    SetAnimationWeight(animations, 0, 1.0f);
    data.entered = false;
}

// The time of the base layer's current animation; 0 when it plays nothing.
float BaseLayerTime(const NCharacterSystem::CCharacterBase& base)
{
    float time = 0.0f;
    const NCharacterSystem::ICharacterAnimationSource* source = base.GetAnimationSource();
    if (!source || !source->GetAnimationTime(time))
        return 0.0f;
    return time;
}
} // namespace

// ---------------------------------------------------------------- start and stop

void CStartBlendState::OnEnter(CStateMachineInstance& instance)
{
    CRuleState::OnEnter(instance);
    // Data from an earlier visit is kept with its flag lowered, so the flag has to be raised here
    // again.
    BlendData(instance, *this, true).entered = true;
}

void CStartBlendState::Load(const CPropertyContainerIdString& container)
{
    CRuleState::Load(container);
    ReadFloatKey(container, "BlendTime", m_blendTime);
    m_speeds.Load(container);
    ReadFloatKey(container, "StartTime", m_startTime);
}

void CStartBlendState::Save(CPropertyContainerIdString& container) const
{
    CRuleState::Save(container);
    WriteFloatKey(container, "BlendTime", m_blendTime);
    m_speeds.Save(container);
    WriteFloatKey(container, "StartTime", m_startTime);
}

void CStartBlendState::Update(CStateMachineInstance& instance, float dt, AnimationList& animations)
{
    const SCharacterMotion* motion = GetBlendMotion(instance, animations, 6);
    // Returning before the data is touched leaves the entry work for the first update that has
    // motion.
    if (!motion)
        return;
    SBlendStateData& data = BlendData(instance, *this, true);
    if (data.entered)
    {
        data.inputCap = kInitialCap;
        // All animations get the same time so that the blend starts in step.
        for (size_t index = 0; index < animations.size(); ++index)
            SetAnimationTime(animations, index, m_startTime);
        data.entered = false;
    }
    const float capped = ClampRange(motion->inputMagnitude, 0.0f, data.inputCap);
    BlendBasicNavigation(m_speeds, capped, *motion, animations);
    // The cap is raised after use, so the first update runs on the initial cap. With a blend time
    // of 0.5 and a dt of 0.1 it rises by 0.2 per update until it is held at 1, which eases a
    // sudden full input in.
    data.inputCap = Saturate(data.inputCap + dt / m_blendTime);
}

void CStopBlendState::Update(CStateMachineInstance& instance, float, AnimationList& animations)
{
    if (const SCharacterMotion* motion = GetBlendMotion(instance, animations, 2))
        BlendByInput(*motion, animations, 0.0f);
}

// ---------------------------------------------------------------- turning

void CTurnBlendState::OnEnter(CStateMachineInstance& instance)
{
    CRuleState::OnEnter(instance);
    BlendData(instance, *this, true).entered = true;
}

void CTurnBlendState::Update(CStateMachineInstance& instance, float, AnimationList& animations)
{
    // The number of animations picks the mode: two are blended by input on every update, while any
    // other number above zero only has its first animation placed once after entering.
    if (animations.size() == 2)
    {
        if (const SCharacterMotion* motion = GetOwnerMotion(instance))
            BlendByInput(*motion, animations, 0.1f);
        return;
    }
    if (animations.empty() || !GetInstanceOwner(instance))
        return;
    EnterFirstAnimationAt(BlendData(instance, *this, true), animations, 0.26f);
}

void CRotateBlendState::OnEnter(CStateMachineInstance& instance)
{
    CRuleState::OnEnter(instance);
    // Without the setting no flag is raised, and the animations go on from the times they have.
    if (m_shouldRestart)
        BlendData(instance, *this, false).restartPending = true;
}

void CRotateBlendState::Load(const CPropertyContainerIdString& container)
{
    CRuleState::Load(container);
    ReadFlagKey(container, "ShouldRestart", m_shouldRestart);
}

void CRotateBlendState::Save(CPropertyContainerIdString& container) const
{
    CRuleState::Save(container);
    WriteFlagKey(container, "ShouldRestart", m_shouldRestart);
}

void CRotateBlendState::Update(CStateMachineInstance& instance, float, AnimationList& animations)
{
    const SCharacterMotion* motion = GetBlendMotion(instance, animations, 2);
    if (!motion)
        return;
    SBlendStateData& data = BlendData(instance, *this, false);
    if (data.restartPending)
    {
        data.restartPending = false;
        // Both are rewound together so that the pair stays in step.
        SetAnimationTime(animations, 0, 0.0f);
        SetAnimationTime(animations, 1, 0.0f);
    }
    // Maps an input of -1 to 1 onto a weight of 0 to 1: 0 splits evenly, 0.5 gives 0.75 and 0.25.
    // The input is not clamped here, so it has to stay in that range.
    const float w = (motion->rotationInput + 1.0f) * 0.5f;
    SetAnimationWeight(animations, 0, w);
    SetAnimationWeight(animations, 1, 1.0f - w);
    SetAllAnimationSpeeds(animations, 1.2f);
}

// ---------------------------------------------------------------- timing

void CLoopState::Update(CStateMachineInstance&, float, AnimationList& animations)
{
    // Loops by rewinding once the end is reached; a state with several animations is left alone.
    if (animations.size() == 1 && IsAnimationFinished(animations, 0))
        SetAnimationTime(animations, 0, 0.0f);
}

void CSetStartTimeState::OnEnter(CStateMachineInstance& instance)
{
    CRuleState::OnEnter(instance);
    BlendData(instance, *this, false).entered = true;
}

void CSetStartTimeState::Load(const CPropertyContainerIdString& container)
{
    CRuleState::Load(container);
    ReadFloatKey(container, "StartTime", m_startTime);
}

void CSetStartTimeState::Save(CPropertyContainerIdString& container) const
{
    CRuleState::Save(container);
    WriteFloatKey(container, "StartTime", m_startTime);
}

void CSetStartTimeState::Update(CStateMachineInstance& instance, float, AnimationList& animations)
{
    // The raised flag survives this return, so the start time is still applied once there is an
    // animation and an owner.
    if (animations.empty() || !GetOwnerCharacter(instance))
        return;
    EnterFirstAnimationAt(BlendData(instance, *this, false), animations, m_startTime);
}

void CContinueVelocityState::OnEnter(CStateMachineInstance& instance)
{
    CRuleState::OnEnter(instance);
    // Without a character there is neither velocity control nor a start time to take over.
    if (!GetOwnerCharacterBase(instance))
        return;
    SetOwnerVelocityControlled(instance, true);
    BlendData(instance, *this, false).entered = true;
}

void CContinueVelocityState::OnExit(CStateMachineInstance& instance)
{
    CRuleState::OnExit(instance);
    // Must undo what OnEnter switched on, or the owner would stay velocity controlled after the
    // state ends.
    SetOwnerVelocityControlled(instance, false);
}

void CContinueVelocityState::Update(CStateMachineInstance& instance, float, AnimationList& animations)
{
    const NCharacterSystem::CCharacterBase* base = GetOwnerCharacterBase(instance);
    if (animations.empty() || !base)
        return;
    SBlendStateData& data = BlendData(instance, *this, false);
    // EnterFirstAnimationAt tests the flag too, but its argument is worked out before the call;
    // this test saves asking for the base layer's time on every update.
    if (data.entered)
        EnterFirstAnimationAt(data, animations, BaseLayerTime(*base));
}

void CVelocityTimeVariableState::OnEnter(CStateMachineInstance& instance)
{
    CSetTimeVariableState::OnEnter(instance);
    // Switched on after the base has entered and off again in OnExit, so the control lasts as long
    // as the state.
    SetOwnerVelocityControlled(instance, true);
}

void CVelocityTimeVariableState::OnExit(CStateMachineInstance& instance)
{
    CSetTimeVariableState::OnExit(instance);
    SetOwnerVelocityControlled(instance, false);
}

// ---------------------------------------------------------------- pose matching

CPoseMatchingState::CPoseMatchingState(const std::string& name) : CPoseMatchingBaseState(name)
{
    // The base reads its own defaults only from a container.
    CPropertyContainerIdString defaults;
    // These values stand until a later Load replaces them.
    WriteIntKey(defaults, "PlayMode", 2);
    WriteFlagKey(defaults, "ResetMatchOnEnter", true);
    CPoseMatchingBaseState::Load(defaults);
    SetFlags(0);
}

IPoseProducer* CPoseMatchingState::GetAnimatedObject(CStateMachineInstance& instance)
{
    const NCharacterSystem::CCharacterBase* base = GetOwnerCharacterBase(instance);
    return base ? base->GetRagdollPose() : nullptr;
}

AnimationList CPoseMatchingState::GetCandidates(CStateMachineInstance& instance)
{
    const NCharacterSystem::CCharacterBase* base = GetOwnerCharacterBase(instance);
    // An empty list means there is nothing to match against.
    if (!base || !base->GetAnimationSource())
        return {};
    return base->GetAnimationSource()->GetCurrentPoseAnimations();
}

int32_t CPoseMatchingState::GetMatchIndex(CStateMachineInstance& instance)
{
    const SCharacterMotion* motion = GetOwnerMotion(instance);
    // The index lives in the owner's motion and not in the state data, so it belongs to the
    // character; -1 stands for no motion to read.
    return motion ? motion->matchedPoseIndex : -1;
}

void CPoseMatchingState::SetMatchIndex(CStateMachineInstance& instance, int32_t index)
{
    // Without motion the index is dropped, and GetMatchIndex goes on returning -1.
    if (SCharacterMotion* motion = GetOwnerMotion(instance))
        motion->matchedPoseIndex = index;
}
} // namespace NAnimationSystem
