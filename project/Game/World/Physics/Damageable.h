#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/World/Physics/PhysicsGameObject.h"
#include "GameSystem/Resources/InstanceCollection.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

struct SPfxRayResult;

// How one damage type is softened.
struct SArmourEntry
{
    static constexpr int32_t kUnset = 10;
    static constexpr int32_t kSubtractive = 1;
    int32_t damageType = kUnset;
    int32_t mode = 2; // 0 threshold, 1 subtractive, else offset
    float protection = 0.0f;
    float scale = 1.0f;
};

// Events sent when health falls through a fraction of the maximum.
struct SHealthThreshold
{
    float fraction = 0.0f;
    CSendEvent events;
};

// A hit as some callers hand it over.
struct SDamageHit
{
    float amount = 0.0f;
    int32_t damageType = 0;
};

// A projectile's hit as a physics object's OnHit receives it.
struct SPhysicsHit
{
    CVector3f point;
    CVector3f direction;
    float impulse = 0.0f;
    SDamageHit damage;
    // The ray's result naming the shape struck; null when the hit came from no ray.
    const SPfxRayResult* ray = nullptr;
};

// Everything that can be hurt: health, armour per damage type, the kill,
// restore and invulnerability events, and one entry for every kind of damage.
// Every live one is on the CCollection<CDamageable> list. Main thread.
class CDamageable : public CPhysicsGameObject, public NEvent::CEventHandler, public CCollection<CDamageable>
{
    RTTI_CLASS_IDENTITY("CDamageable", CPhysicsGameObject)

    static constexpr int32_t kArmourTypes = 10;

    CDamageable(float maxHealth = 100.0f, float health = 100.0f);
    ~CDamageable() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    // The damage done after armour; with apply, health drops by it.
    virtual float ApplyDamage(float amount, int32_t damageType, int32_t ignored, bool apply);
    virtual float ApplyHit(const SDamageHit* hit, int32_t flag);
    virtual void OnDestroyed() {}
    virtual void SendDestroyed();

    // Health is capped at the maximum; the first threshold passed sends.
    void SetHealth(float value);
    void SetKillEventNames(const char* names);
    // The four handles an agent's character names: hit, damaged, undamaged
    // and destroyed (0..3). Parsed only, nothing subscribed.
    void SetCharacterEventNames(size_t handle, const char* names);
    // Also lowers the health to it.
    void SetMaxHealth(float value);
    void AddThreshold(float fraction, const CSendEvent& events);
    // The damage after the type's armour; types outside the table are unarmoured.
    float ModifyDamage(float amount, int32_t damageType) const;

    float GetHealth() const { return m_health; }
    float GetMaxHealth() const { return m_maxHealth; }
    float GetPreviousHealth() const { return m_previousHealth; }
    bool IsDead() const { return m_dead; }
    bool IsInvulnerable() const { return m_invulnerable; }
    const SArmourEntry& GetArmour(int32_t damageType) const { return m_armour[size_t(damageType)]; }
    void SetArmour(int32_t damageType, const SArmourEntry& entry) { m_armour[size_t(damageType)] = entry; }
    const std::vector<SHealthThreshold>& GetThresholds() const { return m_thresholds; }
    // For contact filters inside the physics step: the health as of the last change.
    float GetPublishedHealth() const { return m_publishedHealth.load(std::memory_order_acquire); }

protected:
    // A restored owner may die again.
    void ClearDead() { m_dead = false; }

private:
    void ReadArmour(const CPropertyContainer& node);
    void SendThreshold(float previous);

    CSendEvent m_killEvents;
    CSendEvent m_restoreEvents;
    CSendEvent m_invulnerableOnEvents;
    CSendEvent m_invulnerableOffEvents;
    CSendEvent m_hitEvents;
    CSendEvent m_damagedEvents;
    CSendEvent m_undamagedEvents;
    CSendEvent m_destroyEvents;
    CSendEvent m_removedEvents;
    std::vector<SHealthThreshold> m_thresholds;
    std::array<SArmourEntry, kArmourTypes> m_armour{};
    float m_maxHealth;
    float m_health;
    float m_previousHealth;
    bool m_dead = false;
    bool m_invulnerable = false;
    std::atomic<float> m_publishedHealth;
};

// The keys the object description stores only as hashes.
namespace NDamageableKeys
{
constexpr uint32_t kKillEvents = 0xa2a1a88bu;
constexpr uint32_t kRestoreEvents = 0x07d03f75u;
constexpr uint32_t kInvulnerableOnEvents = 0x7af6155fu;
constexpr uint32_t kInvulnerableOffEvents = 0x4bcca534u;
constexpr uint32_t kHitEvents = 0x60ccd12au;
constexpr uint32_t kDamagedEvents = 0xee52ae1cu;
constexpr uint32_t kUndamagedEvents = 0x903f1b0eu;
constexpr uint32_t kDestroyEvents = 0x138b2a05u;
constexpr uint32_t kRemovedEvents = 0x264af6b1u;
constexpr uint32_t kInvulnerable = 0xaf4406fbu;

// Mode (int) and protection (float) keys per damage type; types without keys stay unset.
struct SArmourKeys
{
    int32_t damageType;
    uint32_t modeKey;
    uint32_t protectionKey;
};
constexpr SArmourKeys kArmourKeys[] = {
    {0, 0x565401d3u, 0xc88066f0u}, {1, 0x3e7459dbu, 0xe6566044u}, {3, 0x81330a30u, 0xebb7be13u},
    {4, 0xc70cb3c4u, 0x6cecc776u}, {5, 0x2be18af6u, 0x74b52f92u}, {6, 0x40d17dbau, 0xf6b3cbbbu},
};
} // namespace NDamageableKeys
