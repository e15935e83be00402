/*
 * Implements the node that moves one bone of a pose towards a stored transform, and the loading of
 * its settings. The interface object holds the implementation that carries the values; setters
 * only store a target and its base, and Apply works out the final transform from the pose it is
 * given. Gain decides between no effect, a blend and a full override. Two helpers read a four-bone
 * reference and turn a matrix into a transform.
 */
#include "Game/Animation/Constraints/IKSetTransform.h"

#include "Base/Key.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/Quaternion.h"
#include "Base/Scalar.h"
#include "Game/Animation/PoseProducer.h"
#include "platform/Animation/Pose.h"

#include <bit>
#include <cstring>

namespace NAnimationSystem
{
namespace
{
uint32_t IKKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The bone's own local transform when the base is -1.
const NPlatform::SQsTransform& IKBaseLocal(NPlatform::CAnimPose& pose, int32_t base, size_t bone)
{
    // An index past the pose's bones falls back to the node's own bone, just as -1 does. The
    // caller has already range-checked that bone.
    if (base >= 0 && size_t(base) < pose.GetBoneCount())
        return pose.GetBoneLocal(size_t(base));
    return pose.GetBoneLocal(bone);
}

NPlatform::SAnimVec3 IKBlend(const NPlatform::SAnimVec3& from, const NPlatform::SAnimVec3& to, float gain)
{
    return {(1.0f - gain) * from.x + gain * to.x, (1.0f - gain) * from.y + gain * to.y,
            (1.0f - gain) * from.z + gain * to.z};
}
} // namespace

void IIKBase::Load(const CPropertyContainer& container)
{
    // Cleared first, so loading again from a container without an ID does not keep the old text
    // and hash.
    m_impl->id.clear();
    container.GetString(IKKey("ID"), m_impl->id);
    m_impl->id_hash = MakeKeyFromString(m_impl->id);
    int32_t raw = 0;
    float rawFloat = 0.0f;
    if (container.GetInt(IKKey("Filter"), raw))
        m_impl->filter = uint32_t(raw);
    else if (container.GetFloat(IKKey("Filter"), rawFloat))
        m_impl->filter = std::bit_cast<uint32_t>(rawFloat);
}

void IIKBase::Apply(IPoseProducer& pose) { m_impl->Apply(pose.GetPose()); }

IIKSetTransform::IIKSetTransform() : m_transform(std::make_unique<CIKSetTransformImpl>())
{
    // The base class reaches its data through this raw pointer, which stays valid as long as
    // m_transform keeps the object.
    m_impl = m_transform.get();
}

IIKSetTransform::~IIKSetTransform() = default;

void IIKSetTransform::Load(const CPropertyContainer& container)
{
    const uint32_t baseKey = IKKey("IKBase");
    if (container.HasKey(baseKey))
        IIKBase::Load(container.GetChild(baseKey));
    container.GetInt(IKKey("BoneIndex"), m_transform->bone_index);
    container.GetFloat(IKKey("Gain"), m_transform->gain);
}

void IIKSetTransform::AddGain(float delta) { m_transform->gain = SaturateF(m_transform->gain + delta); }

void IIKSetTransform::SetRotation(const NPlatform::SAnimQuat& rotation)
{
    m_transform->rotation = rotation;
    m_transform->rotation_relative = true;
    m_transform->rotation_base = -1;
}

void IIKSetTransform::SetTranslation(const NPlatform::SAnimVec3& translation, int32_t baseBone)
{
    m_transform->translation = translation;
    m_transform->translation_relative = true;
    m_transform->translation_base = baseBone;
}

bool CIKSetTransformImpl::Apply(NPlatform::CAnimPose& pose)
{
    // Written as a negated comparison so that a NaN gain is rejected along with zero and negative
    // ones.
    if (!(gain > 0.0f) || bone_index < 0 || size_t(bone_index) >= pose.GetBoneCount())
        return false;
    const size_t bone = size_t(bone_index);

    NPlatform::SAnimQuat targetRotation = rotation;
    // The relative target is taken from the pose at each call, so applying twice with the node's
    // own bone as base turns the bone twice.
    if (rotation_relative)
        targetRotation = NPlatform::Multiply(IKBaseLocal(pose, rotation_base, bone).rotation, rotation);
    NPlatform::SAnimVec3 targetTranslation = translation;
    if (translation_relative)
    {
        const NPlatform::SAnimVec3& base = IKBaseLocal(pose, translation_base, bone).translation;
        // The offset is added per component and is not turned by the base's rotation: base (1, 2,
        // 0) with offset (0, 0.5, 0) gives (1, 2.5, 0).
        targetTranslation = {base.x + translation.x, base.y + translation.y, base.z + translation.z};
    }

    NPlatform::SQsTransform local = pose.GetBoneLocal(bone);
    // Gains above 1 count as a full override, which keeps the blend below from overshooting the
    // target.
    if (gain >= 1.0f)
    {
        local.rotation = targetRotation;
        local.translation = targetTranslation;
        local.scale = scale;
    }
    else
    {
        local.rotation = NPlatform::Slerp(local.rotation, targetRotation, gain);
        // With a gain of 0.25, a component going from 2 to 6 lands on 3.
        local.translation = IKBlend(local.translation, targetTranslation, gain);
        local.scale = IKBlend(local.scale, scale, gain);
    }
    pose.SetBoneLocal(bone, local);
    return true;
}

void SFourBoneReference::Read(const CPropertyContainer& node)
{
    static const char* const kIndexNames[4] = {"_index0", "_index1", "_index2", "_index3"};
    static const char* const kWeightNames[4] = {"_weight0", "_weight1", "_weight2", "_weight3"};
    for (size_t i = 0; i < 4; ++i)
    {
        // Each key is read on its own and the weights are not rescaled: a node with only _weight0
        // set to 1 ends with 1, 0.25, 0.25, 0.25.
        node.GetInt(IKKey(kIndexNames[i]), boneIndices[i]);
        node.GetFloat(IKKey(kWeightNames[i]), boneWeights[i]);
    }
}

NPlatform::SQsTransform MatrixToQsTransform(const CMatrix4f& matrix)
{
    CQuaternion rotation;
    rotation.FromMatrix(matrix);
    NPlatform::SQsTransform out;
    const CVector3f t = matrix.GetTranslation();
    out.translation = {t.x, t.y, t.z};
    out.rotation = {rotation.x, rotation.y, rotation.z, rotation.w};
    out.scale = {1.0f, 1.0f, 1.0f};
    return out;
}
} // namespace NAnimationSystem
