/*
 * Implements states whose animations follow a machine variable, and a base state that picks the
 * animation nearest to the character's pose. The variable states read their number through
 * ReadVariable at each update and turn it into blend weights or a play position, leaving the
 * animations alone when it cannot be read. The pose matching state samples every candidate onto
 * the character's skeleton, lets a matcher compare them with the current pose, and hands the
 * winning index to its subclass, which stores it per machine instance.
 */
#include "Game/Animation/VariableStates.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyValue.h"
#include "Game/Animation/AnimationInstance.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Animation/StateMachine.h"
#include "Game/Animation/StateMachineRegistry.h"
#include "platform/Animation/AnimatedSkeleton.h"
#include "platform/Animation/AnimationBinding.h"
#include "platform/Animation/AnimationClip.h"
#include "platform/Animation/AnimationControl.h"
#include "platform/Animation/Pose.h"
#include "platform/Animation/Skeleton.h"

#include <algorithm>

namespace NAnimationSystem
{
namespace
{
PropertyIdString VariableStateKey(const char* name) { return CPropertyContainerIdString::MakeKey(name); }

bool HasStateValueOfType(const CPropertyContainerIdString& container, const PropertyIdString& key,
                         CPropertyValue::EType type)
{
    // The kind is tested first, so that GetValue is asked only for a key that holds a value and
    // not a child container.
    return container.GetEntryKind(key) == CPropertyContainerIdString::kEntryValue &&
           container.GetValue(key).GetType() == type;
}

void ReadStateStringKey(const CPropertyContainerIdString& container, const char* name, std::string& out)
{
    const PropertyIdString key = VariableStateKey(name);
    // With an absent key or another type, the text keeps what it had, so defaults survive a load.
    if (HasStateValueOfType(container, key, CPropertyValue::kTypeString))
        container.GetString(key, out);
}

NPlatform::CAnimControl* VariableStateControl(std::vector<std::shared_ptr<ISampler>>& animations,
                                              size_t index)
{
    // A slot may be empty, and callers must also expect a null control; the index itself has to be
    // in range.
    return animations[index] ? animations[index]->GetEntry().control : nullptr;
}

int MatchBoneOrFirst(const ISkeleton& skeleton, const std::string& name)
{
    // A negative index, the answer for an unknown name, becomes 0, so the matcher gets a usable
    // bone even when no names were set.
    return std::max(skeleton.FindBoneIndex(name), 0);
}

// The node's track sampled at its control's time onto the character's
// bones (the binding maps the clip's tracks to them), in model space.
std::vector<NPlatform::SQsTransform> SampleCandidatePose(const SSamplerEntry& entry,
                                                         const ISkeleton& skeleton)
{
    const std::shared_ptr<const NPlatform::SAnimSkeleton>& rig = skeleton.GetSkeleton();
    // Starting from the reference pose gives every bone without a track a defined transform. The
    // caller has made sure that the rig is not null.
    std::vector<NPlatform::SQsTransform> local = rig->referencePose;
    const NPlatform::CAnimControl* control = entry.control;
    if (control && control->GetBinding().animation)
    {
        const NPlatform::SAnimBinding& binding = control->GetBinding();
        std::vector<NPlatform::SQsTransform> tracks(binding.animation->trackCount);
        binding.animation->SampleTracks(control->GetLocalTime(), tracks);
        // Stops at the shorter of the two lists; a track mapped to a negative bone, or to one
        // beyond the rig, is skipped.
        for (size_t track = 0; track < tracks.size() && track < binding.trackToBone.size(); ++track)
        {
            const int bone = binding.trackToBone[track];
            if (bone >= 0 && static_cast<size_t>(bone) < local.size())
                local[static_cast<size_t>(bone)] = tracks[track];
        }
    }
    NPlatform::CAnimPose pose(rig);
    pose.SetLocalPose(local.data(), local.size());
    return pose.GetModelPose();
}
} // namespace

// ---------------------------------------------------------------- variable states

void CGenericVariableState::Load(const CPropertyContainerIdString& container)
{
    CAnimationState::Load(container);
    ReadStateStringKey(container, "Variable", m_variable);
    const PropertyIdString scaleKey = VariableStateKey("Scale");
    // Without a float under the key the scale stays as it was, 1 for a new state; an integer there
    // is not taken.
    if (HasStateValueOfType(container, scaleKey, CPropertyValue::kTypeFloat))
        container.GetFloat(scaleKey, m_scale);
}

void CGenericVariableState::Save(CPropertyContainerIdString& container) const
{
    CAnimationState::Save(container);
    container.SetString(VariableStateKey("Variable"), m_variable.c_str());
    container.SetFloat(VariableStateKey("Scale"), m_scale);
}

bool CGenericVariableState::ReadVariable(CStateMachineInstance& instance, float& value) const
{
    const CStateMachine* machine = GetStateMachine();
    CPropertyValue read;
    // An empty name means no variable was configured, and the machine is not asked.
    if (!machine || m_variable.empty() || !machine->GetVariable(instance, m_variable.c_str(), read))
        return false;
    int32_t whole = 0;
    value = 0.0f;
    // A float is tried first and an integer converted only when that fails, so a whole number 3 is
    // read as 3.0. Any variable the machine knows counts as read, whatever its type.
    if (!read.GetFloat(value) && read.GetInt(whole))
        value = static_cast<float>(whole);
    return true;
}

void CBlend2FromVariableState::Update(CStateMachineInstance& instance, float,
                                      std::vector<std::shared_ptr<ISampler>>& animations)
{
    float value = 0.0f;
    if (animations.size() < 2 || !ReadVariable(instance, value))
        return;
    // The first animation gets the weight and the second the rest, so the two always add up to 1.
    // A value of 3 with scale 0.25 gives 0.75 and 0.25; a value of 8 is clamped to 1 and silences
    // the second.
    const float weight = std::clamp(value * GetScale(), 0.0f, 1.0f);
    if (NPlatform::CAnimControl* first = VariableStateControl(animations, 0))
        first->SetMasterWeight(weight);
    if (NPlatform::CAnimControl* second = VariableStateControl(animations, 1))
        second->SetMasterWeight(1.0f - weight);
}

void CSetTimeVariableState::Update(CStateMachineInstance& instance, float,
                                   std::vector<std::shared_ptr<ISampler>>& animations)
{
    float value = 0.0f;
    if (animations.empty() || !ReadVariable(instance, value))
        return;
    // The time is set anew at each update and is not clamped here: a value of 2 with scale 0.5
    // puts the animation at 1 second.
    if (NPlatform::CAnimControl* first = VariableStateControl(animations, 0))
        first->SetLocalTime(value * GetScale());
}

// ---------------------------------------------------------------- pose matching

void CPoseMatchingBaseState::OnEnter(CStateMachineInstance& instance)
{
    CAnimationState::OnEnter(instance);
    // An index of -1 stands for no choice yet. Without this reset, a state with a nonzero play
    // mode would come back with the choice of its last visit.
    if (m_resetMatchOnEnter)
        SetMatchIndex(instance, -1);
}

void CPoseMatchingBaseState::Load(const CPropertyContainerIdString& container)
{
    CAnimationState::Load(container);
    ReadStateStringKey(container, "RootName", m_rootName);
    ReadStateStringKey(container, "HeadName", m_headName);
    ReadStateStringKey(container, "RightShoulderName", m_rightShoulderName);
    const PropertyIdString playModeKey = VariableStateKey("PlayMode");
    if (HasStateValueOfType(container, playModeKey, CPropertyValue::kTypeInt))
        container.GetInt(playModeKey, m_playMode);
    const PropertyIdString resetKey = VariableStateKey("ResetMatchOnEnter");
    int32_t reset = 0;
    // The flag changes only when an integer was really read, and anything but 0 sets it.
    if (HasStateValueOfType(container, resetKey, CPropertyValue::kTypeInt) &&
        container.GetInt(resetKey, reset))
        m_resetMatchOnEnter = reset != 0;
}

void CPoseMatchingBaseState::Save(CPropertyContainerIdString& container) const
{
    CAnimationState::Save(container);
    container.SetString(VariableStateKey("RootName"), m_rootName.c_str());
    container.SetString(VariableStateKey("HeadName"), m_headName.c_str());
    container.SetString(VariableStateKey("RightShoulderName"), m_rightShoulderName.c_str());
    container.SetInt(VariableStateKey("PlayMode"), m_playMode);
    container.SetInt(VariableStateKey("ResetMatchOnEnter"), m_resetMatchOnEnter ? 1 : 0);
}

void CPoseMatchingBaseState::Update(CStateMachineInstance& instance, float,
                                    std::vector<std::shared_ptr<ISampler>>& animations)
{
    if (animations.empty())
        return;
    // Play mode 0 matches again at each update; any other mode keeps the first choice until the
    // index is -1 again.
    if (m_playMode != 0 && GetMatchIndex(instance) != -1)
        return;
    IPoseProducer* object = GetAnimatedObject(instance);
    // Without a character, its skeleton or the rig behind it there is no pose to compare, and the
    // stored index stays as it is.
    if (!object || !object->GetSkeleton() || !object->GetSkeleton()->GetSkeleton())
        return;
    const ISkeleton& skeleton = *object->GetSkeleton();
    NPlatform::CPoseMatcher matcher(static_cast<size_t>(MatchBoneOrFirst(skeleton, m_rootName)),
                                    static_cast<size_t>(MatchBoneOrFirst(skeleton, m_headName)),
                                    static_cast<size_t>(MatchBoneOrFirst(skeleton, m_rightShoulderName)),
                                    {0.0f, 1.0f, 0.0f});
    for (const std::shared_ptr<ISampler>& candidate : GetCandidates(instance))
    {
        // An empty candidate still takes a place in the matcher. Skipping it would shift the later
        // ones, and the index found would no longer fit the list from GetCandidates.
        if (candidate)
            matcher.AddCandidate(SampleCandidatePose(candidate->GetEntry(), skeleton));
        else
            matcher.AddCandidate({});
    }
    SetMatchIndex(instance, matcher.FindBestMatch(object->GetPose().GetModelPose()));
}

bool RegisterVariableStateClasses()
{
    // Both calls are made before the results are combined, so a failure of the first does not keep
    // the second class from being registered.
    const bool blend = RegisterStateClass<CBlend2FromVariableState>();
    const bool setTime = RegisterStateClass<CSetTimeVariableState>();
    return blend && setTime;
}
} // namespace NAnimationSystem
