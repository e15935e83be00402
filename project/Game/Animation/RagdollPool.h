#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CVector3f;

namespace NAnimationSystem
{
class CRagdollDescription;
class IRagdoll;

// A ragdoll taken from the pool by a character.
class IRagdollInstance
{
public:
    virtual ~IRagdollInstance() = default;
    // The bones of the ragdoll's skeleton, and the linear velocity of the
    // rigid body mapped to one; false for a bone without a body.
    virtual size_t GetBoneCount() const { return 0; }
    virtual bool GetBoneLinearVelocity(size_t bone, CVector3f& velocity) const
    {
        (void)bone;
        (void)velocity;
        return false;
    }
};

// Ragdolls built ahead of need, per type key. Empty until ragdolls can be
// built: nothing is created and nothing can be acquired.
class CRagdollPool
{
public:
    bool CreateInstances(int count, uint32_t typeKey, const std::shared_ptr<IRagdoll>& ragdoll, void* owner,
                         int32_t collisionGroup, uint32_t buoyancyKey);
    std::shared_ptr<IRagdollInstance> AcquireRagdollInstance(uint32_t typeKey, int level);
    void ReleaseRagdollInstance(const std::shared_ptr<IRagdollInstance>& instance);
    // The bone-name hashes of the instance's type; null when no type has it.
    const std::vector<uint32_t>* GetBoneHashes(const IRagdollInstance& instance) const;

    const std::shared_ptr<CRagdollDescription>& GetDescription() const { return m_description; }
    void SetDescription(std::shared_ptr<CRagdollDescription> description)
    {
        m_description = std::move(description);
    }

private:
    std::shared_ptr<CRagdollDescription> m_description;
};
} // namespace NAnimationSystem
