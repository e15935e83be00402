/*
 * Lets rule-driven states read and set their playing animations by list index. The setters and the
 * weight getter go through GetAnimationControl, which turns a bad index or an empty slot into
 * null, so callers need not check how many animations a state has.
 */
#include "Game/Animation/States/RuleState.h"

#include "Game/Animation/AnimationInstance.h"
#include "Game/Animation/PoseProducer.h"
#include "platform/Animation/AnimationControl.h"

namespace NAnimationSystem
{
NPlatform::CAnimControl* GetAnimationControl(const AnimationList& animations, size_t index)
{
    if (index >= animations.size() || !animations[index])
        return nullptr;
    return animations[index]->GetEntry().control;
}

float GetAnimationWeight(const AnimationList& animations, size_t index)
{
    // A missing control gives the same 0 as an animation faded out completely, so the weight alone
    // cannot tell them apart.
    const NPlatform::CAnimControl* control = GetAnimationControl(animations, index);
    return control ? control->GetMasterWeight() : 0.0f;
}

void SetAnimationWeight(const AnimationList& animations, size_t index, float weight)
{
    if (NPlatform::CAnimControl* control = GetAnimationControl(animations, index))
        control->SetMasterWeight(weight);
}

void SetAnimationSpeed(const AnimationList& animations, size_t index, float speed)
{
    if (NPlatform::CAnimControl* control = GetAnimationControl(animations, index))
        control->SetPlaybackSpeed(speed);
}

void SetAnimationTime(const AnimationList& animations, size_t index, float seconds)
{
    if (NPlatform::CAnimControl* control = GetAnimationControl(animations, index))
        control->SetLocalTime(seconds);
}

void SetAllAnimationSpeeds(const AnimationList& animations, float speed)
{
    // Entries without a control are skipped and the rest still get the speed.
    for (size_t index = 0; index < animations.size(); ++index)
        SetAnimationSpeed(animations, index, speed);
}

bool IsAnimationFinished(const AnimationList& animations, size_t index)
{
    // Asks the track, not the control; a missing entry or track never counts as finished.
    if (index >= animations.size() || !animations[index])
        return false;
    const std::shared_ptr<IAnimationInstance>& track = animations[index]->GetEntry().track;
    return track && track->IsFinished();
}
} // namespace NAnimationSystem
