#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/Physics/PhysicsGameObject.h"
#include "Physics/PfxPhantom.h"

#include <cstdint>
#include <memory>

// A placed volume that damages what stands in it at a fixed rate, falling
// off with the square of the distance from its centre. It chooses its
// victims by kind, is switched by events and tells the world when the first
// object enters and the last one leaves.
class CAreaDamage : public NEvent::CEventHandler, public CPhysicsGameObject, public CPfxPhantomObserver
{
public:
    static constexpr uint8_t kFlagEnabled = 1u << 0;
    static constexpr uint8_t kFlagPlayer = 1u << 1;
    static constexpr uint8_t kFlagCharacters = 1u << 2;
    static constexpr uint8_t kFlagAnyObject = 1u << 3;
    static constexpr uint8_t kFlagOwnedRigidObjects = 1u << 4;
    static constexpr int32_t kDefaultDamageType = 10;
    // Keys the data store only as hashes.
    static constexpr uint32_t kFirstEnterKey = 0x26426c23;
    static constexpr uint32_t kLastLeaveKey = 0x13c874d9;
    static constexpr uint32_t kCharactersKey = 0x6b5afcf7;
    static constexpr uint32_t kOwnedRigidObjectsKey = 0xaa92da55;

    GAMEOBJECT_IDENTITY("CAreaDamage", "CAreaDamage", CGameObject)

    CAreaDamage();
    ~CAreaDamage() override;

    void SetProperties(const CPropertyContainer& node) override;
    // Builds the phantom once.
    void PostLoad() override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    void SetEnabled(bool enabled) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    // The observer's face: every object reported inside may take damage.
    void OnEnter(IPfxGameObject* owner) override;
    void OnStay(IPfxGameObject* owner) override;
    void OnLeave(IPfxGameObject* owner) override;
    void OnPollRequested() override { RequestUpdate(); }
    bool IsIgnored(IPfxGameObject* owner) override { return !Accept(owner); }
    bool Accept(IPfxGameObject* owner) const;

    void SetRadius(float radius) { m_radius = radius; }
    void SetDamage(float minDamage, float maxDamage);
    // Applications per second; 0 damages on every poll.
    void SetRate(float rate) { m_rate = rate; }
    void SetFaction(int32_t faction) { m_faction = faction; }
    void SetDamageType(int32_t damageType) { m_damageType = damageType; }
    // Bits 0 to 3: player, other characters, any object, rigid objects with
    // a damage owner.
    void SetTargetClasses(uint8_t classes);

    float GetRadius() const { return m_radius; }
    float GetMinDamage() const { return m_minDamage; }
    float GetMaxDamage() const { return m_maxDamage; }
    float GetRate() const { return m_rate; }
    int32_t GetFaction() const { return m_faction; }
    int32_t GetDamageType() const { return m_damageType; }
    uint8_t GetVolumeFlags() const { return m_volumeFlags; }
    bool IsEnabled() const { return (m_volumeFlags & kFlagEnabled) != 0; }
    bool IsPostLoaded() const { return m_postLoaded; }
    CPfxPhantomInstance* GetPhantomInstance() const { return m_phantom.get(); }
    // The damage at a distance from the centre: the maximum there, the
    // minimum at the radius, and on past it beyond.
    float DamageAt(float distance) const;

private:
    // Damages the object when the shared timer has run out.
    void DamageInside(IPfxGameObject* owner);

    CMatrix4f m_world;
    float m_radius = 0.0f;
    std::shared_ptr<CPfxPhantomInstance> m_phantom;
    float m_minDamage = 0.0f;
    float m_maxDamage = 0.0f;
    // The period is 1 / rate; 0 damages on every poll.
    float m_rate = 0.0f;
    float m_timer = 0.0f;
    int32_t m_faction = 0;
    int32_t m_damageType = kDefaultDamageType;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
    CSendEvent m_firstEnterEvents;
    CSendEvent m_lastLeaveEvents;
    uint8_t m_volumeFlags = 0;
    int32_t m_inside = 0;
    bool m_postLoaded = false;
};
