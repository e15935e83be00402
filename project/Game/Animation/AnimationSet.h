#pragma once
#include "Game/Animation/StateMachineIds.h"
#include "GameSystem/Resources/ResourceFactory.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace NLibrary
{
class CStream;
}

namespace NAnimationSystem
{
// One animation of a set: its files and how it plays and hands over.
class CAnimationTrack
{
public:
    virtual ~CAnimationTrack() = default;

    AnimationIdString animationId;
    std::vector<std::string> files;
    std::string scriptFile;
    std::string trackEventsFile;
    int32_t playMode = 0; // 7 and above are kept as 1
    float transitionToTime = 0.1f;
    float transitionFromTime = -1.0f; // below 0: not given
    float earlyFinishTime = 0.0f;
    int32_t transitionMode = 0;
    float playbackSpeed = 1.0f;
    std::vector<int32_t> additiveIndices; // into files: those play additively
    float scriptBlendSpeed = -1.0f;
};

// A character type's catalogue from animation, state and modifier names to
// clips and playback settings. Loads no clips itself.
class CAnimationSet : public IResource
{
public:
    using AnimationPair = std::pair<AnimationIdString, AnimationIdString>;

    CAnimationSet();
    ~CAnimationSet() override;

    // The resource factory's entry for ".asb" files: the manager's set of
    // that name, filled from the bytes once.
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data,
                                                     uint32_t size);

    // Reads a binary property file into the tables; false when the file is
    // damaged (what was read before stays).
    bool Load(NLibrary::CStream& stream);

    bool IsEmpty() const { return m_animations.empty(); }
    const CAnimationTrack* FindAnimationEntry(const AnimationIdString& animation) const;
    AnimationIdString GetAnimationForState(const StateIdString& state) const;
    AnimationIdString GetModifiedAnimation(const ModifierIdString& modifier,
                                           const AnimationIdString& animation) const;
    const std::vector<AnimationIdString>* GetVariations(const AnimationIdString& animation) const;
    int32_t GetStartVariationIndex(const AnimationIdString& animation) const;
    float GetTransitionTime(const AnimationIdString& from, const AnimationIdString& to,
                            bool useFromTime) const;
    int32_t GetTransitionMode(const AnimationIdString& from, const AnimationIdString& to) const;
    int32_t GetReferenceFrameBlendMode(const AnimationIdString& from, const AnimationIdString& to) const;
    bool HasCustomPlayTime(const AnimationIdString& animation) const;
    float GetPlaybackSpeed(const AnimationIdString& animation) const;
    bool IsVariationPlayMode(const AnimationIdString& animation) const;
    float GetTransitionFromTime(const AnimationIdString& animation) const;
    float GetTransitionToTime(const AnimationIdString& animation) const;
    int32_t GetTransitionModeOf(const AnimationIdString& animation) const;

    size_t GetAnimationCount() const { return m_animations.size(); }
    // Every clip file the set's animations name, each once.
    std::vector<std::string> GetAnimationFiles() const;

private:
    // The entry, or null after the diagnostic of a missing animation.
    const CAnimationTrack* FindReported(const AnimationIdString& animation) const;

    std::map<AnimationIdString, CAnimationTrack> m_animations;
    std::map<StateIdString, AnimationIdString> m_stateToAnimation;
    std::map<ModifierIdString, std::map<AnimationIdString, AnimationIdString>> m_modifiers;
    std::map<AnimationIdString, std::vector<AnimationIdString>> m_variations;
    std::map<AnimationIdString, int32_t> m_startVariations;
    std::map<AnimationPair, float> m_transitionTimes;
    std::map<AnimationPair, int32_t> m_transitionModes;
    std::map<AnimationPair, int32_t> m_referenceFrameBlendModes;
    std::map<AnimationIdString, bool> m_customPlayTime;

    friend class CAnimationSetReader;
};
} // namespace NAnimationSystem
