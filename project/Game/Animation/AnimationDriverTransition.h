#pragma once
#include "Game/Animation/StateMachineIds.h"

#include <cstdint>
#include <memory>
#include <vector>

class CQuaternion;
class CVector3f;

namespace NAnimationSystem
{
class CAnimationScript;
class CAnimationSet;
class CSkeletalAnimationInstanceManager;
class CTrackEvents;
class IAnimationInstance;
class IBlender;
class ISampler;
class ISkeleton;
} // namespace NAnimationSystem

namespace NCharacterSystem
{
class CRuleSystem;

// A script of the played animation and the track whose time it follows.
struct CAnimationScriptInstance
{
    std::shared_ptr<const NAnimationSystem::CAnimationScript> script;
    std::shared_ptr<NAnimationSystem::IAnimationInstance> track;
};

// Turns one layer's current state into animation tracks: finds the state's
// animation through the set (modifiers, variations), starts its tracks and
// cross-fades from the old ones over the set's transition time.
class CAnimationDriverTransition
{
public:
    using Tracks = std::vector<std::shared_ptr<NAnimationSystem::IAnimationInstance>>;

    CAnimationDriverTransition();
    virtual ~CAnimationDriverTransition();
    CAnimationDriverTransition(const CAnimationDriverTransition&) = delete;
    CAnimationDriverTransition& operator=(const CAnimationDriverTransition&) = delete;

    // Creates the layer node. The instance manager is the layer's and
    // outlives the driver.
    void Init(std::shared_ptr<const NAnimationSystem::CAnimationSet> set,
              std::shared_ptr<const NAnimationSystem::ISkeleton> skeleton,
              NAnimationSystem::CSkeletalAnimationInstanceManager* instances);
    void SetRuleSystem(std::shared_ptr<CRuleSystem> rules) { m_rules = std::move(rules); }

    void Update(float dt);
    // The instance becomes the single current track at once, eased in over
    // `easeIn` seconds.
    void PlayInstance(const std::shared_ptr<NAnimationSystem::IAnimationInstance>& instance, float easeIn);

    // The state's animation after the modifiers, before variations; empty
    // without a current state.
    NAnimationSystem::AnimationIdString GetAnimationForState() const;
    // A random entry of the animation's variation list; the index stays
    // when the list is empty.
    void PickVariation(const NAnimationSystem::AnimationIdString& animation);

    std::shared_ptr<NAnimationSystem::IAnimationInstance> GetCurrentTrack() const;
    bool GetNormalisedTime(float& out) const;
    float GetLocalTime() const;
    bool GetDuration(float& out) const;
    bool IsBlendFinished() const;
    void SetPlayPosition(float fraction);
    void SetPlaybackSpeed(float speed);
    // Whether the current animation's entry lets callers set its speed.
    bool AllowsPlaybackSpeed() const;
    void GetRootMotion(float dt, CVector3f& translation, CQuaternion& rotation, float& amount) const;
    void SetReferenceFrameBlendMode(int32_t mode);
    // Next start lasts this long (0: the set's speed).
    void SetTargetDuration(float seconds) { m_targetDuration = seconds; }
    void SetDebug(bool debug) { m_debug = debug; }

    const Tracks& GetTracks() const { return m_tracks; }
    const Tracks& GetFadingTracks() const { return m_fadingTracks; }
    const std::shared_ptr<NAnimationSystem::IBlender>& GetLayerNode() const { return m_layerNode; }
    const std::vector<std::shared_ptr<NAnimationSystem::ISampler>>& GetControlEntries() const
    {
        return m_controls;
    }
    const std::vector<CAnimationScriptInstance>& GetScriptInstances() const { return m_scripts; }
    const std::shared_ptr<NAnimationSystem::CTrackEvents>& GetTrackEvents() const { return m_trackEvents; }
    const NAnimationSystem::AnimationIdString& GetCurrentAnimation() const { return m_currentAnimation; }
    const NAnimationSystem::AnimationIdString& GetStateAnimation() const { return m_stateAnimation; }
    float GetBlendTime() const { return m_blendTime; }
    int32_t GetVariationIndex() const { return m_variationIndex; }
    float GetWeight() const { return m_weight; }

private:
    void ChangeAnimation(const NAnimationSystem::AnimationIdString& stateAnimation,
                         const NAnimationSystem::AnimationIdString& animation);
    void FadeOutTracks(float seconds);
    void LoadAnimationResources(const NAnimationSystem::AnimationIdString& animation);
    void RebuildControlEntries();

    float m_targetDuration = 0.0f;
    int32_t m_variationIndex = -1;
    NAnimationSystem::AnimationIdString m_stateAnimation;
    NAnimationSystem::AnimationIdString m_currentAnimation;
    NAnimationSystem::AnimationIdString m_previousStateAnimation;
    NAnimationSystem::AnimationIdString m_previousAnimation;
    std::shared_ptr<CRuleSystem> m_rules;
    Tracks m_tracks;
    Tracks m_fadingTracks;
    float m_weight = 1.0f;
    float m_blendTime = 0.0f;
    std::shared_ptr<const NAnimationSystem::CAnimationSet> m_set;
    std::shared_ptr<const NAnimationSystem::ISkeleton> m_skeleton;
    std::shared_ptr<NAnimationSystem::IBlender> m_layerNode;
    std::vector<std::shared_ptr<NAnimationSystem::ISampler>> m_controls;
    NAnimationSystem::CSkeletalAnimationInstanceManager* m_instances = nullptr;
    std::vector<CAnimationScriptInstance> m_scripts;
    std::shared_ptr<NAnimationSystem::CTrackEvents> m_trackEvents;
    bool m_debug = false;
};
} // namespace NCharacterSystem
