#pragma once
#include "Game/Animation/RagdollDescription.h"
#include "Game/Animation/RagdollPool.h"
#include "Base/Vector.h"
#include "Physics/PfxPreSimulationCallback.h"
#include "platform/Animation/AnimMath.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CPfxRigidBody;
class CPhysicsSystem;
namespace NPlatform
{
class CPhysicsJoint;
}

namespace NAnimationSystem
{
struct SRagdollSetup;

// One hit of a segment with a ragdoll's bodies.
struct SRagdollRayHit
{
    void* owner = nullptr;
    CVector3f normal;
    float fraction = 0.0f;
    int32_t body = -1;
};

// A ragdoll of its own bodies and joints in the physics world, built from
// a ragdoll resource. It follows the animated pose while driven (before
// every physics step), or lies under physics, and gives its pose back.
class CRagdollInstanceImpl final : public IRagdollInstance, public CPfxPreSimulationCallback
{
public:
    static constexpr uint32_t kBodyLayer = 10;
    static constexpr uint32_t kKeyframedLayer = 11;
    static constexpr size_t kMaxRayHits = 7;
    // The speed caps of a ragdoll nobody has limited, metres and radians
    // per second.
    static constexpr float kDefaultVelocityLimit = 202.8f;

    CRagdollInstanceImpl(std::shared_ptr<IRagdoll> ragdoll, CPhysicsSystem& physics);
    ~CRagdollInstanceImpl() override;
    CRagdollInstanceImpl(const CRagdollInstanceImpl&) = delete;
    CRagdollInstanceImpl& operator=(const CRagdollInstanceImpl&) = delete;

    // Reference pose, default parameters, the owner's group on every body.
    void Init(void* owner, int32_t collisionGroup, uint32_t typeKey);
    uint32_t GetTypeKey() const { return m_typeKey; }
    void* GetOwner() const { return m_owner; }
    const std::shared_ptr<IRagdoll>& GetRagdoll() const { return m_ragdoll; }

    // IRagdollInstance.
    size_t GetBoneCount() const override { return m_ragdollReference.size(); }
    bool GetBoneLinearVelocity(size_t bone, CVector3f& velocity) const override;
    float GetMass() const override;
    void ApplyImpulseAtBone(int animationBone, const CVector3f& impulse) override;
    void SetCollisionGroup(void* owner, uint32_t group) override;
    void SetCollisionLayer(int32_t layer) override;
    void AddToWorld() override;
    void RemoveFromWorld() override;
    bool IsInWorld() const override;
    void SetPose(const CMatrix4f& ownerTransform, IPoseProducer* pose) override;
    void ApplyParameters(const SRagdollParameters& parameters) override;
    void SetTargetPose(const CMatrix4f& ownerTransform, IPoseProducer& pose) override;
    void MapOntoPose(IPoseProducer& pose) const override;
    void TakeOverMotion(const IRagdollInstance& from) override;
    void CarryWith(const CMatrix4f& bodyTransform) override;
    bool IsKeyframed() const override;
    bool GetRootPosition(CVector3f& position) const override;
    size_t QuerySegment(const CVector3f& from, const CVector3f& to, int32_t* organIds,
                        size_t capacity) const override;
    void LimitVelocities(float maxLinear, float maxAngular) override;
    void SetFixed(bool fixed) override;
    bool GetVelocityLimits(float& maxLinear, float& maxAngular) const override;
    bool IsFixed() const override { return m_fixed; }

    // Pre-step, on the physics stepping thread.
    void PreSimulate(NPlatform::CPhysicsWorld& world, float stepTime) override;
    // Lifts the buoyant bodies under the sea's surface; physics thread.
    void ApplyWaterLift(float dt);
    // Every body's speeds within the caps; physics thread while stepping.
    void ApplyVelocityLimits();

    // The ragdoll's pose onto the animated pose through the ragdoll-to-
    // animation mapper; nothing unless mapping physics to animation is on.
    void ReadPhysicsPose(const CMatrix4f& ownerTransform, IPoseProducer& pose) const;
    void ReadPhysicsPose(const NPlatform::SQsTransform& owner, IPoseProducer& pose) const;
    // Target mapping and read-back in one, for animated models.
    void UpdateModelPose(const CMatrix4f& ownerTransform, IPoseProducer& pose);

