#pragma once
#include "Base/Matrix.h"
#include "Game/World/GameObject.h"

#include <cstdint>

// A placed volume that damages what stands in it at a fixed rate. This form
// keeps the volume's settings and its switch; finding and damaging the
// objects inside needs its physics phantom.
class CAreaDamage : public CGameObject
{
public:
    // Who the volume damages.
    static constexpr uint8_t kFlagEnabled = 1u << 0;
    static constexpr uint8_t kFlagPlayer = 1u << 1;
    static constexpr uint8_t kFlagCharacters = 1u << 2;
    static constexpr uint8_t kFlagAnyObject = 1u << 3;
    static constexpr uint8_t kFlagOwnedRigidObjects = 1u << 4;
    static constexpr int32_t kDefaultDamageType = 10;

    GAMEOBJECT_IDENTITY("CAreaDamage", "CAreaDamage", CGameObject)

    void PostLoad() override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override { m_world = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;
    void SetEnabled(bool enabled) override;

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

private:
    CMatrix4f m_world;
    float m_radius = 0.0f;
    float m_minDamage = 0.0f;
    float m_maxDamage = 0.0f;
    float m_rate = 0.0f;
    int32_t m_faction = 0;
    int32_t m_damageType = kDefaultDamageType;
    uint8_t m_volumeFlags = 0;
    bool m_postLoaded = false;
};
