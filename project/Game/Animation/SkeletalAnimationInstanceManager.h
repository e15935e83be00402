#pragma once
#include "Game/Animation/StateMachineIds.h"

#include <map>
#include <memory>
#include <vector>

namespace NAnimationSystem
{
class CAnimationSet;
class CAnimationTrack;
class IAnimationInstance;
class ISkeleton;

// A layer's source of playable tracks: one instance per file of a set's
// entry, mapped onto the character's skeleton and set up for the entry's
// play mode. Instances are made anew on every call.
class CSkeletalAnimationInstanceManager
{
public:
    using Tracks = std::vector<std::shared_ptr<IAnimationInstance>>;

    CSkeletalAnimationInstanceManager(std::shared_ptr<const CAnimationSet> set,
                                      std::shared_ptr<const ISkeleton> skeleton);
    virtual ~CSkeletalAnimationInstanceManager();
    CSkeletalAnimationInstanceManager(const CSkeletalAnimationInstanceManager&) = delete;
    CSkeletalAnimationInstanceManager& operator=(const CSkeletalAnimationInstanceManager&) = delete;

    // Empty, with a diagnostic, for an id the set does not know; files that
    // cannot be had are skipped with a diagnostic.
    Tracks GetTrack(const AnimationIdString& animation);

    // The loop flag and signed speed of a play mode (0-6) and entry speed.
    static bool IsLoopingPlayMode(int32_t playMode);
    static float GetPlayModeSpeed(int32_t playMode, float entrySpeed);

private:
    Tracks AcquireInstances(const CAnimationTrack& entry, bool loop, float speed);

    std::shared_ptr<const CAnimationSet> m_set;
    std::shared_ptr<const ISkeleton> m_skeleton;
};
} // namespace NAnimationSystem
