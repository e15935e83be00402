#pragma once
#include "Physics/PfxFile.h"
#include "Physics/PfxRigidBody.h"
#include "platform/Physics/PhysicsWorld.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPfxBreakable;
class CPfxDamagePartListener;
namespace NPlatform
{
class CPhysicsJoint;
} // namespace NPlatform

// The game object that owns a breakable's parts: it draws them and owns the
// bodies of parts that came off. Handles are its own, pointer-sized.
class IPfxPartOwner
{
public:
    virtual ~IPfxPartOwner() = default;
    // Sets up a part's graphics (a null model drops them) at its list key and
    // world transform; the new handle.
    virtual intptr_t SetupPartGraphics(const std::string* model, uint32_t shapeKey, const CMatrix4f& transform,
                                       intptr_t previous) = 0;
    // Spawns the part's own body at the world transform, filling body when it
    // makes one; the spawn handle.
    virtual intptr_t SpawnPart(uint32_t partId, const std::string& rbmName, const std::string& pfxName,
                               const CMatrix4f& transform, std::shared_ptr<IPfxInstance>& body,
                               intptr_t graphics) = 0;
    virtual void OnHingeBroken(uint32_t partId) { (void)partId; }
    virtual void OnZoneDestroyed(int32_t zone) { (void)zone; }
    virtual void OnZoneDamaged(int32_t zone, float level)
    {
        (void)zone;
        (void)level;
    }
    virtual void OnWindowShattered(uint32_t partId, const CVector3f& position)
    {
        (void)partId;
        (void)position;
    }
    virtual void OnPartReleased(uint32_t partId, intptr_t spawnHandle)
    {
        (void)partId;
        (void)spawnHandle;
    }
    // A body handed over loose (8.0) or given back when its part returns (0.0).
    virtual void OnLooseBody(const std::shared_ptr<IPfxInstance>& body, int32_t id, float value)
    {
        (void)body;
        (void)id;
        (void)value;
    }
};

// A part's description, shared by the parts that point to it. The shapes
// are the very ones in the breakable's list.
struct SPfxPartDesc
{
    uint32_t partId = 0;
    std::string pfxName;
    std::string rbmName;
    std::string dmgRbmName;
    std::shared_ptr<NPlatform::CPhysicsBody> rigidBodyPrototype;
    bool hasConstraint = false;
    SPfxHingeRecord constraintPrototype; // frame A on the part's body, frame B on the body it leaves
    std::vector<std::shared_ptr<NPlatform::CPhysicsShape>> childShapes;
    int32_t maxHealth = 0;
    int32_t dmgHealth = 0;
    CVector3f center;
    int32_t breakAt = -1;
    float mass = 0.0f;
    bool shouldBreak = false;
    bool isWindow = false;
    CMatrix4f localOffset;
};

// One part of a breakable. Children are indices into the breakable's parts.
struct SPfxPart
{
    int32_t health = 0;
    intptr_t id = 0;          // graphics handle
    intptr_t spawnHandle = 0; // the owner's handle of the part's own body
    bool hingeActive = false;
    std::shared_ptr<NPlatform::CPhysicsJoint> constraint;
    std::vector<int32_t> childParts;
    CPfxBreakable* breakable = nullptr;
    IPfxPartOwner* owner = nullptr; // the breakable's owner when null
    uint32_t parentShapeKey = kPfxNoObject;
    uint32_t shapeKey = 0;
    std::shared_ptr<CPfxDamagePartListener> listener;
    bool alwaysActivated = false;
    std::shared_ptr<const SPfxPartDesc> desc;
    std::weak_ptr<IPfxInstance> body; // the part's own body once it came off
};

// Watches the own body of a hinged part: its contacts become damage events
// of the part (physics thread), and its leaving the world is noted for the
// breakable to take the part back.
class CPfxDamagePartListener : public NPlatform::IPhysicsContactListener
{
public:
    static constexpr float kImpulseScale = 3.0f;

    CPfxDamagePartListener(CPfxBreakable& breakable, std::shared_ptr<NPlatform::CPhysicsBody> body,
                           uint32_t partKey);
    ~CPfxDamagePartListener() override;
    CPfxDamagePartListener(const CPfxDamagePartListener&) = delete;
    CPfxDamagePartListener& operator=(const CPfxDamagePartListener&) = delete;

    void OnContactConfirmed(const NPlatform::SPhysicsContact& contact, float friction,
                            float restitution) override;
    void OnObjectRemoved(NPlatform::CPhysicsObject& object) override;

    bool HasBodyLeft() const { return m_bodyLeft.load(std::memory_order_acquire); }
    float GetMass() const { return m_mass; }
    const std::shared_ptr<NPlatform::CPhysicsBody>& GetBody() const { return m_body; }

private:
    CPfxBreakable& m_breakable; // outlives the listener: the part holding it goes with the breakable
    std::shared_ptr<NPlatform::CPhysicsBody> m_body;
    float m_mass = 1.0f;
    uint32_t m_partKey = 0;
    std::atomic<bool> m_bodyLeft{false};
};

