#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Game/Animation/PoseModifier.h"
#include "platform/Animation/AnimMath.h"

#include <cstdint>
#include <memory>
#include <string>

class CMatrix4f;
namespace NPlatform
{
class CAnimPose;
}

namespace NAnimationSystem
{
// The part of an IK node that acts on a pose.
class CIKBaseImpl
{
public:
    virtual ~CIKBaseImpl() = default;
    // Changes the pose's bone; false when the node has no effect.
    virtual bool Apply(NPlatform::CAnimPose& pose) = 0;

    uint32_t id_hash = 0;
    std::string id;
    // Kept as stored: nothing selects by it yet.
    uint32_t filter = 0;
    int32_t bone_index = 0;
    // 0 leaves the bone, 1 overrides it.
    float gain = 1.0f;
};

// A node that overrides or blends one bone of a sampled pose; constraint
// curves drive its gain, the character its target. It sits in a pose's
// modifier list, found there by its id hash, and acts on the pose after
// the constraints have run.
class IIKBase : public IPoseModifier, public IPoseModifierTarget
{
public:
    IIKBase() = default;
    ~IIKBase() override = default;
    IIKBase(const IIKBase&) = delete;
    IIKBase& operator=(const IIKBase&) = delete;

    // "ID" (missing reads as empty) and the raw "Filter".
    virtual void Load(const CPropertyContainer& container);
    virtual void SetGain(float gain) = 0;
    virtual void AddGain(float delta) = 0;

    uint32_t GetIdHash() const { return m_impl->id_hash; }
    const std::string& GetIdText() const { return m_impl->id; }
    uint32_t GetFilter() const { return m_impl->filter; }
    int32_t GetBoneIndex() const { return m_impl->bone_index; }
    void SetBoneIndex(int32_t bone) { m_impl->bone_index = bone; }
    float GetGain() const { return m_impl->gain; }
    bool Apply(NPlatform::CAnimPose& pose) { return m_impl->Apply(pose); }

    // The pose's modifier list.
    IPoseModifierTarget* GetTarget() const override { return const_cast<IIKBase*>(this); }
    // The gain is the owner's and the constraints' to set: nothing to reset.
    void Reset(int how) override { (void)how; }
    uint32_t GetId() const override { return m_impl->id_hash; }
    void Apply(IPoseProducer& pose) override;

protected:
    // Set by the derived node to the implementation it owns.
    CIKBaseImpl* m_impl = nullptr;
};

class CIKSetTransformImpl : public CIKBaseImpl
{
public:
    bool Apply(NPlatform::CAnimPose& pose) override;

    NPlatform::SAnimVec3 translation;
    NPlatform::SAnimQuat rotation;
    NPlatform::SAnimVec3 scale{1.0f, 1.0f, 1.0f};
    bool rotation_relative = false;
    // -1: the node's own bone.
    int32_t rotation_base = -1;
    bool translation_relative = false;
    int32_t translation_base = -1;
};

// Moves one bone towards a stored rotation, translation and scale.
class IIKSetTransform : public IIKBase
{
public:
    IIKSetTransform();
    ~IIKSetTransform() override;

    // The child "IKBase", then "BoneIndex" and "Gain".
    void Load(const CPropertyContainer& container) override;
    void SetGain(float gain) override { m_transform->gain = gain; }
    // Never leaves [0, 1].
    void AddGain(float delta) override;
    // Relative to the node's own bone.
    void SetRotation(const NPlatform::SAnimQuat& rotation);
    // Relative to the base bone (-1: the node's own).
    void SetTranslation(const NPlatform::SAnimVec3& translation, int32_t baseBone);

    CIKSetTransformImpl& GetImpl() { return *m_transform; }
    const CIKSetTransformImpl& GetImpl() const { return *m_transform; }

private:
    std::unique_ptr<CIKSetTransformImpl> m_transform;
};

// A reference to a place on a skeleton by four weighted bones.
struct SFourBoneReference
{
    int32_t boneIndices[4] = {0, 1, 2, 3};
    float boneWeights[4] = {0.25f, 0.25f, 0.25f, 0.25f};

    // "_index0".."_index3" and "_weight0".."_weight3"; absent keys stay.
    void Read(const CPropertyContainer& node);
};

// The kit's transform of a matrix: its translation and rotation, unit scale.
NPlatform::SQsTransform MatrixToQsTransform(const CMatrix4f& matrix);
} // namespace NAnimationSystem
