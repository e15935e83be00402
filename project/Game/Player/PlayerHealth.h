#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"

#include <array>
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
        float damageLoadEffectMin = 0.0f;
        float resistanceEffectMaxResistance = 0.0f;
        CVector3f healthbarOffset{0.0f, 0.0f, 0.0f};
        // Colours as bytes; alphas x 255 when given (the defaults stay
        // unscaled, as the HUD always had them).
        std::array<uint8_t, 3> resistColor{255, 255, 255};
        float resistAlphaMin = 0.2f;
        float resistAlphaMax = 0.8f;
        float resistAlphaMaxResistance = 10.0f;
        std::array<uint8_t, 3> hitColor{255, 255, 255};
        float hitAlphaMin = 0.4f;
        float hitAlphaMax = 0.8f;
        float hitAlphaMaxHealth = 50.0f;
        // Seconds; 0 and below keep a hit indication.
        float hitFadeTime = 0.0f;
    };
    // The damage kinds of the "Armor" child, in table order.
    static constexpr std::array<const char*, 7> kArmorChildren = {
        "damage_bullet", "damage_explosion", "damage_explosion_evading", "damage_impact",
        "damage_fire",   "damage_melee",     "damage_electricity"};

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
    // The seven protection entries from the "Armor" child, in their fixed
    // order; what a child leaves out is 0.
    static void LoadArmor(const CPropertyContainer& container, CDamageable& character);
    // The character's hit-indication fade rate: 1 / `hit_fade_time`.
    float GetHitFadeRate() const
    {
        return m_settings.hitFadeTime > 0.0f ? 1.0f / m_settings.hitFadeTime : 0.0f;
    }
    // RGBA bytes for the HUD's overlays.
    const std::array<uint8_t, 4>& GetResistColor() const { return m_resistColor; }
    const std::array<uint8_t, 4>& GetHitColor() const { return m_hitColor; }
    // The strength last handed to the damage post effect.
    float GetPostEffectStrength() const { return m_postEffectStrength; }
    // A locked post effect keeps its strength.
    void SetPostEffectLocked(bool locked) { m_postEffectLocked = locked; }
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
    std::array<uint8_t, 4> m_resistColor{255, 255, 255, 0};
    std::array<uint8_t, 4> m_hitColor{255, 255, 255, 0};
    float m_postEffectStrength = 0.0f;
    bool m_postEffectLocked = false;
};
