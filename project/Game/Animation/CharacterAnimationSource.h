#pragma once
#include "Base/Matrix.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace NAnimationSystem
{
class ISampler;
}

namespace NCharacterSystem
{
// What the animation states read of a character's animation control; the
// control implements it and the character hands it to its base part.
class ICharacterAnimationSource
{
public:
    virtual ~ICharacterAnimationSource() = default;
    // Local time of the base layer's current animation; false without one.
    virtual bool GetAnimationTime(float& time) const = 0;
    // The base layer's animations and their weights, in the layer's order.
    virtual size_t GetBaseLayerAnimationCount() const = 0;
    virtual float GetBaseLayerAnimationWeight(size_t index) const = 0;
    // Layers of the animation control: whether the current animation has
    // finished (or nothing plays) and whether no blend is in progress.
    virtual size_t GetLayerCount() const = 0;
    virtual bool IsLayerAnimationFinished(size_t layer) const = 0;
    virtual bool IsLayerBlendFinished(size_t layer) const = 0;
    // The animations the current pose is made of.
    virtual std::vector<std::shared_ptr<NAnimationSystem::ISampler>> GetCurrentPoseAnimations() const = 0;
    // The base layer's height over ground, with water surfaces counted as
    // ground or not; 0 while on the ground.
    virtual float GetHeightOverGround(bool includeWater) const
    {
        (void)includeWater;
        return 0.0f;
    }
    // Duration of a layer's current animation; false while it plays none.
    virtual bool GetAnimationDuration(size_t layer, float& out) const
    {
        (void)layer;
        (void)out;
        return false;
    }
    // What keeps the upper body's walk in step with the full body's: the
    // upper-body layer's position (a fraction of its loop) and a layer's
    // playback speed.
    virtual void SetPlayPosition(float fraction) { (void)fraction; }
    virtual void SetLayerPlaybackSpeed(size_t layer, float speed)
    {
        (void)layer;
        (void)speed;
    }
    // A bone's model-space transform; false for a bone the skeleton lacks.
    virtual bool GetBoneModelTransform(int bone, CMatrix4f& out) const
    {
        (void)bone;
        (void)out;
        return false;
    }
    // The rule-finished flag and the current state's name of a layer's rule
    // system (its machine's initial state while none is current); false for
    // a layer without rules.
    virtual bool IsLayerRuleFinished(size_t layer) const
    {
        (void)layer;
        return false;
    }
    virtual bool GetLayerStateName(size_t layer, std::string& out) const
    {
        (void)layer;
        (void)out;
        return false;
    }
};
} // namespace NCharacterSystem
