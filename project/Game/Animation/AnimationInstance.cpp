/*
 * Plays one animation clip through a platform control and ties that control to a loop helper,
 * which decides whether a wrap holds the end or cycles. Construction and MapToSkeleton both go
 * through CreateControl, so each new control gets the same ease curves and the same listener.
 * Finish queries, ease restarts and root motion then work from that control's local time. The
 * control is given a pointer to the helper inside the instance, so the helper must outlive it.
 */
#include "Game/Animation/AnimationInstance.h"

#include "Game/Animation/Animation.h"
#include "Game/Animation/Skeleton.h"
#include "platform/Animation/AnimationBinding.h"
#include "platform/Animation/AnimationClip.h"

#include <array>

namespace NAnimationSystem
{
CLoopHelper::CLoopHelper(std::shared_ptr<const IAnimation> animation) : m_animation(std::move(animation)) {}

void CLoopHelper::LoopOverflow(NPlatform::CAnimControl& control, float, int)
{
    if (m_mode == 1)
        control.SetLocalTime(m_animation->GetDuration());
}

void CLoopHelper::LoopUnderflow(NPlatform::CAnimControl& control, float, int)
{
    if (m_mode == 1)
        control.SetLocalTime(0.0f);
}

// The animation must not be null: its duration is read here, before anything could check it.
IAnimationInstance::IAnimationInstance(std::shared_ptr<const IAnimation> animation)
    : m_animation(animation), m_loopHelper(animation), m_duration(animation->GetDuration())
{
    CreateControl(m_animation->GetBinding());
}

IAnimationInstance::~IAnimationInstance()
{
    // The control goes before the helper it calls.
    m_control.reset();
    m_ownBinding.reset();
}

void IAnimationInstance::CreateControl(std::shared_ptr<const NPlatform::SAnimBinding> binding)
{
    m_control = std::make_unique<NPlatform::CAnimControl>(std::move(binding));
    m_control->SetEaseInCurve(0.0f, 0.0f, 1.0f, 1.0f);
    m_control->SetEaseOutCurve(1.0f, 1.0f, 0.0f, 0.0f);
    m_control->AddListener(&m_loopHelper);
}

// The old control is dropped, so playback state such as time and easing starts afresh, while the
// helper keeps its mode.
void IAnimationInstance::MapToSkeleton(const std::shared_ptr<const ISkeleton>& skeleton)
{
    m_control.reset();
    m_ownBinding.reset();
    auto binding = std::make_shared<NPlatform::SAnimBinding>();
    binding->animation = m_animation->GetBinding()->animation;
    const std::vector<uint32_t>& names = skeleton->GetBoneNameHashes();
    const std::vector<uint32_t>& tracks = skeleton->GetBoneTrackHashes();
    // One entry is added per track, matched or not, so a position in trackToBone is the track's
    // number. The two bone lists are read with the same index and must be equally long.
    for (uint32_t hash : m_animation->GetTrackNameHashes())
    {
        int16_t bone = -1;
        // A track without a name drives nothing.
        for (size_t b = 0; hash != 0 && b < names.size(); ++b)
        {
            if (names[b] == hash || tracks[b] == hash)
            {
                bone = static_cast<int16_t>(b);
                break;
            }
        }
        binding->trackToBone.push_back(bone);
    }
    m_ownBinding = binding;
    CreateControl(binding);
}

// With a duration of 2.0 and an early finish of 0.25, forward play is finished from 1.75 on and
// backward play from 0.25 down. At speed 0 either end counts.
bool IAnimationInstance::IsFinished() const
{
    if (m_loopHelper.GetMode() != 1)
        return false;
    const float speed = m_control->GetPlaybackSpeed();
    const float time = m_control->GetLocalTime();
    if (speed >= 0.0f && time >= m_duration - m_earlyFinishTime)
        return true;
    if (speed > 0.0f)
        return false;
    return time <= m_earlyFinishTime;
}

bool IAnimationInstance::WillFinish(float step) const
{
    if (m_loopHelper.GetMode() != 0)
        return IsFinished();
    float time = 0.0f;
    int loops = 0;
    m_control->GetFutureTime(step, time, loops);
    // A wrap either way completes a cycle.
    return loops != 0;
}

void IAnimationInstance::RestartEaseIn(float seconds)
{
    // Running the tiny ease-out through Update may move the local time, so it is saved first and
    // put back before the ease-in begins.
    const float time = m_control->GetLocalTime();
    m_control->Update(m_control->EaseOut(1e-10f));
    m_control->SetLocalTime(time);
    m_control->EaseIn(seconds);
}

CVector3f IAnimationInstance::GetReferenceFrameTranslation() const
{
    const NPlatform::SAnimVec3 t =
        m_animation->GetClip().GetReferenceFrame(m_control->GetLocalTime()).translation;
    return {t.x, t.y, t.z};
}

CQuaternion IAnimationInstance::GetReferenceFrameRotation() const
{
    const NPlatform::SAnimQuat r =
        m_animation->GetClip().GetReferenceFrame(m_control->GetLocalTime()).rotation;
    return {r.x, r.y, r.z, r.w};
}

const float* GetTrackWeightTable()
{
    // Built on the first call and kept for the program's life, so callers may hold the pointer but
    // must not free it.
    static const std::array<float, kTrackWeightCount> weights = [] {
        std::array<float, kTrackWeightCount> ones;
        ones.fill(1.0f);
        return ones;
    }();
    return weights.data();
}
} // namespace NAnimationSystem
