/*
 * Blends the clips of several controls into one local pose, and separately finds the stored pose
 * closest to a given one. StepDeltaTime moves the controls on; SampleAndCombine then samples them
 * at their current time and weight. Each bone is a weighted sum that has to start from
 * ClearForBlending, grows through AccumulateBoneTransform and is divided by its total weight at
 * the end. The pose matcher reduces every pose to two offsets, so candidates are stored without
 * their bones.
 */
#include "platform/Animation/AnimatedSkeleton.h"

#include "platform/Animation/AnimationBinding.h"
#include "platform/Animation/AnimationClip.h"
#include "platform/Animation/AnimationControl.h"

#include <algorithm>
#include <cmath>

namespace NPlatform
{
namespace
{
// Compared with a squared length, so quaternions shorter than about 0.00035 count as having no
// direction.
constexpr float kQuatEpsilon = 1.1920929e-7f;

SAnimVec3 SubtractVec(const SAnimVec3& a, const SAnimVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

float DistanceSquared(const SAnimVec3& a, const SAnimVec3& b)
{
    const SAnimVec3 d = SubtractVec(a, b);
    return d.x * d.x + d.y * d.y + d.z * d.z;
}
} // namespace

float Dot(const SAnimQuat& a, const SAnimQuat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

SAnimQuat NormalizeQuat(const SAnimQuat& q)
{
    const float lengthSquared = Dot(q, q);
    // Written as a negated comparison so that a NaN length also yields the identity.
    if (!(lengthSquared >= kQuatEpsilon))
        return {};
    const float estimate = 1.0f / std::sqrt(lengthSquared);
    // With an exact estimate the bracket is 2 and the value stays: for a squared length of 4, 0.5
    // * 0.5 * (3 - 1) = 0.5.
    const float y = estimate * 0.5f * (3.0f - lengthSquared * estimate * estimate);
    return {q.x * y, q.y * y, q.z * y, q.w * y};
}

void AccumulateBoneTransform(SQsTransform& sum, const SQsTransform& transform, float weight)
{
    sum.translation.x += weight * transform.translation.x;
    sum.translation.y += weight * transform.translation.y;
    sum.translation.z += weight * transform.translation.z;
    sum.scale.x += weight * transform.scale.x;
    sum.scale.y += weight * transform.scale.y;
    sum.scale.z += weight * transform.scale.z;
    // Against a cleared sum the dot product is 0, so the first rotation goes in with its own sign
    // and sets the half for those that follow.
    const float signedWeight = Dot(transform.rotation, sum.rotation) >= 0.0f ? weight : -weight;
    sum.rotation.x += signedWeight * transform.rotation.x;
    sum.rotation.y += signedWeight * transform.rotation.y;
    sum.rotation.z += signedWeight * transform.rotation.z;
    sum.rotation.w += signedWeight * transform.rotation.w;
}

void ClearForBlending(std::span<SQsTransform> pose)
{
    // Spelled out because a default transform has w and scale at 1, which would bias the sum.
    for (SQsTransform& bone : pose)
        bone = SQsTransform{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
}

void CAnimatedSkeleton::AddControl(CAnimControl* control)
{
    // The same control added twice is stepped and blended twice, and RemoveControl takes out one
    // entry per call.
    if (control)
        m_controls.push_back(control);
}

void CAnimatedSkeleton::RemoveControl(CAnimControl* control)
{
    const auto found = std::find(m_controls.begin(), m_controls.end(), control);
    if (found != m_controls.end())
        m_controls.erase(found);
}

void CAnimatedSkeleton::StepDeltaTime(float deltaTime)
{
    // The list must not change during this loop: a listener called from Update that adds or
    // removes controls here would invalidate the iterators.
    for (CAnimControl* control : m_controls)
        control->Update(deltaTime);
}

void CAnimatedSkeleton::SampleAndCombine(std::span<const SQsTransform> below, std::span<SQsTransform> out)
{
    // The shortest of the three sizes wins; entries of out beyond it are left as they were.
    const size_t bones = std::min({m_boneCount, below.size(), out.size()});
    ClearForBlending(out.first(bones));
    m_weights.assign(bones, 0.0f);
    for (CAnimControl* control : m_controls)
    {
        const float weight = control->GetWeight();
        const SAnimBinding& binding = control->GetBinding();
        // Also skips a NaN weight, which would otherwise spoil the bone's whole sum.
        if (!(weight > 0.0f) || !binding.animation)
            continue;
        const SAnimClip& clip = *binding.animation;
        m_trackScratch.resize(clip.trackCount);
        clip.SampleTracks(control->GetLocalTime(), m_trackScratch);
        // The binding's table may be shorter or longer than the clip's track count, so only tracks
        // present in both are used.
        const size_t tracks = std::min<size_t>(clip.trackCount, binding.trackToBone.size());
        for (size_t track = 0; track < tracks; ++track)
        {
            const int bone = binding.trackToBone[track];
            if (bone < 0 || static_cast<size_t>(bone) >= bones)
                continue;
            AccumulateBoneTransform(out[static_cast<size_t>(bone)], m_trackScratch[track], weight);
            // Kept per bone because clips may drive different bones, leaving each with its own
            // total.
            m_weights[static_cast<size_t>(bone)] += weight;
        }
    }
    for (size_t bone = 0; bone < bones; ++bone)
    {
        float total = m_weights[bone];
        // With threshold 0.1 and a control weight of 0.04, the pose below adds 0.06 and the total
        // becomes 0.1, a 40 to 60 mix. A total of 0.25 takes nothing from below and is scaled up
        // to full strength.
        if (total <= m_threshold)
        {
            AccumulateBoneTransform(out[bone], below[bone], m_threshold - total);
            total = m_threshold;
        }
        // Reached when no control drives the bone and the threshold is zero or less; dividing by
        // the total would fail.
        if (!(total > 0.0f))
        {
            out[bone] = below[bone];
            continue;
        }
        const float inverse = 1.0f / total;
        SQsTransform& result = out[bone];
        result.translation = {result.translation.x * inverse, result.translation.y * inverse,
                              result.translation.z * inverse};
        result.scale = {result.scale.x * inverse, result.scale.y * inverse, result.scale.z * inverse};
        // Needs no division by the total, as normalising removes any common factor.
        result.rotation = NormalizeQuat(result.rotation);
    }
}

CPoseMatcher::CPoseMatcher(size_t rootBone, size_t headBone, size_t rightShoulderBone, const SAnimVec3& up)
    : m_root(rootBone), m_head(headBone), m_shoulder(rightShoulderBone), m_up(up)
{
}

CPoseMatcher::SFeature CPoseMatcher::Extract(std::span<const SQsTransform> modelPose) const
{
    SFeature feature;
    if (m_root >= modelPose.size() || m_head >= modelPose.size() || m_shoulder >= modelPose.size())
        return feature;
    const SQsTransform& root = modelPose[m_root];
    // The root's turn about the up direction alone (the twist of a swing-twist
    // split), so a leaning root does not count as a different pose.
    const float along = root.rotation.x * m_up.x + root.rotation.y * m_up.y + root.rotation.z * m_up.z;
    // For up (0, 1, 0) this keeps (0, y, 0, w) of the root's rotation. If both parts vanish, as in
    // a half turn about a level axis, the heading falls back to the identity. The up vector should
    // have unit length.
    const SAnimQuat heading =
        NormalizeQuat({m_up.x * along, m_up.y * along, m_up.z * along, root.rotation.w});
    const SAnimQuat back = Conjugate(heading);
    // Offsets from the root, turned back by its heading, make the same pose match wherever it
    // stands and faces.
    feature.head = Rotate(back, SubtractVec(modelPose[m_head].translation, root.translation));
    feature.shoulder = Rotate(back, SubtractVec(modelPose[m_shoulder].translation, root.translation));
    feature.valid = true;
    return feature;
}

void CPoseMatcher::AddCandidate(std::span<const SQsTransform> modelPose)
{
    // A pose lacking the bones is stored too, marked invalid, so that returned indices follow the
    // order of adding.
    m_candidates.push_back(Extract(modelPose));
}

int CPoseMatcher::FindBestMatch(std::span<const SQsTransform> modelPose) const
{
    const SFeature target = Extract(modelPose);
    if (!target.valid)
        return -1;
    int best = -1;
    float bestDistance = 0.0f;
    for (size_t i = 0; i < m_candidates.size(); ++i)
    {
        const SFeature& candidate = m_candidates[i];
        if (!candidate.valid)
            continue;
        const float distance = DistanceSquared(candidate.head, target.head) +
                               DistanceSquared(candidate.shoulder, target.shoulder);
        // Strictly smaller: ties keep the earlier candidate.
        if (best < 0 || distance < bestDistance)
        {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}
} // namespace NPlatform
