/*
 * Turns movement input into weights, and in most states playback speeds too, for a set of
 * animations addressed by index, so their order in the list matters. No update writes a member of
 * its state: the members used are settings, and what must last between updates is read back from
 * the animations. BlendBasicNavigation, ReadAuxiliaryWeights and BlendTurnTriple hold blend steps
 * that several states can share. An update that returns early leaves the earlier weights and
 * speeds standing.
 */
#include "Game/Character/States/NavigationStates.h"

#include "Game/Animation/States/StateKeys.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterMotion.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Character/States/StateOwner.h"

#include <cmath>
#include <numbers>

namespace NAnimationSystem
{
namespace
{
constexpr float kHalfPi = std::numbers::pi_v<float> * 0.5f;

// Where v lies between walk and run. Equal speeds (the defaults) would
// divide 0 by 0: the blend is then all run above the walk speed.
float WalkToRunFactor(float v, float walk, float run)
{
    if (run == walk)
        return v > walk ? 1.0f : 0.0f;
    return Saturate((v - walk) / (run - walk));
}

// The run share of the aim and strafe blends, speeds read as inverses.
void AimSpeedAndRunShare(const SNavigationSpeeds& speeds, float magnitude, float& v, float& b)
{
    // Walk and run are divisors here, so neither may be 0, and the faster gait has the smaller
    // value. With walk 1, run 0.5, start 0, top 2 and magnitude 0.75, v is 1.5, w is 1 and r is 2;
    // v lies halfway, so the run share b is 0.75 * 0.5 = 0.375.
    v = std::fmin(magnitude * speeds.top + speeds.start, speeds.top);
    const float w = 1.0f / speeds.walk;
    const float r = 1.0f / speeds.run;
    float a = 0.0f;
    if (v == w)
        a = magnitude;
    else if (v > w)
        a = magnitude * Saturate((v - w) / (r - w));
    b = Saturate(a);
}

// Maps -0.4 to 0.4 and any positive input to 0, the mirror of Saturate for the left side.
float NegativePart(float x) { return std::fabs(ClampRange(x, -1.0f, 0.0f)); }

// 0 when the two inputs are equal and the test fails, 1 when it holds.
float InputRamp(float value, float low, float high, bool equalHolds)
{
    if (low == high)
        return equalHolds ? 1.0f : 0.0f;
    return Saturate((value - low) / (high - low));
}
} // namespace

void SNavigationSpeeds::Load(const CPropertyContainerIdString& container)
{
    ReadFloatKey(container, "StartSpeed", start);
    ReadFloatKey(container, "WalkSpeed", walk);
    ReadFloatKey(container, "RunSpeed", run);
    ReadFloatKey(container, "TopSpeed", top);
}

void SNavigationSpeeds::Save(CPropertyContainerIdString& container) const
{
    // The key strings must stay the same as in Load, or saved speeds are not found again.
    WriteFloatKey(container, "StartSpeed", start);
    WriteFloatKey(container, "WalkSpeed", walk);
    WriteFloatKey(container, "RunSpeed", run);
    WriteFloatKey(container, "TopSpeed", top);
}

void BlendBasicNavigation(const SNavigationSpeeds& speeds, float magnitude, const SCharacterMotion& motion,
                          const AnimationList& animations)
{
    const float x = motion.turnInput;
    float v = std::fmin(speeds.start + speeds.top * magnitude, speeds.top);
    // Taken before the slope changes v below, so a slope alters the playback speed but not the
    // walk and run shares. The factor is scaled by the input once more, so a half input gives a
    // run share of at most 0.5.
    const float q = WalkToRunFactor(v, speeds.walk, speeds.run) * magnitude;
    const float right = Saturate(x);
    const float left = NegativePart(x);
    const float k = 1.0f - std::fabs(x);
    // The turn has priority: the slope gets only what it leaves, so with turn 0.7 a slope of 0.5
    // is cut to 0.3.
    const float yc = ClampRange(motion.slopeInput, -k, k);
    const float up = std::fmax(yc, 0.0f);
    const float down = std::fmax(-yc, 0.0f);
    float u = yc;
    // Guards the division by 2k, which would be by 0 on a full turn.
    if (k > 0.0f)
    {
        // t runs from 0 at the lowest slope value allowed to 1 at the highest, so v changes by
        // +0.22 at the bottom, +0.07 on the level and -0.08 at the top.
        const float t = (yc + k) / (2.0f * k);
        v -= 0.3f * t - 0.22f;
        u = std::fabs(yc);
    }
    // The run share is limited to what turn and slope leave. Turn 0.3, slope 0.2 and q 0.9 give
    // animation 0 a weight of 0.5, animation 1 0.1, animation 2 0.3 and animation 5 0.18. That
    // adds up to 1.08: the weights are not normalised here.
    SetAnimationWeight(animations, 0, ClampRange(q, 0.0f, 1.0f - u - std::fabs(x)));
    SetAnimationWeight(animations, 1, Saturate(1.0f - q));
    SetAnimationWeight(animations, 2, right);
    SetAnimationWeight(animations, 3, left);
    SetAnimationWeight(animations, 4, down);
    SetAnimationWeight(animations, 5, up * q);
    SetAllAnimationSpeeds(animations, v);
}

float ReadAuxiliaryWeights(const SCharacterMotion& motion, float (&weights)[5])
{
    float sum = 0.0f;
    for (size_t index = 0; index < 5; ++index)
    {
        // Copied out, so a caller can scale the weights without changing the character's record.
        weights[index] = motion.auxiliaryWeights[index];
        sum += weights[index];
    }
    return sum;
}

void BlendTurnTriple(float turn, const AnimationList& animations)
{
    SetAllAnimationSpeeds(animations, 1.0f);
    // For a turn within -1 to 1 the three weights add up to 1: -0.4 gives 0.6, 0 and 0.4.
    SetAnimationWeight(animations, 0, 1.0f - std::fabs(turn));
    SetAnimationWeight(animations, 1, Saturate(turn));
    SetAnimationWeight(animations, 2, NegativePart(turn));
}

// ---------------------------------------------------------------- player on foot

void CBasicNavigationState::Load(const CPropertyContainerIdString& container)
{
    CRuleState::Load(container);
    m_speeds.Load(container);
}

void CBasicNavigationState::Save(CPropertyContainerIdString& container) const
{
    CRuleState::Save(container);
    m_speeds.Save(container);
}

void CBasicNavigationState::Update(CStateMachineInstance& instance, float, AnimationList& animations)
{
    const SCharacterMotion* motion = GetBlendMotion(instance, animations, 6);
    if (!motion)
        return;
    BlendBasicNavigation(m_speeds, motion->inputMagnitude, *motion, animations);
}

void CFPSNavigationState::Load(const CPropertyContainerIdString& container)
{
    CRuleState::Load(container);
    ReadFloatKey(container, "SamplerWeightLerpSpeed", m_samplerWeightLerpSpeed);
}

void CFPSNavigationState::Save(CPropertyContainerIdString& container) const
{
    CRuleState::Save(container);
    WriteFloatKey(container, "SamplerWeightLerpSpeed", m_samplerWeightLerpSpeed);
}

void CFPSNavigationState::Update(CStateMachineInstance& instance, float dt, AnimationList& animations)
{
    const SCharacterMotion* motion = GetBlendMotion(instance, animations, 5);
    if (!motion)
        return;
    const float s = Saturate(motion->inputMagnitude);
    const float c = std::cos(motion->inputAngle);
    const float n = std::sin(motion->inputAngle);
    // Angle 0 selects animation 2, half a turn animation 1, and the sign of the sine animation 3
    // or 4. The first entry is only a filler that keeps the indices aligned; animation 0 gets the
    // remainder at the end.
    const float targets[5] = {0.0f, Saturate(-c) * s, Saturate(c) * s, Saturate(-n) * s, Saturate(n) * s};
    // All at exactly 1: just entered, so no easing from there.
    bool justEntered = true;
    for (size_t index = 0; index < animations.size(); ++index)
        justEntered = justEntered && GetAnimationWeight(animations, index) == 1.0f;
    float sum = 0.0f;
    for (size_t index = 1; index < 5; ++index)
    {
        // The easing starts from the weight the animation holds, so progress is kept per character
        // and not in the state.
        float w = GetAnimationWeight(animations, index);
        const float target = targets[index];
        // Moves at a constant rate and never past the target: with lerp speed 5 and dt 0.02 the
        // step is 0.1, so 0.2 heading for 0.8 becomes 0.3. Skipping equal values avoids 0 / 0.
        if (justEntered)
            w = target;
        else if (w != target)
            w += (target - w) * Saturate(m_samplerWeightLerpSpeed * dt / std::fabs(w - target));
        SetAnimationWeight(animations, index, w);
        sum += w;
    }
    // Diagonal input can push the sum over 1, to about 1.41 at 45 degrees and full input, hence
    // the clamp. It also means this update cannot leave all five weights at 1, which would look
    // like a fresh entry.
    SetAnimationWeight(animations, 0, ClampRange(1.0f - sum, 0.0f, 1.0f));
}

// ---------------------------------------------------------------- AI

void CAIBasicNavigationState::Load(const CPropertyContainerIdString& container)
{
    CRuleState::Load(container);
    ReadFloatKey(container, "WalkSpeedWeight", m_walkSpeedWeight);
    ReadFloatKey(container, "RunSpeedWeight", m_runSpeedWeight);
}

void CAIBasicNavigationState::Save(CPropertyContainerIdString& container) const
{
    CRuleState::Save(container);
    WriteFloatKey(container, "WalkSpeedWeight", m_walkSpeedWeight);
    WriteFloatKey(container, "RunSpeedWeight", m_runSpeedWeight);
}

void CAIBasicNavigationState::Update(CStateMachineInstance& instance, float, AnimationList& animations)
{
    const SCharacterMotion* motion = GetBlendMotion(instance, animations, 2);
    if (!motion)
        return;
    // Not clamped: below 0.2 the weights leave [0, 1] on purpose of the tuning.
    const float d = (motion->inputMagnitude - 0.2f) / (1.0f - 0.2f);
    // The two loaded values serve as playback speeds, mixed by the same d as the weights: input
    // 0.6 gives d = 0.5, the midpoint of both.
    const float e = m_walkSpeedWeight + (m_runSpeedWeight - m_walkSpeedWeight) * d;
    SetAllAnimationSpeeds(animations, e);
    SetAnimationWeight(animations, 0, d);
    SetAnimationWeight(animations, 1, 1.0f - d);
}

// ---------------------------------------------------------------- aiming and strafing

CAimNavigationState::CAimNavigationState(const std::string& name) : CRuleState(name) { m_speeds.top = 2.0f; }

void CAimNavigationState::Load(const CPropertyContainerIdString& container)
{
    CRuleState::Load(container);
    m_speeds.Load(container);
}

void CAimNavigationState::Save(CPropertyContainerIdString& container) const
{
    CRuleState::Save(container);
    m_speeds.Save(container);
}

void CAimNavigationState::Update(CStateMachineInstance& instance, float, AnimationList& animations)
{
    const SCharacterMotion* motion = GetBlendMotion(instance, animations, 10);
    // Without input the last blend is held instead of being zeroed below.
    if (!motion || motion->inputMagnitude == 0.0f)
        return;
    float v = 0.0f;
    float b = 0.0f;
    AimSpeedAndRunShare(m_speeds, motion->inputMagnitude, v, b);
    // v counts in inverse units, so multiplying by walk gives speed 1 exactly when v equals 1 /
    // walk.
    SetAllAnimationSpeeds(animations, v * m_speeds.walk);
    // Only two of the five pairs are set below; the others must not keep weights from an earlier
    // direction.
    for (size_t index = 0; index < animations.size(); ++index)
        SetAnimationWeight(animations, index, 0.0f);
    const auto pair = [&](size_t run, float f) {
        SetAnimationWeight(animations, run, b * f);
        SetAnimationWeight(animations, run + 1, (1.0f - b) * f);
    };
    const float p = motion->inputAngle;
    // s is -1 straight ahead, 0 at either side and 1 straight behind, for angles within -pi to pi.
    // At three quarters of pi it is 0.5, so pairs 0 and 2 get half each; with b = 0.375 animation
    // 0 weighs 0.1875 and animation 1 0.3125. Behind, both sides share pair 0, while straight
    // ahead has pair 4 for angles from 0 up and pair 8 for those below.
    const float s = (std::fabs(p) - kHalfPi) / kHalfPi;
    if (p >= kHalfPi)
    {
        pair(0, s);
        pair(2, 1.0f - s);
    }
    else if (p >= 0.0f)
    {
        pair(2, 1.0f - std::fabs(s));
        pair(4, std::fabs(s));
    }
    else if (p >= -kHalfPi)
    {
        pair(6, 1.0f - std::fabs(s));
        pair(8, std::fabs(s));
    }
    else
    {
        pair(0, s);
        pair(6, 1.0f - s);
    }
}

void CStrafeRotationState::Load(const CPropertyContainerIdString& container)
{
    CRuleState::Load(container);
    m_speeds.Load(container);
}

void CStrafeRotationState::Save(CPropertyContainerIdString& container) const
{
    CRuleState::Save(container);
    m_speeds.Save(container);
}

void CStrafeRotationState::Update(CStateMachineInstance& instance, float, AnimationList& animations)
{
    const SCharacterMotion* motion = GetBlendMotion(instance, animations, 2);
    if (!motion)
        return;
    float v = 0.0f;
    float b = 0.0f;
    AimSpeedAndRunShare(m_speeds, motion->inputMagnitude, v, b);
    SetAnimationWeight(animations, 0, b);
    // Each animation is scaled by its own value: v 1.5 with run 0.5 and walk 1 plays them at 0.75
    // and 1.5.
    SetAnimationSpeed(animations, 0, m_speeds.run * v);
    SetAnimationWeight(animations, 1, 1.0f - b);
    SetAnimationSpeed(animations, 1, m_speeds.walk * v);
}

void CBasicNavigationWieldState::Update(CStateMachineInstance& instance, float, AnimationList& animations)
{
    const CGameCharacter* character = GetOwnerCharacter(instance);
    if (animations.empty() || !character)
        return;
    const NCharacterSystem::ICharacterAnimationSource* source = character->GetBase().GetAnimationSource();
    // A base layer that plays nothing gives time 0.
    float t = 0.0f;
    if (!source || !source->GetAnimationTime(t))
        t = 0.0f;
    if (animations.size() == 1)
    {
        SetAnimationTime(animations, 0, t);
        SetAnimationWeight(animations, 0, 1.0f);
        return;
    }
    // Weights are mirrored from the base layer by index, and animations beyond its count get 0.
    // Without a source the count is 0, so the loop never dereferences the null pointer.
    const size_t baseCount = source ? source->GetBaseLayerAnimationCount() : 0;
    for (size_t index = 0; index < animations.size(); ++index)
    {
        SetAnimationTime(animations, index, t);
        SetAnimationWeight(animations, index,
                           index < baseCount ? source->GetBaseLayerAnimationWeight(index) : 0.0f);
    }
}

// ---------------------------------------------------------------- animals

void CQuadrupedNavigationState::Update(CStateMachineInstance& instance, float, AnimationList& animations)
{
    const SCharacterMotion* motion = GetOwnerMotion(instance);
    if (!motion)
        return;
    const float x = motion->turnInput;
    if (animations.size() == 3)
    {
        BlendTurnTriple(x, animations);
        return;
    }
    if (animations.size() != 8)
        return;
    float aux[5];
    const float sum = ReadAuxiliaryWeights(*motion, aux);
    float s = 1.0f - std::fabs(x);
    if (s > 0.0f)
    {
        // Auxiliary poses may use only what the turn leaves. Turn 0.4 leaves 0.6, so a sum of 1.2
        // is halved, while a sum of up to 0.6 gives scale 1 and stays as it is.
        const float scale = s / std::fmax(sum, s);
        for (float& weight : aux)
            weight *= scale;
    }
    float g = 0.0f;
    for (const float weight : aux)
        g += weight;
    // Animation 0 takes the rest after turn and auxiliary poses, so s must be reduced after the
    // scaling. The more those poses weigh, the slower everything plays: g = 0.6 gives 0.88.
    s = ClampRange(s - g, 0.0f, 1.0f);
    SetAllAnimationSpeeds(animations, 1.0f - 0.2f * g);
    SetAnimationWeight(animations, 0, s);
    SetAnimationWeight(animations, 1, Saturate(x));
    SetAnimationWeight(animations, 2, NegativePart(x));
    for (size_t index = 0; index < 5; ++index)
        SetAnimationWeight(animations, 3 + index, aux[index]);
}

void CLandBirdNavigationState::Load(const CPropertyContainerIdString& container)
{
    CRuleState::Load(container);
    ReadFloatKey(container, "SlowWalkMinInput", m_slowWalkMinInput);
    ReadFloatKey(container, "SlowWalkMaxInput", m_slowWalkMaxInput);
    ReadFloatKey(container, "RunMinInput", m_runMinInput);
    ReadFloatKey(container, "RunMaxInput", m_runMaxInput);
    ReadFloatKey(container, "SlowWalkSpeed", m_slowWalkSpeed);
    ReadFloatKey(container, "WalkSpeed", m_walkSpeed);
    ReadFloatKey(container, "RunSpeed", m_runSpeed);
}

void CLandBirdNavigationState::Save(CPropertyContainerIdString& container) const
{
    CRuleState::Save(container);
    WriteFloatKey(container, "SlowWalkMinInput", m_slowWalkMinInput);
    WriteFloatKey(container, "SlowWalkMaxInput", m_slowWalkMaxInput);
    WriteFloatKey(container, "RunMinInput", m_runMinInput);
    WriteFloatKey(container, "RunMaxInput", m_runMaxInput);
    WriteFloatKey(container, "SlowWalkSpeed", m_slowWalkSpeed);
    WriteFloatKey(container, "WalkSpeed", m_walkSpeed);
    WriteFloatKey(container, "RunSpeed", m_runSpeed);
}

void CLandBirdNavigationState::Update(CStateMachineInstance& instance, float, AnimationList& animations)
{
    const SCharacterMotion* motion = GetBlendMotion(instance, animations, 3);
    if (!motion)
        return;
    const float c = Saturate(std::hypot(motion->rawInput.x, motion->rawInput.y));
    // With slow walk limits 0.2 and 0.4, run limits 0.6 and 0.9 and input 0.3, slow is 0.5, run 0
    // and walk 0.5. Equal limits turn a ramp into a step: slow walk ends once the input reaches
    // its limit, run starts only above its own.
    const float slow = 1.0f - InputRamp(c, m_slowWalkMinInput, m_slowWalkMaxInput, !(m_slowWalkMinInput > c));
    const float run = InputRamp(c, m_runMinInput, m_runMaxInput, c > m_runMaxInput);
    // Stays within 0 to 1 as long as the run range does not begin below the end of the slow walk
    // range.
    const float walk = 1.0f - (run + slow);
    SetAnimationWeight(animations, 0, run);
    SetAnimationWeight(animations, 1, walk);
    SetAnimationWeight(animations, 2, slow);
    SetAllAnimationSpeeds(animations, m_walkSpeed * walk + m_runSpeed * run + m_slowWalkSpeed * slow);
}

void CLandBirdFlyingNavigationState::OnEnter(CStateMachineInstance& instance)
{
    CRuleState::OnEnter(instance);
    // Set on the owner, so it outlasts the state unless OnExit clears it.
    SetOwnerVelocityControlled(instance, true);
}

void CLandBirdFlyingNavigationState::OnExit(CStateMachineInstance& instance)
{
    CRuleState::OnExit(instance);
    SetOwnerVelocityControlled(instance, false);
}

void CLandBirdFlyingNavigationState::Update(CStateMachineInstance& instance, float, AnimationList& animations)
{
    const SCharacterMotion* motion = GetBlendMotion(instance, animations, 3);
    if (!motion)
        return;
    BlendTurnTriple(motion->turnInput, animations);
}
} // namespace NAnimationSystem
