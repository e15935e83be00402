/*
 * Changes one bone's local transform in a pose that is already built. The setters only store a
 * target and mark it as set; Apply reads the bone, builds the target from the marked parts and
 * blends towards it by the gain. Applying uses nothing up, so the same change is made on every
 * call until a setter alters it.
 */
#include "Game/Animation/BoneTransformModifier.h"

#include "platform/Animation/Pose.h"

namespace NAnimationSystem
{
namespace
{
// Keeps the requested transform and applies it to its bone once the pose
// is built: the rotation after the bone's own, the translation added to the
// reference bone's (the bone's own for -1), both weighted by the gain.
class CBoneTransformModifier final : public IBoneTransformModifier, public IPoseModifierTarget
{
public:
    // The modifier is its own target. The getter is const but the target's Apply is not, hence the
    // cast; the raw pointer is good only while the modifier lives.
    IPoseModifierTarget* GetTarget() const override { return const_cast<CBoneTransformModifier*>(this); }
    void Reset(int how) override { (void)how; }
    // Found by no id: the character keeps its own pointers.
    uint32_t GetId() const override { return 0; }

    void Apply(IPoseProducer& producer) override
    {
        NPlatform::CAnimPose& pose = producer.GetPose();
        // A fresh modifier stops here because its gain is 0, although its bone index 0 may well
        // exist. A negative or too large index also leaves the pose as it was.
        if (m_gain <= 0.0f || m_bone < 0 || size_t(m_bone) >= pose.GetBoneCount())
            return;
        const NPlatform::SQsTransform current = pose.GetBoneLocal(size_t(m_bone));
        NPlatform::SQsTransform target = current;
        if (m_rotationSet)
            target.rotation =
                NPlatform::Multiply(current.rotation, NPlatform::SAnimQuat{m_rotation.x, m_rotation.y,
                                                                           m_rotation.z, m_rotation.w});
        if (m_translationSet)
        {
            // A reference outside the pose falls back to the bone itself, just as -1 does. The
            // base is a local translation: a reference at (0, 2, 0) with a requested (0, 0.5, 0)
            // gives a target of (0, 2.5, 0).
            const bool own =
                m_translationReference < 0 || size_t(m_translationReference) >= pose.GetBoneCount();
            const NPlatform::SAnimVec3 base =
                own ? current.translation : pose.GetBoneLocal(size_t(m_translationReference)).translation;
            target.translation = {base.x + m_translation.x, base.y + m_translation.y,
                                  base.z + m_translation.z};
        }
        // A gain above 1 acts as 1, so the bone never overshoots its target. A part that was not
        // set is equal in both transforms and keeps its value through the blend.
        pose.SetBoneLocal(size_t(m_bone),
                          m_gain >= 1.0f ? target : NPlatform::Interpolate(current, target, m_gain));
    }

    void SetBoneIndex(int32_t bone) override { m_bone = bone; }
    int32_t GetBoneIndex() const override { return m_bone; }
    void SetGain(float gain) override { m_gain = gain; }
    float GetGain() const override { return m_gain; }
    void SetTargetRotation(const CQuaternion& rotation, int32_t reference) override
    {
        m_rotation = rotation;
        m_rotationReference = reference;
        m_rotationSet = true;
    }
    void SetTargetTranslation(const CVector3f& translation, int32_t reference) override
    {
        m_translation = translation;
        m_translationReference = reference;
        m_translationSet = true;
    }
    bool HasTargetRotation() const override { return m_rotationSet; }
    bool HasTargetTranslation() const override { return m_translationSet; }
    const CQuaternion& GetTargetRotation() const override { return m_rotation; }
    const CVector3f& GetTargetTranslation() const override { return m_translation; }
    int32_t GetTranslationReference() const override { return m_translationReference; }

private:
    int32_t m_bone = 0;
    float m_gain = 0.0f;
    CQuaternion m_rotation{0.0f, 0.0f, 0.0f, 1.0f};
    CVector3f m_translation{0.0f, 0.0f, 0.0f};
    int32_t m_rotationReference = kModelReference;
    int32_t m_translationReference = kModelReference;
    bool m_rotationSet = false;
    bool m_translationSet = false;
};
} // namespace

std::shared_ptr<IBoneTransformModifier> CreateBoneTransformModifier()
{
    return std::make_shared<CBoneTransformModifier>();
}
} // namespace NAnimationSystem
