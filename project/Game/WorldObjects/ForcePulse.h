#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/Physics/PhysicsGameObject.h"

#include <cstdint>
#include <memory>
#include <vector>

// An explosion-like push: every physics object in a box around a point gets
// a delayed impact whose damage and impulse fall off with the distance.
// Placed in the world and fired by events, or built, placed and fired at once
// by effect and projectile code. Main thread only: Fire changes the physics
// world and draws random numbers.
class CForcePulse : public CPhysicsGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CForcePulse", "CForcePulse", CPhysicsGameObject)

    static constexpr uint8_t kSnapToPlayer = 1u << 0;
    static constexpr uint8_t kEnabled = 1u << 1;
    static constexpr uint8_t kFirePending = 1u << 2;
    static constexpr uint8_t kFollowOffsetValid = 1u << 3;

    // Keys the descriptions hold only as hashes.
    static constexpr uint32_t kFireEventsKey = 0x06a05f33u;
    static constexpr uint32_t kEnableEventsKey = 0x7fd59340u;
    static constexpr uint32_t kDisableEventsKey = 0x879640eau;
    static constexpr uint32_t kTransformEventsKey = 0x593fcdbfu;
    static constexpr uint32_t kFollowEventsKey = 0x9bd6fa33u;
    static constexpr uint32_t kSnapToPlayerKey = 0x5af29116u;
    static constexpr uint32_t kEnabledKey = 0xcf4f7880u;

    static constexpr uint32_t kPhantomFilterInfo = 13;

    CForcePulse();
    ~CForcePulse() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    // Schedules the impacts now.
    void Fire();

    // The share of the full powers at q = distance / radius.
    static float Falloff(float q);

    void SetExtents(const CVector3f& extents) { m_extents = extents; }
    void SetForcePower(float power) { m_forcePower = power; }
    void SetPhysicImpulse(float impulse) { m_physicImpulse = impulse; }
    const CVector3f& GetCenter() const { return m_center; }
    const CVector3f& GetExtents() const { return m_extents; }
    float GetForcePower() const { return m_forcePower; }
    float GetPhysicImpulse() const { return m_physicImpulse; }
    uint8_t GetPulseFlags() const { return m_pulseFlags; }
    int GetFireCount() const { return m_fires; }

private:
    void Follow(const CMatrix4f& matrix);
    // The objects whose bodies overlap the box, each once.
    std::vector<CPhysicsGameObject*> CollectObjects() const;

    CVector3f m_center;
    CVector3f m_extents;
    CMatrix4f m_world;
    std::unique_ptr<CMatrix4f> m_followOffset;
    CSendEvent m_fireEvents;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
    CSendEvent m_transformEvents;
    CSendEvent m_followEvents;
    int32_t m_sourceId = -1;
    float m_forcePower = 500.0f;
    float m_physicImpulse = 500.0f;
    uint8_t m_pulseFlags = 0;
    int m_fires = 0;
};
