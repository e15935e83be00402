/*
 * Gives tests of animation states something to run on: a character with a state machine instance,
 * a fake animation source, and small animations made in memory. MakeAnimations writes clips and a
 * skeleton to bytes and loads them through the resource classes, then wraps them in samplers. A
 * test sets the public fields of the fake source to choose what the character reports, and reads
 * what happened to the animations through Control, Weights, Speeds and Times. MarkAnimations is
 * meant to run beforehand, so that untouched values can be told from written ones.
 */
#pragma once
#include "AnimationTestSupport.h"

#include "Base/Matrix.h"
#include "Base/Stream.h"
#include "Game/Animation/Animation.h"
#include "Game/Animation/AnimationInstance.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Animation/StateMachine.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Animation/States/RuleState.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Character/States/StateOwner.h"
#include "platform/Animation/AnimationControl.h"

#include <memory>
#include <string>
#include <vector>

// A character running a machine, and animations for its states to weigh.
namespace NAnimationStateTest
{
// Goes through the real Load of T rather than filling the object by hand; a failed load gives a
// null pointer.
template <class T> std::shared_ptr<T> LoadAnimationResource(const NPlatform::SAnimContainer& container)
{
    const std::string bytes = NAnimationTest::Bytes(container);
    // The stream is given a pointer into bytes, which is declared first and so outlives it.
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size(), "test");
    auto resource = std::make_shared<T>();
    return resource->Load(stream) ? resource : nullptr;
}

// The base layer as the states see it: a time and weights the test sets.
class CFakeAnimationSource final : public NCharacterSystem::ICharacterAnimationSource
{
public:
    bool GetAnimationTime(float& time) const override
    {
        // The time is filled in even while not playing; only the return value tells the two cases
        // apart.
        time = baseTime;
        return playing;
    }
    size_t GetBaseLayerAnimationCount() const override { return baseWeights.size(); }
    // Not range-checked: the index must be below GetBaseLayerAnimationCount.
    float GetBaseLayerAnimationWeight(size_t index) const override { return baseWeights[index]; }
    size_t GetLayerCount() const override { return layersFinished.size(); }
    // The layer count is the size of layersFinished, while the next method indexes blendsFinished
    // unchecked. A test that resizes one must resize the other.
    bool IsLayerAnimationFinished(size_t layer) const override { return layersFinished[layer]; }
    bool IsLayerBlendFinished(size_t layer) const override { return blendsFinished[layer]; }
    std::vector<std::shared_ptr<NAnimationSystem::ISampler>> GetCurrentPoseAnimations() const override
    {
        return currentPose;
    }
    float GetHeightOverGround(bool includeWater) const override
    {
        return includeWater ? heightWithWater : heightWithoutWater;
    }
    bool GetBoneModelTransform(int bone, CMatrix4f& out) const override
    {
        // The negative check comes before the cast, which would turn -1 into a huge index. On
        // failure `out` is left untouched.
        if (bone < 0 || static_cast<size_t>(bone) >= boneTransforms.size())
            return false;
        out = boneTransforms[static_cast<size_t>(bone)];
        return true;
    }
    bool IsLayerRuleFinished(size_t layer) const override
    {
        // Unlike the two layer queries above, this one accepts a layer outside its list. By
        // default there are four layers but three entries here, so layer 3 reads as not finished.
        return layer < rulesFinished.size() && rulesFinished[layer];
    }
    bool GetLayerStateName(size_t layer, std::string& out) const override
    {
        // layerStates starts empty, so no layer has a state name until a test gives it one.
        if (layer >= layerStates.size())
            return false;
        out = layerStates[layer];
        return true;
    }

    bool playing = true;
    float baseTime = 0.0f;
    std::vector<float> baseWeights;
    std::vector<bool> layersFinished{false, false, false, false};
    std::vector<bool> blendsFinished{false, false, false, false};
    std::vector<std::shared_ptr<NAnimationSystem::ISampler>> currentPose;
    float heightWithWater = 0.0f;
    float heightWithoutWater = 0.0f;
    std::vector<CMatrix4f> boneTransforms;
    std::vector<bool> rulesFinished{false, false, false};
    std::vector<std::string> layerStates;
};

