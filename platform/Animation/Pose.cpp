#include "platform/Animation/Pose.h"

#include "platform/Animation/Skeleton.h"

namespace NPlatform
{
CAnimPose::CAnimPose(std::shared_ptr<const SAnimSkeleton> skeleton) : m_skeleton(std::move(skeleton))
{
    SetToReferencePose();
}

void CAnimPose::SetToReferencePose()
{
    m_local = m_skeleton->referencePose;
    m_model.assign(m_local.size(), SQsTransform{});
    m_flags.assign(m_local.size(), kModelStale);
    m_floatSlots.assign(m_skeleton->floatSlotNames.size(), 0.0f);
}

const SQsTransform& CAnimPose::GetBoneLocal(size_t bone)
{
    if (m_flags[bone] & kLocalStale)
    {
        const int parent = m_skeleton->parents[bone];
        m_local[bone] = parent < 0
                            ? m_model[bone]
                            : Multiply(Inverse(GetBoneModel(static_cast<size_t>(parent))), m_model[bone]);
        m_flags[bone] &= static_cast<uint8_t>(~kLocalStale);
    }
    return m_local[bone];
}

const SQsTransform& CAnimPose::GetBoneModel(size_t bone)
{
    if (m_flags[bone] & kModelStale)
    {
        // Parents come first, so the recursion ends at a root.
        const int parent = m_skeleton->parents[bone];
        m_model[bone] =
            parent < 0 ? m_local[bone] : Multiply(GetBoneModel(static_cast<size_t>(parent)), m_local[bone]);
        m_flags[bone] &= static_cast<uint8_t>(~kModelStale);
    }
    return m_model[bone];
}

void CAnimPose::MarkDescendantsModelStale(size_t bone)
{
    // Descendants come after their ancestor; one forward pass finds them all.
    std::vector<size_t> descendants;
    std::vector<bool> below(m_local.size(), false);
    below[bone] = true;
    for (size_t i = bone + 1; i < m_local.size(); ++i)
    {
        const int parent = m_skeleton->parents[i];
        if (parent >= 0 && below[static_cast<size_t>(parent)])
        {
            below[i] = true;
            descendants.push_back(i);
        }
    }
    // Their local transforms must be current before their model ones go.
    for (size_t i : descendants)
        GetBoneLocal(i);
    for (size_t i : descendants)
        m_flags[i] |= kModelStale;
}

void CAnimPose::SetBoneLocal(size_t bone, const SQsTransform& local)
{
    MarkDescendantsModelStale(bone);
    m_local[bone] = local;
    m_flags[bone] = kModelStale;
}

void CAnimPose::SetBoneModel(size_t bone, const SQsTransform& model)
{
    // Children keep where they are: fix their model transforms first.
    for (size_t i = bone + 1; i < m_local.size(); ++i)
    {
        if (m_skeleton->parents[i] == static_cast<int>(bone))
        {
            GetBoneModel(i);
            m_flags[i] |= kLocalStale;
        }
    }
    m_model[bone] = model;
    m_flags[bone] = kLocalStale;
}

void CAnimPose::SetLocalPose(const SQsTransform* local, size_t count)
{
    // Synchronise first: a stale local side would otherwise be rebuilt from
    // model transforms that are about to go stale.
    for (size_t bone = 0; bone < m_local.size() && bone < count; ++bone)
        m_local[bone] = local[bone];
    for (size_t bone = count; bone < m_local.size(); ++bone)
        GetBoneLocal(bone);
    m_flags.assign(m_local.size(), kModelStale);
}

const std::vector<SQsTransform>& CAnimPose::GetLocalPose()
{
    for (size_t bone = 0; bone < m_local.size(); ++bone)
        GetBoneLocal(bone);
    return m_local;
}

const std::vector<SQsTransform>& CAnimPose::GetModelPose()
{
    for (size_t bone = 0; bone < m_model.size(); ++bone)
        GetBoneModel(bone);
    return m_model;
}
} // namespace NPlatform
