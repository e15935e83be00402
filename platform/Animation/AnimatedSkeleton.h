#pragma once
#include "platform/Animation/AnimMath.h"

#include <cstddef>
#include <span>
#include <vector>

namespace NPlatform
{
class CAnimControl;

// q / |q| with the reciprocal square root refined by one Newton step; the
// identity for a quaternion too short to point anywhere.
SAnimQuat NormalizeQuat(const SAnimQuat& q);
float Dot(const SAnimQuat& a, const SAnimQuat& b);

// Weighted sum of transforms: translation and scale add w times, a rotation
// adds w times when it lies in the running sum's half, else -w times, so
// opposite signs of one rotation never cancel.
void AccumulateBoneTransform(SQsTransform& sum, const SQsTransform& transform, float weight);
// Every component zero: the start of a weighted sum.
void ClearForBlending(std::span<SQsTransform> pose);

// The controls of one layer blended over a pose below them. Bones whose
// control weights sum to at most the threshold take the pose below with the
// weight that is missing, so an empty layer passes that pose through.
class CAnimatedSkeleton
{
public:
    static constexpr float kDefaultReferencePoseWeightThreshold = 0.1f;

    explicit CAnimatedSkeleton(size_t boneCount) : m_boneCount(boneCount) {}

    size_t GetBoneCount() const { return m_boneCount; }
    // Not owned; order is kept.
    void AddControl(CAnimControl* control);
    void RemoveControl(CAnimControl* control);
    const std::vector<CAnimControl*>& GetControls() const { return m_controls; }

    float GetReferencePoseWeightThreshold() const { return m_threshold; }
    void SetReferencePoseWeightThreshold(float threshold) { m_threshold = threshold; }

    // Every control's ease and local time.
    void StepDeltaTime(float deltaTime);
    // Local-space result of every bone; below and out hold one transform per
    // bone and may not overlap.
    void SampleAndCombine(std::span<const SQsTransform> below, std::span<SQsTransform> out);

private:
    size_t m_boneCount;
    float m_threshold = kDefaultReferencePoseWeightThreshold;
    std::vector<CAnimControl*> m_controls;
    std::vector<float> m_weights;
    std::vector<SQsTransform> m_trackScratch;
};

// Picks, among candidate poses, the one nearest a given pose: the head and
// the right shoulder compared in the root's heading frame (the root turned
// about the up direction only). Poses are model space, one transform per bone.
class CPoseMatcher
{
public:
    CPoseMatcher(size_t rootBone, size_t headBone, size_t rightShoulderBone, const SAnimVec3& up);

    void AddCandidate(std::span<const SQsTransform> modelPose);
    size_t GetCandidateCount() const { return m_candidates.size(); }
    // The first candidate of the smallest distance; -1 without candidates or
    // for a pose that lacks the bones.
    int FindBestMatch(std::span<const SQsTransform> modelPose) const;

private:
    struct SFeature
    {
        SAnimVec3 head;
        SAnimVec3 shoulder;
        bool valid = false;
    };
    SFeature Extract(std::span<const SQsTransform> modelPose) const;

    size_t m_root, m_head, m_shoulder;
    SAnimVec3 m_up;
    std::vector<SFeature> m_candidates;
};
} // namespace NPlatform