// One character with its own instance of a machine.
struct SCharacterRun
{
    SCharacterRun()
    {
        // Both calls hand over addresses of members, which all exist by the time the constructor
        // body runs.
        NAnimationSystem::SetInstanceOwner(instance, &character.GetBase());
        character.GetBase().SetAnimationSource(&source);
    }
    // A copy would keep pointing at the character and source of the original, so copying is ruled
    // out.
    SCharacterRun(const SCharacterRun&) = delete;
    SCharacterRun& operator=(const SCharacterRun&) = delete;

    SCharacterMotion& Motion() { return character.GetMotion(); }

    // Must stay declared before `instance`: members are initialised in declaration order, and the
    // instance is built from this pointer.
    std::shared_ptr<NAnimationSystem::CStateMachine> machine =
        std::make_shared<NAnimationSystem::CStateMachine>();
    NAnimationSystem::CStateMachineInstance instance{machine};
    CGameCharacter character;
    CFakeAnimationSource source;
};

// Animations of two seconds on a three-bone rig; weights start at 1 and
// speeds at 1, as a freshly started track has them.
inline NAnimationSystem::AnimationList MakeAnimations(size_t count, float duration = 2.0f)
{
    // Built on the first call and then shared, so animations from separate calls sit on the same
    // skeleton.
    static const std::shared_ptr<NAnimationSystem::ISkeleton> rig =
        LoadAnimationResource<NAnimationSystem::ISkeleton>(
            NAnimationTest::MakeSkeleton({"Root", "Head", "Shoulder"}));
    NAnimationSystem::AnimationList animations;
    for (size_t index = 0; index < count; ++index)
    {
        // Clip and track are made anew for each animation, so the entries of a list do not share a
        // track.
        auto clip =
            LoadAnimationResource<NAnimationSystem::IAnimation>(NAnimationTest::MakeClip(duration, {"Head"}));
        auto track = std::make_shared<NAnimationSystem::IAnimationInstance>(clip);
        // The track is mapped to the same rig that its sampler is given.
        track->MapToSkeleton(rig);
        animations.push_back(std::make_shared<NAnimationSystem::ISampler>(rig, track));
    }
    return animations;
}

// Gives access to the live control, so changes act on the animation itself. The index must be in
// range and the entry must have a control; neither is checked.
inline NPlatform::CAnimControl& Control(const NAnimationSystem::AnimationList& animations, size_t index)
{
    return *animations[index]->GetEntry().control;
}

inline std::vector<float> Weights(const NAnimationSystem::AnimationList& animations)
{
    // One value per animation in list order, so a test can compare the whole list with the weights
    // it expects.
    std::vector<float> weights;
    for (size_t index = 0; index < animations.size(); ++index)
        weights.push_back(Control(animations, index).GetMasterWeight());
    return weights;
}

inline std::vector<float> Speeds(const NAnimationSystem::AnimationList& animations)
{
    std::vector<float> speeds;
    for (size_t index = 0; index < animations.size(); ++index)
        speeds.push_back(Control(animations, index).GetPlaybackSpeed());
    return speeds;
}

inline std::vector<float> Times(const NAnimationSystem::AnimationList& animations)
{
    std::vector<float> times;
    for (size_t index = 0; index < animations.size(); ++index)
        times.push_back(Control(animations, index).GetLocalTime());
    return times;
}

// Every weight, speed and time set to a value no state writes.
inline void MarkAnimations(const NAnimationSystem::AnimationList& animations)
{
    for (size_t index = 0; index < animations.size(); ++index)
    {
        // The three values differ from one another, so a mix-up between weight, speed and time
        // would also show. A weight that still reads 0.123 after an update was not written.
        Control(animations, index).SetMasterWeight(0.123f);
        Control(animations, index).SetPlaybackSpeed(0.456f);
        Control(animations, index).SetLocalTime(0.789f);
    }
}
} // namespace NAnimationStateTest
