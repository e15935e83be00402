/*
 * Turns an animation id into playable instances. The set's entry for the id supplies the files,
 * and its play mode is reduced to a loop flag and a signed speed before one instance per file is
 * requested from the animation manager. Early finish time and additive marks go on last, once the
 * instances exist. The set and the skeleton are shared and only read here.
 */
#include "Game/Animation/SkeletalAnimationInstanceManager.h"

#include "Base/Debug.h"
#include "Game/Animation/AnimationInstance.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/AnimationSet.h"
#include "Game/Animation/Skeleton.h"

namespace NAnimationSystem
{
CSkeletalAnimationInstanceManager::CSkeletalAnimationInstanceManager(
    std::shared_ptr<const CAnimationSet> set, std::shared_ptr<const ISkeleton> skeleton)
    : m_set(std::move(set)), m_skeleton(std::move(skeleton))
{
}

CSkeletalAnimationInstanceManager::~CSkeletalAnimationInstanceManager() = default;

bool CSkeletalAnimationInstanceManager::IsLoopingPlayMode(int32_t playMode)
{
    return playMode == 1 || playMode == 4;
}

// Modes 1 to 3 play forwards, 4 and above backwards: an entry speed of 1.5 gives 1.5 in mode 3 and
// -1.5 in mode 4.
float CSkeletalAnimationInstanceManager::GetPlayModeSpeed(int32_t playMode, float entrySpeed)
{
    if (playMode == 0)
        return 0.0f; // holds its start pose
    return playMode >= 4 ? -entrySpeed : entrySpeed;
}

CSkeletalAnimationInstanceManager::Tracks
CSkeletalAnimationInstanceManager::GetTrack(const AnimationIdString& animation)
{
    const CAnimationTrack* entry = m_set ? m_set->FindAnimationEntry(animation) : nullptr;
    if (!entry)
    {
        DebugPrintf("Failed to find animation track '%s'\n", animation.c_str());
        return {};
    }
    Tracks tracks = AcquireInstances(*entry, IsLoopingPlayMode(entry->playMode),
                                     GetPlayModeSpeed(entry->playMode, entry->playbackSpeed));
    for (const std::shared_ptr<IAnimationInstance>& track : tracks)
        track->SetEarlyFinishTime(entry->earlyFinishTime);
    // The bound is the number of instances obtained; an index outside it is ignored.
    for (int32_t index : entry->additiveIndices)
        if (index >= 0 && static_cast<size_t>(index) < tracks.size())
            tracks[static_cast<size_t>(index)]->SetAdditive(true);
    return tracks;
}

CSkeletalAnimationInstanceManager::Tracks
CSkeletalAnimationInstanceManager::AcquireInstances(const CAnimationTrack& entry, bool loop, float speed)
{
    Tracks tracks;
    IAnimationManager* manager = IAnimationManager::GetInstance();
    for (const std::string& file : entry.files)
    {
        // Without a manager every file takes the failure path below and the result is empty.
        std::shared_ptr<IAnimationInstance> instance =
            manager ? manager->CreateAnimationInstance(file) : nullptr;
        if (!instance)
        {
            DebugPrintf("Failed to aquire animation instance '%s'\n", file.c_str());
            continue;
        }
        if (m_skeleton)
            instance->MapToSkeleton(m_skeleton);
        instance->GetLoopHelper().SetMode(loop ? 0 : 1);
        NPlatform::CAnimControl& control = instance->GetControl();
        // Scales the speed the instance came with instead of replacing it: 2.0 with a factor of
        // -0.5 becomes -1.0.
        control.SetPlaybackSpeed(control.GetPlaybackSpeed() * speed);
        tracks.push_back(std::move(instance));
    }
    return tracks;
}
} // namespace NAnimationSystem
