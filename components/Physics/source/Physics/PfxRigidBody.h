#pragma once
#include "Physics/PfxInstance.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CPhysicsSystem;
namespace NPlatform
{
class CPhysicsBody;
class CPhysicsShape;
} // namespace NPlatform

struct SPfxRayResult;

// What a hit on a body is passed to; the body keeps only a weak reference.
class IPfxHitTarget
{
public:
    virtual ~IPfxHitTarget() = default;
    virtual void OnHit(uint32_t callback, const CVector3f& impulse, const CVector3f& point,
                       IPfxInstance* source, float strength) = 0;
    // The damage form of a hit: two damages, the hit record (the ray's
    // result naming the shape hit) and whether damage runs on to child parts.
    virtual void OnDamageHit(uint32_t callback, int32_t damageA, const SPfxRayResult* hit, int32_t damageB,
                             bool propagate)
    {
        (void)callback;
        (void)damageA;
        (void)hit;
        (void)damageB;
        (void)propagate;
    }
};

// The instance of one rigid body: crates, props, dropped items, ragdoll
// parts, and the base of breakables and vehicles. The instance is the
// body's property 1 for its whole life.
class hkBoyancy;
class CBoyancyAction;

class CPfxRigidBody : public IPfxInstance
{
public:
    // Told when the body falls asleep or wakes up, on the main thread.
    class CPfxActivationListener
    {
    public:
        virtual ~CPfxActivationListener() = default;
        virtual void OnFallAsleep(CPfxRigidBody& body) = 0;
        virtual void OnWakeUp(CPfxRigidBody& body) = 0;
    };

    // The extra object is shared with clones.
    CPfxRigidBody(CPhysicsSystem& system, std::shared_ptr<NPlatform::CPhysicsBody> body,
                  std::shared_ptr<CDataCacheWrapper> cache, bool addInactive,
                  std::shared_ptr<void> extraObject = nullptr);
    ~CPfxRigidBody() override;

    // The instance slots.
    int32_t GetType() const override { return E_PFX_RIGID_BODY; }
    bool IsOfType(int32_t code) const override { return code == E_PFX_RIGID_BODY; }
    float GetMass() const override;
    void SetMass(float mass, bool scaleInertia) override;
    void GetWorldAabb(CAABB& box) const override;
    bool GetLocalAabb(CAABB& box) const override;
    std::shared_ptr<IPfxInstance> Clone(const CMatrix4f& transform) const override;
    bool IsInWorld() const override;
    void AddToWorld() override;
    void RemoveFromWorld() override;
    void SetDataCache(std::shared_ptr<CDataCacheWrapper> cache) override;
    std::shared_ptr<CDataCacheWrapper> GetDataCache() const override { return m_cache; }
    int32_t SetMotionType(int32_t motion) override;
    void GetTransform(CMatrix4f& out, bool addOrigin) const override;
    void SetTransform(const CMatrix4f& transform) override;
    void SetPosition(float x, float y, float z) override;
    void CollectBoxes(std::vector<SPfxBoxEntry>& boxes) const override;
    void SetProperty(uint32_t key, void* value) override;
    void ClearProperty(uint32_t key) override;
    bool IsActive() const override;
    void GetClosestPoint(CVector3f& out, const CVector3f& point) const override;
    bool HasMarkerProperty() const override;
    uint32_t GetSystemGroup() const override;

    // The rigid-body slots.
    const std::shared_ptr<void>& GetExtraObject() const { return m_extraObject; }
    // The linear velocity, or with the flag the angular one.
    void GetMotionVector(CVector3f& out, bool second) const;
    virtual bool IsRigidBodyType(int32_t code) const { return code == E_PFX_RIGID_BODY; }
    // A transform already in physics coordinates.
    void SetPhysicsTransform(const CMatrix4f& transform);
    const std::shared_ptr<NPlatform::CPhysicsBody>& GetRigidBody() const { return m_body; }
    const NPlatform::CPhysicsShape* GetShape() const;
    void SetShape(std::shared_ptr<NPlatform::CPhysicsShape> shape);
    bool IsFixed() const;
    bool IsDynamic() const;
    virtual void OnHit(const CVector3f& impulse, const CVector3f& point, IPfxInstance* source,
                       float strength);
    // The damage form: to the hit target as it stands; breakables damage
    // their parts and vehicles their zones.
    virtual void OnHit(int32_t damageA, const SPfxRayResult* hit, int32_t damageB, bool propagate);

