#include "Game/Animation/BoneTransformModifier.h"

namespace NAnimationSystem
{
namespace
{
// Keeps the requested transform; applying it to the pose comes with the
// IK nodes.
class CBoneTransformModifier final : public IBoneTransformModifier
{
public:
    IPoseModifierTarget* GetTarget() const override { return nullptr; }
    void Reset(int how) override { (void)how; }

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
