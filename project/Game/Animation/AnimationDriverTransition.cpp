/*
 * Drives one layer's tracks from its rule system's current state. Each Update resolves the state
 * to an animation and a variation, and when that differs from what is current, or a variation has
 * to restart, ChangeAnimation fades out the old tracks, fetches and eases in new ones and rebuilds
 * the samplers of the layer node. PlayInstance takes the same fade and rebuild path for a track
 * given from outside. Current tracks, fading tracks and sampler entries are separate lists that
 * must change together, and the query methods read the first current track or the first sampler
 * entry. Init has to come first, since it creates the layer node.
 */
#include "Game/Animation/AnimationDriverTransition.h"

#include "Base/Debug.h"
#include "Base/OnceSet.h"
#include "Base/Quaternion.h"
#include "Game/Animation/AnimationInstance.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/AnimationScript.h"
#include "Game/Animation/AnimationSet.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Animation/SkeletalAnimationInstanceManager.h"
#include "Game/Animation/TrackEvents.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace NCharacterSystem
{
using namespace NAnimationSystem;

namespace
{
// An ease of no length ends now, not at the next sampling: a cut shows the
// new animation at full weight in the same frame.
void EndInstantEase(NPlatform::CAnimControl& control, float seconds)
{
    // Longer eases are left to normal sampling; a length equal to the minimum still counts as
    // instant.
    if (seconds > NPlatform::CAnimControl::kMinimumEaseDuration)
        return;
    // Stepping the control to complete its ease also moves its play position, so the position is
    // saved here and put back afterwards.
    const float time = control.GetLocalTime();
    control.Update(NPlatform::CAnimControl::kMinimumEaseDuration);
    control.SetLocalTime(time);
}
} // namespace

CAnimationDriverTransition::CAnimationDriverTransition() = default;

CAnimationDriverTransition::~CAnimationDriverTransition() = default;

void CAnimationDriverTransition::Init(std::shared_ptr<const CAnimationSet> set,
                                      std::shared_ptr<const ISkeleton> skeleton,
                                      CSkeletalAnimationInstanceManager* instances)
{
    m_set = std::move(set);
    m_skeleton = std::move(skeleton);
    m_instances = instances;
    // Built from the member because the parameter has already been moved from.
    m_layerNode = IBlender::Create(m_skeleton);
}

AnimationIdString CAnimationDriverTransition::GetAnimationForState() const
{
    // The empty result also tells Update that there is no set, which is why Update can use m_set
    // afterwards without testing it.
    if (!m_rules || !m_set)
        return {};
    AnimationIdString animation = m_set->GetAnimationForState(m_rules->GetCurrentStateName());
    // Modifiers chain: after every replacement the scan starts again, until
    // no set flag changes the animation. A loop of replacements ends once
    // every modifier was tried on each animation it produced.
    const auto& modifiers = m_rules->GetModifiers();
    // Caps the replacements at four per modifier, so that modifiers undoing each other cannot loop
    // forever. With two set flags that turn A into B and B into A, the cap is 8: the eighth
    // replacement gives A again, the ninth is refused and the scan runs on to its end.
    size_t replacements = 0;
    for (auto it = modifiers.begin(); it != modifiers.end();)
    {
        if (it->second)
        {
            const AnimationIdString replaced = m_set->GetModifiedAnimation(it->first, animation);
            if (!replaced.GetText().empty() && replaced != animation && replacements++ < modifiers.size() * 4)
            {
                animation = replaced;
                it = modifiers.begin();
                continue;
            }
        }
        ++it;
    }
    return animation;
}

void CAnimationDriverTransition::PickVariation(const AnimationIdString& animation)
{
    const std::vector<AnimationIdString>* variations = m_set ? m_set->GetVariations(animation) : nullptr;
    // Without variations the old index stays; Update checks it against the list's size before
    // using it.
    if (variations && !variations->empty())
        m_variationIndex = NPlatform::Rand() % static_cast<int>(variations->size());
}

void CAnimationDriverTransition::Update(float dt)
{
    // With no animation for the state nothing is changed, and the current tracks simply play on.
    const AnimationIdString stateAnimation = GetAnimationForState();
    if (stateAnimation.GetText().empty())
        return;
    bool forced = false;
    // The same state goes on. If its animation yielded no tracks, neither branch applies and it
    // isn't requested again until the animation changes.
    if (stateAnimation == m_stateAnimation && !m_tracks.empty())
    {
        const IAnimationInstance& front = *m_tracks.front();
        if (front.IsFinished() && m_set->IsVariationPlayMode(m_currentAnimation))
        {
            PickVariation(stateAnimation);
            // The new pick may be the same variation again; without the flag the comparison below
            // would see no change and the finished track would not restart.
            forced = true;
        }
        else if (front.GetLoopHelper().GetMode() == 0 && front.WillFinish(dt))
            PickVariation(stateAnimation);
    }
    else if (stateAnimation != m_stateAnimation)
    {
        m_variationIndex = m_set->GetStartVariationIndex(stateAnimation);
        // A negative start index means that the set prescribes none, so one is drawn at random.
        if (m_variationIndex < 0)
            PickVariation(stateAnimation);
    }
    AnimationIdString animation = stateAnimation;
    const std::vector<AnimationIdString>* variations = m_set->GetVariations(stateAnimation);
    // An index outside the list falls back to the state's own animation, for example index 5 left
    // over from a longer list when this one has 3 entries.
    if (variations && m_variationIndex >= 0 && static_cast<size_t>(m_variationIndex) < variations->size())
        animation = (*variations)[static_cast<size_t>(m_variationIndex)];
    if (animation != m_currentAnimation || forced)
        ChangeAnimation(stateAnimation, animation);
}

void CAnimationDriverTransition::ChangeAnimation(const AnimationIdString& stateAnimation,
                                                 const AnimationIdString& animation)
{
    m_previousStateAnimation = m_stateAnimation;
    m_previousAnimation = m_currentAnimation;
    m_stateAnimation = stateAnimation;
    m_currentAnimation = animation;
    m_blendTime = m_set->GetTransitionTime(m_previousAnimation, animation, true);

    // Start point of the new tracks as a fraction of their length. Transition mode 0 carries over
    // the old track's progress: 0.5 s into a 2 s clip gives 0.25, so a 4 s clip starts at 1 s, or
    // at 3 s when it plays backwards. It must be read before FadeOutTracks empties m_tracks.
    float position = 0.0f;
    if (!m_tracks.empty())
    {
        if (m_set->GetTransitionMode(m_previousAnimation, animation) == 0)
        {
            const IAnimationInstance& front = *m_tracks.front();
            const float duration = front.GetDuration();
            position = duration > 0.0f ? front.GetControl().GetLocalTime() / duration : 0.0f;
        }
        // m_tracks still holds the outgoing tracks here, so the mode goes to them and not to the
        // new ones.
        SetReferenceFrameBlendMode(m_set->GetReferenceFrameBlendMode(m_previousAnimation, animation));
    }
    if (m_debug)
        DebugPrintf("*AnimTrack Update* %s -> %s. Blend time %.3fs. Play Position %.3fs.\n",
                    m_previousAnimation.c_str(), animation.c_str(), m_blendTime, position);

    FadeOutTracks(m_blendTime);
    m_tracks = m_instances ? m_instances->GetTrack(animation) : Tracks{};
    // Needs the new m_tracks in place, because a script is tied to the first of them.
    LoadAnimationResources(animation);
    for (const std::shared_ptr<IAnimationInstance>& track : m_tracks)
    {
        NPlatform::CAnimControl& control = track->GetControl();
        const float duration = track->GetDuration();
        control.SetLocalTime(control.GetPlaybackSpeed() < 0.0f ? (1.0f - position) * duration
                                                               : position * duration);
        // The play mode decides sign and standstill; the set or the target
        // duration the magnitude.
        const float current = control.GetPlaybackSpeed();
        float magnitude = m_set->GetPlaybackSpeed(animation);
        // A 3 s clip with a target of 1.5 s gets magnitude 2; a track running at -1 then runs at
        // -2, and one standing at 0 stays at 0.
        if (m_targetDuration != 0.0f)
            magnitude = duration / m_targetDuration;
        control.SetPlaybackSpeed(current == 0.0f ? 0.0f : std::copysign(std::fabs(magnitude), current));
        track->RestartEaseIn(m_blendTime);
        EndInstantEase(control, m_blendTime);
    }
    // The target duration holds for a single start, so it is cleared even when no track was found.
    m_targetDuration = 0.0f;
    RebuildControlEntries();
}

void CAnimationDriverTransition::FadeOutTracks(float seconds)
{
    for (const std::shared_ptr<ISampler>& sampler : m_controls)
    {
        SSamplerEntry& entry = sampler->GetEntry();
        // Samplers already on their way out keep the ease they have; a further change must not
        // start it again.
        if (entry.remove)
            continue;
        entry.control->EaseOut(seconds);
        EndInstantEase(*entry.control, seconds);
        entry.remove = true;
    }
    // The old tracks stay listed until RebuildControlEntries finds that no sampler refers to them.
    m_fadingTracks.insert(m_fadingTracks.end(), m_tracks.begin(), m_tracks.end());
    m_tracks.clear();
}

namespace
{
// A set may name a script that is not there: its clip plays without
// constraints, and the trace says so once per script.
void ReportMissingScript(const std::string& script, const AnimationIdString& animation)
{
    // Shared by all drivers and keyed by script, so a second animation naming the same missing
    // script is not reported.
    static COnceSet reported;
    if (reported.First(script))
        DebugPrintf("CAnimationDriverTransition: script \"%s\" of \"%s\" not found, the clip plays without "
                    "constraints\n",
                    script.c_str(), animation.c_str());
}
} // namespace

void CAnimationDriverTransition::LoadAnimationResources(const AnimationIdString& animation)
{
    // Cleared before the lookups, so that nothing of the previous animation remains when the new
    // one has no entry.
    m_scripts.clear();
    m_trackEvents.reset();
    const CAnimationTrack* entry = m_set->FindAnimationEntry(animation);
    IAnimationManager* manager = IAnimationManager::GetInstance();
    if (!entry || !manager)
        return;
    if (!entry->scriptFile.empty() && !m_tracks.empty())
    {
        if (std::shared_ptr<CAnimationScript> script = manager->GetAnimationScript(entry->scriptFile))
            m_scripts.push_back({std::move(script), m_tracks.front()});
        else
            ReportMissingScript(entry->scriptFile, animation);
    }
    if (!entry->trackEventsFile.empty())
        m_trackEvents = manager->GetTrackEvents(entry->trackEventsFile);
}

void CAnimationDriverTransition::RebuildControlEntries()
{
    if (!m_layerNode)
        return;
    // The layer drops the samplers that eased out for good; keep ours in step.
    const auto& alive = m_layerNode->GetSamplers();
    // Samplers go first, because the next step keeps a fading track only while a sampler in
    // m_controls still refers to it. This runs only when an animation starts, so entries that have
    // finished fading can stay in both lists until then.
    std::erase_if(m_controls, [&alive](const std::shared_ptr<ISampler>& sampler) {
        return std::find(alive.begin(), alive.end(), sampler) == alive.end();
    });
    std::erase_if(m_fadingTracks, [this](const std::shared_ptr<IAnimationInstance>& track) {
        return std::none_of(
            m_controls.begin(), m_controls.end(),
            [&track](const std::shared_ptr<ISampler>& s) { return s->GetEntry().track == track; });
    });
    std::vector<std::shared_ptr<ISampler>> current;
    for (const std::shared_ptr<IAnimationInstance>& track : m_tracks)
    {
        auto sampler = std::make_shared<ISampler>(m_skeleton, track);
        m_layerNode->AddSampler(sampler);
        current.push_back(std::move(sampler));
    }
    // Current tracks first: the blend-finished test reads the first entry.
    m_controls.insert(m_controls.begin(), current.begin(), current.end());
}

void CAnimationDriverTransition::PlayInstance(const std::shared_ptr<IAnimationInstance>& instance,
                                              float easeIn)
{
    m_previousStateAnimation = m_stateAnimation;
    m_previousAnimation = m_currentAnimation;
    // With both ids empty, the next Update that finds an animation for the state sees a change and
    // replaces this instance.
    m_stateAnimation = AnimationIdString();
    m_currentAnimation = AnimationIdString();
    FadeOutTracks(easeIn);
    m_scripts.clear();
    m_trackEvents.reset();
    // A null instance just fades out what is playing and leaves no current track.
    if (instance)
        m_tracks.push_back(instance);
    m_targetDuration = 0.0f;
    m_weight = easeIn;
    for (const std::shared_ptr<IAnimationInstance>& track : m_tracks)
    {
        track->RestartEaseIn(easeIn);
        EndInstantEase(track->GetControl(), easeIn);
    }
    RebuildControlEntries();
}

std::shared_ptr<IAnimationInstance> CAnimationDriverTransition::GetCurrentTrack() const
{
    return m_tracks.empty() ? nullptr : m_tracks.front();
}

bool CAnimationDriverTransition::GetNormalisedTime(float& out) const
{
    if (m_tracks.empty())
        return false;
    const IAnimationInstance& front = *m_tracks.front();
    // Progress is measured up to the early finish: a 2 s clip finishing 0.5 s early reaches 1.0 at
    // 1.5 s. The value isn't clamped, so at 1.8 s it is 1.2.
    const float span = front.GetDuration() - front.GetEarlyFinishTime();
    out = span > 0.0f ? front.GetControl().GetLocalTime() / span : 0.0f;
    return true;
}

float CAnimationDriverTransition::GetLocalTime() const
{
    return m_tracks.empty() ? 0.0f : m_tracks.front()->GetControl().GetLocalTime();
}

bool CAnimationDriverTransition::GetDuration(float& out) const
{
    if (m_tracks.empty())
        return false;
    // The full length, without the early finish time that GetNormalisedTime takes off and
    // regardless of playback speed.
    out = m_tracks.front()->GetDuration();
    return true;
}

bool CAnimationDriverTransition::IsBlendFinished() const
{
    if (m_controls.empty())
        return true;
    return m_controls.front()->GetEntry().control->GetEaseStatus() == NPlatform::CAnimControl::EASED_IN;
}

void CAnimationDriverTransition::SetPlayPosition(float fraction)
{
    // Each track takes the fraction of its own length: 0.5 puts a 2 s track at 1 s and a 3 s track
    // at 1.5 s. Unlike in ChangeAnimation, the position is not mirrored for tracks playing
    // backwards.
    for (const std::shared_ptr<IAnimationInstance>& track : m_tracks)
        track->GetControl().SetLocalTime(fraction * track->GetDuration());
}

bool CAnimationDriverTransition::AllowsPlaybackSpeed() const
{
    return m_set && m_set->HasCustomPlayTime(m_currentAnimation);
}

void CAnimationDriverTransition::SetPlaybackSpeed(float speed)
{
    if (!AllowsPlaybackSpeed())
        return;
    // Replaces sign and magnitude alike, on the current tracks only; fading ones keep their speed.
    for (const std::shared_ptr<IAnimationInstance>& track : m_tracks)
        track->GetControl().SetPlaybackSpeed(speed);
}

void CAnimationDriverTransition::GetRootMotion(float dt, CVector3f& translation, CQuaternion& rotation,
                                               float& amount) const
{
    // Starts from no motion, so the caller gets defined values and an amount of 0 even without a
    // layer node.
    translation = CVector3f(0.0f, 0.0f, 0.0f);
    rotation = CQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
    amount = m_layerNode ? m_layerNode->BlendReferenceFrameMotion(dt, translation, rotation) : 0.0f;
}

void CAnimationDriverTransition::SetReferenceFrameBlendMode(int32_t mode)
{
    for (const std::shared_ptr<IAnimationInstance>& track : m_tracks)
        track->SetReferenceFrameBlendMode(mode);
}
} // namespace NCharacterSystem
