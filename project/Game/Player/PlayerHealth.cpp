/*
 * Turns hits into lost health for the player and recovers the reserves that soften them. A hit
 * runs through OnDamaged: resistance soaks it up first, the damage ratio scales the rest, and the
 * character takes what remains, which in turn feeds the damage load and lowers the ratio for the
 * next hit. Update undoes this over time, frame by frame. Load has to run first, as it fills the
 * settings that the other steps divide by and cap against. HUD colours are recomputed during hits,
 * and listeners learn of changes through UI events.
 */
#include "Game/Player/PlayerHealth.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/World/Physics/Damageable.h"
#include "Gui/QZGui.h"

#include <algorithm>
#include <cmath>

namespace
{
void ReadHealthFloat(const CPropertyContainer& container, const char* name, float& out)
{
    container.GetFloat(MakeKeyFromString(name), out);
}

void PostHealthUiEvent(const char* name)
{
    if (CQZGui* ui = CQZGui::GetInstance())
        ui->PostEvent(name);
}

constexpr const char* kHealthChanged = "player_health_changed_event";

// Three floats 0..1 as colour bytes; absent keeps the colour.
void ReadHealthColor(const CPropertyContainer& container, const char* name, std::array<uint8_t, 3>& out)
{
    CVector3f rgb;
    if (!container.GetVec3(MakeKeyFromString(name), rgb))
        return;
    const float channels[3] = {rgb.x, rgb.y, rgb.z};
    // Each channel is checked by itself, so a non-finite one keeps its old byte while the others
    // still change. The clamp keeps the cast within a byte, and the cast truncates: 0.5 gives
    // 127.5, stored as 127.
    for (size_t i = 0; i < 3; ++i)
        if (std::isfinite(channels[i]))
            out[i] = uint8_t(std::clamp(channels[i], 0.0f, 1.0f) * 255.0f);
}

// An alpha read as 0..1 and kept x 255.
void ReadAlpha(const CPropertyContainer& container, const char* name, float& out)
{
    // Scaling happens only when the key is present and finite, so a missing key leaves the default
    // as it is. A file value of 0.8 becomes 204, while an untouched default of 0.8 stays 0.8.
    float alpha = 0.0f;
    if (container.GetFloat(MakeKeyFromString(name), alpha) && std::isfinite(alpha))
        out = alpha * 255.0f;
}

// Expects an alpha already on the 0..255 scale and drops the fraction, so an unscaled default of
// 0.8 comes out as 0. Without the clamp, a value outside the byte range would make the cast
// undefined.
uint8_t AlphaByte(float alpha) { return uint8_t(std::clamp(alpha, 0.0f, 255.0f)); }
} // namespace

void CPlayerHealth::Load(const CPropertyContainer& container, CDamageable* character)
{
    SSettings& s = m_settings;
    ReadHealthFloat(container, "health_max", s.healthMax);
    ReadHealthFloat(container, "damage_load_min", s.damageLoadMin);
    ReadHealthFloat(container, "damage_load_max", s.damageLoadMax);
    ReadHealthFloat(container, "damage_load_decrease_rate", s.damageLoadDecreaseRate);
    ReadHealthFloat(container, "damage_load_effect_max", s.damageLoadEffectMax);
    ReadHealthFloat(container, "resistance_max", s.resistanceMax);
    ReadHealthFloat(container, "resistance_regen_rate", s.resistanceRegenRate);
    ReadHealthFloat(container, "resistance_regen_delay", s.resistanceRegenDelay);
    ReadHealthFloat(container, "damage_ratio_hit_decrease", s.damageRatioHitDecrease);
    ReadHealthFloat(container, "damage_ratio_min", s.damageRatioMin);
    ReadHealthFloat(container, "damage_ratio_increase_rate", s.damageRatioIncreaseRate);
    ReadHealthFloat(container, "air_supply_max", s.airSupplyMax);
    ReadHealthFloat(container, "air_supply_regen_time", s.airSupplyRegenTime);
    ReadHealthFloat(container, "air_supply_regen_delay", s.airSupplyRegenDelay);
    ReadHealthFloat(container, "air_supply_empty_time", s.airSupplyEmptyTime);
    ReadHealthFloat(container, "resistance_effect_min", s.resistanceEffectMin);
    ReadHealthFloat(container, "resistance_effect_max", s.resistanceEffectMax);
    ReadHealthFloat(container, "resistance_effect_min_resistance", s.resistanceEffectMinResistance);
    container.GetInt(MakeKeyFromString("resistance_effect_id"), s.resistanceEffectId);
    ReadHealthFloat(container, "damage_load_effect_min", s.damageLoadEffectMin);
    ReadHealthFloat(container, "resistance_effect_max_resistance", s.resistanceEffectMaxResistance);
    container.GetVec3(MakeKeyFromString("healthbar_offset"), s.healthbarOffset);
    ReadHealthColor(container, "resist_color", s.resistColor);
    ReadAlpha(container, "resist_alpha_min", s.resistAlphaMin);
    ReadAlpha(container, "resist_alpha_max", s.resistAlphaMax);
    ReadHealthFloat(container, "resist_alpha_max_resistance", s.resistAlphaMaxResistance);
    ReadHealthColor(container, "hit_color", s.hitColor);
    ReadAlpha(container, "hit_alpha_min", s.hitAlphaMin);
    ReadAlpha(container, "hit_alpha_max", s.hitAlphaMax);
    ReadHealthFloat(container, "hit_alpha_max_health", s.hitAlphaMaxHealth);
    ReadHealthFloat(container, "hit_fade_time", s.hitFadeTime);
    // Both overlays start at their minimum alpha; later only a hit moves the alpha byte, and the
    // RGB part stays as loaded here.
    m_resistColor = {s.resistColor[0], s.resistColor[1], s.resistColor[2], AlphaByte(s.resistAlphaMin)};
    m_hitColor = {s.hitColor[0], s.hitColor[1], s.hitColor[2], AlphaByte(s.hitAlphaMin)};
    // Three are divisors or caps that a 0 would break.
    if (s.healthMax == 0.0f)
        s.healthMax = 1.0f;
    if (s.resistanceMax == 0.0f)
        s.resistanceMax = 1.0f;
    if (s.airSupplyMax == 0.0f)
        s.airSupplyMax = 1.0f;
    // Has to follow the zero replacements above, so that the reserves start at the corrected
    // maxima. The damage ratio, damage load and air delay are not reset here and carry over a
    // second Load.
    m_resistance = s.resistanceMax;
    m_resistanceDelay = s.resistanceRegenDelay;
    m_airSupply = s.airSupplyMax;
    // Without a character the settings and reserves are still loaded; only the transfer of health
    // is skipped.
    if (!character)
        return;
    character->SetMaxHealth(s.healthMax);
    character->SetHealth(s.healthMax);
}

