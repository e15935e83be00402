#pragma once
#include "Game/Animation/States/StateClass.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace NPlatform
{
class CAnimControl;
}

namespace NAnimationSystem
{
using AnimationList = std::vector<std::shared_ptr<ISampler>>;

// The common base of the rule-driven states; on its own, a state that only
// runs its transitions.
class CRuleState : public CAnimationState
{
    ANIMATION_STATE_CLASS(CRuleState, CAnimationState)

public:
    using CAnimationState::CAnimationState;
};

// The playing animations of a state, by their place in the state's list.
// An entry without a control reads as weight 0 and takes no settings.
NPlatform::CAnimControl* GetAnimationControl(const AnimationList& animations, size_t index);
float GetAnimationWeight(const AnimationList& animations, size_t index);
void SetAnimationWeight(const AnimationList& animations, size_t index, float weight);
void SetAnimationSpeed(const AnimationList& animations, size_t index, float speed);
void SetAnimationTime(const AnimationList& animations, size_t index, float seconds);
void SetAllAnimationSpeeds(const AnimationList& animations, float speed);
// A play-once animation that has reached its end.
bool IsAnimationFinished(const AnimationList& animations, size_t index);

// Clamps to [0, 1]; NaN gives 0.
inline float Saturate(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }
inline float ClampRange(float value, float low, float high)
{
    return value < low ? (low < high ? low : high) : (value < high ? value : high);
}
} // namespace NAnimationSystem