    void ApplyImpulse(const CVector3f& impulse);
    bool SetBoneBodyLinearVelocity(int32_t bone, const CVector3f& velocity);
    bool GetBoneBodyTransform(int32_t bone, CMatrix4f& transform) const;
    std::shared_ptr<CPfxRigidBody> GetRigidBodyForBone(int32_t bone) const;
    // First ragdoll bone whose name equals the text; -1 for none.
    int32_t FindBoneByBodyName(const std::string& name) const;
    // The ragdoll bone of an animation bone; -1 for none.
    int16_t MapAnimationBone(int32_t animationBone) const;
    // The animation bone of a ragdoll bone, through the ragdoll's own
    // mapping; -1 for none.
    int16_t MapRagdollBone(int32_t ragdollBone) const;
    // The ragdoll bone a body stands on.
    int32_t GetBodyBone(size_t body) const;
    // The hits of origin + direction * [from, to] with the bodies, nearest
    // first; at most 7 are kept (hits has room for 8).
    size_t CastRay(const CVector3f& origin, const CVector3f& direction, float from, float to,
                   SRagdollRayHit* hits) const;
    void SetConstraintsDisabled(bool disabled);
    void ApplyBuoyancy(const CRagdollDescription& description, uint32_t buoyancyKey);
    // Each body whose bone names an organ of the list ("ragdoll_" dropped,
    // case ignored) carries the organ's index as its id; the others 0.
    void AssignOrganIds(const std::vector<std::string>& organNames);
    const std::vector<int32_t>& GetOrganIds() const { return m_organIds; }

    const std::vector<int32_t>& GetKeyframedBones() const { return m_keyframedBones; }
    bool IsActive() const { return m_active; }
    int32_t GetControllerType() const { return m_controllerType; }
    const std::vector<std::shared_ptr<CPfxRigidBody>>& GetBodies() const { return m_bodies; }
    const std::string& GetBodyBoneName(size_t body) const;
    size_t GetJointCount() const;
    // The joint made from the ragdoll's constraint; null while it is not
    // in the world.
    std::shared_ptr<NPlatform::CPhysicsJoint> GetJointOfConstraint(size_t constraint) const;
    // The buoyancy of each body (0 for none), as ApplyBuoyancy left it.
    const std::vector<float>& GetBuoyancy() const { return m_buoyancy; }

private:
    const SRagdollSetup& Setup() const;
    NPlatform::SQsTransform BodyLocal(size_t body) const;
    NPlatform::SQsTransform OwnerInPhysics(const NPlatform::SQsTransform& owner) const;
    // The animated pose mapped onto ragdoll bones, model space.
    void MapPose(IPoseProducer& pose, std::vector<NPlatform::SQsTransform>& out) const;
    void PlaceBodies(const std::vector<NPlatform::SQsTransform>& model, const NPlatform::SQsTransform& owner);
    void BuildJoints();
    void ReapplyFilters();
    void DriveBodies(float dt, const NPlatform::SQsTransform& owner);
    // The joints' motors on towards the target pose (powered controllers),
    // or off; physics thread.
    void DriveJoints(bool powered);
    void TakeJointsOut();

    std::shared_ptr<IRagdoll> m_ragdoll;
    CPhysicsSystem& m_physics;
    std::vector<std::shared_ptr<CPfxRigidBody>> m_bodies;
    struct SJointInWorld
    {
        std::shared_ptr<NPlatform::CPhysicsJoint> joint;
        size_t constraint = 0;
    };
    std::vector<SJointInWorld> m_jointsInWorld; // guarded by m_poseLock
    std::vector<NPlatform::SQsTransform> m_ragdollReference; // model space, by ragdoll bone
    std::vector<NPlatform::SQsTransform> m_animationReference;
    std::vector<NPlatform::SQsTransform> m_targetPose;        // guarded by m_poseLock
    NPlatform::SQsTransform m_ownerTransform;                 // world, guarded by m_poseLock
    mutable std::mutex m_poseLock;
    std::vector<int32_t> m_keyframedBones;
    std::vector<float> m_buoyancy;
    std::vector<int32_t> m_organIds;
    SRagdollParameters m_parameters;
    void* m_owner = nullptr;
    uint32_t m_systemGroup = 0;
    uint32_t m_typeKey = 0;
    int32_t m_controllerType = 1;
    std::atomic<bool> m_active{false};
    bool m_filterDirty = false;
    bool m_constraintsDisabled = false;
    bool m_registered = false;
    bool m_fixed = false;
    float m_maxLinear = kDefaultVelocityLimit;  // guarded by m_poseLock
    float m_maxAngular = kDefaultVelocityLimit; // guarded by m_poseLock
    bool m_addPending = false;
};

// True when every body of the instance is in a physics world.
bool IsRagdollInWorld(const IRagdollInstance& instance);
} // namespace NAnimationSystem