    void SetHitCallback(uint32_t callback, std::weak_ptr<IPfxHitTarget> target);
    void SetAddInactive(bool addInactive) { m_addInactive = addInactive; }

    // Listeners are not owned; they must leave before they go.
    void AddActivationListener(CPfxActivationListener* listener);
    void RemoveActivationListener(CPfxActivationListener* listener);
    // On the main thread: tells every activation listener.
    void NotifyActivation(bool active);

    CPhysicsSystem& GetSystem() const { return m_system; }

    // A floating body: its buoyancy model runs as an action of the world
    // while the body is in it; clones float with a fresh copy of the model.
    void SetBoyancy(std::shared_ptr<hkBoyancy> model);
    const std::shared_ptr<hkBoyancy>& GetBoyancy() const { return m_boyancy; }
    bool IsBoyancyActionInWorld() const;

protected:
    // A clone's own copy of the floating model, on its own dry mass; the
    // vehicles' clones take it too.
    void CopyBoyancyTo(CPfxRigidBody& clone) const;

private:
    CPhysicsSystem& m_system;
    std::shared_ptr<NPlatform::CPhysicsBody> m_body;
    std::shared_ptr<CDataCacheWrapper> m_cache;
    uint32_t m_hitCallback = 0;
    std::weak_ptr<IPfxHitTarget> m_hitTarget;
    bool m_addInactive = false;
    std::shared_ptr<void> m_extraObject;
    bool m_countedDynamic = false;
    std::vector<CPfxActivationListener*> m_activationListeners;
    std::shared_ptr<hkBoyancy> m_boyancy;
    std::unique_ptr<CBoyancyAction> m_boyancyAction;
};

// Free operations on a rigid-body instance; world positions. Pushes act on
// the body directly, from outside the step.
void SetLinearVelocity(CPfxRigidBody& instance, const CVector3f& velocity);
void SetAngularVelocity(CPfxRigidBody& instance, float x, float y, float z);
void ApplyLinearImpulse(CPfxRigidBody& instance, const CVector3f& impulse);
void ApplyPointImpulse(CPfxRigidBody& instance, const CVector3f& impulse, const CVector3f& point);
// Over the game clock's frame time.
void ApplyForce(CPfxRigidBody& instance, const CVector3f& force);
void ApplyTorque(CPfxRigidBody& instance, const CVector3f& torque);
CVector3f GetPointVelocity(const CPfxRigidBody& instance, const CVector3f& point);
// The mass centre in the body's own frame. The instance keeps taking and
// reporting the body's origin; only the simulation turns about the centre.
void SetCenterOfMassLocal(CPfxRigidBody& instance, const CVector3f& centre);
// The mode flag applies the impulse as it is; without it the impulse is
// scaled by the factor. Nothing for a time step at or below the minimum step.
void ApplyHit(CPfxRigidBody& instance, const CVector3f& impulse, const CVector3f& point, IPfxInstance* source,
              float timeStep, bool mode, float factor);
// Velocities that carry the body to the target matrix's position and rotation
// within dt; a keyframed body follows them exactly. Nothing for dt <= 0.
void ApplyHardKeyframe(CPfxRigidBody& instance, const CMatrix4f& target, float dt);
// When the body is in the world: wakes it and tells its activation listeners.
void Activate(CPfxRigidBody& instance);
// 0 fixed, 1 dynamic, 2 keyframed; 0 without a body.
int32_t GetMotionType(const IPfxInstance* instance);
