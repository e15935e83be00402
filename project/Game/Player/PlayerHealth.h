#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstdint>

class CDamageable;

// The player's health model on top of its character's health: a
// regenerating resistance that takes hits first, a damage ratio that softens
// repeated hits, a damage load, and an air supply. The character's own
// health and maximum stay in the character.
class CPlayerHealth
{
public:
    struct SSettings
    {
        float healthMax = 1.0f;
        float damageLoadMin = 0.0f;
        float damageLoadMax = 70.0f;
        float damageLoadDecreaseRate = 10.0f;
        float damageLoadEffectMax = 1.0f;
        float resistanceMax = 1.0f;
        float resistanceRegenRate = 0.0f;
        float resistanceRegenDelay = 100.0f;
        float damageRatioHitDecrease = 0.2f;
        float damageRatioMin = 0.4f;
        float damageRatioIncreaseRate = 0.1f;
        float airSupplyMax = 100.0f;
        float airSupplyRegenTime = 10.0f;
        float airSupplyRegenDelay = 2.0f;
        float airSupplyEmptyTime = 30.0f;
        float resistanceEffectMin = 0.0f;
        float resistanceEffectMax = 1.0f;
        float resistanceEffectMinResistance = 30.0f;
        int32_t resistanceEffectId = 12;
    };

    // The "HealthSystem" child. With a character, its maximum health becomes
    // `health_max` and its health the maximum. Resistance and air start full.
    void Load(const CPropertyContainer& container, CDamageable* character);
    // One frame: the damage ratio recovers, resistance regenerates after its
    // delay, air refills while the player may breathe, the load decays.
    // True when the air supply changed.
    bool Update(float dt, bool breathing);
    // A hit: resistance takes it first, then, unless direct, the damage
    // ratio scales what is left; the rest goes to the character. The damage
    // the character took.
    float OnDamaged(float amount, int32_t kind, bool direct, CDamageable* character);
    // Takes what it can of the amount into the resistance; the rest.
    float AbsorbWithResistance(float amount, bool direct);
    // Health up by the amount (a tenth of the maximum when null), capped.
    static void Boost(CDamageable& character, const float* amount);
    // The maximum grows by a fortieth of `health_max`; health fills up.
    void Upgrade(CDamageable& character) const;

    // How strongly the low-resistance effect plays: 0 above its threshold,
    // growing as resistance falls toward 0.
    float GetResistanceEffectStrength() const;

    const SSettings& GetSettings() const { return m_settings; }
    float GetResistance() const { return m_resistance; }
    float GetResistanceDelay() const { return m_resistanceDelay; }
    float GetDamageRatio() const { return m_damageRatio; }
    float GetDamageLoad() const { return m_damageLoad; }
    float GetDamageEffect() const { return m_damageEffect; }
    float GetAirSupply() const { return m_airSupply; }
    void SetAirSupply(float air) { m_airSupply = air; }
    // Seconds before the air starts refilling; set by what uses air up.
    void SetAirDelay(float seconds) { m_airDelay = seconds; }
    // air / maximum.
    float GetAirRatio() const { return m_airSupply / m_settings.airSupplyMax; }

private:
    SSettings m_settings;
    float m_resistance = 1.0f;
    float m_resistanceDelay = 100.0f;
    float m_damageRatio = 1.0f;
    float m_damageLoad = 0.0f;
    float m_damageEffect = 0.0f;
    float m_airSupply = 100.0f;
    float m_airDelay = 0.0f;
};