bool CPlayerHealth::Update(float dt, bool breathing)
{
    const SSettings& s = m_settings;
    // With the defaults the ratio regains 0.1 a second, so a drop from 1.0 to 0.8 is made good in
    // two seconds.
    m_damageRatio = std::min(1.0f, m_damageRatio + s.damageRatioIncreaseRate * dt);
    // A frame either counts down the delay or regenerates, not both; the frame in which the delay
    // runs out adds no resistance yet.
    if (m_resistanceDelay > 0.0f)
        m_resistanceDelay -= dt;
    else
        m_resistance = std::min(s.resistanceMax, m_resistance + dt * s.resistanceRegenRate);
    bool airChanged = false;
    if (breathing)
    {
        // This delay only runs while breathing, so time spent without air does not shorten the
        // wait.
        if (m_airDelay > 0.0f)
            m_airDelay -= dt;
        else if (m_airSupply < s.airSupplyMax)
        {
            // The regeneration time is that of a full refill: 100 units over 10 seconds give 10 a
            // second. With a time of 0 the rate becomes the maximum divided by dt, which the next
            // line multiplies by dt again, so the supply fills in a single frame.
            const float rate =
                s.airSupplyRegenTime > 0.0f ? s.airSupplyMax / s.airSupplyRegenTime : s.airSupplyMax / dt;
            m_airSupply = std::min(s.airSupplyMax, m_airSupply + dt * rate);
            airChanged = true;
            PostHealthUiEvent("player_air_supply_changed_event");
        }
    }
    if (m_damageLoad >= s.damageLoadMin)
    {
        // Uses the load before this frame's decay: a load of 35 against a maximum of 70 and an
        // effect maximum of 1 gives 0.5. Below the minimum load this block is skipped, so both
        // load and effect hold their last values.
        m_damageEffect =
            s.damageLoadMax > 0.0f ? m_damageLoad / s.damageLoadMax * s.damageLoadEffectMax : 0.0f;
        m_damageLoad = std::max(0.0f, m_damageLoad - s.damageLoadDecreaseRate * dt);
        if (m_damageLoad > s.damageLoadDecreaseRate && !m_postEffectLocked)
            m_postEffectStrength = m_damageEffect;
    }
    return airChanged;
}

// The direct flag bypasses the damage ratio only; resistance still absorbs a direct hit. With
// resistance 30 and ratio 0.8, a hit of 50 loses 30 to resistance, and the remaining 20 becomes
// 16, or stays 20 when direct.
float CPlayerHealth::AbsorbWithResistance(float amount, bool direct)
{
    if (m_resistance > 0.0f)
    {
        const float absorbed = std::min(m_resistance, amount);
        m_resistance -= absorbed;
        amount -= absorbed;
        const SSettings& s = m_settings;
        // The alpha rises as resistance falls and stays at its maximum from the threshold down.
        // With a maximum of 100, a threshold of 10 and alphas 51 to 204, resistance 55 gives 51 +
        // 153 * 45 / 90 = 127.5, stored as 127. The threshold test also guards the division: past
        // it, resistance lies above the threshold, so a maximum no smaller than the resistance
        // leaves a positive divisor.
        m_resistColor[3] =
            m_resistance <= s.resistAlphaMaxResistance
                ? AlphaByte(s.resistAlphaMax)
                : AlphaByte(s.resistAlphaMin + (s.resistAlphaMax - s.resistAlphaMin) *
                                                   (s.resistanceMax - m_resistance) /
                                                   (s.resistanceMax - s.resistAlphaMaxResistance));
        PostHealthUiEvent(kHealthChanged);
    }
    if (!direct)
        amount *= m_damageRatio;
    // Every call restarts the wait, even when resistance was already empty or took the whole hit,
    // so steady fire holds regeneration back.
    m_resistanceDelay = m_settings.resistanceRegenDelay;
    return amount;
}