// A rigid body made of parts that take damage, hang on hinges, come off and
// shatter. The list of its body's shape has one child per part (plus extra
// children that belong to parts); a part that comes off switches its
// children off in that list.
class CPfxBreakable : public CPfxRigidBody, public IPfxHitTarget
{
public:
    static constexpr uint32_t kLayer = 17;
    static constexpr uint32_t kPartLayer = 0;
    static constexpr int kMaxPendingEvents = 16;

    CPfxBreakable(CPhysicsSystem& system, std::shared_ptr<NPlatform::CPhysicsBody> body,
                  std::shared_ptr<CDataCacheWrapper> cache);
    ~CPfxBreakable() override;

    int32_t GetType() const override { return E_PFX_BREAKABLE; }
    bool IsOfType(int32_t code) const override { return code == E_PFX_BREAKABLE || code == E_PFX_RIGID_BODY; }
    std::shared_ptr<IPfxInstance> Clone(const CMatrix4f& transform) const override;
    void AddToWorld() override;
    uint32_t GetSystemGroup() const override { return m_systemGroup; }

    using CPfxRigidBody::OnHit;
    void OnHit(int32_t damageA, const SPfxRayResult* hit, int32_t damageB, bool propagate) override;
    // The part that holds the shape takes the damage.
    virtual void DamagePart(const NPlatform::CPhysicsShape* shape, int32_t damageA, int32_t damageB,
                            bool propagate);
    // Damage by zone kind: nothing for a plain breakable; vehicles damage their zones.
    virtual void ApplyDamage(int32_t kind, int32_t amount)
    {
        (void)kind;
        (void)amount;
    }
    // The part whose description has the id takes the damage, propagation on.
    void DamagePartById(uint32_t partId, int32_t damageA, int32_t damageB);
    void DamagePartAt(int32_t index, int32_t damageA, int32_t damageB, bool propagate);
    // Physics thread: queues a damage event; beyond 16 in one step it is dropped.
    void AddDamageEvent(uint32_t partKey, int32_t damageA, int32_t damageB);
    // Main thread, after a step: the queued events as DamagePartById, then
    // the parts whose hinged bodies left the world return.
    void ApplyPendingEvents();
    int GetPendingEventCount() const;
    // Switches off the part's own list child and the extra children of it.
    void RemovePartShapes(int32_t index);
    // The part holding the shape (through lists, trees and transforms); -1 for none.
    int32_t FindPartOfShape(const NPlatform::CPhysicsShape* shape) const;
    // Parts copied field by field, run-time links cleared, children matched by id.
    void CopyPartsFrom(const CPfxBreakable& other);

    void SetParts(std::vector<SPfxPart> parts, std::vector<SPfxTypePartPair> typePartMap);
    // The list children past the parts' own: child key = index + offset + 1.
    void SetExtraChildren(std::vector<int32_t> parts, int32_t keyOffset);
    const std::vector<SPfxPart>& GetParts() const { return m_parts; }
    SPfxPart* GetPart(int32_t index);
    const std::vector<SPfxTypePartPair>& GetTypePartMap() const { return m_typePartMap; }
    void SetPartOwner(IPfxPartOwner* owner) { m_partOwner = owner; }
    IPfxPartOwner* GetPartOwner() const { return m_partOwner; }
    void SetDamageEnabled(bool enabled) { m_damageEnabled = enabled; }
    bool IsDamageEnabled() const { return m_damageEnabled; }

    // The hit-target side: a hit on a part's own body reaches its part.
    void OnHit(uint32_t callback, const CVector3f& impulse, const CVector3f& point, IPfxInstance* source,
               float strength) override;
    void OnDamageHit(uint32_t callback, int32_t damageA, const SPfxRayResult* hit, int32_t damageB,
                     bool propagate) override;

private:
    struct SDamageEvent
    {
        uint32_t partKey = 0;
        int32_t damageA = 0;
        int32_t damageB = 0;
        bool pending = false;
    };

    IPfxPartOwner* OwnerOf(const SPfxPart& part) const { return part.owner ? part.owner : m_partOwner; }
    CMatrix4f GetWorldTransform() const;
    void BreakOff(int32_t index, const std::shared_ptr<NPlatform::CPhysicsBody>& from, const CMatrix4f& fromTransform,
                  uint32_t layer);
    void Hinge(int32_t index, const std::shared_ptr<IPfxInstance>& body,
               const std::shared_ptr<NPlatform::CPhysicsBody>& from);
    void RemoveHinge(int32_t index);
    void Restore(int32_t index);
    void SetPartShapes(int32_t index, bool enabled);
    void MakeListOwn();
    std::weak_ptr<IPfxHitTarget> GetHitTargetSelf() const;

    bool m_damageEnabled = true;
    IPfxPartOwner* m_partOwner = nullptr;
    uint32_t m_systemGroup = 0;
    std::vector<SPfxPart> m_parts;
    std::vector<SPfxTypePartPair> m_typePartMap;
    std::vector<int32_t> m_extraChildren;
    int32_t m_keyOffset = -1;
    bool m_ownsList = false;
    std::array<SDamageEvent, kMaxPendingEvents> m_events{};
    std::atomic<int32_t> m_eventCount{0};
    class CStepHook;
    std::unique_ptr<CStepHook> m_stepHook; // last: it goes first
};
