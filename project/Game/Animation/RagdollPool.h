#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMatrix4f;
class CVector3f;

namespace NAnimationSystem
{
class CRagdollDescription;
class IPoseProducer;
class IRagdoll;
struct SRagdollParameters;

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

    // The summed mass of the rigid bodies; an impulse on the body of a bone
    // (nothing for a bone without one).
    virtual float GetMass() const { return 0.0f; }
    virtual void ApplyImpulseAtBone(int bone, const CVector3f& impulse)
    {
        (void)bone;
        (void)impulse;
    }

    // The world side: the owner and the system group of every body, the
    // bodies in and out of the physics world, and the layer a character
    // moved the ragdoll to.
    virtual void SetCollisionGroup(void* owner, uint32_t group)
    {
        (void)owner;
        (void)group;
    }
    virtual void SetCollisionLayer(int32_t layer) { (void)layer; }
    virtual void AddToWorld() {}
    virtual void RemoveFromWorld() {}
    virtual bool IsInWorld() const { return false; }

    // Driving: placed on the owner's world transform and, when given, the
    // animated pose, then driven; the parameters of the controller; the
    // target pose of the next step.
    virtual void SetPose(const CMatrix4f& ownerTransform, IPoseProducer* pose)
    {
        (void)ownerTransform;
        (void)pose;
    }
    virtual void ApplyParameters(const SRagdollParameters& parameters) { (void)parameters; }
    virtual void SetTargetPose(const CMatrix4f& ownerTransform, IPoseProducer& pose)
    {
        (void)ownerTransform;
        (void)pose;
    }
    // The bodies' pose back onto the animated pose, at the owner transform
    // of the last target.
    virtual void MapOntoPose(IPoseProducer& pose) const { (void)pose; }
    // Each body that both ragdolls have takes the other's velocities.
    virtual void TakeOverMotion(const IRagdollInstance& from) { (void)from; }
    // Every body moved along with a rigid body the owner rides.
    virtual void CarryWith(const CMatrix4f& bodyTransform) { (void)bodyTransform; }
    // Keyframed: the bodies follow the animation exactly.
    virtual bool IsKeyframed() const { return false; }
    // The root body's world position; false without one.
    virtual bool GetRootPosition(CVector3f& position) const
    {
        (void)position;
        return false;
    }

    // Shots: the organ ids of the bodies the segment from..to passes through
    // (0 for a body that is no organ), nearest first; how many were written.
    virtual size_t QuerySegment(const CVector3f& from, const CVector3f& to, int32_t* organIds,
                                size_t capacity) const
    {
        (void)from;
        (void)to;
        (void)organIds;
        (void)capacity;
        return 0;
    }
    // Corpses: every body's speeds capped from now on, every body held in
    // place or let go again. These change the physics world, so an
    // implementation queues them through the physics system's deferred
    // changes while it defers.
    virtual void LimitVelocities(float maxLinear, float maxAngular)
    {
        (void)maxLinear;
        (void)maxAngular;
    }
    virtual void SetFixed(bool fixed) { (void)fixed; }
    // The caps LimitVelocities set; false for a ragdoll that keeps none.
    virtual bool GetVelocityLimits(float& maxLinear, float& maxAngular) const
    {
        (void)maxLinear;
        (void)maxAngular;
        return false;
    }
    virtual bool IsFixed() const { return false; }
};

// Ragdolls built ahead of need, per type key, lent to characters.
class CRagdollPool
{
public:
    static constexpr int32_t kPlayerReservation = 666;

    // Room for that many types; the types built before are dropped.
    void Init(int typeCapacity);
    // Builds count instances of the ragdoll as the next type. False when
    // the pool has no room for another type or nothing could be built.
    bool CreateInstances(int count, uint32_t typeKey, const std::shared_ptr<IRagdoll>& ragdoll, void* owner,
                         int32_t collisionGroup, uint32_t buoyancyKey);
    // Keeps n free slots of the type for the player; false when fewer were free.
    bool ReserveInstances(uint32_t typeKey, int count);
    // The first free slot whose reservation is at most the level.
    std::shared_ptr<IRagdollInstance> AcquireRagdollInstance(uint32_t typeKey, int level);
    void ReleaseRagdollInstance(const std::shared_ptr<IRagdollInstance>& instance);
    // The bone-name hashes of the instance's type; null when no type has it.
    const std::vector<uint32_t>* GetBoneHashes(const IRagdollInstance& instance) const;

    size_t GetTypeCount() const { return m_types.size(); }
    int GetTypeCapacity() const { return m_capacity; }
    // Free slots of the type (reserved ones included); 0 for an unknown type.
    size_t CountFree(uint32_t typeKey) const;
    // Every instance of every type, with whether it is free.
    template <class TVisit> void ForEachInstance(TVisit visit) const
    {
        for (const SType& type : m_types)
            for (const SSlot& slot : type.slots)
                if (slot.instance)
                    visit(type.typeKey, *slot.instance, slot.free);
    }

    const std::shared_ptr<CRagdollDescription>& GetDescription() const { return m_description; }
    void SetDescription(std::shared_ptr<CRagdollDescription> description)
    {
        m_description = std::move(description);
    }
    // The organ names by id (id 0 first); instances built later take their
    // bodies' organ ids from them.
    void SetOrganNames(std::vector<std::string> names) { m_organNames = std::move(names); }
    const std::vector<std::string>& GetOrganNames() const { return m_organNames; }

private:
    struct SSlot
    {
        std::shared_ptr<IRagdollInstance> instance;
        int32_t reservation = 0;
        int32_t holderLevel = 0;
        bool free = true;
    };
    struct SType
    {
        std::vector<SSlot> slots;
        uint32_t typeKey = 0;
        bool initialised = false;
        std::vector<uint32_t> boneHashes;
    };
    SType* FindType(uint32_t typeKey);

    std::vector<SType> m_types;
    int m_capacity = 0;
    std::shared_ptr<CRagdollDescription> m_description;
    std::vector<std::string> m_organNames;
};
} // namespace NAnimationSystem
