#pragma once
#include "platform/Animation/AnimMath.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NPlatform
{
struct SAnimSkeleton;

// A pose of one skeleton in local and model space. Each side is brought up
// to date from the other only when read, so writes stay cheap.
class CAnimPose
{
public:
    // Starts as the skeleton's reference pose.
    explicit CAnimPose(std::shared_ptr<const SAnimSkeleton> skeleton);

    const SAnimSkeleton& GetSkeleton() const { return *m_skeleton; }
    size_t GetBoneCount() const { return m_local.size(); }

    void SetToReferencePose();

    const SQsTransform& GetBoneLocal(size_t bone);
    const SQsTransform& GetBoneModel(size_t bone);
    // The bone's descendants follow it in model space.
    void SetBoneLocal(size_t bone, const SQsTransform& local);
    // The bone's children keep their model transforms.
    void SetBoneModel(size_t bone, const SQsTransform& model);
    // Every bone's local transform at once (one per bone); model space goes
    // stale everywhere.
    void SetLocalPose(const SQsTransform* local, size_t count);
    // Every side brought up to date, one transform per bone.
    const std::vector<SQsTransform>& GetLocalPose();
    const std::vector<SQsTransform>& GetModelPose();

    std::vector<float>& GetFloatSlots() { return m_floatSlots; }
    const std::vector<float>& GetFloatSlots() const { return m_floatSlots; }

    bool IsModelStale(size_t bone) const { return (m_flags[bone] & kModelStale) != 0; }
    bool IsLocalStale(size_t bone) const { return (m_flags[bone] & kLocalStale) != 0; }

private:
    static constexpr uint8_t kModelStale = 1;
    static constexpr uint8_t kLocalStale = 2;

    void MarkDescendantsModelStale(size_t bone);

    std::shared_ptr<const SAnimSkeleton> m_skeleton;
    std::vector<SQsTransform> m_local;
    std::vector<SQsTransform> m_model;
    std::vector<uint8_t> m_flags;
    std::vector<float> m_floatSlots;
};
} // namespace NPlatform
