#pragma once
#include "Base/Quaternion.h"
#include "Base/Vector.h"
#include "Game/Animation/PoseProducer.h"

#include <cstdint>
#include <memory>

namespace NAnimationSystem
{
// A pose modifier that sets one bone's rotation and translation, weighted
// by its gain. The translation is relative to a reference bone, -1 for the
// model.
class IBoneTransformModifier : public IPoseModifier
{
public:
    static constexpr int32_t kModelReference = -1;

    virtual void SetBoneIndex(int32_t bone) = 0;
    virtual int32_t GetBoneIndex() const = 0;
    virtual void SetGain(float gain) = 0;
    virtual float GetGain() const = 0;
    virtual void SetTargetRotation(const CQuaternion& rotation, int32_t reference) = 0;
    virtual void SetTargetTranslation(const CVector3f& translation, int32_t reference) = 0;
    virtual bool HasTargetRotation() const = 0;
    virtual bool HasTargetTranslation() const = 0;
    virtual const CQuaternion& GetTargetRotation() const = 0;
    virtual const CVector3f& GetTargetTranslation() const = 0;
    virtual int32_t GetTranslationReference() const = 0;
};

// Empty: bone 0, gain 0, nothing set.
std::shared_ptr<IBoneTransformModifier> CreateBoneTransformModifier();
} // namespace NAnimationSystem