float CPlayerHealth::OnDamaged(float amount, int32_t kind, bool direct, CDamageable* character)
{
    amount = AbsorbWithResistance(amount, direct);
    // A hit that resistance swallows whole ends here: no message, no damage load and no change to
    // the damage ratio. Without a character the hit has still used up resistance.
    if (amount <= 0.0f || !character)
        return 0.0f;
    CSendEvent::SendMsg("ply.damaged", "", nullptr);
    const float taken = character->ApplyDamage(amount, kind, 0, true);
    // The load grows by what the character reports as taken, not by the amount sent to it.
    m_damageLoad = std::min(m_settings.damageLoadMax, m_damageLoad + taken);
    const SSettings& s = m_settings;
    // Read after ApplyDamage so that the overlay shows the health left by this hit. With a maximum
    // of 100, a threshold of 50 and alphas 102 to 204, health 75 gives 102 + 102 * 25 / 50 = 153.
    const float health = character->GetHealth();
    const float maximum = character->GetMaxHealth();
    m_hitColor[3] = health <= s.hitAlphaMaxHealth
                        ? AlphaByte(s.hitAlphaMax)
                        : AlphaByte(s.hitAlphaMin + (s.hitAlphaMax - s.hitAlphaMin) * (maximum - health) /
                                                        (maximum - s.hitAlphaMaxHealth));
    // Lowered only now, so this hit was scaled by the old ratio and the next one is softer. With
    // the defaults, quick hits are scaled by 1.0, 0.8, 0.6 and then 0.4, where the minimum holds.
    m_damageRatio = std::max(m_settings.damageRatioMin, m_damageRatio - m_settings.damageRatioHitDecrease);
    PostHealthUiEvent(kHealthChanged);
    return taken;
}

void CPlayerHealth::LoadArmor(const CPropertyContainer& container, CDamageable& character)
{
    // The position in kArmorChildren serves as both the damage type and the armour slot, so
    // reordering that table would move protection to other kinds.
    for (size_t kind = 0; kind < kArmorChildren.size(); ++kind)
    {
        SArmourEntry entry;
        entry.damageType = int32_t(kind);
        entry.mode = 0;
        entry.scale = 0.0f;
        const uint32_t key = MakeKeyFromString(kArmorChildren[kind]);
        // A child of another kind counts as missing.
        if (container.GetEntryKind(key) == CPropertyContainer::kEntryChild)
        {
            const CPropertyContainer& child = container.GetChild(key);
            child.GetInt(MakeKeyFromString("armor_type"), entry.mode);
            child.GetFloat(MakeKeyFromString("protection"), entry.protection);
            child.GetFloat(MakeKeyFromString("damage_factor"), entry.scale);
        }
        // Set for missing children too, so that loading a new container replaces the entry of
        // every kind instead of leaving an old one behind.
        character.SetArmour(int32_t(kind), entry);
    }
}

void CPlayerHealth::Boost(CDamageable& character, const float* amount)
{
    // Null selects the default boost, 20 for a maximum of 200; a pointer to 0 is a real amount and
    // adds nothing.
    const float boost = amount ? *amount : character.GetMaxHealth() / 10.0f;
    character.SetHealth(std::min(character.GetMaxHealth(), character.GetHealth() + boost));
    PostHealthUiEvent(kHealthChanged);
}

void CPlayerHealth::Upgrade(CDamageable& character) const
{
    // The step comes from the configured maximum, not the current one, so upgrades add up evenly:
    // a `health_max` of 1000 gives 1025, then 1050.
    const float maximum = character.GetMaxHealth() + m_settings.healthMax / 40.0f;
    character.SetMaxHealth(maximum);
    character.SetHealth(maximum);
    PostHealthUiEvent(kHealthChanged);
}

float CPlayerHealth::GetResistanceEffectStrength() const
{
    const SSettings& s = m_settings;
    if (m_resistance > s.resistanceEffectMinResistance)
        return 0.0f;
    // The share runs from 0 at the threshold to 1 at empty resistance: with a threshold of 30,
    // resistance 15 gives 0.5. A threshold of 0 or less takes the full share, which avoids
    // dividing by it.
    const float share = s.resistanceEffectMinResistance > 0.0f
                            ? (s.resistanceEffectMinResistance - std::max(0.0f, m_resistance)) /
                                  s.resistanceEffectMinResistance
                            : 1.0f;
    return (s.resistanceEffectMax - s.resistanceEffectMin) * share;
}
