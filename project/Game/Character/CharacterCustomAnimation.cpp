/*
 * Starts custom animations on a character from a prepared instance, an animation resource or a
 * name, and aborts them through an act. The three play paths meet at the animation control of the
 * character base and play nothing when there is none. The per-frame update applies the control
 * state's locomotion speed to a navigating player's layers and stores the loop phase back, before
 * the game character's own update runs.
 */
#include "Game/Character/Character.h"

#include "Base/Debug.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/AnimationInstance.h"
#include "Game/Character/AnimationVocabulary.h"

namespace
{
constexpr size_t kCustomFullBody = 0;
constexpr size_t kCustomUpperBody = 1;
constexpr const char* kNullCustomAnimation =
    "CCharacter::DoPlayCustomAnimation - Trying to play custom animations with NULL pointer\n";
} // namespace

void CCharacter::DoPlayCustomAnimation(const std::shared_ptr<NAnimationSystem::IAnimationInstance>& instance,
                                       float blendTime)
{
    // Has to come first: the loop helper is read through this pointer below.
    if (!instance)
    {
        DebugPrintf("%s", kNullCustomAnimation);
        return;
    }
    NCharacterSystem::CAnimationControl* control = GetBase().GetAnimationControl();
    if (!control)
        return;
    // The caller prepared the instance: its own loop mode stays.
    control->PlayAnimationInstance(instance, instance->GetLoopHelper().GetMode() == 0, blendTime);
}

void CCharacter::PlayCustomAnimationResource(
    const std::shared_ptr<const NAnimationSystem::IAnimation>& animation, float blendTime, bool loop)
{
    if (!animation)
    {
        DebugPrintf("%s", kNullCustomAnimation);
        return;
    }
    NCharacterSystem::CAnimationControl* control = GetBase().GetAnimationControl();
    if (!control)
        return;
    auto instance = std::make_shared<NAnimationSystem::IAnimationInstance>(animation);
    // The new instance is mapped to this character's skeleton before the control receives it.
    instance->MapToSkeleton(control->GetSkeleton());
    control->PlayAnimationInstance(instance, loop, blendTime);
}

void CCharacter::PlayCustomAnimationFile(const std::string& name, float blendTime, bool loop)
{
    if (NCharacterSystem::CAnimationControl* control = GetBase().GetAnimationControl())
        control->PlayAnimation(name, loop, blendTime);
}

void CCharacter::AbortCustomAnimation()
{
    DoAct(kCustomFullBody, NAnimationVocabulary::ACT_ABORT_CUSTOM_ANIMATION);
}

void CCharacter::UpdateAnimation(float dt)
{
    NCharacterSystem::ICharacterAnimationSource* source = GetBase().GetAnimationSource();
    if (IsPlayer() && source)
    {
        SCharacterControlState& control = *m_control;
        bool valid = false;
        float phase = 0.0f;
        float time = 0.0f;
        float fullDuration = 0.0f;
        // The phase is the played share of the full-body clip: time 0.3 of 1.2 gives 0.25.
        if (IsNavigating() && source->GetAnimationTime(time) &&
            source->GetAnimationDuration(kCustomFullBody, fullDuration))
        {
            // A clip without length has no phase to share.
            phase = fullDuration > 0.0f ? time / fullDuration : 0.0f;
            source->SetLayerPlaybackSpeed(kCustomFullBody, control.locomotionSpeed);
            valid = true;
            float upperDuration = 0.0f;
            if (IsInPoseNavigation() && source->GetAnimationDuration(kCustomUpperBody, upperDuration) &&
                upperDuration > 0.0f && fullDuration > 0.0f)
            {
                // Both loops take the same time at the same phase.
                source->SetPlayPosition(phase);
                // Speed grows with clip length so that both loops end together: at speed 1, a
                // full-body clip of 1 and an upper clip of 2 run the upper layer at speed 2.
                source->SetLayerPlaybackSpeed(kCustomUpperBody,
                                              control.locomotionSpeed * upperDuration / fullDuration);
            }
        }
        // When invalid, the last phase stays stored, so readers must check the flag first.
        control.locomotionPhaseValid = valid;
        if (valid)
            control.locomotionPhase = phase;
    }
    CGameCharacter::UpdateAnimation(dt);
}
